/*
 * Turns a DOS name into a host path in two steps: the text is cut into root, directory components
 * and last component without asking the host, then each part is looked up there, exact spelling
 * first and a directory scan second. resolve_file drives both steps, and the directory has to
 * resolve before the last component is looked at. Lookups go through the directory handle passed
 * in, so a relative result has meaning only with that same handle. Output paths are set only on
 * success.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/wildcard.h"

namespace quillet::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The directory `dir` (relative to `at_fd`) opened for reading its names.
DirPtr open_dir(int at_fd, const std::string& dir) {
  const int fd =
      ::openat(at_fd, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  // fdopendir takes the descriptor over only when it succeeds; after a failure it still has to be
  // closed here, while closedir later releases both.
  if (d == nullptr) ::close(fd);
  return DirPtr(d);
}

// The host name in `dir` that `want` (UTF-8) names without regard to case: the first in byte
// order among those that `accept` takes. Empty when there is none.
template <typename Accept>
std::string find_ignoring_case(int at_fd, const std::string& dir, std::string_view want, int* error,
                               Accept accept) {
  *error = kOk;
  DirPtr d = open_dir(at_fd, dir);
  if (!d) {
    *error = dos_error_from_errno(errno);
    return {};
  }
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(d.get())) {
    if (equal_ignoring_case(e->d_name, want)) candidates.emplace_back(e->d_name);
  }
  // readdir gives names in no fixed order, so sorting keeps the choice stable: with "Docs" and
  // "DOCS" both present, "docs" tries "DOCS" first.
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& c : candidates) {
    if (accept(c)) return c;
  }
  return {};
}

// Follows symbolic links, so a link to a directory counts. `st` may be overwritten even when the
// answer is false.
bool is_directory(int at_fd, const std::string& path, struct stat* st) {
  return ::fstatat(at_fd, path.c_str(), st, 0) == 0 && S_ISDIR(st->st_mode);
}

}  // namespace

DriveMap DriveMap::from_environment() {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string var = std::string("QUILLET_DRIVE_") + letter;
    if (const char* mapped = std::getenv(var.c_str())) drives.map(letter, mapped);
  }
  return drives;
}

void DriveMap::map(char letter, std::string host_dir) {
  const char upper = dos_upper(letter);
  if (upper < 'A' || upper > 'Z') return;
  // Letters index the array from zero: 'c' folds to 'C' and lands in slot 2.
  dirs_[static_cast<std::size_t>(upper - 'A')] = std::move(host_dir);
}

const std::string* DriveMap::find(char letter) const {
  const char upper = dos_upper(letter);
  if (upper < 'A' || upper > 'Z') return nullptr;
  const std::string& dir = dirs_[static_cast<std::size_t>(upper - 'A')];
  // Points into the map itself, so it is good only while the map lives and the letter is not
  // mapped anew.
  return dir.empty() ? nullptr : &dir;
}

// A trailing slash is not stripped first: "/srv/" gives "/srv" here and an empty name from
// host_basename.
std::string host_dirname(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string host_basename(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join_host_path(std::string_view dir, std::string_view name) {
  // Adding a separator to an empty directory would turn a relative name into one at the host root.
  if (dir.empty()) return std::string(name);
  std::string path(dir);
  if (path.back() != '/') path += '/';
  path.append(name);
  return path;
}

int parse_dos_name(std::string_view dos_name, const DriveMap& drives, DosName* out) {
  out->root.clear();
  out->dirs.clear();
  out->last.clear();
  const DosNameParts parts = split_dos_name(dos_name);
  const bool mapped_drive = !parts.drive.empty();
  if (mapped_drive) {
    const std::string* mapped = drives.find(parts.drive[0]);
    if (mapped == nullptr) return kPathNotFound;
    // "C:FOO" and "C:\FOO" start at the same place, as no current directory is kept for a drive.
    out->root = *mapped;
  } else if (!parts.directory.empty() && is_dos_separator(parts.directory[0])) {
    out->root.assign(1, '/');
  }
  std::size_t start = 0;
  const std::string_view dirs = parts.directory;
  // The directory part ends in a separator whenever it is not empty, so no component is left over
  // after the loop. "C:\A\..\..\B\X.TXT" pushes A, pops it, ignores the second "..", and ends with
  // B alone in `dirs`.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (!is_dos_separator(dirs[i])) continue;
    const std::string_view part = dirs.substr(start, i - start);
    if (mapped_drive && part == "..") {
      // A drive is a world of its own, as on DOS: ".." at its root stays at its root, so no
      // name reaches above the directory the drive is mapped to.
      if (!out->dirs.empty()) out->dirs.pop_back();
    } else if (mapped_drive && part == ".") {
    } else if (!part.empty()) {
      // Without a drive, "." and ".." are kept here as ordinary components for the host to
      // interpret.
      out->dirs.emplace_back(part);
    }
    start = i + 1;
  }
  out->last.assign(parts.last);
  return kOk;
}

int resolve_directory(int at_fd, const DosName& name, std::string* host_dir,
                      struct stat* dir_stat) {
  // The usual case costs one stat: every component present exactly as typed.
  std::string exact = name.root;
  for (const std::string& d : name.dirs) exact = join_host_path(exact, cp437_to_utf8(d));
  const std::string exact_dir = exact.empty() ? "." : exact;
  if (is_directory(at_fd, exact_dir, dir_stat)) {
    *host_dir = exact_dir;
    return kOk;
  }
  // Some component differs in case or is missing, so the path is rebuilt one component at a time,
  // each looked up in the directory found so far.
  std::string cur = name.root;
  for (const std::string& d : name.dirs) {
    const std::string want = cp437_to_utf8(d);
    std::string next = join_host_path(cur, want);
    if (want == "." || want == ".." || is_directory(at_fd, next, dir_stat)) {
      cur = std::move(next);
      continue;
    }
    int error = kOk;
    const std::string found =
        find_ignoring_case(at_fd, cur, want, &error, [&](const std::string& c) {
          return is_directory(at_fd, join_host_path(cur, c), dir_stat);
        });
    // A directory that may not be read stays an access error, since the component might exist;
    // other scan failures count as a missing path.
    if (found.empty()) return error == kAccessDenied ? kAccessDenied : kPathNotFound;
    cur = join_host_path(cur, found);
  }
  if (cur.empty()) cur.assign(1, '.');
  // "." and ".." were accepted above without a stat, and a scan may have left another entry's data
  // in `dir_stat`; this call checks the result and fills in its own stat.
  if (!is_directory(at_fd, cur, dir_stat)) return kPathNotFound;
  *host_dir = std::move(cur);
  return kOk;
}

int resolve_file(int at_fd, const DriveMap& drives, std::string_view dos_name, bool for_create,
                 std::string* host_path) {
  DosName name;
  if (int rc = parse_dos_name(dos_name, drives, &name); rc != kOk) return rc;
  std::string dir;
  struct stat st {};
  if (int rc = resolve_directory(at_fd, name, &dir, &st); rc != kOk) return rc;
  // A name ending in a separator has no file to act on, not even with `for_create`.
  if (name.last.empty()) return kFileNotFound;
  const std::string last = cp437_to_utf8(name.last);
  std::string exact = join_host_path(dir, last);
  // The link itself is looked at, so a dangling symbolic link counts as present and keeps its
  // exact name.
  if (::fstatat(at_fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *host_path = std::move(exact);
    return kOk;
  }
  FcbName want;
  if (to_fcb(name.last, &want) && !has_wildcards(name.last)) {
    DirPtr d = open_dir(at_fd, dir);
    // A directory that may be written but not read (a drop box) still takes new files under
    // the name as written.
    if (!d)
      return for_create && errno == EACCES ? (*host_path = std::move(exact), kOk)
                                           : dos_error_from_errno(errno);
    std::string best;
    while (const dirent* e = readdir(d.get())) {
      FcbName have;
      // Keeping the lowest name in byte order makes the result independent of the order readdir
      // returns.
      if (visible_name(e->d_name, &have) && have == want && (best.empty() || e->d_name < best)) {
        best = e->d_name;
      }
    }
    if (!best.empty()) {
      *host_path = join_host_path(dir, best);
      return kOk;
    }
  }
  if (!for_create) return kFileNotFound;
  *host_path = std::move(exact);
  return kOk;
}

bool host_file_id(int at_fd, const std::string& path, FileId* id) {
  struct stat st {};
  if (::fstatat(at_fd, path.c_str(), &st, 0) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino, true};
  return true;
}

// False also when either path is missing, so two names of nothing are never the same file.
bool same_host_file(int at_fd, const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::fstatat(at_fd, a.c_str(), &sa, 0) == 0 && ::fstatat(at_fd, b.c_str(), &sb, 0) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace quillet::platform
