/*
 * Declares the convert command and carries out one conversion from its parsed options. The command
 * entry joins three steps: declaring options and help, checking the values, and running. The run
 * turns LIST and DIR into field values, refuses files that clash, and locks the listing's
 * directory before it cleans up, warns and hands a filled job to run_conversion. One RunFacts
 * object is shared by the conversion, the summary line and the JSON report, so it has to outlive
 * the job that points to it. Ends that come before it exists, such as usage errors, write no
 * report.
 */
#include "cli/convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/directory_locks.h"
#include "cli/manifest.h"
#include "cli/private_dir.h"
#include "cli/run_files.h"
#include "cli/unattended.h"
#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "platform/signals.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

// Gives the upper-case drive letter, or 0 when there is none. Leading spaces are skipped and the
// colon must follow the letter directly: "  c:\X" gives 'C', while "C", "1:" and a blank value
// give 0.
char drive_letter(const std::string& value) {
  const std::size_t at = value.find_first_not_of(' ');
  if (at == std::string::npos || at + 1 >= value.size() || value[at + 1] != ':') return 0;
  const char c = value[at];
  // The range test has to come first: clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43) and
  // leaves capitals alone, but would garble other characters.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return static_cast<char>(c & ~0x20);
  return 0;
}

// The error_code form does not throw when the directory cannot be named, for instance because it
// was removed; "." then still stands for it in relative paths.
std::string current_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

constexpr CommandHelp kConvertHelp = {
    "usage: quillet convert LIST DIR [-o OUTPUT] [--work-dir DIR] [--report FILE]\n"
    "                       [--max-not-found PERCENT] [--backup] [-q]\n"
    "                       [--date run|file] [--encoding cp437|utf-8]\n",
    "Converts LIST into a listing without a screen and without reading a key. LIST and DIR are\n"
    "what the two fields of the screen would hold (DOS or Linux paths, at most 77 characters\n"
    "in code page 437; a list name at most 63), as if typed and accepted with Enter.\n"};

// The exit codes 3 and 4 and the 1 MB threshold are written out as plain text here, so a change to
// one of them elsewhere needs the same change in this text.
constexpr char kConvertFooter[] =
    "\n"
    "OUTPUT is a host path: a file, a directory (then OUTPUT/FILES.LST), or - for standard\n"
    "output. A file is replaced whole when the run completes; after any early end the previous\n"
    "one is as it was. Every question the screen would ask (Retry? Continue?) is answered N:\n"
    "the message goes to standard error and the run ends.\n"
    "\n"
    "A directory of files that is not there (or on a drive without a mapping) ends the run\n"
    "with exit 3 before anything is written. A listing in which every listed file is NotFound\n"
    "(a file system not mounted) is refused with exit 4, the previous one kept; so is one with\n"
    "more than --max-not-found PERCENT of them NotFound (100: never refused). With -o - the\n"
    "rows have gone out already: exit 4 all the same.\n"
    "\n"
    "The list is read once and the listing written as it goes: no work tables, memory the same\n"
    "for any list. --work-dir (else $TMPDIR, else /tmp) holds nothing of a run any more; it is\n"
    "where private directories left by killed runs of earlier versions are removed.\n"
    "\n"
    "Unless -q, one summary line goes to standard error at the end, and on a terminal a\n"
    "progress line while a list larger than 1 MB is converted.\n"
    "\n";

CLI::App* add_convert(CLI::App& program, ConvertOptions* o) {
  CLI::App* sub =
      add_command(program, "convert", "convert one list without a screen", kConvertHelp);
  add_list_and_dir(sub, &o->list, &o->dir);
  sub->add_option("-o,--output", o->output, "the listing: a file, a directory or - (FILES.LST)")
      ->type_name("OUTPUT");
  add_common(sub, &o->work_dir, &o->report, &o->quiet, &o->max_not_found, &o->backup);
  add_date(sub, &o->choices.date);
  add_encoding(sub, &o->choices.encoding);
  sub->footer(std::string(kConvertFooter) + exit_table(program_exits()));
  return sub;
}

