// The dispatch of a raised error: its state picks the message text and the error procedure.
// One way only: the dispatch calls the error procedures, they call the questions, the
// questions call quit.
#pragma once

#include <string>

#include "errors/handlers.h"
#include "errors/questions.h"
#include "errors/quit.h"
#include "values/runtime.h"

namespace quillet::errors {

class Dispatch {
 public:
  Dispatch(ErrorProcedures& procedures, Questions& questions, Quit& quit,
           const values::RunState& state)
      : procedures_(procedures), questions_(questions), quit_(quit), state_(state) {}

  // Hands a raised error to its error procedure. True: run the failed command again from its
  // start; false: pass it over. Ends the program (throws values::ProgramExit) when the error
  // procedure quits.
  bool dispatch(const values::RaisedError& error);

  // Forgets an error in progress (tests).
  void reset() { in_progress_ = 0; }

 private:
  ErrorProcedures& procedures_;
  Questions& questions_;
  Quit& quit_;
  const values::RunState& state_;
  int in_progress_ = 0;  // the state being handled, from the dispatch until its procedure returns
};

// "internal error " with the number right-aligned in two positions ("internal error  0").
std::string internal_error_text(int number);

}  // namespace quillet::errors
