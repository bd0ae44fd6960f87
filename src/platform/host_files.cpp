#include "platform/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dir_index.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/signals.h"

namespace quillet::platform {
namespace {

int last_errno_code() {
  return dos_error_from_errno(errno);
}

// A read that fails for a reason DOS has no closer name for (EIO, a dying disk) is a read
// fault.
int read_errno_code() {
  const int code = dos_error_from_errno(errno);
  return code == kGeneralFailure ? kReadFault : code;
}

// The longest a host call waits before it looks at the pending termination signal again.
constexpr int kWaitSliceMs = 100;

// Waits until `fd` is ready for `events` (a FIFO with data or room, a printer taking bytes),
// looking at the pending termination signal at least every 100 ms. kOk when ready (or in an
// error state that the read or write itself reports), kSignalPending when a signal came first.
int wait_ready(int fd, short events) {
  if (fd < 0) return kInvalidHandle;  // poll() would pass over it and wait without end
  for (;;) {
    if (pending_termination_signal() != 0) return kSignalPending;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready > 0) return kOk;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return last_errno_code();
  }
}

// After EINTR or EAGAIN: whether to go on (kOk) or stop with the code returned.
int after_interruption(int fd, short events) {
  if (errno == EINTR) return pending_termination_signal() != 0 ? kSignalPending : kOk;
  return wait_ready(fd, events);
}

bool interrupted() {
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

HostFiles::HostFiles(int root_fd, const DriveMap& drives)
    : root_fd_(root_fd),
      drives_(drives),
      search_(std::make_unique<DirectorySearch>(root_fd, drives)) {}

HostFiles::~HostFiles() = default;

int HostFiles::failed(int code) {
  if (code != kOk && code != kSignalPending) last_errno_ = errno;
  return code;
}

// The DOS "deny all" sharing mode: an exclusive advisory lock, refused at once when another
// open file holds one.
int HostFiles::lock_exclusive(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return failed(errno == EWOULDBLOCK ? kAccessDenied : last_errno_code());
  }
  return kOk;
}

int HostFiles::create(std::string_view dos_name, Handle* out) {
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, true, &path); rc != kOk) return rc;
  // No O_TRUNC: the file is cut only once the lock is ours, so a second run cannot empty
  // the tables of a first one.
  // O_NONBLOCK: opening a FIFO or a device never waits; their reads and writes wait through
  // poll() instead, where a termination signal is seen.
  const int fd = ::openat(root_fd_, path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return failed(last_errno_code());
  if (int rc = lock_exclusive(fd); rc != kOk) {
    ::close(fd);
    return rc;
  }
  // A device (a listing sent to /dev/lp0, say) has no length to cut.
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ftruncate(fd, 0) != 0) {
    const int rc = failed(last_errno_code());
    ::close(fd);
    return rc;
  }
  *out = fd;
  return kOk;
}

int HostFiles::open(std::string_view dos_name, Access access, Share share, Handle* out) {
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, false, &path); rc != kOk) return rc;
  const int flags = access == Access::kRead    ? O_RDONLY
                    : access == Access::kWrite ? O_WRONLY
                                               : O_RDWR;
  const int fd = ::openat(root_fd_, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(last_errno_code());
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // DOS opens no directory
    ::close(fd);
    return kAccessDenied;
  }
  if (share == Share::kDenyAll) {
    if (int rc = lock_exclusive(fd); rc != kOk) {
      ::close(fd);
      return rc;
    }
  }
  *out = fd;
  return kOk;
}

// Sequential reads wait for data through poll(): a list that is a FIFO whose writer stays
// open must not hold the run past a termination signal.
int HostFiles::read(Handle h, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  for (;;) {
    if (int rc = wait_ready(h, POLLIN); rc != kOk) return failed(rc);
    const ssize_t r = ::read(h, buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kOk;
    }
    if (!interrupted()) return failed(read_errno_code());
    if (int rc = after_interruption(h, POLLIN); rc != kOk) return failed(rc);
  }
}

// Writes are tried first (a disk file never waits) and wait through poll() only when the
// destination is full: a FIFO nobody reads, a printer that stopped taking bytes.
int HostFiles::write(Handle h, const void* buf, std::size_t n, std::size_t* written) {
  *written = 0;
  for (;;) {
    const ssize_t r = ::write(h, buf, n);
    if (r >= 0) {
      *written = static_cast<std::size_t>(r);
      return kOk;
    }
    if (!interrupted()) return failed(last_errno_code());
    if (int rc = after_interruption(h, POLLOUT); rc != kOk) return failed(rc);
  }
}

int HostFiles::read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  for (;;) {
    const ssize_t r = ::pread(h, buf, n, static_cast<off_t>(offset));
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kOk;
    }
    if (!interrupted()) return failed(read_errno_code());
    if (int rc = after_interruption(h, POLLIN); rc != kOk) return failed(rc);
  }
}

int HostFiles::write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
                        std::size_t* written) {
  *written = 0;
  for (;;) {
    const ssize_t r = ::pwrite(h, buf, n, static_cast<off_t>(offset));
    if (r >= 0) {
      *written = static_cast<std::size_t>(r);
      return kOk;
    }
    if (!interrupted()) return failed(last_errno_code());
    if (int rc = after_interruption(h, POLLOUT); rc != kOk) return failed(rc);
  }
}

int HostFiles::truncate(Handle h, std::int64_t length) {
  if (length < 0) return kInvalidAccess;
  if (ftruncate(h, static_cast<off_t>(length)) != 0) return failed(last_errno_code());
  return kOk;
}

int HostFiles::close(Handle h) {
  // No retry on EINTR: Linux has released the descriptor either way.
  if (::close(h) != 0 && errno != EINTR) return failed(last_errno_code());
  return kOk;
}

int HostFiles::remove(std::string_view dos_name) {
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, false, &path); rc != kOk) return rc;
  struct stat st {};
  if (fstatat(root_fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return kAccessDenied;
  }
  if (unlinkat(root_fd_, path.c_str(), 0) != 0) return failed(last_errno_code());
  return kOk;
}

bool HostFiles::is_char_device(Handle h) {
  struct stat st {};
  return fstat(h, &st) == 0 && S_ISCHR(st.st_mode);
}

int HostFiles::find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) {
  return search_->find_first(pattern, mask, rec);
}

int HostFiles::find_next(FindRecord* rec) {
  return search_->find_next(rec);
}

void HostFiles::forget_directory_indexes() {
  search_->forget();
}

}  // namespace quillet::platform
