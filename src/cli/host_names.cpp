#include "cli/host_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/wildcard.h"
#include "tables/file_name.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

std::string against(const std::string& base_dir, std::string path) {
  if (base_dir.empty() || path.empty() || path.front() == '/') return path;
  if (path == ".") return base_dir;
  return platform::join_host_path(base_dir, path);
}

}  // namespace

std::string host_path_of(std::string_view dos_name, int at_fd, const std::string& base_dir,
                         const platform::DriveMap& drives, bool for_create) {
  const std::string name(values::trim_view(dos_name));
  std::string host;
  if (platform::resolve_file(at_fd, drives, name, for_create, &host) != platform::kOk) {
    return platform::cp437_to_utf8(name);
  }
  if (host.rfind("./", 0) == 0 && name.rfind("./", 0) != 0) host.erase(0, 2);
  return against(base_dir, std::move(host));
}

std::string dos_reason(int code) {
  switch (code) {
    case platform::kFileNotFound:
      return "file not found";
    case platform::kPathNotFound:
      return "path not found";
    case platform::kAccessDenied:
      return "access denied";
    case platform::kTooManyOpenFiles:
      return "too many open files";
    case platform::kInvalidHandle:
      return "invalid handle";
    case platform::kSharingViolation:
      return "sharing violation";
    case platform::kLockViolation:
      return "lock violation";
    case platform::kReadFault:
      return "read fault";
    case platform::kWriteFault:
      return "write fault";
    case platform::kDiskFull:
      return "disk full";
    default:
      return "DOS error " + std::to_string(code);
  }
}

std::string list_not_found_message(const std::string& shown, std::string_view list, int at_fd,
                                   const std::string& base_dir, const platform::DriveMap& drives) {
  const std::string not_found = shown + ": not found";
  // The list as the existence test takes it: the field's text completed by the name rule,
  // whose directory part is resolved as DOS resolves it.
  const std::string completed = tables::complete_file_name(std::string(list), "").name;
  platform::DosName name;
  if (platform::parse_dos_name(completed, drives, &name) != platform::kOk) return not_found;
  std::string dir;
  struct stat st {};
  if (platform::resolve_directory(at_fd, name, &dir, &st) != platform::kOk) return not_found;
  // DOS finds a name by reading its directory: one that may be searched (x) but not read (r)
  // gives no name at all, whatever is in it.
  const int fd = ::openat(at_fd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const std::string shown_dir = dir == "." && base_dir.empty()
                                      ? "the current directory"
                                      : "the directory " + against(base_dir, dir);
    return not_found + ": " + shown_dir + " cannot be read to find the list's DOS name (" +
           std::strerror(err) + ")";
  }
  ::close(fd);
  // The file the sysop named is there, but under a name DOS cannot open: the name rule cut it
  // ("l.orig" is looked for as "l.ori"), or it is no 8.3 name at all.
  const std::string typed(values::trim_view(list));
  const platform::DosNameParts parts = platform::split_dos_name(typed);
  const std::string last = platform::cp437_to_utf8(parts.last);
  platform::FcbName fcb;
  if (!last.empty() && !platform::visible_name(last, &fcb) &&
      ::fstatat(at_fd, platform::join_host_path(dir, last).c_str(), &st, 0) == 0 &&
      S_ISREG(st.st_mode)) {
    return shown +
           ": DOS cannot open a name of this form (8.3: up to 8 characters, a dot, up to 3 "
           "more); rename the list to an 8.3 name";
  }
  return not_found;
}

}  // namespace quillet::cli
