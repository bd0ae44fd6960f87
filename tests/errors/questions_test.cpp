// The system's own prompts on row 0, the printer error, and quit with its count.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/print_device.h"
#include "errors/fixture.h"
#include "errors/handlers.h"
#include "platform/key_codes.h"

namespace quillet::errors {
namespace {

using testing::chars;
using testing::HandlerTest;
using testing::row_with;

// Adds nothing to the shared fixture. It gives these tests their suite name and is the base of the
// parameterized fixtures below.
class Questions : public HandlerTest {};

struct ContinueCase {
  int key;
  // True when the question returns to its caller, false when the answer quits with code 4.
  bool goes_on;
};

// Any key but Y or T, in either case, counts as a no, Enter and the blank included. This differs
// from the retry question, which ignores other keys and waits for Y or N.
const ContinueCase kContinueCases[] = {
    {'Y', true},
    {'y', true},
    {'T', true},
    {'t', true},
    {'N', false},
    {platform::kKeyEnter, false},
    {' ', false},
    {platform::kKeyShiftF1 + 5, false},  // Shift-F6: no character key, though its low byte
                                         // is 'Y'
};

class ContinueAnswer : public Questions, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(ContinueAnswer, GoesOnOnlyForYesOrTrue) {
  const ContinueCase& c = GetParam();
  at("QUILLET", 27);
  // A place away from row 0, so that a cursor left behind by the question would show.
  screen().place_cursor(11, 9);
  type({c.key});
  const int code = exit_code_of([&] { runtime().interrupt(); });
  // exit_code_of() gives -1 when the call returns without quitting.
  EXPECT_EQ(code, c.goes_on ? -1 : 4) << c.key;
  // The question is already cleared by now, so showed() is asked about what the display has shown,
  // while row0() gives the row as it stands.
  EXPECT_TRUE(
      display_.showed(row_with({{0, "proc QUILLET line 27, paused..."}, {61, "  Continue? "}})))
      << c.key;
  // Row 0 is cleared and the cursor comes back, whichever the answer.
  EXPECT_EQ(row0(), std::string(80, ' ')) << c.key;
  EXPECT_EQ(screen().image().cursor_row, 11) << c.key;
  EXPECT_EQ(screen().image().cursor_col, 9) << c.key;
}

INSTANTIATE_TEST_SUITE_P(Questions, ContinueAnswer, ::testing::ValuesIn(kContinueCases));

TEST_F(Questions, ContinueQuestionLeavesLineZeroOut) {
  at("<startup>", 0);
  type({'t'});
  runtime().continue_question("disk full");
  EXPECT_TRUE(display_.showed(row_with({{0, "proc <startup>, disk full"}, {61, "  Continue? "}})));
}

TEST_F(Questions, ContinueQuestionDiscardsTypeAheadOnATerminal) {
  at("QUILLET", 161);
  type({'Y'});
  keys_.terminal = true;  // the Y was typed before the question: it is thrown away
  ::testing::internal::CaptureStderr();
  const int code = exit_code_of([&] { runtime().continue_question("disk full"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "keyboard input ended\n");
  // With the Y discarded there is no key left, so the run ends with 2, the code for ended input,
  // and not with the 4 of a declined question.
  EXPECT_EQ(code, 2);
}

TEST_F(Questions, ContinueQuestionKeepsTypeAheadOnAPipe) {
  type({'Y'});
  keys_.terminal = false;  // on a pipe the Y is the script's answer
  EXPECT_EQ(exit_code_of([&] { runtime().continue_question("disk full"); }), -1);
}

// The same prompt as the continue question, but Y, which goes on there, quits with 4 here.
TEST_F(Questions, FatalMessageQuitsWhateverTheKey) {
  at("QUILLET", 53);
  type({'Y'});
  EXPECT_EQ(exit_code_of([&] { runtime().fatal(internal_error_text(16)); }), 4);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "proc QUILLET line 53, internal error 16"}, {61, "  Continue? "}})));
  EXPECT_EQ(row0(), std::string(80, ' '));
  EXPECT_EQ(released_, 1);
}

struct PrinterCase {
  values::Device device;
  int key;
  // The code the quit ends with, or -1 when the answer is a retry and nothing quits.
  int exit_code;
};

// The device is switched to the screen for the question. A retry must bring back the device that
// was set before, not simply the printer, hence the case that starts on the screen. After an N it
// stays on the screen.
const PrinterCase kPrinterCases[] = {
    {values::Device::kPrinter, 'Y', -1},
    {values::Device::kScreen, 'y', -1},
    {values::Device::kPrinter, 'N', 4},
};

