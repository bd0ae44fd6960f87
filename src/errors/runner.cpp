/*
 * Polls the keyboard for loop tests and keeps the procedure name and line current.
 */
#include "errors/runner.h"

#include "console/keyboard.h"

namespace quillet::errors {

void Runner::poll_keyboard() {
  keyboard_.poll();
}

Procedure::Procedure(Runner& runner, std::string name)
    : state_(runner.state()),
      variables_(runner.variables()),
      caller_name_(state_.proc_name),
      caller_line_(state_.line) {
  state_.proc_name = std::move(name);
  variables_.push_procedure();
}

// Runs during unwinding too, so the caller's name and line return even when an exception leaves
// the procedure.
Procedure::~Procedure() {
  variables_.pop_procedure();
  state_.proc_name = std::move(caller_name_);
  state_.line = caller_line_;
}

}  // namespace quillet::errors
