// `quillet add LIST DIR`: the new uploads of a file area into its list. The files to add are
// exactly those the check calls not-listed; each gets a named line and continuation lines from
// the description inside its archive (FILE_ID.DIZ, DESC.SDI), or the default text, laid out so
// that each line is one listing row. The list is replaced whole, as a listing is.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "platform/exit_codes.h"
#include "uploads/uploads.h"

namespace quillet::platform {
class DriveMap;
}  // namespace quillet::platform

namespace quillet::cli {

struct AddOptions {
  std::string list;  // as given (UTF-8), like ConvertOptions
  std::string dir;
  bool dry_run = false;                                   // print the lines, write nothing
  bool no_diz = false;                                    // the default text for every file
  std::string default_text = "No description available";  // UTF-8
  bool backup = false;                                    // keep the list it replaces as LIST~
  std::optional<ListEncoding> encoding;                   // the list's text, as for convert
  std::string report;
  bool quiet = false;
};

// The command: its options, help and exit table, and its run.
extern const CommandEntry<AddOptions> kAddCommand;

// Returns the exit code: 0 done (or nothing to add), 1 another run holds the list's directory,
// 3 the list or the directory not found, 4 ended early, 64 a usage error, 128+N a signal.
int run_add(const AddOptions& options);

// One file found to add, with its lines (code page 437, without line ends).
struct AddedFile {
  std::string name;  // the DOS name, as the 8.3 view shows it
  std::vector<std::string> lines;
  uploads::DizMember description = uploads::DizMember::kNone;  // kNone: the default text
  std::string warning;  // why its archive could not be read, "" when it could
};

// A file of the directory that cannot be added, and why.
struct NotAddable {
  std::string name;  // the host name (UTF-8)
  std::string reason;
};

struct AddFacts {
  std::vector<AddedFile> added;
  std::vector<NotAddable> not_addable;
  bool dry_run = false;
};

// One add: that of `quillet add`, or the add of one area of a batch before its conversion.
struct AddJob {
  std::string list;        // the list field's value, code page 437
  std::string dir;         // the directory field's value, code page 437
  std::string list_shown;  // the list as given (UTF-8), for messages and the report
  std::string dir_shown;   // the directory as given (UTF-8), for the report
  std::string output;      // host path of the area's listing: a file there is never added
  std::string fallback;    // the description of a file without one, code page 437
  bool dry_run = false;
  bool no_diz = false;
  bool backup = false;  // keep the list it replaces as LIST~
  // The list's text: code page 437 as it stands, or UTF-8, which the added lines are then too.
  ListEncoding encoding = ListEncoding::kCp437;
  // The directory relative names are taken against: an open handle and its absolute host path,
  // or -1 and "" for the current directory.
  int base_dir_fd = -1;
  std::string base_dir;
  const platform::DriveMap* drives = nullptr;  // nullptr: those of QUILLET_DRIVE_X
  // Whether the run takes the lock of the list's directory itself; a batch holds it already.
  bool take_lock = true;
};

struct AddEnd {
  int exit_code = platform::Exit::kCompleted;
  std::string message;    // "quillet: ..." when the run ended early, else ""
  std::string list_path;  // the list's host path, as far as the run found it
  AddFacts facts;
};

// Adds the directory's new files to the list. A termination signal ends it with 128 + N, the
// list as it was (the signal handlers are the caller's to install).
AddEnd add_new_files(const AddJob& job);

// The facts of an add as a JSON object: the list, the files added with their lines and where
// their descriptions came from, those not addable and why, the exit code.
nlohmann::ordered_json add_report(const AddJob& job, const AddEnd& end);

// The bytes of a list with `lines` after its last line: before the 0x1A that ends its data
// (the import reads nothing after it), in the form of the list's first line end (CR LF, LF
// or CR; CR LF for a list without one); a last line without a line end gets one first.
std::string list_with_lines(std::string_view list, const std::vector<std::string>& lines);

// "files.bbs: 3 files added (2 with FILE_ID.DIZ, 1 without), 1 not addable (Long Name
// File.zip: no 8.3 name)", and the archives that could not be read. `label` leads the line.
std::string add_summary(const std::string& label, const AddFacts& facts);

}  // namespace quillet::cli
