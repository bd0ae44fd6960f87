/*
 * Links or copies the current file to a temporary name in its own directory, then renames that
 * over the backup name. The rename so stays within one directory, and a partial copy does not get
 * the backup's name. A linked backup shares the target's content, so the caller must replace the
 * target by a rename; writing it in place would change both.
 */
#include "cli/backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/write_all.h"

namespace quillet::app {

// The process id separates running processes and the atomic counter separates threads; a root
// directory is dropped to avoid a double slash.
std::string temporary_name(const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  return (dir == "/" ? "" : dir) + "/.quillet-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + ".lst";
}

std::string keep_backup(const std::string& target, const struct stat& old, std::string_view what) {
  const std::string backup = target + "~";
  const std::string temp = temporary_name(platform::host_dirname(target));
  const auto failed = [&](int err) {
    ::unlink(temp.c_str());
    return "cannot keep the previous " + std::string(what) + " as " + backup + ": " +
           std::strerror(err);
  };
  if (::link(target.c_str(), temp.c_str()) != 0) {
    // A file system without hard links (or one that refuses this one) gets a copy instead.
    if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      return failed(errno);
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed(errno);
    // Mode 0600 keeps the copy private until fchmod sets the old bits.
    const int out =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const int err = errno;
      ::close(in);
      return failed(err);
    }
    int err = 0;
    char block[64 * 1024];
    while (true) {
      const ssize_t n = ::read(in, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) err = errno;
        break;
      }
      if (!platform::write_all(out, std::string_view(block, static_cast<std::size_t>(n)))) {
        // A failed write with errno 0 must still count as an error, or the partial copy would be
        // renamed into place.
        err = errno ? errno : EIO;
        break;
      }
    }
    if (!err && ::fchmod(out, old.st_mode & 07777) != 0) err = errno;
    if (!err && ::geteuid() == 0) {
      const int ignored = ::fchown(out, old.st_uid, old.st_gid);
      (void)ignored;
    }
    // Flushed before the rename, so the backup name is not given to data still unwritten.
    if (!err && ::fsync(out) != 0) err = errno;
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) return failed(err);
  }
  if (::rename(temp.c_str(), backup.c_str()) != 0) return failed(errno);
  return {};
}

}  // namespace quillet::app
