// `quillet check`: what the listing of a file area will show and why, found before anything is
// written. The check reads the list with the import's line reader, cuts each line with the
// procedure's split, looks each name up with the procedure's lookup in the directory's 8.3 view,
// and reports every line the listing will get wrong, leave out or never mention. It writes
// nothing: no work table, no listing, no temporary file.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {
class DriveMap;
class FileSystem;
}  // namespace quillet::platform

namespace quillet::values {
class Termination;
}  // namespace quillet::values

namespace quillet::app {

// The kinds of finding, in the order findings of one line are given.
enum class CheckKind {
  kNotFound,            // a listed name with no file in the directory: the listing says NotFound
  kNotListed,           // a file of the directory's 8.3 view that no line names
  kInvisible,           // a host file DOS cannot see by its name (no 8.3 name, or a case twin)
  kDuplicate,           // a name listed again (every later line)
  kLeftOut,             // a named line whose first description block is blank
  kOrphanContinuation,  // a continuation line with no listed file line above it
  kCut,                 // a line longer than the import keeps
  kLongName,            // a name running into column 13, or holding a blank or a tab
  kNotLookedUp,         // a name holding "\", "/" or ":", or "." or ".."
  kLineEnds,            // a line end of another form than the first line's; a 0x1A ending early
  kEncoding,            // a description holding UTF-8 sequences
};
inline constexpr std::size_t kCheckKindCount = 11;

// "not-found", "not-listed", ...
std::string_view check_kind_name(CheckKind kind);

struct CheckFinding {
  std::int64_t line = 0;  // the list line (1-based, as the import counts); 0: about the directory
  CheckKind kind = CheckKind::kNotFound;
  std::string name;     // UTF-8: the listed name (from code page 437) or the host name; "" for none
  std::string message;  // UTF-8, one line: what the listing will show and what to do
};

// One file area as the two input fields would hold it (code page 437).
struct CheckArea {
  std::string list;
  std::string dir;
  // The host path of the area's listing: a file there is part of the area, not one to list.
  std::string output;
};

// Exit codes of a check.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckListNotFound = 3;
inline constexpr int kCheckUnreadable = 4;
inline constexpr int kCheckFindings = 5;

struct CheckResult {
  // kCheckClean once the area was checked (findings or none), else kCheckListNotFound or
  // kCheckUnreadable with `error` saying what could not be read.
  int status = kCheckClean;
  std::string error;                   // UTF-8
  std::string list_path;               // the list's host path (UTF-8), as the findings name it
  std::vector<CheckFinding> findings;  // by line, then by kind; those without a line last
  std::array<std::int64_t, kCheckKindCount> counts{};

  int exit_code() const;
};

// What a check reads through: the file functions, the drive letters, the directory relative
// host names are taken against (the handle the file functions use), and who ends the check when
// a termination signal arrives.
struct CheckIo {
  platform::FileSystem& files;
  const platform::DriveMap& drives;
  int dir_fd;
  values::Termination& termination;
};

CheckResult check_area(const CheckArea& area, const CheckIo& io);
// The same on the host's files of the current directory with the drive letters of the
// environment; a termination signal ends it by values::ProgramExit (128 + the signal).
CheckResult check_area(const CheckArea& area);

// The text report: `PATH:LINE: kind: message` per finding (`PATH: kind: message` without a
// line), then one line with the count of every kind.
std::string check_text(const CheckResult& result);

// The JSON form of one area: the list, the directory, the exit code, the findings and the
// counts; every text UTF-8.
nlohmann::ordered_json check_json(const CheckArea& area, const CheckResult& result);

}  // namespace quillet::app
