#include "platform/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/destination.h"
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

FileId id_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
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
  // A file is opened through links only under the ownership rule, on every part of its path.
  if (Destination d;
      platform::find_destination(root_fd_, path, &d) == EACCES && !d.refused_link.empty()) {
    errno = EACCES;
    return failed(kAccessDenied);
  }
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
    const ssize_t r = interrupted_now() ? (errno = EINTR, -1) : ::read(h, buf, n);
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
    const ssize_t r = interrupted_now() ? (errno = EINTR, -1) : ::write(h, buf, n);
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
    const ssize_t r =
        interrupted_now() ? (errno = EINTR, -1) : ::pread(h, buf, n, static_cast<off_t>(offset));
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
    const ssize_t r =
        interrupted_now() ? (errno = EINTR, -1) : ::pwrite(h, buf, n, static_cast<off_t>(offset));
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

int HostFiles::create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                                bool* in_the_way) {
  *id = FileId{};
  *in_the_way = false;
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, true, &path); rc != kOk) return rc;
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st {};
    if (::fstatat(root_fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(st.st_mode)) {
        *in_the_way = true;  // a link, a directory, a device, a FIFO: never touched
        errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EACCES;
        return failed(kAccessDenied);
      }
      // An old table of an earlier run; a hard link to it keeps its contents.
      if (::unlinkat(root_fd_, path.c_str(), 0) != 0 && errno != ENOENT) {
        return failed(last_errno_code());
      }
    } else if (errno != ENOENT) {
      return failed(last_errno_code());
    }
    // Exclusive and no-follow: whatever appeared since the check is not opened through.
    const int fd =
        ::openat(root_fd_, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // appeared between the check and the create
      return failed(last_errno_code());
    }
    if (int rc = lock_exclusive(fd); rc != kOk) {
      ::close(fd);
      return rc;
    }
    struct stat made {};
    if (::fstat(fd, &made) == 0) *id = id_of(made);
    *out = fd;
    return kOk;
  }
  *in_the_way = true;
  return kAccessDenied;
}

int HostFiles::identify(Handle h, FileId* id) {
  *id = FileId{};
  struct stat st {};
  if (::fstat(h, &st) != 0) return failed(last_errno_code());
  *id = id_of(st);
  return kOk;
}

int HostFiles::identify_name(std::string_view dos_name, FileId* id) {
  *id = FileId{};
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, false, &path); rc != kOk) return rc;
  struct stat st {};
  if (::fstatat(root_fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(last_errno_code());
  }
  *id = id_of(st);
  return kOk;
}

int HostFiles::host_path(std::string_view dos_name, bool for_create, std::string* path) {
  return resolve_file(root_fd_, drives_, dos_name, for_create, path);
}

int HostFiles::status_of(const std::string& path, bool follow_link, struct stat* st) {
  if (::fstatat(root_fd_, path.c_str(), st, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(last_errno_code());
  }
  return kOk;
}

int HostFiles::link_target(const std::string& path, std::string* target) {
  char text[PATH_MAX];
  const ssize_t n = ::readlinkat(root_fd_, path.c_str(), text, sizeof text);
  if (n < 0) return failed(last_errno_code());
  if (n == static_cast<ssize_t>(sizeof text)) {
    errno = ENAMETOOLONG;
    return failed(last_errno_code());
  }
  target->assign(text, static_cast<std::size_t>(n));
  return kOk;
}

int HostFiles::check_access(const std::string& path, int mode) {
  return ::faccessat(root_fd_, path.c_str(), mode, AT_EACCESS) == 0 ? kOk
                                                                    : failed(last_errno_code());
}

int HostFiles::open_path(const std::string& path, int flags, Handle* out) {
  const int fd = ::openat(root_fd_, path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return failed(last_errno_code());
  *out = fd;
  return kOk;
}

int HostFiles::set_mode(const std::string& path, unsigned mode) {
  return ::fchmodat(root_fd_, path.c_str(), static_cast<mode_t>(mode), 0) == 0
             ? kOk
             : failed(last_errno_code());
}

int HostFiles::rename_path(const std::string& from, const std::string& to) {
  return ::renameat(root_fd_, from.c_str(), root_fd_, to.c_str()) == 0 ? kOk
                                                                       : failed(last_errno_code());
}

int HostFiles::remove_path(const std::string& path) {
  return ::unlinkat(root_fd_, path.c_str(), 0) == 0 ? kOk : failed(last_errno_code());
}

int HostFiles::sync(Handle h) {
  return ::fsync(h) == 0 ? kOk : failed(last_errno_code());
}

int HostFiles::set_owner(const std::string& path, unsigned uid, unsigned gid) {
  return ::fchownat(root_fd_, path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid), 0) ==
                 0
             ? kOk
             : failed(last_errno_code());
}

int HostFiles::link_path(const std::string& from, const std::string& to) {
  return ::linkat(root_fd_, from.c_str(), root_fd_, to.c_str(), 0) == 0 ? kOk
                                                                        : failed(last_errno_code());
}

int HostFiles::lock(Handle h) {
  return lock_exclusive(h);
}

int HostFiles::duplicate(Handle h, Handle* out) {
  const int fd = ::fcntl(h, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return failed(last_errno_code());
  *out = fd;
  return kOk;
}

int HostFiles::find_destination(const std::string& path, Destination* out) {
  if (const int err = platform::find_destination(root_fd_, path, out); err != 0) {
    errno = err;
    return failed(err == EACCES ? kAccessDenied : last_errno_code());
  }
  return kOk;
}

int HostFiles::create_new(const std::string& path, unsigned mode, std::string_view, Handle* out) {
  const int fd =
      ::openat(root_fd_, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               static_cast<mode_t>(mode));
  if (fd < 0) return failed(last_errno_code());
  *out = fd;
  return kOk;
}

int lock_directory(const char* path, int* held) {
  *held = -1;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kInvalidFunction;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kAccessDenied : kInvalidFunction;
  }
  *held = fd;
  return kOk;
}

void HostFiles::forget_directory_indexes() {
  search_->forget();
}

void HostFiles::stat_each_file_once() {
  search_->stat_each_entry_once();
}

void HostFiles::take_types_from_directory() {
  search_->take_types_from_directory();
}

}  // namespace quillet::platform
