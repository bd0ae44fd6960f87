// Quit and the in-place services behind values::runtime().
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include "errors/console_glue.h"
#include "errors/errors.h"
#include "errors/handlers.h"

namespace quillet::errors {
namespace {

// A quit reached again during quitting ends at once; from this count on nothing is closed.
constexpr int kQuitSteps = 20;
constexpr int kCloseTablesBelow = 5;

int quits = 0;
std::function<void()> release_console_hook;
bool releasing = false;

void release_console() {
  if (!release_console_hook || releasing) return;
  releasing = true;
  release_console_hook();
  releasing = false;
}

// Too many nested quits: hand the terminal back if that is not what failed, and go.
[[noreturn]] void end_at_once() {
  if (release_console_hook && !releasing) {
    releasing = true;
    try {
      release_console_hook();
    } catch (...) {
    }
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

class Handlers final : public values::Runtime {
 public:
  void continue_question(std::string_view message) override { errors::continue_question(message); }
  bool printer_error() override {
    if (quit_started()) quit_with(0);
    const auto& state = values::run_state();
    ErrorCall call{state.proc_name, state.line, {}, {}, {}};
    return PRINT_ERROR(call);
  }
  void interrupt() override { errors::continue_question("paused..."); }
  [[noreturn]] void fatal(std::string_view message) override { fatal_message(message); }
  [[noreturn]] void quit() override { quit_with(0); }
  [[noreturn]] void terminate(int signal_number) override { quit_with(128 + signal_number); }
};

Handlers handlers;

}  // namespace

bool quit_started() {
  return quits > 0;
}
int quit_count() {
  return quits;
}

void quit_with(int code, std::string_view farewell) {
  ++quits;
  if (quits > kQuitSteps) end_at_once();
  try {
    if (quits < kCloseTablesBelow) close_all_work_areas();
    quits = kQuitSteps;
    shut_down_printer();
    release_console();
  } catch (const values::RaisedError&) {
    quit_with(code, farewell);  // an error while quitting ends the process
  }
  if (!farewell.empty()) write_stderr(farewell);
  throw values::ProgramExit{code};
}

void install() {
  values::set_runtime(&handlers);
}

void set_release_console_hook(std::function<void()> hook) {
  release_console_hook = std::move(hook);
}

void input_ended() {
  quit_with(2, "keyboard input ended\n");
}

void reset_for_test() {
  quits = 0;
  releasing = false;
  reset_error_in_progress();
}

}  // namespace quillet::errors
