// `quillet batch`: every area of the manifest is one conversion of its own (a stream through the
// listing model); up to -j of them run at once, each on its own thread. One
// thread takes the termination signals (they are blocked in every other) and sets the process's
// one pending termination signal with them, as the handlers would: no further area starts, and
// every wait of every running conversion sees it, so each ends as a signalled conversion does.
#include "cli/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/add.h"
#include "cli/check_command.h"
#include "cli/convert.h"
#include "cli/directory_locks.h"
#include "cli/manifest.h"
#include "cli/private_dir.h"
#include "cli/run_files.h"
#include "cli/unattended.h"
#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/signals.h"
#include "tables/file_name.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

std::string label_of(const ManifestArea& area) {
  return area.name.empty() ? area.output : area.name;
}

bool adds(const ManifestArea& area, const BatchOptions& o) {
  return o.add || area.add.value_or(false);
}

// The host path of an area's list, found as the add finds it; "" when it is not there.
std::string list_host_path(const ManifestArea& area, int base_fd, const std::string& base_dir,
                           const platform::DriveMap& drives) {
  std::string host;
  if (platform::resolve_file(base_fd, drives, tables::complete_file_name(area.list, "").name, false,
                             &host) != platform::kOk)
    return {};
  return host.front() == '/' ? host : base_dir + "/" + host;
}

// One area's conversion, on its own thread. Returns its exit code.
int convert_area(const ManifestArea& area, const BatchOptions& o, int base_fd,
                 const std::string& base_dir, const platform::DriveMap& drives,
                 const std::string& refused, platform::FileLayer* layer, RunFacts* facts) {
  facts->started = true;
  if (!refused.empty()) {  // another run is using the directory of its listing
    facts->message = refused;
    return platform::Exit::kStartup;
  }
  const std::string label = label_of(area);
  for (std::string warning : conversion_warnings(area.list, drives)) {
    warning.insert(9, label + ": ");  // after "quillet: "
    say(warning);
  }
  ConversionJob job;
  job.list = area.list;
  job.dir = area.dir;
  job.list_shown = platform::cp437_to_utf8(std::string(values::trim_view(area.list)));
  job.dir_shown = platform::cp437_to_utf8(std::string(values::trim_view(area.dir)));
  job.base_dir = base_dir;
  job.max_not_found = o.max_not_found ? o.max_not_found : area.max_not_found;
  job.backup = o.backup || area.backup.value_or(false);
  job.listing = area.output;
  job.listing_shown = area.output;
  job.base_dir_fd = base_fd;
  job.drives = &drives;
  // The command line over the area's own choice (its key, else [defaults]), then the default.
  job.encoding = o.choices.encoding.value_or(area.choices.encoding.value_or(ListEncoding::kCp437));
  job.date = o.choices.date.value_or(area.choices.date.value_or(DateColumn::kRun));
  job.facts = facts;
  job.layer = layer;
  // The area's new uploads go into its list first; an area whose add fails is not converted.
  if (adds(area, o)) {
    AddJob add;
    add.list = area.list;
    add.dir = area.dir;
    add.list_shown = job.list_shown;
    add.dir_shown = job.dir_shown;
    add.output = area.output;
    add.fallback = AddOptions{}.default_text;  // plain ASCII: the same in code page 437
    add.backup = job.backup;
    add.encoding = job.encoding;
    add.base_dir_fd = base_fd;
    add.base_dir = base_dir;
    add.drives = &drives;
    add.take_lock = false;  // the batch holds the list's directory
    const AddEnd end = add_new_files(add);
    facts->add = add_report(add, end).dump();
    if (end.exit_code != platform::Exit::kCompleted) {
      facts->message =
          !end.message.empty()
              ? end.message
              : "ended by signal " + std::to_string(end.exit_code - platform::Exit::kSignalBase);
      return end.exit_code;
    }
    if (!o.quiet) say(add_summary(label, end.facts));
  }
  job.notice = [&label](std::string_view text) {
    std::string line(text);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.rfind("quillet: ", 0) == 0) line.insert(9, label + ": ");
    say(line);
  };
  return run_conversion(job).exit_code;
}

constexpr CommandHelp kBatchHelp = {
    "usage: quillet batch MANIFEST [-j N] [--work-dir DIR] [--report FILE]\n"
    "                      [--max-not-found PERCENT] [--backup] [-q]\n"
    "                      [--date run|file] [--encoding cp437|utf-8] [--add]\n"
    "       quillet batch MANIFEST --check [-j N] [--only KIND,...] [--ignore KIND,...]\n"
    "                              [--json] [--encoding cp437|utf-8]\n",
    "Converts every file area of a TOML manifest, each as convert converts a list; one area's\n"
    "failure does not stop the others.\n"};

