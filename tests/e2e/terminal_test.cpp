// Whole runs of the built binary in a real terminal: tmux gives it an 80x25 (or 80x24) window,
// send-keys types the keys a sysop would press and capture-pane reads back the cells and their
// colours.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/listing.h"
#include "support/process.h"
#include "support/tmux.h"

namespace quillet::testing {
namespace {

class RealTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    const CommandResult version = run_command({"tmux", "-V"});
    ASSERT_EQ(version.status, 0) << "tmux is needed for the terminal tests and is not installed "
                                    "(scripts/install-deps installs it): "
                                 << version.out;
  }
};

constexpr char kTitle[] = " quillet V1.2  converter  files.bbs -> files.lst (TriBBS V10.x/11.x)";
constexpr char kFirstPrompt[] = "     Please insert the path and name of the file:";
constexpr char kSecondPrompt[] = "     Please insert the path from the files:";
constexpr int kWhite = 37, kGreen = 32, kBrightYellow = 93, kBrightRed = 91, kBlackBg = 40;

// The rows a line of text takes on a terminal of 80 columns, and the line read back from
// `count` rows of a capture from `first` on (a row is cut where the text wraps).
int rows_taken(const std::string& line) {
  return static_cast<int>((line.size() + 79) / 80);
}
std::string joined(const std::vector<std::string>& rows, int first, int count) {
  std::string text;
  for (int row = first; row < first + count; ++row) {
    text += row + 1 < first + count ? pad(rows[row], 80) : rows[row];
  }
  return text;
}

TEST_F(RealTerminal, BannerTitleBrightYellowAndContactRowsGreen) {
  TempDir work;
  QuilletWindow q(work, 80, 25);
  const Tmux& t = q.tmux();
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));

  const Screen s = t.screen();
  EXPECT_EQ(s.text(1, 0, 68), kTitle);
  EXPECT_EQ(s.colour_fault(1, 1, 67, kBrightYellow, kBlackBg), "");
  EXPECT_EQ(s.text(6, 0, 24), "               Internet:");
  for (int row = 2; row <= 7; ++row) {
    // Each contact row runs from column 1 to its last non-blank character.
    const int len = static_cast<int>(rtrim(s.text(row, 0, 80)).size()) - 1;
    ASSERT_GT(len, 0) << "contact row " << row << " is empty";
    EXPECT_EQ(s.colour_fault(row, 1, len, kGreen, kBlackBg), "") << "contact row " << row;
  }
  // LOGO leaves white on black for the prompt written after it.
  EXPECT_EQ(s.colour_fault(10, 5, 44, kWhite, kBlackBg), "");
}

TEST_F(RealTerminal, PromptsAndFieldsStandWhereTheyBelong) {
  TempDir work;
  QuilletWindow q(work, 80, 25);
  const Tmux& t = q.tmux();
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));
  EXPECT_EQ(t.rows()[11], "     f:\\kestrel\\software\\tools95\\files.bbs");
  EXPECT_TRUE(
      t.wait_row_and_cursor(11, "     f:\\kestrel\\software\\tools95\\files.bbs", {11, 5, true}));
  // The 77-character field runs on to columns 5 and 6 of the row below.
  t.keys({"End", "End"});
  EXPECT_TRUE(
      t.wait_row_and_cursor(11, "     f:\\kestrel\\software\\tools95\\files.bbs", {12, 6, true}));

  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  EXPECT_TRUE(t.wait_row_and_cursor(14, "     f:\\kestrel\\software\\tools95\\", {14, 5, true}));
  const auto rows = t.rows();
  EXPECT_EQ(rows[10], kFirstPrompt);
  EXPECT_EQ(rows[11], "     f:\\kestrel\\software\\tools95\\files.bbs")
      << "the first field stays on the screen";
  EXPECT_EQ(rows[12], "");
  // End on the default directory stops one past its last character: position 28.
  t.keys({"End"});
  EXPECT_TRUE(t.wait_row_and_cursor(14, "     f:\\kestrel\\software\\tools95\\", {14, 33, true}));
}

