// The error procedures EXPR_ERROR, UNDEF_ERROR, MISC_ERROR, OPEN_ERROR, DB_ERROR and
// PRINT_ERROR with what they receive. Each shows its message line on row 0, then asks the retry
// question (open and printer errors) or quits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/questions.h"
#include "errors/quit.h"
#include "errors/row0.h"
#include "values/settings.h"
#include "values/value.h"

namespace quillet::errors {

// What an error procedure receives.
struct ErrorCall {
  std::string name;   // NAME: the current procedure
  int line = 0;       // LINE: the current line
  std::string info;   // INFO: the message text of the error state
  std::string model;  // MODEL: the failing command ("USE", "SET") or operator ("_1 + _2")
  std::vector<values::Value> operands;  // _1, _2, _3
  int dos_code = 0;                     // an open error's DOS code
};

// "Proc " + NAME + " line " + LINE + ", " + rest.
std::string message_line(const ErrorCall& call, std::string_view rest);

class ErrorProcedures {
 public:
  ErrorProcedures(Row0& row0, Questions& questions, Quit& quit, values::Settings& settings)
      : row0_(row0), questions_(questions), quit_(quit), settings_(settings) {}

  // Those that end the program never return; OPEN_ERROR and PRINT_ERROR answer whether to
  // retry.
  [[noreturn]] void EXPR_ERROR(const ErrorCall& call);
  [[noreturn]] void UNDEF_ERROR(const ErrorCall& call);
  [[noreturn]] void MISC_ERROR(const ErrorCall& call);
  [[noreturn]] void DB_ERROR(const ErrorCall& call);
  bool OPEN_ERROR(const ErrorCall& call);
  bool PRINT_ERROR(const ErrorCall& call);

 private:
  // The message line as positioned output, with the device set to the screen first.
  void show_message_line(const std::string& line);
  [[noreturn]] void show_and_quit(const std::string& line);

  Row0& row0_;
  Questions& questions_;
  Quit& quit_;
  values::Settings& settings_;
};

}  // namespace quillet::errors
