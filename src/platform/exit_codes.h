// The exit codes of the process: the one list for the screen program and every command, the
// codes scripts and the manual rely on. A run ends with the first code it is given; the help
// text of each command builds its table of codes from these.
#pragma once

namespace quillet::platform {

struct Exit {
  // Plain enumerators, so a code is an int wherever a run returns or throws one.
  enum Code : int {
    kCompleted = 0,      // the conversion completed and the listing is in place (or help shown)
    kStartup = 1,        // a start-up check failed, or another run holds the directory
    kInputEnded = 2,     // key input ended while a key was awaited
    kListNotFound = 3,   // the list file (for a command also the directory of files) is not there
    kEndedEarly = 4,     // the run ended before completing; the previous listing is as it was
    kFindings = 5,       // quillet check reported findings
    kUsage = 64,         // a command-line usage error
    kSignalBase = 128,   // + N: ended by termination signal N
    kLowestLayer = 255,  // a failure of the lowest layer
  };
};

// The code of a run ended by termination signal `signal_number`.
constexpr int exit_for_signal(int signal_number) {
  return Exit::kSignalBase + signal_number;
}

}  // namespace quillet::platform
