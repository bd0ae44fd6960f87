// The command runner of the procedures: each command carries the line number of its source
// line; an error it raises goes to the dispatch, and the command runs again (retry) or is
// passed over. A loop test polls the keyboard first.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "errors/dispatch.h"
#include "values/runtime.h"
#include "values/variables.h"

namespace quillet::console {
class Keyboard;
}

namespace quillet::errors {

class Runner {
 public:
  Runner(Dispatch& dispatch, values::RunState& state, values::Variables& variables,
         console::Keyboard& keyboard)
      : dispatch_(dispatch), state_(state), variables_(variables), keyboard_(keyboard) {}

  // One command of a procedure.
  template <class F>
  void operator()(int line, F&& command) {
    for (;;) {
      state_.line = line;
      try {
        command();
        return;
      } catch (const values::RaisedError& error) {
        if (!dispatch_.dispatch(error)) return;
      } catch (const std::bad_alloc&) {
        // No memory for a result: the command fails with "out of memory", a fatal stop.
        if (!dispatch_.dispatch(values::RaisedError(values::kOutOfMemory, {}, {}, false))) return;
      }
    }
  }

  // A loop test: the keyboard poll first, then the condition under the command's rules. A test
  // passed over counts as false, so the loop ends rather than going round without its condition.
  template <class F>
  bool test(int line, F&& condition) {
    state_.line = line;
    poll_keyboard();
    bool result = false;
    (*this)(line, [&] { result = condition(); });
    return result;
  }

  void poll_keyboard();
  values::RunState& state() { return state_; }
  values::Variables& variables() { return variables_; }

 private:
  Dispatch& dispatch_;
  values::RunState& state_;
  values::Variables& variables_;
  console::Keyboard& keyboard_;
};

// A procedure of the program while it runs: its name is the one the messages show, and the
// memory variables it creates are private to it. The caller's name and line come back at the end.
class Procedure {
 public:
  Procedure(Runner& runner, std::string name);
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

 private:
  values::RunState& state_;
  values::Variables& variables_;
  std::string caller_name_;
  int caller_line_;
};

}  // namespace quillet::errors
