// Where a file that quillet writes goes: the listing (screen run and commands), the report and
// the list, found one way for all of them. A link anywhere on the path (a directory part as well
// as the last part) is followed only when it belongs to the user running quillet or to the owner
// of the directory holding it, the rule the kernel applies to links in sticky directories when
// its protection is on, applied here whether it is on or off: nobody else can aim a file of
// quillet's at one of theirs.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace quillet::platform {

struct Destination {
  std::string path;     // absolute, every link resolved; the last part may not exist yet
  bool exists = false;  // whether `path` names a file (then `st` is its stat)
  struct stat st {};
  std::string refused_link;  // the link that another user planted, when one was refused
};

// Follows `path` (absolute, or relative to the directory handle `at_fd`, AT_FDCWD for the
// current directory) part by part. 0 on success, else an errno value: EACCES with
// `refused_link` set for a link the rule refuses, ELOOP after 40 links, ENOENT or ENOTDIR for
// a directory part that is missing or not a directory.
int find_destination(int at_fd, std::string_view path, Destination* out);

// Whether `st` is a regular file without any write bit: read-only for every user, root too, as
// DOS's read-only attribute binds every program.
inline bool is_read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// "not following the link /srv/x of user 1000: it is neither yours nor its directory owner's":
// the reason quillet gives for a refused link.
std::string refused_link_reason(const std::string& link);

}  // namespace quillet::platform