// Each step is pressed in turn and the field and cursor checked before the next one.
TEST_F(RealTerminal, EditingKeysInAField) {
  TempDir work;
  QuilletWindow q(work, 80, 25);
  const Tmux& t = q.tmux();
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));

  const struct {
    std::vector<std::string> keys;
    std::string typed;
    std::string row11;
    Cursor cursor;
  } steps[] = {
      {{"C-y"}, "", "", {11, 5, true}},  // blanks the whole field
      {{}, "alpha beta gamma", "     alpha beta gamma", {11, 21, true}},
      {{"C-Left"}, "", "     alpha beta gamma", {11, 16, true}},   // to "gamma"
      {{"C-Left"}, "", "     alpha beta gamma", {11, 11, true}},   // to "beta"
      {{"C-Right"}, "", "     alpha beta gamma", {11, 16, true}},  // back to "gamma"
      {{"Home"}, "", "     alpha beta gamma", {11, 5, true}},
      {{"IC"}, "1", "     1alpha beta gamma", {11, 6, true}},  // insert mode pushes right
      {{"C-Right"}, "", "     1alpha beta gamma", {11, 12, true}},
      {{"DC"}, "", "     1alpha eta gamma", {11, 12, true}},
      {{"End"}, "", "     1alpha eta gamma", {11, 21, true}},  // one past the last word
      {{"End"}, "", "     1alpha eta gamma", {12, 6, true}},   // the field's last position
      {{"C-Left"}, "", "     1alpha eta gamma", {11, 16, true}},
      {{"C-y"}, "", "     1alpha eta", {11, 16, true}},
      {{"Home", "IC"}, "Z", "     Zalpha eta", {11, 6, true}},  // overwrite again
  };
  for (const auto& step : steps) {
    std::string label;
    for (const auto& k : step.keys) label += k + " ";
    if (!step.keys.empty()) t.keys(step.keys);
    if (!step.typed.empty()) t.type(step.typed);
    ASSERT_TRUE(t.wait_row_and_cursor(11, step.row11, step.cursor)) << label << step.typed;
  }

  // The edited text is what the program goes on with.
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  t.keys({"Enter"});
  EXPECT_TRUE(t.wait_row(10, "     File: Zalpha eta"));
  EXPECT_EQ(q.exit_code(), 3);
}

TEST_F(RealTerminal, NotFoundScreenInItsColours) {
  TempDir work;
  QuilletWindow q(work, 80, 25);
  const Tmux& t = q.tmux();
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(11, "     not found !"));
  EXPECT_EQ(q.exit_code(), 3);

  const Screen s = t.screen();
  EXPECT_EQ(s.text(10, 0, 48), "     File: f:\\kestrel\\software\\tools95\\files.bbs");
  EXPECT_EQ(s.colour_fault(10, 5, 5, kBrightRed, kBlackBg), "");
  EXPECT_EQ(s.colour_fault(10, 11, 37, kWhite, kBlackBg), "");
  EXPECT_EQ(s.text(11, 0, 16), "     not found !");
  EXPECT_EQ(s.colour_fault(11, 5, 11, kBrightRed, kBlackBg), "");
  EXPECT_EQ(s.text(1, 0, 68), kTitle);
  EXPECT_EQ(s.colour_fault(1, 1, 67, kBrightYellow, kBlackBg), "");
  const auto rows = t.rows();
  for (int row : {12, 13, 14}) EXPECT_EQ(rows[row], "") << "row " << row;
  EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "no work file may be created";
}

