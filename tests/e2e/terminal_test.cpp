// Whole runs of the built binary in a real terminal: tmux gives it an 80x25 window, send-keys
// types the keys a sysop would press and capture-pane reads back the cells and their colours.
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

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;

struct CommandResult {
  int status = -1;  // exit status; 127 when the program could not be started
  std::string out;  // standard output and standard error together
};

// Runs a program found on PATH with `args`, without a shell in between.
CommandResult run_command(const std::vector<std::string>& args) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    // tmux writes UTF-8 only when the locale says so; a tmux around the test must not matter.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  CommandResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) result.out.append(buf, n);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One cell of a capture with colours: its glyph and the SGR colour codes in force there
// (30-37 and 90-97 foregrounds, 40-47 backgrounds; 39 and 49 the terminal's defaults).
struct Cell {
  std::string glyph = " ";
  int fg = 39;
  int bg = 49;
};

// The pane as `capture-pane -p -e` shows it. tmux carries the colour state from line to line
// and leaves out trailing blanks, so cells past a line's end read as default blanks.
class Screen {
 public:
  Screen(const std::string& capture, int cols) {
    int fg = 39, bg = 49;
    std::istringstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<Cell> row;
      for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
          const std::size_t end = line.find('m', i);
          if (end == std::string::npos) break;
          apply_sgr(line.substr(i + 2, end - i - 2), &fg, &bg);
          i = end + 1;
          continue;
        }
        std::size_t len = 1;  // one UTF-8 sequence is one cell
        while (i + len < line.size() && (static_cast<unsigned char>(line[i + len]) & 0xC0) == 0x80)
          ++len;
        row.push_back({line.substr(i, len), fg, bg});
        i += len;
      }
      row.resize(cols);
      rows_.push_back(row);
    }
  }

  const Cell& at(int row, int col) const {
    static const Cell kOutside{"?", -1, -1};
    if (row < 0 || row >= static_cast<int>(rows_.size()) || col < 0 ||
        col >= static_cast<int>(rows_[row].size()))
      return kOutside;
    return rows_[row][col];
  }

  std::string text(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s += at(row, c).glyph;
    return s;
  }

  // Empty when every cell from `col` on for `len` cells has these colours, otherwise the first
  // cell that differs.
  std::string colour_fault(int row, int col, int len, int fg, int bg) const {
    for (int c = col; c < col + len; ++c) {
      const Cell& cell = at(row, c);
      if (cell.fg != fg || cell.bg != bg) {
        return "row " + std::to_string(row) + " col " + std::to_string(c) + " '" + cell.glyph +
               "' has fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg) +
               ", wanted fg " + std::to_string(fg) + " bg " + std::to_string(bg);
      }
    }
    return {};
  }

 private:
  static void apply_sgr(const std::string& params, int* fg, int* bg) {
    std::vector<int> codes;
    std::istringstream in(params);
    std::string part;
    while (std::getline(in, part, ';')) codes.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    if (codes.empty()) codes.push_back(0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      const int c = codes[i];
      if (c == 0) {
        *fg = 39;
        *bg = 49;
      } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97) || c == 39) {
        *fg = c;
      } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107) || c == 49) {
        *bg = c;
      } else if (c == 38 || c == 48) {  // 256-colour or RGB: never what the DOS palette maps to
        (c == 38 ? *fg : *bg) = 1000 + c;
        i += (i + 1 < codes.size() && codes[i + 1] == 2) ? 4 : 2;
      }
    }
  }

  std::vector<std::vector<Cell>> rows_;
};

