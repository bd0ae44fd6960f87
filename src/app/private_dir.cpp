/*
 * Makes a uniquely named directory under a parent and removes it with its contents when the object
 * is destroyed. The object keeps both directories open, and the removal goes through these
 * descriptors instead of resolving the full path again. If a step of create fails, the earlier
 * ones are undone before it returns null.
 */
#include "app/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillet::app {
namespace {

// Removes everything inside the directory `fd` (which it closes), without following links:
// a link is removed as the link.
void empty_directory(int fd) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The names are collected first, because removing entries during readdir could make it miss
  // some.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(dirfd(dir), name.c_str(), 0) == 0) continue;
    // Unlinking a directory fails with EISDIR on Linux and EPERM under POSIX; after another error
    // the entry is left behind.
    if (errno != EISDIR && errno != EPERM) continue;
    const int sub = ::openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub < 0) continue;
    empty_directory(sub);
    ::unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}

}  // namespace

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
  // mkdtemp creates the directory with mode 0700 whatever the umask.
  std::string path = parent;
  // back() needs a non-empty parent; an empty one has already failed in open.
  if (path.back() != '/') path += '/';
  path += "quillet-XXXXXX";
  if (!::mkdtemp(path.data())) {
    *error = parent + ": " + std::strerror(errno);
    ::close(parent_fd);
    return nullptr;
  }
  std::string name = path.substr(path.rfind('/') + 1);
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    ::close(parent_fd);
    return nullptr;
  }
  return std::unique_ptr<PrivateDir>(
      new PrivateDir(std::move(path), parent_fd, std::move(name), fd));
}

PrivateDir::PrivateDir(std::string path, int parent_fd, std::string name, int fd)
    : path_(std::move(path)), parent_fd_(parent_fd), name_(std::move(name)), fd_(fd) {}

PrivateDir::~PrivateDir() {
  // empty_directory closes what it is given, so it gets a descriptor of its own, which also reads
  // from the start.
  const int inner = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (inner >= 0) empty_directory(inner);
  ::close(fd_);
  ::unlinkat(parent_fd_, name_.c_str(), AT_REMOVEDIR);
  ::close(parent_fd_);
}

}  // namespace quillet::app