constexpr char kBatchFooter[] =
    "\n"
    "Manifest:\n"
    "  [drives]                      # optional, for this manifest only\n"
    "  F = \"/srv/bbs\"\n"
    "  [defaults]                    # optional: date, encoding, add, ... for every area\n"
    "  encoding = \"utf-8\"\n"
    "  add = true                    # new uploads into each list first, as --add\n"
    "  [[area]]                      # one per file area\n"
    "  name = \"tools95\"              # optional, used in messages\n"
    "  list = 'f:\\kestrel\\software\\tools95\\files.bbs'\n"
    "  dir = 'f:\\kestrel\\software\\tools95\\'\n"
    "  output = \"/srv/bbs/tribbs/lists/tools95.lst\"\n"
    "  date = \"file\"                 # optional: run or file, over [defaults]\n"
    "\n"
    "--date and --encoding given here override every area's keys and [defaults].\n"
    "--add adds each area's new files to its list (as `quillet add` does) before converting\n"
    "it; an area whose add fails is not converted and counts as failed.\n"
    "Relative list, dir and output are taken against the manifest's directory. The whole\n"
    "manifest is checked before any area runs. The exit code is 0 when every area completed,\n"
    "else the highest of the areas' codes.\n"
    "\n";

CLI::App* add_batch(CLI::App& program, BatchOptions* o) {
  CLI::App* sub =
      add_command(program, "batch", "convert every file area of a manifest", kBatchHelp);
  sub->add_option("MANIFEST", o->manifest, "the TOML manifest of the file areas")->required();
  sub->add_option("-j,--jobs", o->jobs,
                  "convert (with --check: check) up to N areas at once (1 to 64; default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 64));
  add_common(sub, &o->work_dir, &o->report, &o->quiet, &o->max_not_found, &o->backup);
  add_date(sub, &o->choices.date);
  add_encoding(sub, &o->choices.encoding);
  sub->add_flag("--add", o->add,
                "add each area's new files to its list first, as `quillet add` does");
  sub->add_flag("--check", o->check, "check every area as `quillet check` does; convert none");
  sub->add_flag("--json", o->json, "with --check: the report as one JSON document");
  add_kind_filters(sub, &o->only, &o->ignore, "with --check: ");
  sub->footer(std::string(kBatchFooter) +
              "With --check every area is checked instead (with -j N, up to N at once; the report\n"
              "stays in the manifest's order), a total line ends the report, and the exit code\n"
              "is the highest of the areas' check codes (see `quillet check --help`).\n\n" +
              exit_table(program_exits()));
  return sub;
}

// What CLI11 lets through: the options of a check without --check, and those of a conversion
// with it.
std::string batch_problem(const CLI::App& command, const BatchOptions& o) {
  if (const std::string problem = empty_file_name(command, "--report", "--report", o.report);
      !problem.empty())
    return problem;
  for (const char* option : {"--json", "--only", "--ignore"}) {
    if (!o.check && command.count(option) > 0) return std::string(option) + " needs --check";
  }
  if (const std::string problem = unknown_kind(o.only, o.ignore); !problem.empty()) return problem;
  for (const char* option :
       {"--work-dir", "--report", "--quiet", "--max-not-found", "--backup", "--date", "--add"}) {
    if (o.check && command.count(option) > 0)
      return std::string("--check converts nothing, so it takes no ") + option;
  }
  return {};
}

}  // namespace

constexpr CommandEntry<BatchOptions> kBatchCommand(add_batch, batch_problem,
                                                   [](const BatchOptions& o) {
                                                     return o.check ? run_batch_check(o)
                                                                    : run_batch(o);
                                                   });

