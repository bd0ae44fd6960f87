// Failure reporting: what the operator sees and what happens next when something fails.
//
// This folder owns the command runner of the procedures (run/test, with the retry or skip of
// an open error), the dispatch of a raised error to the error procedures EXPR_ERROR,
// UNDEF_ERROR, MISC_ERROR, OPEN_ERROR, DB_ERROR and PRINT_ERROR, the retry question, the
// continue question and the fatal message on row 0, quit with its count and exit codes, and
// the start-up checks. install() puts the handlers behind values::runtime(), so the lower
// folders reach them at the point of failure (printer write, "disk full", Alt-C).
#pragma once

#include <functional>
#include <new>
#include <string>
#include <utility>

#include "values/runtime.h"
#include "values/value.h"

namespace quillet::errors {

// A procedure of the program while it runs: its name is the one the messages show, and the
// memory variables it creates are private to it. The caller's name and line come back at the end.
class Procedure {
 public:
  explicit Procedure(std::string name);
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;

 private:
  std::string caller_name_;
  int caller_line_;
};

// Hands a raised error to its error procedure. True: run the failed command again from its
// start; false: pass it over. Ends the program (throws values::ProgramExit) when the error
// procedure quits.
bool dispatch(const values::RaisedError& error);

// The keyboard poll at the head of a loop test.
void poll_keyboard();

// One command of a procedure, carrying the line number of its source line.
template <class F>
void run(int line, F&& command) {
  for (;;) {
    values::run_state().line = line;
    try {
      command();
      return;
    } catch (const values::RaisedError& error) {
      if (!dispatch(error)) return;
    } catch (const std::bad_alloc&) {
      // No memory for a result: the command fails with "out of memory", a fatal stop.
      if (!dispatch(values::RaisedError(values::kOutOfMemory, {}, {}, false))) return;
    }
  }
}

// A loop test: the keyboard poll first, then the condition under run()'s rules. A test passed
// over counts as false, so the loop ends rather than going round without its condition.
template <class F>
bool test(int line, F&& condition) {
  values::run_state().line = line;
  poll_keyboard();
  bool result = false;
  run(line, [&] { result = condition(); });
  return result;
}

// Called once at start-up, before the main procedure; the program's own does nothing.
void ERRORSYS();

// NETERR(): a table open or create was refused with access denied. DOSERROR(): the DOS code of
// the last failed open or create.
values::Value NETERR();
values::Value DOSERROR();

// "internal error " with the number right-aligned in two positions ("internal error  0").
std::string internal_error_text(int number);

// Puts the handlers behind values::runtime().
void install();
// The app's release of the console at quit: present the last screen, restore the terminal.
void set_release_console_hook(std::function<void()> hook);
// Key input ended while the program waited for a key: quit, "keyboard input ended" on the
// standard error, exit code 2.
[[noreturn]] void input_ended();
// Forgets the quit count and the error in progress (tests).
void reset_for_test();

// The resource checks before any procedure runs: 0, or 1 after writing the failure's text and
// CR LF to the standard output. The request for file handles comes from QUILLET_FILES=nnn.
int startup_checks();

}  // namespace quillet::errors