TEST_F(RealTerminal, ClosingScreenAfterARealConversion) {
  TempDir work;
  work.write("files/files.bbs", pad("ALPHA.ZIP", 12) + " The first archive\r\n" +
                                    pad("BETA.TXT", 12) + " Not on the disk\r\n");
  work.write("files/ALPHA.ZIP", std::string(512, 'a'));
  const std::string list = work.file("files/files.bbs");
  const std::string dir = work.path() + "/files/";
  ASSERT_LE(list.size(), 77u) << "the temporary directory's name is too long for the field";

  QuilletWindow q(work, 80, 25);
  const Tmux& t = q.tmux();
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));
  t.keys({"C-y"});
  t.type(list);
  ASSERT_TRUE(
      t.wait_row_and_cursor(11, "     " + list, {11, 5 + static_cast<int>(list.size()), true}));
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  t.keys({"C-y"});
  t.type(dir);
  ASSERT_TRUE(t.wait_row(14, "     " + dir));
  t.keys({"Enter"});

  EXPECT_EQ(q.exit_code(), 0);
  // Once the terminal is handed back, the summary convert gives goes below the last screen,
  // which scrolls up by the rows it takes.
  const std::string summary = work.path() +
                              "/FILES.LST: 2 files listed, 1 not found (BETA.TXT), 2 list "
                              "lines, 0 left out";
  const int up = rows_taken(summary);
  ASSERT_TRUE(t.wait_row(11 - up, "     about the files.lst-Files in the TriBBS path!"));
  const auto rows = t.rows();
  EXPECT_EQ(rows[10 - up], "     Please let the program [ asctobin.exe /all ] run still");
  for (int row : {12, 13, 14, 15}) EXPECT_EQ(rows[row - up], "") << "row " << row;
  EXPECT_EQ(joined(rows, 24 - up, up), summary);
  EXPECT_EQ(rows[24], "");
  const Screen s = t.screen();
  EXPECT_EQ(s.colour_fault(10 - up, 5, 54, kWhite, kBlackBg), "") << "the cells are as they were";

  const std::string d = today_mmddyy();
  EXPECT_EQ(work.read("FILES.LST"),
            listing_of({
                "ALPHA.ZIP         512 " + d + " " + pad("The first archive", 44),
                "BETA.TXT     NotFound " + d + " " + pad("Not on the disk", 44),
            }));
  EXPECT_FALSE(work.exists("FILES.DBF"));
  EXPECT_FALSE(work.exists("FILES2.DBF"));
  EXPECT_FALSE(work.exists("$$TEMP.DBF"));
}

// The program started from an interactive shell: when it ends the last screen stays, the
// exit status and the next prompt come below the 25 rows, and the shell reads lines again
// (echo, CR taken as the line end) with the cursor shown.
TEST_F(RealTerminal, LastScreenStaysAndTheShellIsUsableAfterwards) {
  TempDir work;
  Tmux t(work.path(), 80, 30, {"env", "PS1=$ ", "ENV=", "sh"});
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(0, "$"));
  t.type(shell_quote(QUILLET_BINARY) + "; echo DONE-$?");
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(10, kFirstPrompt));
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(25, "DONE-3"));  // the not-found screen
  ASSERT_TRUE(t.wait_row(26, "$"));

  auto rows = t.rows();
  EXPECT_EQ(rows[1], kTitle);
  EXPECT_EQ(rows[10], "     File: f:\\kestrel\\software\\tools95\\files.bbs");
  EXPECT_EQ(rows[11], "     not found !");
  for (int row = 12; row <= 24; ++row) EXPECT_EQ(rows[row], "") << "row " << row;
  const Screen s = t.screen();
  EXPECT_EQ(s.colour_fault(11, 5, 11, kBrightRed, kBlackBg), "") << "the last screen keeps colour";
  // The prompt after the program is in the terminal's own colours again.
  EXPECT_EQ(s.colour_fault(26, 0, 1, 39, 49), "");
  EXPECT_TRUE(t.wait_row_and_cursor(26, "$", {26, 2, true}));

  t.type("echo ok-$((6*7))");
  t.keys({"Enter"});
  EXPECT_TRUE(t.wait_row(27, "ok-42"));
  rows = t.rows();
  EXPECT_EQ(rows[26], "$ echo ok-$((6*7))") << "typed keys are echoed again";
  EXPECT_TRUE(t.wait_row_and_cursor(28, "$", {28, 2, true}));
}

