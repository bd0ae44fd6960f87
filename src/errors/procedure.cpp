// The frame of a running procedure and the keyboard poll of its loop tests.
#include <utility>

#include "console/keyboard.h"
#include "errors/errors.h"
#include "values/variables.h"

namespace quillet::errors {

Procedure::Procedure(std::string name)
    : caller_name_(values::run_state().proc_name), caller_line_(values::run_state().line) {
  values::run_state().proc_name = std::move(name);
  values::variables().push_procedure();
}

Procedure::~Procedure() {
  values::variables().pop_procedure();
  values::run_state().proc_name = std::move(caller_name_);
  values::run_state().line = caller_line_;
}

void poll_keyboard() {
  console::keyboard().poll();
}

}  // namespace quillet::errors
