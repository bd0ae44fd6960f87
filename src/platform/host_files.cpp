#include "platform/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

// The DOS "deny all" sharing mode: an exclusive advisory lock, refused at once when another
// open file holds one.
int lock_exclusive(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno == EWOULDBLOCK ? kAccessDenied : last_errno_code();
  }
  return kOk;
}

FileId id_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permission bits a new file gets: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A listing being written to a temporary file until it is put in its target's place.
struct PendingListing {
  Handle handle;
  std::string temp;    // the temporary file, in the target's directory
  std::string target;  // the file it replaces (a link's final target)
};

class HostFiles final : public FileSystem {
 public:
  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override {
    *id = FileId{};
    *in_the_way = false;
    std::string path;
    if (int rc = resolve_file(dos_name, true, &path); rc != kOk) return rc;
    for (int attempt = 0; attempt < 2; ++attempt) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
          *in_the_way = true;  // a link, a directory, a device, a FIFO: never touched
          return kAccessDenied;
        }
        if (::unlinkat(AT_FDCWD, path.c_str(), 0) != 0 && errno != ENOENT) {
          return last_errno_code();
        }
      } else if (errno != ENOENT) {
        return last_errno_code();
      }
      // Exclusive and no-follow: whatever appeared since the check is not opened through.
      const int fd = ::openat(AT_FDCWD, path.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;  // appeared between the check and the create
        return last_errno_code();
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

  int identify(Handle h, FileId* id) override {
    *id = FileId{};
    struct stat st {};
    if (::fstat(h, &st) != 0) return last_errno_code();
    *id = id_of(st);
    return kOk;
  }

  int identify_name(std::string_view dos_name, FileId* id) override {
    *id = FileId{};
    std::string path;
    if (int rc = resolve_file(dos_name, false, &path); rc != kOk) return rc;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return last_errno_code();
    *id = id_of(st);
    return kOk;
  }

  int create_listing_file(std::string_view dos_name, Handle* out) override {
    std::string path;
    if (int rc = resolve_file(dos_name, true, &path); rc != kOk) return rc;
    std::string target = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return last_errno_code();
    if (exists && S_ISLNK(st.st_mode)) {
      // The rule the kernel applies to links in sticky directories, applied always: a link is
      // followed only when it belongs to the user running quillet or to the directory's owner,
      // so nobody else can aim the listing at a file of theirs.
      struct stat dir {};
      if (::stat(directory_of(path).c_str(), &dir) != 0) return last_errno_code();
      if (st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) return kAccessDenied;
      char real[PATH_MAX];
      if (::realpath(path.c_str(), real) == nullptr) return last_errno_code();
      target = real;
      if (::stat(target.c_str(), &st) != 0) return last_errno_code();
    }
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
      // Written in place; opened without waiting, so a FIFO nobody reads is refused at once.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return errno == ENXIO ? kAccessDenied : last_errno_code();
      *out = fd;
      return kOk;
    }
    if (exists && !S_ISREG(st.st_mode)) return kAccessDenied;  // a directory, socket, block device
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return last_errno_code();
    }
    // The new listing goes to a file of its own beside the target, made exclusively (never
    // through a link), with the old file's permission bits, or 0666 less the umask.
    std::string temp = join_host_path(directory_of(target), "." + base_of(target) + ".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return last_errno_code();
    const mode_t mode = exists ? (st.st_mode & 07777) : new_file_mode();
    bool kept = ::fchmod(fd, mode) == 0;
    if (exists && ::geteuid() == 0) kept = kept && ::fchown(fd, st.st_uid, st.st_gid) == 0;
    if (!kept) {
      const int rc = last_errno_code();
      ::close(fd);
      ::unlink(temp.c_str());
      return rc;
    }
    listings_.push_back({fd, std::move(temp), std::move(target)});
    *out = fd;
    return kOk;
  }

  int commit_listing_file(Handle h) override {
    const auto it = pending(h);
    if (it == listings_.end()) return kOk;  // written in place
    if (::fsync(h) != 0) return last_errno_code();
    if (::renameat(AT_FDCWD, it->temp.c_str(), AT_FDCWD, it->target.c_str()) != 0) {
      return last_errno_code();
    }
    const std::string dir = directory_of(it->target);
    listings_.erase(it);
    // The rename itself reaches the disk only with its directory. The listing is in place
    // either way; a directory that may not be read cannot be flushed, and is not.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
      ::fsync(dir_fd);
      ::close(dir_fd);
    }
    return kOk;
  }

  int discard_listing_file(Handle h) override {
    if (const auto it = pending(h); it != listings_.end()) {
      ::unlink(it->temp.c_str());
      listings_.erase(it);
    }
    return close(h);
  }

  int create(std::string_view dos_name, Handle* out) override {
    std::string path;
    if (int rc = resolve_file(dos_name, true, &path); rc != kOk) return rc;
    // No O_TRUNC: the file is cut only once the lock is ours, so a second run cannot empty
    // the tables of a first one.
    // O_NONBLOCK: opening a FIFO or a device never waits; their reads and writes wait through
    // poll() instead, where a termination signal is seen.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return last_errno_code();
    if (int rc = lock_exclusive(fd); rc != kOk) {
      ::close(fd);
      return rc;
    }
    // A device (a listing sent to /dev/lp0, say) has no length to cut.
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && ftruncate(fd, 0) != 0) {
      const int rc = last_errno_code();
      ::close(fd);
      return rc;
    }
    *out = fd;
    return kOk;
  }

  int open(std::string_view dos_name, Access access, Share share, Handle* out) override {
    std::string path;
    if (int rc = resolve_file(dos_name, false, &path); rc != kOk) return rc;
    const int flags = access == Access::kRead    ? O_RDONLY
                      : access == Access::kWrite ? O_WRONLY
                                                 : O_RDWR;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_errno_code();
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
  int read(Handle h, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    for (;;) {
      if (int rc = wait_ready(h, POLLIN); rc != kOk) return rc;
      const ssize_t r = ::read(h, buf, n);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return kOk;
      }
      if (!interrupted()) return read_errno_code();
      if (int rc = after_interruption(h, POLLIN); rc != kOk) return rc;
    }
  }

  // Writes are tried first (a disk file never waits) and wait through poll() only when the
  // destination is full: a FIFO nobody reads, a printer that stopped taking bytes.
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    *written = 0;
    for (;;) {
      const ssize_t r = ::write(h, buf, n);
      if (r >= 0) {
        *written = static_cast<std::size_t>(r);
        return kOk;
      }
      if (!interrupted()) return last_errno_code();
      if (int rc = after_interruption(h, POLLOUT); rc != kOk) return rc;
    }
  }

  int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    for (;;) {
      const ssize_t r = ::pread(h, buf, n, static_cast<off_t>(offset));
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return kOk;
      }
      if (!interrupted()) return read_errno_code();
      if (int rc = after_interruption(h, POLLIN); rc != kOk) return rc;
    }
  }

  int write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override {
    *written = 0;
    for (;;) {
      const ssize_t r = ::pwrite(h, buf, n, static_cast<off_t>(offset));
      if (r >= 0) {
        *written = static_cast<std::size_t>(r);
        return kOk;
      }
      if (!interrupted()) return last_errno_code();
      if (int rc = after_interruption(h, POLLOUT); rc != kOk) return rc;
    }
  }

  int truncate(Handle h, std::int64_t length) override {
    if (length < 0) return kInvalidAccess;
    if (ftruncate(h, static_cast<off_t>(length)) != 0) return last_errno_code();
    return kOk;
  }

  int close(Handle h) override {
    // No retry on EINTR: Linux has released the descriptor either way.
    if (::close(h) != 0 && errno != EINTR) return last_errno_code();
    return kOk;
  }

  int remove(std::string_view dos_name) override {
    std::string path;
    if (int rc = resolve_file(dos_name, false, &path); rc != kOk) return rc;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
    if (unlink(path.c_str()) != 0) return last_errno_code();
    return kOk;
  }

  bool is_char_device(Handle h) override {
    struct stat st {};
    return fstat(h, &st) == 0 && S_ISCHR(st.st_mode);
  }

  int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) override {
    return dir_find_first(pattern, mask, rec);
  }
  int find_next(FindRecord* rec) override { return dir_find_next(rec); }

 private:
  std::vector<PendingListing>::iterator pending(Handle h) {
    return std::find_if(listings_.begin(), listings_.end(),
                        [h](const PendingListing& l) { return l.handle == h; });
  }

  std::vector<PendingListing> listings_;
};

FileSystem* g_files = nullptr;

}  // namespace

int lock_current_directory(int* held) {
  *held = -1;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kInvalidFunction;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kAccessDenied : kInvalidFunction;
  }
  *held = fd;
  return kOk;
}

FileSystem& host_files() {
  static HostFiles host;
  return host;
}

FileSystem& files() {
  return g_files != nullptr ? *g_files : host_files();
}

void set_files(FileSystem* fs) {
  g_files = fs;
}

}  // namespace quillet::platform