struct Cursor {
  int row = -1;
  int col = -1;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

std::string describe(const Cursor& c) {
  return "(" + std::to_string(c.row) + ", " + std::to_string(c.col) + ")" +
         (c.visible ? " visible" : " hidden");
}

// A tmux server of the test's own (private socket, no configuration) with one window running
// `command` in `cwd`. The server goes when the session object does.
class Tmux {
 public:
  Tmux(const std::string& cwd, int cols, int rows, const std::vector<std::string>& command)
      : cols_(cols), rows_(rows) {
    static int sessions = 0;
    socket_ = "quillet-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    std::vector<std::string> args = {"tmux",
                                     "-L",
                                     socket_,
                                     "-f",
                                     "/dev/null",
                                     "new-session",
                                     "-d",
                                     "-s",
                                     "q",
                                     "-x",
                                     std::to_string(cols),
                                     "-y",
                                     std::to_string(rows),
                                     "-c",
                                     cwd,
                                     "--",
                                     "env",
                                     "TERM=xterm-256color",
                                     "LANG=C.UTF-8",
                                     "LC_ALL=C.UTF-8"};
    args.insert(args.end(), command.begin(), command.end());
    const CommandResult r = run_command(args);
    started_ = r.status == 0;
    if (started_) {
      socket_path_ = rtrim(
          run_command({"tmux", "-L", socket_, "display-message", "-p", "#{socket_path}"}).out);
      while (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
    }
    start_output_ = r.out;
  }
  // tmux leaves its socket file behind when the server is killed.
  ~Tmux() {
    run_command({"tmux", "-L", socket_, "kill-server"});
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool started() const { return started_; }
  const std::string& start_output() const { return start_output_; }

  // Key names as tmux knows them: "Home", "End", "IC", "DC", "C-Left", "C-y", "Enter".
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"tmux", "-L", socket_, "send-keys", "-t", "q"};
    args.insert(args.end(), names.begin(), names.end());
    run_command(args);
  }
  void type(const std::string& text) const {
    run_command({"tmux", "-L", socket_, "send-keys", "-t", "q", "-l", text});
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> lines;
    std::istringstream in(
        run_command({"tmux", "-L", socket_, "capture-pane", "-p", "-t", "q"}).out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(rtrim(line));
    lines.resize(rows_);
    return lines;
  }
  Screen screen() const {
    return Screen(run_command({"tmux", "-L", socket_, "capture-pane", "-p", "-e", "-t", "q"}).out,
                  cols_);
  }
  Cursor cursor() const {
    std::istringstream in(run_command({"tmux", "-L", socket_, "display-message", "-p", "-t", "q",
                                       "#{cursor_y} #{cursor_x} #{cursor_flag}"})
                              .out);
    Cursor c;
    int flag = 0;
    in >> c.row >> c.col >> flag;
    c.visible = flag == 1;
    return c;
  }

  // Polls until `ready` holds; false after the bounded wait.
  static bool wait_until(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Waits for a row to read exactly `text` (trailing blanks ignored).
  ::testing::AssertionResult wait_row(int row, const std::string& text) const {
    std::vector<std::string> seen;
    if (wait_until([&] {
          seen = rows();
          return seen[row] == text;
        }))
      return ::testing::AssertionSuccess();
    std::string dump;
    for (std::size_t r = 0; r < seen.size(); ++r) dump += std::to_string(r) + "|" + seen[r] + "\n";
    return ::testing::AssertionFailure()
           << "row " << row << " never read \"" << text << "\"; the pane shows:\n"
           << dump;
  }

  // Waits for the whole state of a field edit: the row's text and the cursor.
  ::testing::AssertionResult wait_row_and_cursor(int row, const std::string& text,
                                                 Cursor want) const {
    std::string seen;
    Cursor at;
    if (wait_until([&] {
          seen = rows()[row];
          at = cursor();
          return seen == text && at == want;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "wanted row " << row << " \"" << text << "\" cursor " << describe(want) << "; saw \""
           << seen << "\" cursor " << describe(at);
  }

 private:
  std::string socket_;
  int cols_;
  int rows_;
  bool started_ = false;
  std::string start_output_;
  std::string socket_path_;
};

// The program in a window of its own; its exit code goes to a file outside the work directory,
// and a sleep keeps the window open afterwards without writing anything into it.
class QuilletWindow {
 public:
  QuilletWindow(const TempDir& work, int cols, int rows)
      : tmux_(work.path(), cols, rows,
              {"sh", "-c",
               shell_quote(QUILLET_BINARY) + "; echo $? > " + shell_quote(scratch_.file("rc")) +
                   "; exec sleep 300"}) {}

  const Tmux& tmux() const { return tmux_; }
  // The exit code once the program has ended; -1 if it did not end within the bounded wait.
  int exit_code() const {
    int code = -1;
    Tmux::wait_until([&] {
      if (!scratch_.exists("rc")) return false;
      const std::string text = scratch_.read("rc");
      if (text.empty() || text.back() != '\n') return false;
      code = std::atoi(text.c_str());
      return true;
    });
    return code;
  }

 private:
  TempDir scratch_;
  Tmux tmux_;
};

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
  EXPECT_EQ(q.exit_code(), 0);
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
  EXPECT_EQ(q.exit_code(), 0);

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

  ASSERT_TRUE(t.wait_row(11, "     about the files.lst-Files in the TriBBS path!"));
  EXPECT_EQ(q.exit_code(), 0);
  const auto rows = t.rows();
  EXPECT_EQ(rows[1], kTitle);
  EXPECT_EQ(rows[10], "     Please let the program [ asctobin.exe /all ] run still");
  for (int row : {12, 13, 14, 15}) EXPECT_EQ(rows[row], "") << "row " << row;
  const Screen s = t.screen();
  EXPECT_EQ(s.colour_fault(10, 5, 54, kWhite, kBlackBg), "");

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
  ASSERT_TRUE(t.wait_row(25, "DONE-0"));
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

TEST_F(RealTerminal, WindowBelow80x25IsRefusedWithOneLine) {
  const struct {
    int cols, rows;
    const char* message;
  } cases[] = {
      {79, 25,
       "quillet needs a terminal of at least 80 columns and 25 rows; this one has 79 columns "
       "and 25 rows"},
      {80, 24,
       "quillet needs a terminal of at least 80 columns and 25 rows; this one has 80 columns "
       "and 24 rows"},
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

}  // namespace
}  // namespace quillet::testing
