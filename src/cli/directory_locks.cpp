/*
 * Keeps runs apart by locking the directory a listing goes to, through a descriptor that stays
 * open as long as the DirectoryLocks object lives. A directory is recognised by device and inode,
 * so two spellings of one path share one lock. Each newly taken lock is followed at once by a
 * sweep of abandoned temporary listings, which relies on that lock being held.
 */
#include "cli/directory_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "cli/command_line.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"

namespace quillet::cli {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ".quillet-PID-N.lst", the name a conversion gives its temporary listing, and nothing else.
bool temporary_listing_name(std::string_view name) {
  constexpr std::string_view kHead = ".quillet-", kTail = ".lst";
  // The length test leaves at least one character between head and tail, so the two cannot
  // overlap.
  if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) ||
      !name.ends_with(kTail))
    return false;
  name.remove_prefix(kHead.size());
  name.remove_suffix(kTail.size());
  const std::size_t dash = name.find('-');
  // Splits at the first dash: "12-3" passes as "12" and "3". "12-3-4" fails because "3-4" is not
  // all digits, and "-3" fails because its first part is empty.
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) &&
         all_digits(name.substr(dash + 1));
}

}  // namespace

DirectoryLocks::~DirectoryLocks() {
  for (const Held& h : held_) ::close(h.fd);
}

bool DirectoryLocks::take(const std::string& listing, std::string* refused) {
  struct stat st {};
  // A listing that does not exist yet fails stat() and goes on to the directory check.
  if (::stat(listing.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
    return true;
  const std::string dir = platform::host_dirname(listing);
  // A second open of a directory this run holds would be refused by its own lock.
  if (::stat(dir.c_str(), &st) != 0) return true;
  for (const Held& h : held_) {
    if (h.dev == st.st_dev && h.ino == st.st_ino) return true;
  }
  int fd = -1;
  // Only kAccessDenied refuses the run; the other failures let it go on without a lock.
  switch (platform::lock_directory(dir.c_str(), &fd)) {
    case platform::kOk:
      break;
    case platform::kAccessDenied:
      *refused = "quillet: another run is using " + dir;
      return false;
    case platform::kPathNotFound:
      return true;
    default:
      say("quillet: " + dir +
          " cannot be locked; another run there at the same time could disturb this one");
      return true;
  }
  // Records the identity of the directory actually locked, since the path could have changed after
  // the earlier stat(). If this fails, zeros are stored and the descriptor is still kept for the
  // destructor.
  if (::fstat(fd, &st) != 0) st = {};
  held_.push_back(
      {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), fd});
  remove_leftover_listings(fd, dir);
  return true;
}

void remove_leftover_listings(int dir_fd, const std::string& dir) {
  // The scan needs its own descriptor because closedir() closes it, while `dir_fd` must stay open
  // to keep the lock.
  const int scan_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan_fd < 0) return;
  DIR* scan = ::fdopendir(scan_fd);
  if (scan == nullptr) {
    ::close(scan_fd);
    return;
  }
  while (const dirent* entry = ::readdir(scan)) {
    const char* name = entry->d_name;
    if (!temporary_listing_name(name)) continue;
    struct stat seen {};
    if (::fstatat(dir_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
      continue;
    // O_NOFOLLOW and O_NONBLOCK cover a name swapped since the check above: a link is not followed
    // and a FIFO does not block the open.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // The lock of a run still writing it is refused; the name must still be the file locked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino &&
        ::unlinkat(dir_fd, name, 0) == 0) {
      say("quillet: removed " + (dir == "/" ? "" : dir) + "/" + name +
          ", left behind by an earlier run");
    }
    ::close(fd);
  }
  ::closedir(scan);
}

}  // namespace quillet::cli
