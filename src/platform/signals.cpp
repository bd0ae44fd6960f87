#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/exit_codes.h"
#include "platform/terminal.h"

namespace quillet::platform {
namespace {

// The one process-wide flag, because a signal handler can reach nothing else: the first
// termination signal, which every wait looks at and every key source reports as kKeyTerminated.
// Lock-free, so a handler may set it and threads may read it.
std::atomic<int> g_termination{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The crash handler must still run when the fault is a stack overflow.
alignas(16) char g_alt_stack[64 * 1024];

const char* fault_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV - segmentation fault";
    case SIGBUS:
      return "SIGBUS - bus error";
    case SIGFPE:
      return "SIGFPE - arithmetic error";
    case SIGILL:
      return "SIGILL - illegal instruction";
    case SIGABRT:
      return "SIGABRT - abnormal termination";
    default:
      return "unknown signal";
  }
}

void write_text(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void on_crash(int sig) {
  // Only async-signal-safe calls from here on. A fault below the program is the lowest layer's
  // failure, and the lowest layer ends the process with its own exit code, the one the help and
  // the manual name for it; a core dump would need the default action, which the next fault of
  // the same kind (SA_RESETHAND) still takes.
  restore_terminal_from_signal();
  write_text("\r\nrun-time error ");
  write_text(fault_name(sig));
  write_text("\r\n");
  _exit(Exit::kLowestLayer);
}

void on_termination(int sig) {
  request_termination(sig);
}

}  // namespace

void install_signal_handlers() {
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction crash {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  // Reset to the default on entry and do not block it, so a fault inside the handler itself
  // ends the process at once.
  crash.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);

  struct sigaction term {};
  term.sa_handler = on_termination;
  sigemptyset(&term.sa_mask);
  term.sa_flags = 0;  // no SA_RESTART: a key wait blocked in poll() or read() must return
  // SIGINT too: on a terminal in raw mode Ctrl-C is a key, but a headless run interrupted from
  // its shell must still close its tables. The others would kill the run by default and leave
  // tables whose headers claim records the files do not hold.
  for (int sig : kTerminationSignals) {
    // A signal ignored when the run started (nohup, a cron job's choice) stays ignored.
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &term, nullptr);
  }

  // A closed pipe and a file-size limit are failed writes, reported like any other.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int pending_termination_signal() {
  return g_termination.load(std::memory_order_relaxed);
}
void request_termination(int sig) {
  int none = 0;
  g_termination.compare_exchange_strong(none, sig);  // the first one counts
}
void clear_termination_signal() {
  g_termination.store(0);
}

}  // namespace quillet::platform