TEST_F(RealTerminal, WindowBelow80x24IsRefusedWithOneLine) {
  const struct {
    int cols, rows;
    const char* message;
  } cases[] = {
      {79, 25,
       "quillet needs a terminal of at least 80 columns and 24 rows; this one has 79 columns "
       "and 25 rows"},
      {80, 23,
       "quillet needs a terminal of at least 80 columns and 24 rows; this one has 80 columns "
       "and 23 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    TempDir work;
    QuilletWindow q(work, c.cols, c.rows);
    const Tmux& t = q.tmux();
    ASSERT_TRUE(t.started()) << t.start_output();
    EXPECT_EQ(q.exit_code(), 1);
    // The message is longer than the window: tmux wraps it onto the next row.
    const auto rows = t.rows();
    EXPECT_EQ(rows[0] + rows[1], c.message);
    for (int row = 2; row < c.rows; ++row) EXPECT_EQ(rows[row], "") << "row " << row;
    EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "nothing may be written";
  }
}

// 80x24, the size most terminal windows and tmux open with: rows 0 to 23 look exactly as on a
// larger terminal, row 24 is not shown, and at the end the terminal scrolls so that the shell
// goes on below row 23.
TEST_F(RealTerminal, TwentyFourRowsShowTheScreenAndScrollAtTheEnd) {
  TempDir tall_work;
  QuilletWindow tall(tall_work, 80, 25);
  ASSERT_TRUE(tall.tmux().started()) << tall.tmux().start_output();
  ASSERT_TRUE(tall.tmux().wait_row(10, kFirstPrompt));

  TempDir work;
  work.write("files/files.bbs", pad("ALPHA.ZIP", 12) + " The first archive\r\n");
  work.write("files/ALPHA.ZIP", std::string(512, 'a'));
  const std::string list = work.file("files/files.bbs");
  const std::string dir = work.path() + "/files/";
  ASSERT_LE(list.size(), 77u) << "the temporary directory's name is too long for the field";
  Tmux t(work.path(), 80, 24, {"env", "PS1=$ ", "ENV=", "sh"});
  ASSERT_TRUE(t.started()) << t.start_output();
  ASSERT_TRUE(t.wait_row(0, "$"));
  t.type(shell_quote(QUILLET_BINARY) + "; echo DONE-$?");
  t.keys({"Enter"});
  ASSERT_TRUE(
      t.wait_row_and_cursor(11, "     f:\\kestrel\\software\\tools95\\files.bbs", {11, 5, true}));
  const Screen shown = t.screen();
  const Screen expected = tall.tmux().screen();
  for (int row = 0; row < 24; ++row) {
    for (int col = 0; col < 80; ++col) {
      const Cell& a = shown.at(row, col);
      const Cell& b = expected.at(row, col);
      ASSERT_TRUE(a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg)
          << "row " << row << " col " << col << ": '" << a.glyph << "' " << a.fg << "/" << a.bg
          << " where 80x25 shows '" << b.glyph << "' " << b.fg << "/" << b.bg;
    }
  }

  t.keys({"C-y"});
  t.type(list);
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_row(13, kSecondPrompt));
  t.keys({"C-y"});
  t.type(dir);
  t.keys({"Enter"});
  // One line for the end of the program, the summary, one for DONE: the last screen moved up.
  ASSERT_TRUE(t.wait_row(22, "DONE-0"));
  ASSERT_TRUE(t.wait_row_and_cursor(23, "$", {23, 2, true}));
  const std::string summary =
      work.path() + "/FILES.LST: 1 file listed, 0 not found, 1 list line, 0 left out";
  const int up = 1 + rows_taken(summary) + 1;
  const auto rows = t.rows();
  EXPECT_EQ(rows[10 - up], "     Please let the program [ asctobin.exe /all ] run still");
  EXPECT_EQ(rows[11 - up], "     about the files.lst-Files in the TriBBS path!");
  for (int row = 12; row <= 23; ++row) EXPECT_EQ(rows[row - up], "") << "row " << row;
  EXPECT_EQ(joined(rows, 22 - rows_taken(summary), rows_taken(summary)), summary);
  EXPECT_EQ(work.read("FILES.LST"), listing_of({"ALPHA.ZIP         512 " + today_mmddyy() + " " +
                                                pad("The first archive", 44)}));
}

}  // namespace
}  // namespace quillet::testing
