// What every operation shares with the failure handling: the error an operation raises, the
// run state that messages show (procedure, line, last DOS error), and the fatal stop. Each run
// owns its run state; the errors folder answers the fatal stop, handed down by constructor.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_codes.h"
#include "values/value.h"

namespace quillet::values {

// Error states of the dispatch table.
enum ErrorState : int {
  kTypeMismatch = 1,
  kUndefinedIdentifier = 2,  // a field to replace or a variable to place does not exist
  kMissingExternal = 3,
  kOutOfMemory = 4,
  kOpenError = 5,
  kZeroDivide = 6,
  kUndefinedName = 7,  // a name whose value is read does not exist
  kExpressionError = 9,
  kExpressionError2 = 10,
  kTypeMismatchValue = 13,
  kSubscriptRange = 14,
  kNotAnArray = 15,
  kRunError = 16,
  kDatabaseRequired = 17,
  kLockRequired = 18,
  kExclusiveRequired = 19,
  kDatabaseRequired2 = 20,
  kDatabaseRequired3 = 21,
  kLockRequired2 = 22,
  kFieldNumericOverflow = 23,
  kIndexFileCorrupted = 24,
};

// An error raised by a command or operator. The command stops at once; the command runner
// catches it, dispatches it to the handlers and re-runs the command (retry) or goes on.
class RaisedError : public std::exception {
 public:
  RaisedError(int state, std::string model, std::vector<Value> operands, bool from_operator,
              int dos_code = 0)
      : state_(state),
        model_(std::move(model)),
        operands_(std::move(operands)),
        from_operator_(from_operator),
        dos_code_(dos_code) {}
  int state() const { return state_; }
  // The failing command as the command table names it ("USE", "SET", "APPEND") or the
  // operator with its operands ("_1 + _2").
  const std::string& model() const { return model_; }
  const std::vector<Value>& operands() const { return operands_; }
  bool from_operator() const { return from_operator_; }
  // An open error's DOS code (its file name is operand 1); 0 for every other error.
  int dos_code() const { return dos_code_; }
  const char* what() const noexcept override { return "quillet raised error"; }

 private:
  int state_;
  std::string model_;
  std::vector<Value> operands_;
  bool from_operator_;
  int dos_code_;
};

[[noreturn]] inline void raise(int state, std::string model = {}, std::vector<Value> operands = {},
                               bool from_operator = false) {
  throw RaisedError(state, std::move(model), std::move(operands), from_operator);
}

// The open error of a failed open, create or redirection: carries the DOS code and the
// completed file name, which the open-error message shows.
[[noreturn]] inline void raise_open_error(std::string model, std::string_view name, int dos_code) {
  throw RaisedError(kOpenError, std::move(model), {Value::character(name)}, false, dos_code);
}

// Thrown by quit once its steps are done: unwinds to main (or to a test) with the exit code.
struct ProgramExit {
  int code = platform::Exit::kCompleted;
};

struct RunState {
  std::string proc_name = "<startup>";
  int line = 0;
  int last_dos_error = 0;      // DOSERROR(): code of the most recent failed open or create
  bool net_error = false;      // NETERR(): a table open or create failed with code 5
  std::string last_file_name;  // completed name of the last open, create or redirection

  // Every open, create and redirection notes its completed name and its DOS code (0: done).
  void note_open(std::string_view name, int dos_code) {
    last_file_name.assign(name.data(), name.size());
    last_dos_error = dos_code;
  }
};

// A stop the program cannot go on from: the fatal message on row 0, then quit.
class FatalStop {
 public:
  virtual ~FatalStop() = default;
  [[noreturn]] virtual void fatal(std::string_view message) = 0;
};

// Who ends the run when a termination signal arrived (SIGTERM, SIGHUP, SIGUSR1, ...): quit with
// 128 + the signal.
class Termination {
 public:
  virtual ~Termination() = default;
  [[noreturn]] virtual void terminate(int signal_number) = 0;

  // The pending termination signal the first time this run looks after it arrived, else 0:
  // the quit it starts must not start another. The signal itself stays pending for every wait
  // of every run of the process.
  int take_signal();
  // The signal this run has taken, 0 while none.
  int signal_taken() const { return taken_; }

 private:
  int taken_ = 0;
};

// A termination signal that is pending and not yet taken by this run is taken and ends the run
// through `termination`; otherwise nothing happens. Loops that can run without reading a key call
// it, and so does every caller of a file function that answered kSignalPending.
void quit_if_terminated(Termination& termination);

}  // namespace quillet::values