class PrinterErrorAnswer : public Questions, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterErrorAnswer, RetryGoesBackToThePrinter) {
  const PrinterCase& c = GetParam();
  at("QUILLET", 161);
  settings().device = c.device;
  // The q comes first to show that it is neither a yes nor a no; the key of the case then answers.
  type({'q', c.key});
  bool retry = false;
  const int code = exit_code_of([&] { retry = runtime().printer_error(); });
  EXPECT_EQ(code, c.exit_code);
  // retry keeps its initial false when the call quits, since the assignment is never reached.
  EXPECT_EQ(retry, c.exit_code == -1);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 161, printer not ready"}, {65, "Retry? (Y/N)"}})));
  EXPECT_EQ(settings().device, c.exit_code == -1 ? c.device : values::Device::kScreen);
}

INSTANTIATE_TEST_SUITE_P(Questions, PrinterErrorAnswer, ::testing::ValuesIn(kPrinterCases));

// Two questions are open at once here, the inner one raised from the wait of the outer one, and
// each needs a Y of its own: one queued before the call, one by the hook.
TEST_F(Questions, PrinterErrorMarksNoErrorInProgress) {
  // An open error raised while the printer error waits is an error of its own, not "multiple".
  at("QUILLET", 161);
  keys_.on_wait = [this] {
    type({'Y'});
    // run() repeats the step after the Y. The counter lives in the lambda and survives the repeat,
    // so the second attempt raises nothing and the step ends.
    run(50, [&, attempts = 0]() mutable {
      if (++attempts == 1) values::raise_open_error("USE", "FILES.DBF", 2);
    });
  };
  type({'Y'});
  EXPECT_TRUE(runtime().printer_error());
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 50, open error FILES.DBF (2)"}, {65, "Retry? (Y/N)"}})));
  EXPECT_FALSE(display_.showed(
      row_with({{0, "proc QUILLET line 50, multiple errors"}, {61, "  Continue? "}})));
}

TEST_F(Questions, QuitEndsWithItsExitCode) {
  EXPECT_EQ(exit_code_of([&] { runtime().quit(); }), 0);
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(quit_count(), 20);
}

TEST_F(Questions, TerminationEndsWith128AndTheSignal) {
  // 128 + 15 = 143.
  EXPECT_EQ(exit_code_of([&] { runtime().terminate(15); }), 143);
}

TEST_F(Questions, EndedKeyInputEndsWithTwoAndSaysSo) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(exit_code_of([&] { input_ended(); }), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "keyboard input ended\n");
}

TEST_F(Questions, QuitClosesThePrinterFileWithNothingAdded) {
  char dir_template[] = "/tmp/quillet-quit-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/FILES.LST";
  printer().reset();
  printer().redirect(path);
  ASSERT_TRUE(printer().redirected());
  printer().at_write(0, 2, "ALPHA.ZIP");
  printer().at_write(1, 0, "X");
  // The conversion commits its listing before the end; the quit only closes it.
  ASSERT_EQ(printer().commit(), 0);
  EXPECT_EQ(exit_code_of([&] { runtime().quit(); }), 0);
  EXPECT_FALSE(printer().redirected());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two blanks up to column 2, the nine characters of the name, CR LF for the move to row 1, then
  // the X: 14 bytes, with no line end or other closing byte after them.
  EXPECT_EQ(bytes, std::string("  ALPHA.ZIP\r\nX"));
  std::filesystem::remove_all(dir_template);
}

// Each EXPECT_EXIT runs its statement in a child process, so the ended process is not the test's
// own and the three cases do not affect each other.
TEST_F(Questions, QuitReachedAgainEndsTheProcessAtOnce) {
  // After the first quit the count stands at 20, so any later one is the 21st.
  const auto again = [this](auto&& second) {
    // The first quit arrives as a ProgramExit. Swallowing it keeps the process alive with the quit
    // already done, which is the state the second call has to meet.
    try {
      runtime().quit();
    } catch (const values::ProgramExit&) {
    }
    second();
  };
  // The first quit completed the run (0), so ending at once says the run did not complete.
  EXPECT_EXIT(again([&] { runtime().quit(); }), ::testing::ExitedWithCode(4), "");
  EXPECT_EXIT(again([&] { runtime().continue_question("disk full"); }),
              ::testing::ExitedWithCode(4), "");
  // An error raised by a step after the quit takes the same way out, without a retry question.
  EXPECT_EXIT(again([&] { run(50, [&] { values::raise(5, "USE"); }); }),
              ::testing::ExitedWithCode(4), "");
}

// The nested quit comes from the hook that runs while the console is released. It ends the process
// with 4, although the outer quit was under way with 0. A quit nested in the closing of the tables
// differs: there the first code is kept.
TEST_F(Questions, QuitDuringTheReleaseOfTheConsoleEndsAtOnce) {
  display_.on_finish = [&] { runtime().quit(); };
  EXPECT_EXIT(runtime().quit(), ::testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace quillet::errors
