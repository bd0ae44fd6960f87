#include "platform/destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "platform/dos_path.h"

namespace quillet::platform {
namespace {

constexpr int kMostLinks = 40;  // as the kernel's own limit

// The absolute path of the directory handle (the current directory for AT_FDCWD); "" when
// it cannot be told.
std::string directory_path(int at_fd) {
  char buf[PATH_MAX];
  if (at_fd == AT_FDCWD) return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
  const std::string proc = "/proc/self/fd/" + std::to_string(at_fd);
  const ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf) || buf[0] != '/') return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The parts of `path`, without empty ones and ".", put before the parts still to walk.
void push_parts(std::string_view path, std::deque<std::string>* parts) {
  std::deque<std::string> more;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") more.emplace_back(part);
    at = end + 1;
  }
  parts->insert(parts->begin(), more.begin(), more.end());
}

}  // namespace

int find_destination(int at_fd, std::string_view path, Destination* out) {
  *out = Destination{};
  if (path.empty()) return ENOENT;
  std::string done = "/";
  if (path.front() != '/') {
    done = directory_path(at_fd);
    if (done.empty()) return errno ? errno : ENOENT;
  }
  std::deque<std::string> parts;
  push_parts(path, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    if (part == "..") {  // `done` has no link left in it, so its parent is the real one
      done = host_dirname(done);
      continue;
    }
    const std::string next = join_host_path(done, part);
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && parts.empty()) {
        out->path = next;
        return 0;
      }
      return errno;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat holder {};
      if (::stat(done.c_str(), &holder) != 0) return errno;
      if (st.st_uid != ::geteuid() && st.st_uid != holder.st_uid) {
        out->refused_link = next;
        return EACCES;
      }
      if (++links > kMostLinks) return ELOOP;
      char text[PATH_MAX];
      const ssize_t n = ::readlink(next.c_str(), text, sizeof text);
      if (n < 0) return errno;
      if (n == 0 || n == static_cast<ssize_t>(sizeof text)) return ENAMETOOLONG;
      if (text[0] == '/') done = "/";
      push_parts(std::string_view(text, static_cast<std::size_t>(n)), &parts);
      continue;
    }
    if (!parts.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
    done = next;
    if (parts.empty()) {
      out->exists = true;
      out->st = st;
    }
  }
  out->path = done;
  if (!out->exists) {  // the path named a directory through "." or "..", or the root
    if (::stat(done.c_str(), &out->st) != 0) return errno;
    out->exists = true;
  }
  return 0;
}

std::string refused_link_reason(const std::string& link) {
  struct stat st {};
  const std::string owner =
      ::lstat(link.c_str(), &st) == 0 ? " of user " + std::to_string(st.st_uid) : std::string();
  return "not following the link " + link + owner +
         ": it is neither yours nor its directory owner's";
}

}  // namespace quillet::platform
