// The pieces behind dispatch(): the error procedures with their parameters, the questions on
// row 0 and the quit steps. The runner and the in-place services of values::Runtime use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace quillet::errors {

// What an error procedure receives.
struct ErrorCall {
  std::string name;   // NAME: the current procedure
  int line = 0;       // LINE: the current line
  std::string info;   // INFO: the message text of the error state
  std::string model;  // MODEL: the failing command ("USE", "SET") or operator ("_1 + _2")
  std::vector<values::Value> operands;  // _1, _2, _3
};

// "Proc " + NAME + " line " + LINE + ", " + rest.
std::string message_line(const ErrorCall& call, std::string_view rest);

// The error procedures. Those that end the program never return; OPEN_ERROR and PRINT_ERROR
// answer whether to retry.
[[noreturn]] void EXPR_ERROR(const ErrorCall& call);
[[noreturn]] void UNDEF_ERROR(const ErrorCall& call);
[[noreturn]] void MISC_ERROR(const ErrorCall& call);
[[noreturn]] void DB_ERROR(const ErrorCall& call);
bool OPEN_ERROR(const ErrorCall& call);
bool PRINT_ERROR(const ErrorCall& call);

// "Retry? (Y/N)" at row 0, column 65: true after Y (row 0 cleared); N quits.
bool retry_question();
// The system's own prompts on row 0: "proc NAME line N, " + message and "  Continue? ".
void continue_question(std::string_view message);
[[noreturn]] void fatal_message(std::string_view message);

void reset_error_in_progress();

bool quit_started();
int quit_count();
// The quit steps, ending with values::ProgramExit{code}; `farewell` goes to the standard error
// once the console is released.
[[noreturn]] void quit_with(int code, std::string_view farewell = {});

}  // namespace quillet::errors
