#include "values/runtime.h"

#include "platform/signals.h"

namespace quillet::values {

void quit_if_terminated(Termination& termination) {
  if (const int sig = platform::pending_termination_signal(); sig != 0) {
    // Taken once: the quit it starts must not start another.
    platform::clear_termination_signal();
    termination.terminate(sig);
  }
}

}  // namespace quillet::values
