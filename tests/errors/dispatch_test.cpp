// Raised errors through the command runner: the message lines, the retry question, the pass-over.
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "errors/fixture.h"
#include "errors/handlers.h"
#include "platform/key_codes.h"

namespace quillet::errors {
namespace {

using testing::chars;
using testing::HandlerTest;
using testing::row_with;
using values::Value;

// Each test here sets the procedure name with at(), queues the answering keys, then passes a
// lambda to run() under a line number. The lambda stands for one program command and raises its
// error from inside, so the runner has to catch it and show the message. Keys go in first because
// the scripted source gives nothing once its queue is empty.
class Dispatch : public HandlerTest {};

// One raised error and the row 0 it must leave. For kOpenError the first operand has to be a
// character value, since its text is passed on as the file name; dos_error is used for that state
// alone and shows up in brackets at the end of the message.
struct MessageCase {
  int state;
  std::string model;
  std::vector<Value> operands;
  int dos_error;
  int line;
  std::string row0;
};

// Only the open errors expect the retry question at column 65; the other rows hold the bare
// message, yet the run still ends with code 4.
const MessageCase kMessageCases[] = {
    {5,
     "USE",
     {chars("FILES.DBF")},
     2,
     50,
     row_with({{0, "Proc QUILLET line 50, open error FILES.DBF (2)"}, {65, "Retry? (Y/N)"}})},
    {5,
     "SET",
     {chars("FILES.LST")},
     5,
     149,
     row_with({{0, "Proc QUILLET line 149, open error FILES.LST (5)"}, {65, "Retry? (Y/N)"}})},
    {7,
     "",
     {chars("FELD")},
     0,
     108,
     row_with({{0, "Proc QUILLET line 108, undefined identifier FELD"}})},
    {17, "APPEND", {}, 0, 130, row_with({{0, "Proc QUILLET line 130, database required"}})},
    {6,
     "_1 / _2",
     {Value::whole(1), Value::whole(0)},
     0,
     12,
     row_with({{0, "Proc QUILLET line 12, zero divide"}})},
    {23, "REPLACE", {}, 0, 47, row_with({{0, "Proc QUILLET line 47, field numeric overflow"}})},
    {16, "", {}, 0, 3, row_with({{0, "Proc QUILLET line 3, RUN error"}})},
};

class DispatchMessage : public Dispatch, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DispatchMessage, NamesTheFailingCommand) {
  const MessageCase& c = GetParam();
  at("QUILLET", 0);
  type({'N'});
  const int code = exit_code_of([&] {
    run(c.line, [&] {
      // Open errors have their own raise function because they carry a DOS error number besides
      // the file name.
      if (c.state == values::kOpenError) {
        values::raise_open_error(c.model, c.operands[0].text(), c.dos_error);
      }
      values::raise(c.state, c.model, c.operands);
    });
  });
  EXPECT_EQ(code, 4) << c.row0;
  EXPECT_EQ(row0(), c.row0);
  EXPECT_GT(released_, 0) << c.row0;  // the program ended through quit
}

// A TEST_P body runs only for the values listed in an instantiation, so a row added to
// kMessageCases becomes a test without further code.
INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchMessage, ::testing::ValuesIn(kMessageCases));

TEST_F(Dispatch, MessagePastEightyColumnsGoesOnOnRowOne) {
  at("QUILLET", 0);
  // The text before the name takes 33 characters and " (3)" takes 4, so with 60 for the name the
  // line is 97 long: 80 go on row 0 and 17 on row 1.
  const std::string name(60, 'X');
  type({'N'});
  exit_code_of([&] { run(50, [&] { values::raise_open_error("USE", name, 3); }); });
  // "Retry? (Y/N)" covers columns 65 to 76 of the long line; the rest continues on row 1.
  const std::string line = "Proc QUILLET line 50, open error " + name + " (3)";
  std::string expected0 = line.substr(0, 80);
  expected0.replace(65, 12, "Retry? (Y/N)");
  EXPECT_EQ(row0(), expected0);
  EXPECT_EQ(testing::row_text(screen().image(), 1), row_with({{0, line.substr(80)}}));
}

// The last key must be the one that decides, because the test compares it with the keyboard's last
// key. An exit_code of -1 means that the run went on without quitting.
struct RetryCase {
  std::vector<int> keys;
  int attempts;  // how often the command ran
  int exit_code;
};

// In the second case 'x' is passed over and 'y' runs the command again, which gives 2 attempts and
// no quit. In the first, Enter, Esc and the other letters leave the question waiting until N ends
// the run with 4.
const RetryCase kRetryCases[] = {
    {{'a', platform::kKeyEnter, platform::kKeyEsc, 'Q', 'N'}, 1, 4},
    {{'x', 'y'}, 2, -1},
    {{'Y'}, 2, -1},
    {{'n'}, 1, 4},
    {{platform::kKeyExtended + 'y'}, 2, -1},
    {{'z', platform::kKeyExtended + 'N'}, 1, 4},
};

