// The questions, the error procedures and quit on a fake row 0: no screen, no keyboard.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "support/exit_code.h"

namespace quillet::errors {
namespace {

// Row 0 as a list of what was said and written, and keys given in order.
class FakeRow0 final : public Row0 {
 public:
  void clear(int from_col) override { said.push_back("clear " + std::to_string(from_col)); }
  void say(int row, int col, std::string_view text) override {
    said.push_back("say " + std::to_string(row) + "," + std::to_string(col) + " " +
                   std::string(text));
  }
  void write(std::string_view text) override { said.push_back("write " + std::string(text)); }
  // The position changes only through set_cursor(). say() and write() leave it alone, so a test
  // reads back the last position the code set, or 11,9 if it set none.
  Cursor cursor() const override { return cursor_; }
  void set_cursor(int row, int col) override { cursor_ = {row, col}; }
  void wait_key() override { last_ = take(); }
  int last_key() const override { return last_; }
  void discard_typeahead() override {}
  // Both ways of reading take from the one queue and record the key, so last_key() gives the
  // newest key whichever call fetched it.
  int read_editing_key() override { return last_ = take(); }
  void poll() override { ++polls; }

  std::deque<int> keys;
  std::vector<std::string> said;
  int polls = 0;

 private:
  // Keys leave in the order given. front() needs a non-empty deque, so a test must queue one key
  // for each read its path makes.
  int take() {
    const int k = keys.front();
    keys.pop_front();
    return k;
  }
  Cursor cursor_{11, 9};
  int last_ = 0;
};

// Counts each step instead of carrying it out, so a test can tell a step left out (0) from one
// done once (1) or repeated (2).
struct CountingSteps final : QuitSteps {
  void close_tables() override { ++closed; }
  void shut_down_printer() override { ++printer; }
  void release_console() override { ++released; }
  int closed = 0, printer = 0, released = 0;
};

using quillet::testing::exit_code_of;

// Members are constructed in the order they are declared, so whatever a constructor is handed must
// stand above the member that takes it: steps before quit, and row0, quit and state before
// questions.
struct Wired {
  FakeRow0 row0;
  CountingSteps steps;
  values::RunState state;
  values::Settings settings;
  Quit quit{steps};
  Questions questions{row0, quit, state};
  ErrorProcedures procedures{row0, questions, quit, settings};
};

TEST(ErrorObjects, OpenErrorAsksOnRowZeroAndNQuitsThroughTheSteps) {
  Wired w;
  // Starting on the printer makes the switch to the screen visible after the N.
  w.settings.device = values::Device::kPrinter;
  w.row0.keys = {'x', 'n'};
  // The closing 2 is the code shown in brackets after the file name. The same call with 5 takes
  // the silent path of the next test.
  const ErrorCall call{"QUILLET", 50, "open error", "USE", {values::Value::character("F.DBF")}, 2};
  EXPECT_EQ(exit_code_of([&] { w.procedures.OPEN_ERROR(call); }), 4);
  EXPECT_EQ(w.row0.said, (std::vector<std::string>{"clear 0",
                                                   "say 0,0 Proc QUILLET line 50, open error "
                                                   "F.DBF (2)",
                                                   "say 0,65 Retry? (Y/N)"}));
  EXPECT_EQ(w.row0.polls, 1) << "the x does not count; the keyboard is polled before the next";
  EXPECT_EQ(w.settings.device, values::Device::kScreen);
  EXPECT_EQ(w.steps.closed, 1);
  EXPECT_EQ(w.steps.printer, 1);
  EXPECT_EQ(w.steps.released, 1);
}

TEST(ErrorObjects, DeniedTableOpenIsPassedOverWithoutAWord) {
  Wired w;
  const ErrorCall call{"QUILLET", 50, "open error", "USE", {values::Value::character("F.DBF")}, 5};
  // No key is queued, because this path must return false before it asks anything.
  EXPECT_FALSE(w.procedures.OPEN_ERROR(call));
  EXPECT_TRUE(w.row0.said.empty());
}

TEST(ErrorObjects, ContinueQuestionPutsTheCursorBack) {
  Wired w;
  w.state.proc_name = "QUILLET";
  w.state.line = 27;
  w.row0.keys = {'T'};
  w.questions.continue_question("paused...");
  EXPECT_EQ(w.row0.said,
            (std::vector<std::string>{"clear 0", "write proc QUILLET line 27, paused...",
                                      "write   Continue? ", "clear 0"}));
  EXPECT_EQ(w.row0.cursor().row, 11);
  EXPECT_EQ(w.row0.cursor().col, 9);
  EXPECT_FALSE(w.quit.started());
}

// The states of a quit, entry by entry, and the code of the first quit kept for the caller.
TEST(ErrorObjects, QuitStatesAndTheFirstCode) {
  // Quits again from inside its own first step. The counter goes up before the nested call, so the
  // second entry sees 2 and the nesting stops there: quit(143), closed 1, quit(0), closed 2.
  struct NestingSteps final : QuitSteps {
    void close_tables() override {
      ++closed;
      // A table that cannot be written asks "disk full"; N quits again, from inside this one.
      if (closed == 1) quit->quit(0);
    }
    void shut_down_printer() override {}
    void release_console() override {}
    Quit* quit = nullptr;
    int closed = 0;
  } steps;
  Quit quit(steps);
  // The two objects need each other: Quit takes the steps in its constructor, so the pointer back
  // can only be filled in afterwards, and before the first quit.
  steps.quit = &quit;
  EXPECT_EQ(quit.state(), Quit::State::kRunning);
  EXPECT_EQ(quit.first_code(), -1);
  EXPECT_EQ(exit_code_of([&] { quit.quit(143); }), 143)
      << "the first quit's code sticks: a nested quit cannot turn 143 into 0";
  EXPECT_EQ(quit.first_code(), 143);
  EXPECT_EQ(steps.closed, 2) << "the second entry closes the tables again";
  // The count ends at 20, the same as after a quit that was not nested.
  EXPECT_EQ(quit.count(), 20);
  EXPECT_EQ(quit.state(), Quit::State::kFinishing);
}

}  // namespace
}  // namespace quillet::errors
