#include "cli/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/destination.h"
#include "platform/dos_case.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "tables/file_name.h"

namespace quillet::cli {
namespace {

RunFile resolved_file(std::string what, int at_fd, const std::string& host_path, bool dos_name) {
  RunFile f;
  f.what = std::move(what);
  f.dos_name = dos_name;
  platform::Destination d;
  // A link another user planted is refused when the file is opened; here it is compared as
  // far as it could be followed.
  if (platform::find_destination(at_fd, host_path, &d) != 0 && d.path.empty()) {
    struct stat st {};
    if (::fstatat(at_fd, host_path.c_str(), &st, 0) == 0) {
      f.exists = true;
      f.dev = st.st_dev;
      f.ino = st.st_ino;
    }
    f.resolved = host_path;
    return f;
  }
  f.resolved = d.path;
  f.exists = d.exists;
  f.dev = d.st.st_dev;
  f.ino = d.st.st_ino;
  return f;
}

}  // namespace

RunFile host_run_file(std::string what, int at_fd, const std::string& host_path) {
  return resolved_file(std::move(what), at_fd, host_path, false);
}

RunFile list_run_file(std::string what, int at_fd, const platform::DriveMap& drives,
                      const std::string& cp437_value) {
  // The name the import opens: completed as the field's value is, then found the DOS way.
  const std::string name = tables::complete_file_name(cp437_value, "").name;
  std::string host;
  if (platform::resolve_file(at_fd, drives, name, false, &host) != platform::kOk &&
      platform::resolve_file(at_fd, drives, name, true, &host) != platform::kOk) {
    RunFile none;  // an unmapped drive or a missing directory: no file to clash with
    none.what = std::move(what);
    return none;
  }
  return resolved_file(std::move(what), at_fd, host, true);
}

bool same_run_file(const RunFile& a, const RunFile& b) {
  if (a.resolved.empty() || b.resolved.empty()) return false;
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  if (a.resolved == b.resolved) return true;
  // A list not there yet is found by DOS under any case of its name once it is.
  if (!(a.dos_name && !a.exists) && !(b.dos_name && !b.exists)) return false;
  return platform::host_dirname(a.resolved) == platform::host_dirname(b.resolved) &&
         platform::equal_ignoring_case(platform::host_basename(a.resolved),
                                       platform::host_basename(b.resolved));
}

std::string clash(const RunFile& a, const RunFile& b) {
  return same_run_file(a, b) ? a.what + " is " + b.what : std::string();
}

}  // namespace quillet::cli