class DispatchRetry : public Dispatch, public ::testing::WithParamInterface<RetryCase> {};

// Only the low 8 bits of the last-key code count: an extended key with 'y' or 'N' there answers.
TEST_P(DispatchRetry, WaitsForYesOrNo) {
  const RetryCase& c = GetParam();
  at("QUILLET", 0);
  // type() takes an initializer list, which a vector cannot be passed as, so the keys are queued
  // one by one.
  for (int key : c.keys) type({key});
  int attempts = 0;
  const int code = exit_code_of([&] {
    run(50, [&] {
      // Only the first attempt fails, so a Y leads to a second one that completes.
      if (++attempts == 1) values::raise_open_error("USE", "FILES.DBF", 2);
    });
  });
  EXPECT_EQ(attempts, c.attempts) << c.keys.back();
  EXPECT_EQ(code, c.exit_code) << c.keys.back();
  // The whole key code is kept, extended part included, although the answer is judged by its low
  // bits.
  EXPECT_EQ(keyboard().last_key(), c.keys.back());
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 50, open error FILES.DBF (2)"}, {65, "Retry? (Y/N)"}})));
  // N leaves the message and the question; Y clears row 0 before the command runs again.
  EXPECT_EQ(row0() == std::string(80, ' '), c.exit_code == -1) << c.keys.back();
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchRetry, ::testing::ValuesIn(kRetryCases));

// The command fails every time: Y and y each start another attempt, and N after the third ends the
// run.
TEST_F(Dispatch, RetryThatFailsAgainAsksAgain) {
  at("QUILLET", 0);
  type({'Y', 'y', 'N'});
  int attempts = 0;
  const int code = exit_code_of([&] {
    run(149, [&] {
      ++attempts;
      values::raise_open_error("SET", "FILES.LST", 5);
    });
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(row0(), row_with({{0, "Proc QUILLET line 149, open error FILES.LST (5)"},
                              {65, "Retry? (Y/N)"}}));
}

// DOS error 5 on USE asks nothing, so no key is queued. The command is not repeated and the next
// one still runs.
TEST_F(Dispatch, DeniedTableOpenIsPassedOverSilently) {
  at("QUILLET", 0);
  int attempts = 0;
  bool next_ran = false;
  run(50, [&] {
    ++attempts;
    values::raise_open_error("USE", "FILES.DBF", 5);
  });
  run(51, [&] { next_ran = true; });
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(next_ran);
  EXPECT_EQ(row0(), std::string(80, ' '));
  EXPECT_EQ(settings().device, values::Device::kScreen);

  // Denied access to anything but a table open is still asked about: the printer redirection,
  // and the list file that exists but cannot be read for the import.
  const struct {
    std::string model;
    int line;
    std::string file;
  } asked[] = {{"SET", 149, "FILES.LST"}, {"APPEND", 53, "FILES.BBS"}};
  for (const auto& c : asked) {
    // Set to the printer on each pass, so that finding the screen afterwards proves that the error
    // handling switched it.
    settings().device = values::Device::kPrinter;
    type({'N'});
    EXPECT_EQ(
        exit_code_of([&] { run(c.line, [&] { values::raise_open_error(c.model, c.file, 5); }); }),
        4);
    EXPECT_EQ(row0(), row_with({{0, "Proc QUILLET line " + std::to_string(c.line) +
                                        ", open error " + c.file + " (5)"},
                                {65, "Retry? (Y/N)"}}));
    EXPECT_EQ(settings().device, values::Device::kScreen);
    // Both cases share one session and the first has already quit, so its quit count and error
    // state must go before the next.
    reset_for_test();
  }
}

// The device is not put back to the printer even when the retry succeeds.
TEST_F(Dispatch, ErrorProcedureLeavesTheDeviceOnTheScreen) {
  settings().device = values::Device::kPrinter;
  at("QUILLET", 0);
  type({'Y'});
  int attempts = 0;
  run(50, [&] {
    if (++attempts == 1) values::raise_open_error("USE", "FILES.DBF", 2);
  });
  EXPECT_EQ(settings().device, values::Device::kScreen);
}

// The fault receives the fixture because the second case starts a nested command through its
// run().
struct RetryErrorCase {
  std::function<void(testing::HandlerTest&)> fault;
  std::string row0;
};

// The message names the line current at the time of the second error: 50 when it is raised
// directly, 60 when the nested run() has already moved the line on.
const RetryErrorCase kRetryErrorCases[] = {
    {[](testing::HandlerTest&) { values::raise(1, "_1 + _2", {}, true); },
     row_with({{0, "proc QUILLET line 50, multiple errors"}, {61, "  Continue? "}})},
    {[](testing::HandlerTest& t) { t.run(60, [] { values::raise(17, "APPEND"); }); },
     row_with({{0, "proc QUILLET line 60, multiple errors"}, {61, "  Continue? "}})},
};

class DispatchErrorInTheRetryQuestion : public Dispatch,
                                        public ::testing::WithParamInterface<RetryErrorCase> {};

// Raised straight into the question, or by a command that runs while it waits.
TEST_P(DispatchErrorInTheRetryQuestion, IsFatal) {
  const RetryErrorCase& c = GetParam();
  at("QUILLET", 0);
  // The key source takes the hook out before calling it, so key requests made by the nested
  // command do not set it off again.
  keys_.on_wait = [this, &c] { c.fault(*this); };
  type({'Y'});  // the fatal message quits even on Y
  int attempts = 0;
  const int code = exit_code_of([&] {
    run(50, [&] {
      ++attempts;
      values::raise_open_error("USE", "FILES.DBF", 2);
    });
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(attempts, 1);
  // Row 0 is blank again by the time the run has ended, so the message is looked for among the
  // rows the display recorded.
  EXPECT_TRUE(display_.showed(c.row0)) << c.row0;
  EXPECT_EQ(row0(), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchErrorInTheRetryQuestion,
                         ::testing::ValuesIn(kRetryErrorCases));

struct FatalCase {
  int state;
  std::string row0;
};

// State 99 shows the number 0, not 99. The number is set two wide, hence the two blanks before 0
// and the single one before 16 in "internal error 16".
const FatalCase kFatalCases[] = {
    {4, row_with({{0, "proc QUILLET line 44, out of memory"}, {61, "  Continue? "}})},
    {99, row_with({{0, "proc QUILLET line 44, internal error  0"}, {61, "  Continue? "}})},
};

class DispatchFatalState : public Dispatch, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(DispatchFatalState, ShowsItsMessageAndQuits) {
  const FatalCase& c = GetParam();
  at("QUILLET", 0);
  type({'y'});
  EXPECT_EQ(exit_code_of([&] { run(44, [&] { values::raise(c.state); }); }), 4);
  EXPECT_TRUE(display_.showed(c.row0)) << c.row0;
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchFatalState, ::testing::ValuesIn(kFatalCases));

TEST_F(Dispatch, InternalErrorTextCarriesItsNumber) {
  EXPECT_EQ(internal_error_text(16), "internal error 16");
}

// A command that finds no memory for its result stops with the fatal "out of memory"; the run
// ends through quit, not by an abort that would leave the tables without their headers.
TEST_F(Dispatch, CommandWithoutMemoryIsTheFatalOutOfMemory) {
  at("QUILLET", 0);
  type({'y'});
  bool next_ran = false;
  const int code = exit_code_of([&] {
    run(108, [&] { throw std::bad_alloc(); });
    // Must not be reached: quitting leaves the whole lambda, not just the failing command.
    run(109, [&] { next_ran = true; });
  });
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(next_ran);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "proc QUILLET line 108, out of memory"}, {61, "  Continue? "}})));
  EXPECT_GT(released_, 0);
}

