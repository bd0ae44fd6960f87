// What a conversion run without a screen tells its caller: the summary line on standard error,
// the JSON report (--report), and the progress line on a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/exit_codes.h"

namespace quillet::cli {

// The facts of one conversion, gathered while it runs. Names and texts from the list are code
// page 437 bytes, as the tables hold them.
struct RunFacts {
  std::string area;      // the area's name in a manifest (UTF-8), "" for `convert`
  std::string list;      // the list field's value (code page 437, without trailing blanks)
  std::string dir;       // the directory field's value, likewise
  std::string output;    // the listing as given: a host path, or "-"
  bool started = false;  // false: the run never began (a batch ended by a signal before it)
  int exit_code = platform::Exit::kCompleted;
  std::string message;  // why the run ended early: "quillet: ..." as on standard error, or ""
  // Why the listing was refused ("directory not found", "no listed file is there", ...), or ""
  // when it was not: a directory of files that is not there, or too many names not found.
  std::string refused;
  std::int64_t list_lines = 0;    // records imported from the list
  std::int64_t files_listed = 0;  // listing entries with a name
  std::int64_t left_out = 0;      // lines with a name whose first description block is blank
  struct Missing {
    std::string name;  // trimmed, code page 437
    std::int64_t line = 0;
  };
  std::vector<Missing> not_found;  // listed entries whose size reads NotFound (see below)
  std::int64_t not_found_count = 0;
  // Whether every name not found is kept (a report wants them all); otherwise only the first
  // few the summary line shows, so memory stays flat however long the list.
  bool keep_all_not_found = true;
  // The list read as UTF-8 (--encoding utf-8): the characters that became "?", having no form
  // in code page 437 that the board shows.
  std::int64_t not_in_code_page = 0;
  std::string date = "run";        // the date column: "run" or "file"
  std::string encoding = "cp437";  // how the list was read: "cp437" or "utf-8"
  double seconds = 0;
  // The area's add before its conversion (batch --add) as one JSON object, "" when none ran.
  std::string add;
};

// "FILES.LST: 6 files listed, 1 not found (MISSING.ZIP), 9 list lines, 0 left out"; a refused
// listing leads with "refused (REASON): " (with nothing after it when no list was read). At most
// five names are given, then "and N more". `label` leads the line (the output or the area).
// A list read as UTF-8 with characters that became "?" adds ", 2 characters not in code page
// 437".
std::string summary_line(const std::string& label, const RunFacts& facts);

// The facts of one run, or of every area of a batch, as a JSON document (UTF-8, names as the
// screen shows them).
std::string report_json(const RunFacts& facts);
std::string batch_report_json(const std::string& manifest, const std::vector<RunFacts>& areas,
                              int exit_code, double seconds);

// Reads back what report_json() wrote (a batch's areas report through it); false when `json`
// is not such a document.
bool facts_from_json(const std::string& json, RunFacts* facts);

// Whether the report may go to `path`, asked before anything runs: "" when it may, else the
// reason (a directory, a socket or a block device; a link that the ownership rule refuses). A
// path whose directory is missing is found out when the report is written.
std::string check_report_path(const std::string& path);

// Writes `text` as the report `path` under the listing's rules: a FIFO or a character device is
// written in place; a link is followed under the ownership rule; a regular file is replaced
// whole (a temporary file beside it, then a rename), keeping its permission bits and, run as
// root, its owner and group. "" on success, else "PATH: reason".
std::string write_whole_file(const std::string& path, const std::string& text);

// The progress line of a long run, on a terminal's standard error: redrawn at most ten times
// a second, erased by finish().
class ProgressLine {
 public:
  // Nanoseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;
  // `fd` is written only when `enabled`; `clock` paces the redraws (the monotonic clock when
  // none is given).
  ProgressLine(int fd, bool enabled, Clock clock = {});
  ~ProgressLine();
  // The list's bytes imported so far, of `total`.
  void imported(std::uint64_t bytes, std::uint64_t total);
  // Records listed so far, of `total`.
  void listed(std::uint64_t records, std::uint64_t total);
  void finish();
  // Whether a line is currently shown (tests).
  bool shown() const { return shown_; }
  // How often the line was drawn (tests).
  int draws() const { return draws_; }

 private:
  // Whether an update is to be drawn now (and, if so, the time of this draw is noted).
  bool due();
  void draw(const std::string& text);
  int fd_;
  bool enabled_;
  Clock clock_;
  bool shown_ = false;
  int draws_ = 0;
  std::int64_t last_draw_ns_ = 0;
};

// The size from which convert shows progress on a terminal.
inline constexpr std::uint64_t kProgressMinimumBytes = 1024 * 1024;

}  // namespace quillet::cli
