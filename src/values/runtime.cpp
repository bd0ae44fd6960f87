/*
 * Hands out a pending termination signal once per Termination object, so ending the run cannot set
 * off a second ending.
 */
#include "values/runtime.h"

#include "platform/signals.h"

namespace quillet::values {

int Termination::take_signal() {
  if (taken_ != 0) return 0;
  taken_ = platform::pending_termination_signal();
  return taken_;
}

void quit_if_terminated(Termination& termination) {
  if (const int sig = termination.take_signal(); sig != 0) termination.terminate(sig);
}

}  // namespace quillet::values
