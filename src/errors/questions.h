// The questions on row 0: the retry question of the open and printer errors, and the system's
// own continue question and fatal message. Each answer that ends the run calls quit.
#pragma once

#include <string_view>

#include "errors/quit.h"
#include "errors/row0.h"
#include "values/runtime.h"

namespace quillet::errors {

class Questions {
 public:
  Questions(Row0& row0, Quit& quit, const values::RunState& state)
      : row0_(row0), quit_(quit), state_(state) {}

  // "Retry? (Y/N)" at row 0, column 65: true after Y (row 0 cleared); N quits.
  bool retry();
  // "proc NAME line N, " + message and "  Continue? ": returns after Y or T, otherwise quits.
  void continue_question(std::string_view message);
  // The same line, then quit whatever the key.
  [[noreturn]] void fatal(std::string_view message);

 private:
  // The continue question and the fatal message share their dialogue; the key comes back.
  int ask(std::string_view message);

  Row0& row0_;
  Quit& quit_;
  const values::RunState& state_;
};

}  // namespace quillet::errors
