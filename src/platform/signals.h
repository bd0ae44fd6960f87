// Signals on Linux: crash signals hand the terminal back and name the fault before the process
// ends with the lowest layer's exit code (255); the termination signals only ask the program to
// quit, so the tables are still closed properly.
#pragma once

#include <signal.h>

namespace quillet::platform {

// The signals that ask the program to quit (see install_signal_handlers()).
inline constexpr int kTerminationSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGINT,
                                              SIGXCPU,   SIGUSR1, SIGUSR2, SIGALRM,
                                              SIGVTALRM, SIGPROF, SIGPWR};

// What poll_key() and wait_key() of every key source give once a termination signal has
// arrived: the console turns it into a quit with exit status 128 + the signal number.
inline constexpr int kKeyTerminated = -1000;

// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): restore the terminal, write
// "\r\nrun-time error SIGSEGV - segmentation fault\r\n" (or the like) to standard error, end
// the process with exit code 255 (Exit::kLowestLayer). The termination signals SIGTERM, SIGHUP,
// SIGQUIT, SIGINT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF and SIGPWR: remembered
// for pending_termination_signal(); a blocking wait returns within 100 ms. One of them that was
// ignored when the process started stays ignored (nohup). SIGPIPE and SIGXFSZ are ignored, so a
// closed pipe or the file-size limit shows as a failed write.
void install_signal_handlers();

// The one source of "stop" of the process: the first termination signal received, 0 when none.
// Once set it stays set, so every wait of every run (reads, writes, polls, the keyboard) on any
// thread sees it; each run takes it once to start its quit (values::Termination::take_signal()).
int pending_termination_signal();
// Sets it as the signal handlers do, from a thread that takes the termination signals itself
// (sigwaitinfo() in `batch`). Async-signal-safe.
void request_termination(int sig);
// Forgets a received termination signal (tests).
void clear_termination_signal();

}  // namespace quillet::platform
