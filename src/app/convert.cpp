/*
 * Runs one conversion from checked options to exit code. The two input fields are validated first,
 * then the startup checks run, and a failure in either returns at once without a report. From
 * there on a single RunFacts gathers what happened: the job holds a pointer to it, and the summary
 * line and the JSON report are both made from it after the run. The lock on the listing's
 * directory is taken before leftovers are removed and signal handlers installed, so a refused run
 * does neither.
 */
#include "app/convert.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/directory_locks.h"
#include "app/manifest.h"
#include "app/private_dir.h"
#include "app/unattended.h"
#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "values/functions.h"

namespace quillet::app {
namespace {

// Leading blanks are skipped and the colon must follow the letter directly: " c:\x" gives 'C'
// (0x63 with bit 0x20 cleared is 0x43), while "C" alone or "1:" gives 0.
char drive_letter(const std::string& value) {
  const std::size_t at = value.find_first_not_of(' ');
  if (at == std::string::npos || at + 1 >= value.size() || value[at + 1] != ':') return 0;
  const char c = value[at];
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return static_cast<char>(c & ~0x20);
  return 0;
}

std::string current_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

}  // namespace

// Looks at the list's drive only; a path without a drive letter gives no warning, and a warning
// does not stop the run.
std::vector<std::string> conversion_warnings(const std::string& list,
                                             const platform::DriveMap& drives) {
  std::vector<std::string> warnings;
  const char letter = drive_letter(list);
  if (letter != 0 && drives.find(letter) == nullptr) {
    warnings.push_back(std::string("quillet: warning: drive ") + letter +
                       ": has no mapping (set QUILLET_DRIVE_" + letter + " to its host directory)");
  }
  return warnings;
}

int run_convert(const ConvertOptions& o) {
  std::string problem;
  const std::string list = field_value(o.list, "LIST", FieldKind::kList, &problem);
  if (!problem.empty()) return usage_error(problem, "convert");
  const std::string dir = field_value(o.dir, "DIR", FieldKind::kDirectory, &problem);
  if (!problem.empty()) return usage_error(problem, "convert");
  if (const int failed = errors::startup_checks(); failed != 0) return failed;

  RunFacts facts;
  facts.list = values::trim_view(list);
  facts.dir = values::trim_view(dir);
  facts.output = o.output;
  facts.keep_all_not_found = !o.report.empty();
  // A report that cannot be written turns exit code 0 into 4, but a code that already tells of a
  // failure is kept.
  const auto write_report = [&](int code) {
    if (o.report.empty()) return code;
    if (const std::string failed = write_whole_file(o.report, report_json(facts));
        !failed.empty()) {
      say("quillet: --report " + failed);
      return code == 0 ? 4 : code;
    }
    return code;
  };

  // One run per directory: the listing's directory is this run's until it ends.
  const std::string listing = o.output == "-" ? "" : listing_path(o.output, current_directory());
  // Declared at function level so that the lock outlasts the conversion and the writing of the
  // report. Output to "-" leaves the listing path empty and takes no lock.
  DirectoryLocks locks;
  if (std::string refused; !listing.empty() && !locks.take(listing, &refused)) {
    facts.exit_code = 1;
    facts.message = refused;
    say(refused);
    return write_report(1);
  }

  // A conversion writes no work table; --work-dir is still where the private directories that
  // killed runs of earlier versions left are looked for and removed.
  remove_leftover_private_dirs(private_dir_parent(o.work_dir));
  const platform::DriveMap drives = platform::DriveMap::from_environment();
  for (const std::string& warning : conversion_warnings(list, drives)) say(warning);
  platform::install_signal_handlers();

  ConversionJob job;
  job.list = list;
  job.dir = dir;
  job.list_shown = o.list;
  job.dir_shown = o.dir;
  job.max_not_found = o.max_not_found;
  job.backup = o.backup;
  job.drives = &drives;
  job.listing = listing;
  job.encoding = o.choices.encoding.value_or(ListEncoding::kCp437);
  job.date = o.choices.date.value_or(DateColumn::kRun);
  job.facts = &facts;
  ProgressLine progress(STDERR_FILENO, !o.quiet && ::isatty(STDERR_FILENO));
  job.progress = &progress;
  // Ends the progress line first so that the notice does not run into it.
  job.notice = [&progress](std::string_view text) {
    progress.finish();
    std::string line(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    say(line);
  };
  const ConversionEnd end = run_conversion(job);
  progress.finish();
  if (!end.message.empty()) say("quillet: " + end.message);
  // A refused run gets its summary even with a nonzero exit code; quiet drops the summary but not
  // the error message above.
  if (!o.quiet && (end.exit_code == 0 || !facts.refused.empty()))
    say(summary_line(o.output == "-" ? "standard output" : o.output, facts));
  return write_report(end.exit_code);
}

}  // namespace quillet::app
