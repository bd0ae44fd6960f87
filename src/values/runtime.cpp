#include "values/runtime.h"

#include "platform/signals.h"

namespace quillet::values {
namespace {

// Stands in until the error handlers are installed (and in unit tests of the lower folders).
class PlainRuntime final : public Runtime {
 public:
  void continue_question(std::string_view) override {}
  bool printer_error() override { return false; }
  void interrupt() override {}
  [[noreturn]] void fatal(std::string_view) override { throw ProgramExit{0}; }
  [[noreturn]] void quit() override { throw ProgramExit{0}; }
  [[noreturn]] void terminate(int signal_number) override {
    throw ProgramExit{128 + signal_number};
  }
};

PlainRuntime plain_runtime;
Runtime* current_runtime = &plain_runtime;
RunState state;

}  // namespace

RunState& run_state() {
  return state;
}
Runtime& runtime() {
  return *current_runtime;
}
void set_runtime(Runtime* rt) {
  current_runtime = rt ? rt : &plain_runtime;
}

void quit_if_terminated() {
  if (const int sig = platform::pending_termination_signal(); sig != 0) {
    // Taken once: the quit it starts must not start another.
    platform::clear_termination_signal();
    runtime().terminate(sig);
  }
}

}  // namespace quillet::values
