// DOS names to host paths. "\" and "/" both separate; "X:" starts at the host directory the drive
// map gives for X (QUILLET_DRIVE_X), as a DOS emulator mounts a drive, and never leaves it (".."
// at its root stays there); a name without a drive starts at the directory handle it is resolved
// against (or at the host root after a leading separator), never at the process's current
// directory. Directory
// components are matched exactly first, then without regard to case, since DOS names are
// case-insensitive; names are code page 437 on the DOS side and UTF-8 on the host.
#pragma once

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace quillet::platform {

// The drive letters a run knows: A to Z, each mapped to a host directory or not at all. A
// relative mapping is taken against the directory handle the name is resolved against.
class DriveMap {
 public:
  // The mappings of QUILLET_DRIVE_A to QUILLET_DRIVE_Z, read once.
  static DriveMap from_environment();
  // Maps `letter` (either case) to `host_dir`; an empty one removes the mapping.
  void map(char letter, std::string host_dir);
  // The host directory of a drive letter; nullptr when it has none.
  const std::string* find(char letter) const;

 private:
  std::array<std::string, 26> dirs_;
};

struct DosName {
  std::string root;               // host directory the name starts from; "" = the handle's
  std::vector<std::string> dirs;  // directory components as typed (code page 437)
  std::string last;               // final component as typed; "" when the name ends in a separator
};

// kPathNotFound for a drive letter without a mapping.
int parse_dos_name(std::string_view dos_name, const DriveMap& drives, DosName* out);

// The host directory holding `name.last`, relative to the directory handle `at_fd` (or absolute),
// with its stat. kPathNotFound when a component is missing or not a directory.
int resolve_directory(int at_fd, const DosName& name, std::string* host_dir, struct stat* dir_stat);

// `dir` + "/" + `name`, without doubling a separator.
std::string join_host_path(std::string_view dir, std::string_view name);
// The directory of a host path's last component: everything before the last "/", "/" for a
// name in the root, "." for a bare name. ("/srv/a.lst" -> "/srv", "a.lst" -> ".")
std::string host_dirname(std::string_view path);
// The last component of a host path: everything after the last "/".
std::string host_basename(std::string_view path);

// What a file operation acts on: the host path of a DOS name. The final component is taken
// exactly when the host has it, else the first visible 8.3 name equal to it without regard to
// case. With `for_create`, a name without any match is the name as written (case kept);
// otherwise it is kFileNotFound.
// The path is relative to `at_fd` (or absolute).
int resolve_file(int at_fd, const DriveMap& drives, std::string_view dos_name, bool for_create,
                 std::string* host_path);

// Whether two host paths (relative to `at_fd`, or absolute) name one existing file (the same
// device and inode).
bool same_host_file(int at_fd, const std::string& a, const std::string& b);
// The device and inode of the file a host path names, links followed; false when there is none.
bool host_file_id(int at_fd, const std::string& path, FileId* id);

}  // namespace quillet::platform
