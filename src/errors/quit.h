// Quit: the one way the program ends once it runs. It closes the work areas, shuts the print
// device down and hands the console back, then ends by values::ProgramExit with the exit code.
// A quit can be reached again while it runs (a write fails as a table is closed and its
// question is answered N; an error is raised while it closes): the count of entries decides
// what the later entry still does.
#pragma once

#include <string_view>

#include "platform/exit_codes.h"

namespace quillet::errors {

// The rest of the program as quit sees it; the session provides it.
class QuitSteps {
 public:
  virtual ~QuitSteps() = default;
  // Every work area closed: records, headers and end bytes written.
  virtual void close_tables() = 0;
  // The redirected printer file closed with nothing added.
  virtual void shut_down_printer() = 0;
  // The last screen shown and the terminal handed back.
  virtual void release_console() = 0;
};

class Quit {
 public:
  // Where a quit stands, from the number of times it has been entered.
  enum class State {
    kRunning,         // no quit yet: the program runs
    kClosingTables,   // entries 1 to 4: this entry closes the work areas (again, when an
                      // earlier entry was cut short while closing them)
    kSkippingTables,  // entries 5 to 19: the tables are given up; printer and console only
    kFinishing,       // the tables are done (the count jumps to 20): the printer is shut down
                      // and the console released; any entry from here on ends at once
    kEndingAtOnce,    // more than 20 entries: the process ends at once with the first quit's
                      // code (4 when that was 0: the run did not complete), nothing closed
  };

  explicit Quit(QuitSteps& steps) : steps_(steps) {}

  // Runs the quit steps and throws values::ProgramExit with the code of the run's first quit:
  // a quit reached again while quitting (an error while closing the tables after a signal)
  // keeps the code the run ends for. `farewell` goes to the standard error once the console is
  // released.
  [[noreturn]] void quit(int code, std::string_view farewell = {});
  // Key input ended while a key was awaited: exit code 2, "keyboard input ended".
  [[noreturn]] void input_ended();

  State state() const;
  bool started() const { return entries_ > 0; }
  int count() const { return entries_; }
  // The code of the first quit of the run, -1 before any: the exit code of the run.
  int first_code() const { return first_code_; }

  // Back to the start (tests).
  void reset();

 private:
  static constexpr int kCloseTablesBelow = 5;
  static constexpr int kFinishingEntry = 20;

  void release_console();
  [[noreturn]] void end_at_once();

  QuitSteps& steps_;
  int entries_ = 0;
  int first_code_ = -1;
  bool releasing_ = false;  // the console is being released: a quit from there must not again
};

}  // namespace quillet::errors
