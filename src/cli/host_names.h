// The host's names of what a conversion or a check touches, for the messages on standard error:
// a sysop reads `cannot read /srv/bbs/area05/FILES.BBS: Permission denied`, the host path and
// the host's reason, never the DOS name the procedure used or the line of the procedure that
// failed.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_path.h"

namespace quillet::cli {

// The host path of a DOS name (code page 437) as a message names it: resolved against `at_fd`
// (AT_FDCWD or a directory handle) with the drive letters, the file DOS finds when there is one
// (or, with `for_create`, the one a create makes); a relative result is given against
// `base_dir` when that is not "" (the directory `at_fd` stands for). A name that resolves to
// nothing is given as written, in UTF-8. A leading "./" that the name did not have is dropped.
std::string host_path_of(std::string_view dos_name, int at_fd, const std::string& base_dir,
                         const platform::DriveMap& drives, bool for_create);

// What to say when the existence test finds no list at `list` (a field value, code page 437),
// named `shown`: "SHOWN: not found", unless the host holds the list under a name of a form DOS
// cannot open (no 8.3 name: "l.orig", "files.bbs.new"), or the directory holding it can be
// searched but not read, so its DOS name cannot be found; then it says that and what to do.
std::string list_not_found_message(const std::string& shown, std::string_view list, int at_fd,
                                   const std::string& base_dir, const platform::DriveMap& drives);

// The reason a DOS code gives, in words, for a failure the host gave no reason of its own for.
std::string dos_reason(int code);

}  // namespace quillet::cli
