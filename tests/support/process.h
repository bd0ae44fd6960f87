// Runs the built quillet binary the way a script does: keys on a pipe, the final screen on
// standard output, in a directory of the test's own.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::testing {

struct RunResult {
  int exit_code = -1;           // exit status, or 128 + signal when a signal ended it
  std::string out;              // standard output: the final screen, 25 lines
  std::string err;              // standard error
  long long elapsed_ms = 0;     // from the start to the end of the child
  bool killed = false;          // kill_after_ms ran out
  long long signalled_ms = -1;  // when the signal of the options was sent (-1: never)
  std::vector<std::string> screen_rows() const;  // the 25 rows of `out`
};

inline constexpr char kStdoutClosed[] = "<closed>";
inline constexpr char kStdoutReaderGone[] = "<reader gone>";

struct RunOptions {
  std::string cwd;
  std::string stdin_bytes;
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  std::vector<std::string> args;
  // Sent to the child once it has run this many milliseconds (0: never).
  int signal_after_ms = 0;
  int signal_number = 0;
  // With signal_after_ms: not before the child holds this path open as well (a run under load
  // may take longer than the test's delay to reach the read or write it means to interrupt).
  std::string signal_when_open;
  // Or sent once this file (relative to cwd) has grown past the given size.
  std::string signal_when_file;
  long long signal_when_larger_than = 0;
  // Signals the child starts with ignored, as nohup starts a program.
  std::vector<int> ignored_signals;
  // RLIMIT_FSIZE of the child in bytes (0: unchanged): a full disk without filling one.
  long long file_size_limit = 0;
  // Standard input from this path (a FIFO of keys) instead of the pipe of stdin_bytes.
  std::string stdin_path;
  // Standard output to this path (/dev/full) instead of the pipe that fills `out`; or closed
  // (kStdoutClosed), or a pipe whose reader has gone (kStdoutReaderGone).
  std::string stdout_path;
  // Called about every 10 ms while the child runs, with its pid and the milliseconds since it
  // started: a test sends signals or lifts limits there.
  std::function<void(int pid, long long ms)> while_running;
  // The child runs as this user and group (root only; -1: as the test runs).
  int run_as_uid = -1;
  int run_as_gid = -1;
  // The child is killed (SIGKILL) after this long, so a run that hangs fails instead of
  // holding the test suite.
  int kill_after_ms = 60'000;
};

RunResult run_quillet(const RunOptions& options);

// Whether the process has `path` open: a test that feeds a FIFO waits for this before it closes
// its own end, since bytes left in a FIFO that no process holds are gone.
bool holds_open(int pid, const std::string& path);

// Whether some process holds a lock on this file or directory (a run locks its directory once
// it has started).
bool is_locked(const std::string& path);

// MM-DD-YY of today, as the listing writes the date of the run.
std::string today_mmddyy();

// A fresh directory under the system's temporary directory, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // A directory handle on it, for the *at() calls of a session (closed with the directory).
  int fd() const { return fd_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace quillet::testing