TEST_F(Dispatch, LoopTestPollsTheKeyboardAtItsLine) {
  at("QUILLET", 0);
  // Counted from the polls already made, so the key arrives at the very next one, which has to be
  // the poll made by test().
  keyboard().inject_at_poll(keyboard().poll_count() + 1, platform::kKeyAltC);
  type({'T'});
  // T answers the pause and lets the loop test go on, so the condition's own result comes back.
  EXPECT_TRUE(test(159, [&] { return true; }));
  EXPECT_TRUE(
      display_.showed(row_with({{0, "proc QUILLET line 159, paused..."}, {61, "  Continue? "}})));
  EXPECT_EQ(row0(), std::string(80, ' '));
}

TEST_F(Dispatch, ProcedureNamesTheMessagesAndGivesTheCallerBack) {
  at("QUILLET", 19);
  {
    Procedure logo(session().runner(), "LOGO");
    EXPECT_EQ(run_state().proc_name, "LOGO");
    run(3, [&] {});
    EXPECT_EQ(run_state().line, 3);
  }
  EXPECT_EQ(run_state().proc_name, "QUILLET");
  EXPECT_EQ(run_state().line, 19);
}

// Both functions read the run state directly, so the fields are set by hand and no error is
// raised.
TEST_F(Dispatch, NetErrorAndDosError) {
  run_state().net_error = true;
  run_state().last_dos_error = 4;
  EXPECT_TRUE(NETERR(run_state()).logical_value());
  EXPECT_EQ(DOSERROR(run_state()).whole_value(), 4);
}

}  // namespace
}  // namespace quillet::errors
