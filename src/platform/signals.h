// Signals on Linux: crash signals hand the terminal back and name the fault before the process
// dies of them; the termination signals only ask the program to quit, so the tables are still
// closed properly.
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
// "\r\nrun-time error SIGSEGV - segmentation fault\r\n" (or the like) to standard error, die of
// the signal. The termination signals SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGXCPU, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF and SIGPWR: remembered for pending_termination_signal();
// a blocking wait returns within 100 ms. One of them that was ignored when the process started
// stays ignored (nohup). SIGPIPE and SIGXFSZ are ignored, so a closed pipe or the file-size
// limit shows as a failed write.
void install_signal_handlers();

// The first termination signal received, 0 when none.
int pending_termination_signal();
// Forgets a received termination signal (tests).
void clear_termination_signal();

}  // namespace quillet::platform
