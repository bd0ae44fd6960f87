// The command line: `quillet` alone runs the screen; `quillet convert` and `quillet batch` run
// conversions without a screen or keys, for scripts and cron jobs; `quillet check` (and
// `quillet batch --check`) tells what a conversion's listing will show, writing nothing.
//
// Parsing is CLI11's. Each subcommand is three pieces:
//   1. an options struct below (what its arguments hold once parsed),
//   2. an alternative of that struct in `Command`,
//   3. one add_<name>_command() in command_line.cpp registering its arguments and help text,
// and main.cpp runs it from its entry in the dispatch table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/exit_codes.h"

namespace quillet::cli {

// Width of the two input fields, and the longest list name the name rule does not cut.
inline constexpr std::size_t kFieldWidth = 77;
inline constexpr std::size_t kListNameLimit = 63;

// No arguments: the screen, or keys from a pipe.
struct ScreenRun {};

// The command line has been answered already (help, version or a usage error, each printed):
// the process ends with this code.
struct Finished {
  int exit_code = platform::Exit::kCompleted;
};

// What the date column of a listed file's first row shows: the date of the run (as the screen
// writes it), or the file's own modification date.
enum class DateColumn { kRun, kFile };
// How the list's bytes are read: as code page 437, as they stand (as the screen reads them), or
// as UTF-8 text turned into code page 437 before anything else.
enum class ListEncoding { kCp437, kUtf8 };

// The listing options a command line, a manifest area and the manifest's [defaults] may give;
// an option left out is std::nullopt, so the next of them decides (then the default).
struct ListingChoices {
  std::optional<DateColumn> date;
  std::optional<ListEncoding> encoding;
};

struct ConvertOptions {
  std::string list;  // as given (UTF-8); field_value() turns it into the field's text
  std::string dir;
  std::string output = "FILES.LST";  // a host path, "-" for standard output
  std::string work_dir;              // "" = $TMPDIR, else /tmp
  std::string report;                // "" = no report
  bool quiet = false;
  ListingChoices choices;
  // --max-not-found: the share of looked-up names (percent) that may be NotFound; none: the
  // listing is refused only when every one is.
  std::optional<double> max_not_found;
  bool backup = false;  // keep the listing it replaces as OUTPUT~
};

struct BatchOptions {
  std::string manifest;
  int jobs = 1;
  std::string work_dir;
  std::string report;
  bool quiet = false;
  std::optional<double> max_not_found;  // for every area, as for convert
  bool backup = false;                  // likewise
  bool add = false;                     // add every area's new files before converting it
  bool check = false;                   // check every area instead of converting it
  bool json = false;                    // with `check`: the report as one JSON document
  ListingChoices choices;               // over every area's own
  // With `check`, as for CheckOptions.
  std::vector<std::string> only;
  std::vector<std::string> ignore;
};

struct CheckOptions {
  std::string list;  // as given (UTF-8), like ConvertOptions
  std::string dir;
  bool json = false;
  std::optional<ListEncoding> encoding;
  // --only and --ignore: kind names (each known, checked by the parse); the report shows the
  // kinds of `only` (every kind when empty) but those of `ignore`.
  std::vector<std::string> only;
  std::vector<std::string> ignore;
};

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

using Command =
    std::variant<ScreenRun, Finished, ConvertOptions, BatchOptions, CheckOptions, AddOptions>;

// Parses argv. Help and version are printed on standard output; a usage error is one line on
// standard error and a hint to --help, and gives Finished{platform::Exit::kUsage}.
Command parse_command_line(int argc, const char* const* argv);

// Which field a value goes into: the list (its name also passes the 63-character name rule)
// or the directory of files.
enum class FieldKind { kList, kDirectory };

// A command-line or manifest value as the field holds it: UTF-8 turned into code page 437 the
// way typed keys are. Returns "" in *problem on success; otherwise the reason, naming `what`
// (for example "LIST") and the limit, and suggesting the way out. Never cuts a value.
std::string field_value(std::string_view utf8, std::string_view what, FieldKind kind,
                        std::string* problem);

// One line on standard error (the newline is added), whole even when several threads of a
// batch say lines at once.
void say(const std::string& line);

// A write to standard output failed with `err`: one line on standard error, except when the
// reader closed the pipe (EPIPE, `| head`), which ends the run silently as it ends a filter.
// Returns platform::Exit::kEndedEarly.
int output_failed(int err);

// The usage error of `message` on standard error, with the hint line; returns
// platform::Exit::kUsage.
int usage_error(std::string_view message, std::string_view command = "");

}  // namespace quillet::cli
