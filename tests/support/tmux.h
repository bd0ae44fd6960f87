// The tmux driver of the terminal tests: a window of a given size running a command, the keys
// a sysop would press sent with send-keys, and the cells and colours read back with
// capture-pane.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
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

using namespace std::chrono_literals;

struct CommandResult {
  int status = -1;  // exit status; 127 when the program could not be started
  std::string out;  // standard output and standard error together
};

// Runs a program found on PATH with `args`, without a shell in between.
inline CommandResult run_command(const std::vector<std::string>& args) {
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

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string rtrim(std::string s) {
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

inline std::string describe(const Cursor& c) {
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
  // tmux leaves its socket file behind when the server is killed. The window's programs are
  // given a few seconds to end on the hangup the kill sends them and are killed after that: a
  // run that outlived its test would otherwise go on taking a core from every later test. A
  // sanitizer build's leak check at exit can even wait forever: the hangup's SIGCONT cancels the
  // stop it asks of the process it inspects. The whole process group of each pane goes, since
  // the program may be a child of the pane's shell (QuilletWindow) and outlive it.
  ~Tmux() {
    std::vector<pid_t> panes;
    std::istringstream pids(
        run_command({"tmux", "-L", socket_, "list-panes", "-a", "-F", "#{pane_pid}"}).out);
    for (long pid = 0; pids >> pid;)
      if (pid > 1) panes.push_back(static_cast<pid_t>(pid));
    run_command({"tmux", "-L", socket_, "kill-server"});
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const pid_t pid : panes) {
      // Each pane leads a session and process group of its own.
      while (kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(-pid, SIGKILL);
    }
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
      : rows_(rows),
        tmux_(work.path(), cols, rows,
              {"sh", "-c",
               shell_quote(QUILLET_BINARY) + "; echo $? > " + shell_quote(scratch_.file("rc")) +
                   "; exec sleep 300"}) {}

  // The last screen the window shows: no screen of the program writes row 24 (see row_24.h).
  ~QuilletWindow() {
    if (tmux_.started() && rows_ >= 25) {
      EXPECT_EQ(tmux_.rows()[24], "") << "row 24 of the window";
    }
  }
  QuilletWindow(const QuilletWindow&) = delete;
  QuilletWindow& operator=(const QuilletWindow&) = delete;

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
  int rows_;
  TempDir scratch_;
  Tmux tmux_;
};

}  // namespace quillet::testing
