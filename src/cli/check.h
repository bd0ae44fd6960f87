// `quillet check`: what the listing of a file area will show and why, found before anything is
// written. The check reads the list with the import's line reader, cuts each line with the
// procedure's split, looks each name up with the procedure's lookup in the directory's 8.3 view,
// and reports every line the listing will get wrong, leave out or never mention. It writes
// nothing: no work table, no listing, no temporary file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_codes.h"

namespace quillet::platform {
class DriveMap;
class FileSystem;
class HostFiles;
}  // namespace quillet::platform

namespace quillet::values {
class Termination;
}  // namespace quillet::values

namespace quillet::cli {

// The kinds of finding, in the order findings of one line are given.
enum class CheckKind {
  kNotFound,            // a listed name with no file in the directory: the listing says NotFound
  kDirectory,           // a listed name that is a directory (or a link to one): listed with size 0
  kNotListed,           // a file of the directory's 8.3 view that no line names
  kInvisible,           // a host file DOS cannot see by its name (no 8.3 name, or a case twin)
  kDuplicate,           // a name listed again (every later line)
  kLeftOut,             // a named line whose first description block is blank
  kOrphanContinuation,  // a continuation line with no listed file line above it
  kCut,                 // a line longer than the import keeps, losing more than blanks and tabs
  kLostText,            // description text the listing never shows: after a blank block, on a
                        // continuation line left out, or in column 13 of a continuation line
  kLongName,            // a name running into column 13, or holding a blank or a tab
  kNotLookedUp,         // a name holding "\", "/" or ":", or "." or ".."
  kLineEnds,            // a line end of another form than the first line's; a 0x1A ending early
  kEncoding,            // a description holding UTF-8 sequences, or a byte order mark; read as
                        // UTF-8: a line holding characters that became "?"
  kControl,             // a tab or another control character in the description the listing shows
};
inline constexpr std::size_t kCheckKindCount = static_cast<std::size_t>(CheckKind::kControl) + 1;

// "not-found", "not-listed", ...
std::string_view check_kind_name(CheckKind kind);
// The kind of that name; none for a name that is no kind.
std::optional<CheckKind> check_kind_named(std::string_view name);
// Every kind's name in their order, ", " between them, for a message.
std::string check_kind_names();

// A set of kinds, indexed by CheckKind: the kinds a report shows.
using CheckKinds = std::bitset<kCheckKindCount>;
inline constexpr CheckKinds kEveryCheckKind{(1ULL << kCheckKindCount) - 1};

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
  // Where relative names are taken from, when not the current directory: a relative path of
  // the list is given against it in the report, so editors find the list from anywhere.
  std::string base_dir;
  // The list is read as UTF-8 and turned into code page 437, as a conversion with --encoding
  // utf-8 reads it: the characters that become "?" are reported instead of UTF-8 sequences.
  bool list_from_utf8 = false;
};

// The ends of a check, by their exit codes.
inline constexpr int kCheckClean = platform::Exit::kCompleted;
inline constexpr int kCheckListNotFound = platform::Exit::kListNotFound;
inline constexpr int kCheckDirectoryNotFound = platform::Exit::kListNotFound;  // likewise
inline constexpr int kCheckUnreadable = platform::Exit::kEndedEarly;
inline constexpr int kCheckFindings = platform::Exit::kFindings;

struct CheckResult {
  // kCheckClean once the area was checked (findings or none), else kCheckListNotFound (the
  // list or the directory of files: `error` says which) or kCheckUnreadable with `error`
  // saying what could not be read.
  int status = kCheckClean;
  std::string error;                 // UTF-8: "PATH: not found", "DIR: not found (HOST PATH)", ...
  bool directory_not_found = false;  // the status is the directory's, not the list's
  std::string list_path;             // the list's host path (UTF-8), as the findings name it
  std::array<std::int64_t, kCheckKindCount> counts{};
  // The findings, when the check collected them rather than handing them on.
  std::vector<CheckFinding> findings;

  std::int64_t finding_count() const;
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

// Receives the findings of a check one by one, in their order: by line, then by kind, those
// without a line last. A list of a million lines may give millions of findings; a receiver
// that writes each one out keeps the check's memory independent of their number.
class CheckSink {
 public:
  virtual ~CheckSink() = default;
  // Once, before any finding.
  virtual void begin(const std::string& list_path) = 0;
  virtual void finding(const CheckFinding& f) = 0;
};

// Sets up a host file table for a check: its search looks at each file once, as a
// conversion's does, and takes files and directories as their directory gives them, without a
// stat, since a check asks which files are there and never what size or date they have.
void search_as_check(platform::HostFiles& files);

// Checks the area, handing each finding to `sink`; result.findings stays empty. After a read
// of the list that failed on the way (status kCheckUnreadable), the findings of the lines read
// before it have been handed on.
CheckResult check_area(const CheckArea& area, const CheckIo& io, CheckSink& sink);
// The same, collecting the findings in result.findings.
CheckResult check_area(const CheckArea& area, const CheckIo& io);
// Both on the host's files of the current directory with the drive letters of the environment;
// a termination signal ends the check by values::ProgramExit (128 + the signal).
CheckResult check_area(const CheckArea& area, CheckSink& sink);
CheckResult check_area(const CheckArea& area);

// One line of the text report: `PATH:LINE: kind: message`, or `PATH: kind: message` for a
// finding without a line.
std::string check_text_line(const std::string& list_path, const CheckFinding& f);
// The same line appended to `out`: the text report of a long list writes millions of them.
void append_check_text_line(std::string* out, const std::string& list_path, const CheckFinding& f);
// The last line of the text report: the number of findings and the count of every kind shown.
std::string check_counts_line(const CheckResult& result, const CheckKinds& shown = kEveryCheckKind);
// The whole text report of a collected check.
std::string check_text(const CheckResult& result);

// The JSON forms: of one finding (line, kind, name, message), of the counts, and of a
// collected check (the list, its path, the directory, the findings, the counts, the exit code
// and, for a check that failed, the message); every text UTF-8.
nlohmann::ordered_json check_finding_json(const CheckFinding& f);
nlohmann::ordered_json check_counts_json(const CheckResult& result,
                                         const CheckKinds& shown = kEveryCheckKind);
nlohmann::ordered_json check_json(const CheckArea& area, const CheckResult& result);

}  // namespace quillet::cli
