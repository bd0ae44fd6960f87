/*
 * Makes, locks and clears away work directories, with an flock on an open handle as the sign that
 * a run is alive. PrivateDir::create makes a directory, locks it and checks that its name still
 * leads to it; the object keeps that handle and the parent's until its destructor empties and
 * removes the directory. remove_leftover_private_dirs looks through a parent for names of the same
 * form and removes those whose lock it can take, so the held lock is what keeps a live run's
 * directory from being removed.
 */
#include "cli/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "platform/dos_path.h"

namespace quillet::cli {
namespace {

// Removes everything inside the directory `fd` (which it closes), without following links:
// a link is removed as the link.
void empty_directory(int fd) {
  // From here the stream owns `fd`, and closedir() closes it; only when fdopendir() fails is it
  // closed by hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The names are gathered before anything is removed, because readdir() need not give a steady
  // listing while entries disappear.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(dirfd(dir), name.c_str(), 0) == 0) continue;
    // unlinkat() without AT_REMOVEDIR refuses a directory with EISDIR on Linux and EPERM under
    // POSIX. After another error the entry stays, and the caller's removal of the directory then
    // fails.
    if (errno != EISDIR && errno != EPERM) continue;
    const int sub = ::openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub < 0) continue;
    empty_directory(sub);
    ::unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

// "quillet-XXXXXX", the name mkdtemp() gives a private directory.
bool private_dir_name(std::string_view name) {
  constexpr std::string_view kHead = "quillet-";
  // The length is checked first: 8 characters of head and 6 of suffix, so "quillet-Ab12Cd" passes
  // and "quillet-Ab12Cd.old" does not.
  if (name.size() != kHead.size() + 6 || !name.starts_with(kHead)) return false;
  for (char c : name.substr(kHead.size())) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Whether `fd` is still the directory `name` of `parent_fd` (another run may have removed it
// as a leftover between its creation and its lock).
bool still_named(int parent_fd, const char* name, int fd) {
  struct stat by_name {
  }, held{};
  // Device and inode together identify a directory, so one made anew under the same name does not
  // pass for the one held.
  return ::fstatat(parent_fd, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &held) == 0 && by_name.st_dev == held.st_dev && by_name.st_ino == held.st_ino;
}

// Takes the lock without waiting. A signal that interrupts the call is retried; a lock held
// elsewhere gives false at once.
bool lock_now(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

void remove_leftover_private_dirs(const std::string& parent) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  // fdopendir() takes over its descriptor and closedir() closes it, so the scan gets a duplicate
  // and `parent_fd` stays open for the calls below.
  const int scan_fd = ::dup(parent_fd);
  DIR* scan = scan_fd >= 0 ? ::fdopendir(scan_fd) : nullptr;
  if (scan == nullptr) {
    if (scan_fd >= 0) ::close(scan_fd);
    ::close(parent_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(scan)) {
    if (private_dir_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(scan);
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    const int fd =
        ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // The lock comes first and the name check second: once the lock is held, a directory that
    // still has its name is not removed by another run that keeps to this order.
    if (!lock_now(fd) || !still_named(parent_fd, name.c_str(), fd)) {
      ::close(fd);  // a run that is alive holds its lock
      continue;
    }
    // empty_directory() closes the handle it gets, so it is given a second open of the directory,
    // while `fd` keeps the lock until the removal is done.
    const int inner = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (inner >= 0) empty_directory(inner);
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0) {
      say("quillet: removed " + parent + (parent.back() == '/' ? "" : "/") + name +
          ", left behind by an earlier run");
    }
    ::close(fd);
  }
  ::close(parent_fd);
}

std::string private_dir_parent(const std::string& work_dir_option) {
  if (!work_dir_option.empty()) return work_dir_option;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

std::unique_ptr<PrivateDir> PrivateDir::create(const std::string& parent, std::string* error) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    *error = parent + ": " + std::strerror(errno);
    return nullptr;
  }
  // mkdtemp creates the directory with mode 0700 whatever the umask. Until its lock is taken
  // another run may take it for a leftover and remove it; then a new one is made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = parent;
    if (path.back() != '/') path += '/';
    path += "quillet-XXXXXX";
    // mkdtemp() writes the chosen letters over the X's in `path` itself, which is why the name is
    // taken from it only afterwards.
    if (!::mkdtemp(path.data())) {
      *error = parent + ": " + std::strerror(errno);
      ::close(parent_fd);
      return nullptr;
    }
    std::string name = platform::host_basename(path);
    const int fd =
        ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Gone already between mkdtemp() and this open: the next attempt makes another. Other errors
    // end the call.
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) {
      *error = path + ": " + std::strerror(errno);
      ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
      ::close(parent_fd);
      return nullptr;
    }
    if (!lock_now(fd) || !still_named(parent_fd, name.c_str(), fd)) {
      ::close(fd);
      continue;
    }
    // Both descriptors pass to the object, whose destructor closes them.
    return std::unique_ptr<PrivateDir>(
        new PrivateDir(std::move(path), parent_fd, std::move(name), fd));
  }
  *error = parent + ": " + std::strerror(EEXIST);
  ::close(parent_fd);
  return nullptr;
}

PrivateDir::PrivateDir(std::string path, int parent_fd, std::string name, int fd)
    : path_(std::move(path)), parent_fd_(parent_fd), name_(std::move(name)), fd_(fd) {}

PrivateDir::~PrivateDir() {
  const int inner = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (inner >= 0) empty_directory(inner);
  ::close(fd_);
  ::unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
  ::close(parent_fd_);
}

}  // namespace quillet::cli
