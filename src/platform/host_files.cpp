#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dir_index.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"

namespace quillet::platform {

HostFiles::HostFiles(int root_fd, const DriveMap& drives)
    : root_fd_(root_fd),
      drives_(drives),
      search_(std::make_unique<DirectorySearch>(root_fd, drives)) {}

HostFiles::~HostFiles() = default;

int HostFiles::failed() {
  last_errno_ = errno;
  return dos_error_from_errno(last_errno_);
}

// The DOS "deny all" sharing mode: an exclusive advisory lock, refused at once when another
// open file holds one.
int HostFiles::lock_exclusive(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) {
      if (errno != EWOULDBLOCK) return failed();
      last_errno_ = errno;
      return kAccessDenied;
    }
  }
  return kOk;
}

int HostFiles::create(std::string_view dos_name, Handle* out) {
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, true, &path); rc != kOk) return rc;
  // No O_TRUNC: the file is cut only once the lock is ours, so a second run cannot empty
  // the tables of a first one.
  const int fd = ::openat(root_fd_, path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed();
  if (int rc = lock_exclusive(fd); rc != kOk) {
    ::close(fd);
    return rc;
  }
  // A device (a listing sent to /dev/lp0, say) has no length to cut.
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ftruncate(fd, 0) != 0) {
    const int rc = failed();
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
  const int fd = ::openat(root_fd_, path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return failed();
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

int HostFiles::read(Handle h, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  ssize_t r;
  do {
    r = ::read(h, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  *got = static_cast<std::size_t>(r);
  return kOk;
}

int HostFiles::write(Handle h, const void* buf, std::size_t n, std::size_t* written) {
  *written = 0;
  ssize_t r;
  do {
    r = ::write(h, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  *written = static_cast<std::size_t>(r);
  return kOk;
}

int HostFiles::read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  ssize_t r;
  do {
    r = ::pread(h, buf, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  *got = static_cast<std::size_t>(r);
  return kOk;
}

int HostFiles::write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
                        std::size_t* written) {
  *written = 0;
  ssize_t r;
  do {
    r = ::pwrite(h, buf, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return failed();
  *written = static_cast<std::size_t>(r);
  return kOk;
}

int HostFiles::truncate(Handle h, std::int64_t length) {
  if (length < 0) return kInvalidAccess;
  if (ftruncate(h, static_cast<off_t>(length)) != 0) return failed();
  return kOk;
}

int HostFiles::close(Handle h) {
  // No retry on EINTR: Linux has released the descriptor either way.
  if (::close(h) != 0 && errno != EINTR) return failed();
  return kOk;
}

int HostFiles::remove(std::string_view dos_name) {
  std::string path;
  if (int rc = resolve_file(root_fd_, drives_, dos_name, false, &path); rc != kOk) return rc;
  struct stat st {};
  if (fstatat(root_fd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return kAccessDenied;
  }
  if (unlinkat(root_fd_, path.c_str(), 0) != 0) return failed();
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
