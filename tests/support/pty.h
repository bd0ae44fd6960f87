// A pseudo-terminal pair for tests of raw mode and terminal restore.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace quillet::testing {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;  // the program's side: a terminal for isatty and tcgetattr
};

// Both ends open, or -1 where opening failed.
inline PseudoTerminal open_pseudo_terminal() {
  PseudoTerminal pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return pty;
  pty.slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  return pty;
}

}  // namespace quillet::testing