// Returns the first problem found, --report before --output, or an empty string when both values
// are acceptable.
std::string convert_problem(const CLI::App& command, const ConvertOptions& o) {
  for (const std::string& problem : {empty_file_name(command, "--report", "--report", o.report),
                                     empty_file_name(command, "--output", "-o", o.output)}) {
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

// The lambda is needed because run_convert takes a second parameter, which a one-argument callable
// cannot supply; called this way, `layer` is null. The extern declaration in the header gives this
// constant external linkage, which a constexpr object would otherwise lack.
constexpr CommandEntry<ConvertOptions> kConvertCommand(add_convert, convert_problem,
                                                       [](const ConvertOptions& o) {
                                                         return run_convert(o);
                                                       });

// Yields at most one line. A list on D: without a mapping names QUILLET_DRIVE_D; a list without a
// drive letter yields nothing.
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

// Everything that can be refused from the command line alone is settled before the directory lock
// is taken, so a mistyped command does not disturb another run.
int run_convert(const ConvertOptions& o, platform::FileLayer* layer) {
  std::string problem;
  const std::string list = field_value(o.list, "LIST", FieldKind::kList, &problem);
  if (!problem.empty()) return usage_error(problem, "convert");
  const std::string dir = field_value(o.dir, "DIR", FieldKind::kDirectory, &problem);
  if (!problem.empty()) return usage_error(problem, "convert");
  if (!o.report.empty()) {
    if (const std::string refused = check_report_path(o.report); !refused.empty())
      return usage_error("--report " + o.report + ": " + refused, "convert");
  }
  const platform::DriveMap drives = platform::DriveMap::from_environment();
  // An empty `listing` stands for standard output from here on: the clash check and the directory
  // lock below are both skipped for it.
  const std::string listing = o.output == "-" ? "" : listing_path(o.output, current_directory());
  {  // No file of the run may be another: a report or a listing over the list destroys it.
    std::vector<RunFile> files = {list_run_file("the list " + o.list, AT_FDCWD, drives, list)};
    if (!listing.empty())
      files.push_back(host_run_file("the output " + o.output, AT_FDCWD, listing));
    if (!o.report.empty())
      files.push_back(host_run_file("the report " + o.report, AT_FDCWD, o.report));
    // Compares each pair once: with list, output and report the pairs are (1,0), (2,0) and (2,1).
    // With the list alone the loop does not run.
    for (std::size_t i = 1; i < files.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (const std::string same = clash(files[i], files[j]); !same.empty())
          return usage_error(same, "convert");
      }
    }
  }
  if (const int failed = errors::startup_checks(); failed != platform::Exit::kCompleted)
    return failed;

  RunFacts facts;
  facts.list = values::trim_view(list);
  facts.dir = values::trim_view(dir);
  facts.output = o.output;
  facts.keep_all_not_found = !o.report.empty();
  // Reads `facts` by reference, so the report shows them as they stand at the call. A report that
  // cannot be written turns a completed run into kEndedEarly, but leaves the code of a run that
  // had already failed as it was.
  const auto write_report = [&](int code) {
    if (o.report.empty()) return code;
    if (const std::string failed = write_whole_file(o.report, report_json(facts));
        !failed.empty()) {
      say("quillet: --report " + failed);
      return code == platform::Exit::kCompleted ? platform::Exit::kEndedEarly : code;
    }
    return code;
  };

  // One run per directory: the listing's directory is this run's until it ends.
  DirectoryLocks locks;
  // The lock lasts until `locks` is destroyed on return, so it also covers the writing of the
  // report. On refusal the facts are filled in first, because the report is built from them.
  if (std::string refused; !listing.empty() && !locks.take(listing, &refused)) {
    facts.exit_code = platform::Exit::kStartup;
    facts.message = refused;
    say(refused);
    return write_report(platform::Exit::kStartup);
  }

  // A conversion writes no work table; --work-dir is still where the private directories that
  // killed runs of earlier versions left are looked for and removed.
  remove_leftover_private_dirs(private_dir_parent(o.work_dir));
  for (const std::string& warning : conversion_warnings(list, drives)) say(warning);
  platform::install_signal_handlers();

  // The job keeps pointers to the locals `drives`, `facts` and `progress`, so it must not be used
  // after this function returns.
  ConversionJob job;
  job.list = list;
  job.dir = dir;
  job.list_shown = o.list;
  job.dir_shown = o.dir;
  job.max_not_found = o.max_not_found;
  job.backup = o.backup;
  job.drives = &drives;
  job.listing = listing;
  // A directory given as OUTPUT is named by the FILES.LST in it.
  std::error_code ec;
  // With `ec`, a failed lookup counts as "not a directory" instead of throwing, and the name is
  // then shown as given. An existing directory "out" is shown as "out/FILES.LST".
  job.listing_shown = std::filesystem::is_directory(o.output, ec)
                          ? (std::filesystem::path(o.output) / "FILES.LST").string()
                          : o.output;
  job.encoding = o.choices.encoding.value_or(ListEncoding::kCp437);
  job.date = o.choices.date.value_or(DateColumn::kRun);
  job.facts = &facts;
  job.layer = layer;
  ProgressLine progress(STDERR_FILENO, !o.quiet && ::isatty(STDERR_FILENO));
  job.progress = &progress;
  // The progress line is finished first so that the notice does not run into it. One trailing
  // newline is dropped: "x\n" and "x" reach say() alike.
  job.notice = [&progress](std::string_view text) {
    progress.finish();
    std::string line(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    say(line);
  };
  const ConversionEnd end = run_conversion(job);
  progress.finish();
  // `end.quiet` belongs to the result and is not the -q option: -q hides the summary and the
  // progress line, but not this message.
  if (!end.message.empty() && !end.quiet) say("quillet: " + end.message);
  // A refused listing gets its summary too, although its exit code is not kCompleted, so the
  // counts behind the refusal can be seen.
  if (!o.quiet && (end.exit_code == platform::Exit::kCompleted || !facts.refused.empty()))
    say(summary_line(o.output == "-" ? "standard output" : o.output, facts));
  return write_report(end.exit_code);
}

}  // namespace quillet::cli