int run_batch(const BatchOptions& o, platform::FileLayer* layer) {
  Manifest manifest;
  std::string error;
  if (!load_manifest(o.manifest, &manifest, &error)) return usage_error(error, "batch");
  if (!o.report.empty()) {
    if (const std::string refused = check_report_path(o.report); !refused.empty())
      return usage_error("--report " + o.report + ": " + refused, "batch");
  }
  if (const int failed = errors::startup_checks(); failed != platform::Exit::kCompleted)
    return failed;
  const auto start = std::chrono::steady_clock::now();
  const int base_fd = ::open(manifest.base_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    say("quillet: " + manifest.base_dir + ": " + std::strerror(errno));
    return platform::Exit::kStartup;
  }
  platform::DriveMap drives = platform::DriveMap::from_environment();
  for (const auto& [letter, dir] : manifest.drives) drives.map(letter, dir);
  if (!o.report.empty()) {  // the report over a list, a listing or the manifest destroys it
    const RunFile report = host_run_file("the report " + o.report, AT_FDCWD, o.report);
    std::vector<RunFile> files = {
        host_run_file("the manifest " + o.manifest, AT_FDCWD, o.manifest)};
    for (const ManifestArea& area : manifest.areas) {
      const std::string of = " of the area on line " + std::to_string(area.line);
      files.push_back(list_run_file("the list" + of, base_fd, drives, area.list));
      files.push_back(host_run_file("the output" + of, base_fd, area.output));
    }
    for (const RunFile& file : files) {
      if (const std::string same = clash(report, file); !same.empty()) {
        ::close(base_fd);
        return usage_error(same, "batch");
      }
    }
  }
  // One run per directory: every listing's directory is the batch's until it ends, one lock for
  // the areas that share one; an area whose directory another run is using does not run.
  DirectoryLocks locks;
  std::vector<std::string> refused(manifest.areas.size());
  for (std::size_t i = 0; i < manifest.areas.size(); ++i) {
    const ManifestArea& area = manifest.areas[i];
    locks.take(area.output, &refused[i]);
    // An area that adds to its list holds the list's directory as well.
    if (const std::string list = list_host_path(area, base_fd, manifest.base_dir, drives);
        refused[i].empty() && adds(area, o) && !list.empty())
      locks.take(list, &refused[i]);
  }
  remove_leftover_private_dirs(private_dir_parent(o.work_dir));

  // The termination signals not ignored at start (so nohup still works) are blocked here, before
  // any thread exists, so every thread inherits the block and only sigwaitinfo() takes them.
  platform::install_signal_handlers();
  sigset_t taken, old_mask;
  sigemptyset(&taken);
  for (int sig : platform::kTerminationSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&taken, sig);
  }
  // The taker also waits for a wake-up of its own, which the end of the run sends it, so the
  // run ends as soon as its last area does. The same signal from anyone else asks the run to
  // quit, as its default action would have ended it.
  const int wake = SIGRTMIN;
  sigset_t waited = taken;
  sigaddset(&waited, wake);
  pthread_sigmask(SIG_BLOCK, &waited, &old_mask);
  std::atomic<bool> done{false};
  const pid_t self = ::getpid();
  std::thread signal_taker([&] {
    while (!done.load()) {
      siginfo_t info{};
      const int sig = sigwaitinfo(&waited, &info);
      if (sig == wake && info.si_code == SI_USER && info.si_pid == self) continue;
      if (sig > 0) platform::request_termination(sig);
    }
  });

  std::vector<RunFacts> facts(manifest.areas.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    facts[i].area = manifest.areas[i].name;
    facts[i].list = values::trim_view(manifest.areas[i].list);
    facts[i].dir = values::trim_view(manifest.areas[i].dir);
    facts[i].output = manifest.areas[i].output;
    facts[i].keep_all_not_found = !o.report.empty();
  }
  std::atomic<std::size_t> next{0};
  std::atomic<int> completed{0}, failed{0}, refusals{0};
  const auto worker = [&] {
    while (true) {
      const std::size_t i = next.fetch_add(1);
      if (i >= manifest.areas.size()) return;
      if (platform::pending_termination_signal() != 0) continue;  // no further area starts
      const ManifestArea& area = manifest.areas[i];
      const int code =
          convert_area(area, o, base_fd, manifest.base_dir, drives, refused[i], layer, &facts[i]);
      facts[i].exit_code = code;
      const std::string label = label_of(area);
      if (code == platform::Exit::kCompleted) {
        ++completed;
        if (!o.quiet) say(summary_line(label, facts[i]));
      } else {
        ++(facts[i].refused.empty() ? failed : refusals);
        // The report's message is the line standard error shows.
        std::string& m = facts[i].message;
        m = "quillet: " + label + ": " + (m.rfind("quillet: ", 0) == 0 ? m.substr(9) : m) +
            " (exit " + std::to_string(code) + ")";
        say(m);
        if (!o.quiet && !facts[i].refused.empty()) say(summary_line(label, facts[i]));
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t threads = std::min<std::size_t>(o.jobs, manifest.areas.size());
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
  for (std::thread& w : workers) w.join();
  done.store(true);
  pthread_kill(signal_taker.native_handle(), wake);
  signal_taker.join();
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(base_fd);

  int code = platform::Exit::kCompleted;
  std::size_t not_started = 0;
  for (const RunFacts& f : facts) {
    code = std::max(code, f.exit_code);
    if (!f.started) ++not_started;
  }
  if (const int sig = platform::pending_termination_signal(); sig != 0)
    code = std::max(code, platform::exit_for_signal(sig));
  if (!o.quiet) {
    std::string total = "quillet: " + std::to_string(manifest.areas.size()) + " areas, " +
                        std::to_string(completed.load()) + " completed, ";
    if (refusals.load() > 0) {
      // Each refused area with its reason, in the manifest's order.
      total += std::to_string(refusals.load()) + " refused (";
      const char* separator = "";
      for (std::size_t i = 0; i < facts.size(); ++i) {
        if (facts[i].refused.empty()) continue;
        total += separator + label_of(manifest.areas[i]) + ": " + facts[i].refused;
        separator = "; ";
      }
      total += "), ";
    }
    total += std::to_string(failed.load()) + " failed";
    if (not_started > 0) total += ", " + std::to_string(not_started) + " not started";
    say(total);
  }
  if (!o.report.empty()) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (const std::string bad =
            write_whole_file(o.report, batch_report_json(o.manifest, facts, code, seconds));
        !bad.empty()) {
      say("quillet: --report " + bad);
      if (code == platform::Exit::kCompleted) code = platform::Exit::kEndedEarly;
    }
  }
  return code;
}

}  // namespace quillet::cli
