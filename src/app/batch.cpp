// `quillet batch`: every area of the manifest is one conversion in a process of its own, with
// its own private work directory; up to -j of them run at once. This process only schedules:
// it alone takes the termination signals (through a signalfd), and passes one on to every
// running area, which then ends as a signalled conversion does; no further area starts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/convert.h"
#include "app/manifest.h"
#include "app/private_dir.h"
#include "app/unattended.h"
#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/write_all.h"

namespace quillet::app {
namespace {

// Those of these that were not ignored at start are blocked and read through the descriptor;
// convert_area lets them through again in the child.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Line and newline go out in one buffer, since the areas' processes write to the same standard
// error.
void say(const std::string& line) {
  platform::write_all(STDERR_FILENO, line + "\n");
}

std::string label_of(const ManifestArea& area) {
  return area.name.empty() ? area.output : area.name;
}

// For a text of blanks only the search gives npos, and npos + 1 wraps to 0, so everything is
// erased. "AB  " finds 1 and is cut from 2.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The area's conversion, in the child process; never returns.
[[noreturn]] void convert_area(const Manifest& manifest, const ManifestArea& area,
                               const BatchOptions& o, int facts_fd, const sigset_t& mask) {
  // Filled in before anything can fail, so a child that cannot even change directory still reports
  // which area it was.
  RunFacts facts;
  facts.area = area.name;
  facts.list = trimmed(area.list);
  facts.dir = trimmed(area.dir);
  facts.output = area.output;
  facts.keep_all_not_found = !o.report.empty();
  int code = 0;
  const std::string label = label_of(area);
  std::unique_ptr<PrivateDir> work;
  std::string error;
  if (::chdir(manifest.base_dir.c_str()) != 0) {
    code = 1;
    facts.message = "quillet: " + manifest.base_dir + ": " + std::strerror(errno);
  } else if (!(work = PrivateDir::create(private_dir_parent(o.work_dir), &error))) {
    code = 1;
    facts.message = "quillet: cannot make the private work directory: " + error;
  }
  // A failed set-up skips the conversion but still sends its facts and exit code below.
  if (code == 0) {
    for (const auto& [letter, dir] : manifest.drives)
      ::setenv((std::string("QUILLET_DRIVE_") + letter).c_str(), dir.c_str(), 1);
    for (std::string warning : conversion_warnings(area.list, area.dir)) {
      // "quillet: text" becomes "quillet: LABEL: text"; the prefix is 9 characters long.
      warning.insert(9, label + ": ");  // after "quillet: "
      say(warning);
    }
    // A signal sent before the handlers were in place waits, blocked, and arrives now.
    platform::install_signal_handlers();
    // The mask from before run_batch blocked its signals; the fork handed down the blocked one.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    ConversionJob job;
    job.list = area.list;
    job.dir = area.dir;
    // Only the shown name is trimmed and converted; the job gets list and directory as the
    // manifest holds them.
    job.list_shown = platform::cp437_to_utf8(trimmed(area.list));
    job.work_dir = work->path();
    job.listing = area.output;
    job.facts = &facts;
    job.notice = [&label](std::string_view text) {
      std::string line(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.rfind("quillet: ", 0) == 0) line.insert(9, label + ": ");
      say(line);
    };
    code = run_conversion(job).exit_code;
  }
  facts.exit_code = code;
  platform::write_all(facts_fd, report_json(facts));
  ::close(facts_fd);
  work.reset();  // the private directory goes before the process does
  // _Exit runs no destructors or exit handlers, so what the fork copied from the scheduler is not
  // torn down here; hence the explicit reset above.
  std::_Exit(code);
}

// A live child: its index in the manifest and in the facts, the read end of its pipe, which finish
// closes, and the JSON received so far.
struct Running {
  std::size_t area;
  int facts_fd;
  std::string facts_json;
};

}  // namespace

int run_batch(const BatchOptions& o) {
  Manifest manifest;
  std::string error;
  if (!load_manifest(o.manifest, &manifest, &error)) return usage_error(error, "batch");
  if (const int failed = errors::startup_checks(); failed != 0) return failed;
  const auto start = std::chrono::steady_clock::now();

  // Termination signals (those not ignored at start, so nohup still works) and the ends of
  // the areas arrive on one descriptor.
  sigset_t taken, old_mask;
  sigemptyset(&taken);
  sigaddset(&taken, SIGCHLD);
  for (int sig : kTerminationSignals) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&taken, sig);
  }
  sigprocmask(SIG_BLOCK, &taken, &old_mask);
  // The signals must be blocked first, or they would act in their usual way instead of queueing
  // here. Non-blocking, so the loop that drains it can stop when it is empty.
  const int signals = signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);

  // One entry per area in manifest order, filled now so that areas never started still appear in
  // the report.
  std::vector<RunFacts> facts(manifest.areas.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    facts[i].area = manifest.areas[i].name;
    facts[i].list = trimmed(manifest.areas[i].list);
    facts[i].dir = trimmed(manifest.areas[i].dir);
    facts[i].output = manifest.areas[i].output;
  }
  std::map<pid_t, Running> running;
  std::size_t next = 0;
  int stop_signal = 0;
  int completed = 0, failed = 0;

  // Called once the child has been reaped; takes its entry out of the map, which frees a place for
  // the next area.
  const auto finish = [&](pid_t pid, int status) {
    Running r = std::move(running.at(pid));
    running.erase(pid);
    char buf[65536];
    // Reads what poll had not yet fetched. The scheduler closes its write end before the next
    // fork, so no sibling holds one and the read reaches the end.
    for (ssize_t n; (n = ::read(r.facts_fd, buf, sizeof buf)) > 0;)
      r.facts_json.append(buf, static_cast<std::size_t>(n));
    ::close(r.facts_fd);
    RunFacts& f = facts[r.area];
    // A signal death takes the shell's form: SIGTERM, 15, gives 143.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!facts_from_json(r.facts_json, &f)) {
      f.started = true;
      f.message = "quillet: ended by signal " + std::to_string(code - 128);
    }
    // Set after the JSON is read, so the wait status has the last word.
    f.exit_code = code;
    const std::string label = label_of(manifest.areas[r.area]);
    if (code == 0) {
      ++completed;
      if (!o.quiet) say(summary_line(label, f));
    } else {
      ++failed;
      std::string message = f.message.rfind("quillet: ", 0) == 0 ? f.message.substr(9) : f.message;
      say("quillet: " + label + ": " + message + " (exit " + std::to_string(code) + ")");
    }
  };

  while (next < manifest.areas.size() || !running.empty()) {
    // With two jobs and three areas, the third waits until finish removes one of the first two.
    while (stop_signal == 0 && next < manifest.areas.size() &&
           running.size() < static_cast<std::size_t>(o.jobs)) {
      int fds[2] = {-1, -1};
      // A failed pipe counts as a failed fork, and both take the branch below.
      const pid_t pid = ::pipe2(fds, O_CLOEXEC) == 0 ? ::fork() : -1;
      if (pid == 0) {
        ::close(fds[0]);
        ::close(signals);
        convert_area(manifest, manifest.areas[next], o, fds[1], old_mask);
      }
      if (fds[1] >= 0) ::close(fds[1]);
      if (pid < 0) {
        if (fds[0] >= 0) ::close(fds[0]);
        facts[next].started = false;
        facts[next].exit_code = 1;
        facts[next].message =
            std::string("quillet: cannot start the area: ") + std::strerror(errno);
        say("quillet: " + label_of(manifest.areas[next]) +
            ": cannot start: " + std::strerror(errno));
        ++failed;
        // A failed start is not tried again; it counts as failed with exit code 1.
        ++next;
        continue;
      }
      running[pid] = {next, fds[0], {}};
      ++next;
    }
    // With nothing running, poll could wait forever. Without a stop signal, every remaining start
    // has failed and the outer condition ends the loop.
    if (running.empty()) {
      if (stop_signal != 0) break;
      continue;
    }
    // Wait for an area's facts, its end or a signal.
    std::vector<pollfd> fds;
    fds.push_back({signals, POLLIN, 0});
    for (const auto& [pid, r] : running) fds.push_back({r.facts_fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    // Entry 0 is the signal descriptor. Reading while the children run keeps one whose facts
    // overfill the pipe from blocking in its write and never exiting.
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (auto& [pid, r] : running) {
        if (r.facts_fd != fds[i].fd) continue;
        char buf[65536];
        const ssize_t n = ::read(r.facts_fd, buf, sizeof buf);
        if (n > 0) r.facts_json.append(buf, static_cast<std::size_t>(n));
      }
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      while (::read(signals, &info, sizeof info) == sizeof info) {
        const int sig = static_cast<int>(info.ssi_signo);
        // SIGCHLD only wakes the poll; the reaping is done below.
        if (sig == SIGCHLD) continue;
        // The first signal decides the exit code; later ones are still passed on.
        if (stop_signal == 0) stop_signal = sig;
        for (const auto& [pid, r] : running) ::kill(pid, sig);
      }
    }
    int status = 0;
    // Several ends can merge into one SIGCHLD, so this reaps until none is left.
    for (pid_t pid; !running.empty() && (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
      if (running.count(pid)) finish(pid, status);
    }
  }
  ::close(signals);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  // The highest code wins: areas ending 0, 4 and 1 give 4, and a SIGINT raises that to 130.
  int code = 0;
  for (const RunFacts& f : facts) code = std::max(code, f.exit_code);
  if (stop_signal != 0) code = std::max(code, 128 + stop_signal);
  // `next` has also passed the areas that failed to start, so those count as failed, not here.
  const std::size_t not_started = manifest.areas.size() - next;
  if (!o.quiet) {
    std::string total = "quillet: " + std::to_string(manifest.areas.size()) + " areas, " +
                        std::to_string(completed) + " completed, " + std::to_string(failed) +
                        " failed";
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
      // A failed report turns success into 4 but does not replace an area's own code.
      if (code == 0) code = 4;
    }
  }
  return code;
}

}  // namespace quillet::app
