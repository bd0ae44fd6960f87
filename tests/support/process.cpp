#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillet::testing {

std::vector<std::string> RunResult::screen_rows() const {
  std::vector<std::string> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  rows.resize(25);
  return rows;
}

RunResult run_quillet(const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  // The keys are in the pipe before the run starts, as far as the pipe holds them: a test of
  // keys that wait at the head of the input (Alt-C before the first poll) must not depend on
  // how soon this process is scheduled after the fork.
  std::size_t written = 0;
  if (options.stdin_path.empty() && !options.stdin_bytes.empty()) {
    const int flags = fcntl(in_pipe[1], F_GETFL);
    fcntl(in_pipe[1], F_SETFL, flags | O_NONBLOCK);
    const ssize_t w = write(in_pipe[1], options.stdin_bytes.data(), options.stdin_bytes.size());
    if (w > 0) written = static_cast<std::size_t>(w);
    fcntl(in_pipe[1], F_SETFL, flags);
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (!options.stdin_path.empty()) {
      const int fd = open(options.stdin_path.c_str(), O_RDONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 0);
      close(fd);
    }
    if (!options.stdout_path.empty()) {
      const int fd = open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
    }
    // The run gets only its three standard descriptors, never the test's own ends of a FIFO or
    // a terminal: a FIFO the run held itself would never see its writer go.
    close_range(3, ~0U, 0);
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    if (options.file_size_limit > 0) {
      // The soft limit only: the test may lift it again without any privilege.
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    // Opened before the user changes: the build tree may lie where that user cannot reach it
    // (a home directory of mode 0700), yet the program itself is executable by everyone.
    const int program = open(QUILLET_BINARY, O_RDONLY | O_CLOEXEC);
    if (program < 0) _exit(127);
    if (options.run_as_gid >= 0 && setgid(static_cast<gid_t>(options.run_as_gid)) != 0) _exit(123);
    if (options.run_as_uid >= 0 && setuid(static_cast<uid_t>(options.run_as_uid)) != 0) _exit(123);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUILLET_BINARY));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fexecve(program, argv.data(), environ);
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  RunResult result;
  if (options.stdin_bytes.empty() || !options.stdin_path.empty() ||
      written == options.stdin_bytes.size()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  }
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    const bool feeding = in_pipe[1] >= 0;
    if (feeding) fds[n++] = {in_pipe[1], POLLOUT, 0};
    poll(fds, n, options.signal_when_file.empty() ? 10 : 1);
    const long long now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
    if (options.while_running) options.while_running(pid, now_ms);
    if (!result.killed && now_ms >= options.kill_after_ms) {
      kill(pid, SIGKILL);
      result.killed = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t w = write(in_pipe[1], options.stdin_bytes.data() + written,
                                options.stdin_bytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.stdin_bytes.size()) {
          close(in_pipe[1]);
          in_pipe[1] = -1;
        }
        continue;
      }
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out_pipe[0] ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else {
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
      }
    }
    if (!options.signal_when_file.empty() && !signalled) {
      struct stat st {};
      const std::string path = options.cwd + "/" + options.signal_when_file;
      if (::stat(path.c_str(), &st) == 0 && st.st_size > options.signal_when_larger_than) {
        kill(pid, options.signal_number);
        signalled = true;
        result.signalled_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
      }
    }
    if (options.signal_after_ms > 0 && !signalled) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      if (ms >= options.signal_after_ms &&
          (options.signal_when_open.empty() || holds_open(pid, options.signal_when_open))) {
        kill(pid, options.signal_number);
        signalled = true;
        result.signalled_ms = ms;
      }
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The screen run's final screen: no screen of the program writes row 24 (see row_24.h).
  if (options.args.empty() && options.stdout_path.empty()) {
    EXPECT_EQ(result.screen_rows()[24], "") << "row 24 of the final screen";
  }
  return result;
}

bool holds_open(int pid, const std::string& path) {
  std::error_code ec;
  const std::string proc = "/proc/" + std::to_string(pid);
  // Until the child has become the program, what it holds is the test's.
  if (std::filesystem::read_symlink(proc + "/exe", ec) !=
      std::filesystem::weakly_canonical(QUILLET_BINARY, ec))
    return false;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, ec);
  const std::string fd_dir = proc + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir, ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec) == wanted) return true;
  }
  return false;
}

bool is_locked(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  // /proc/locks: "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; a waiter's
  // line has "->" after the number. The inode names the file whichever pid namespace reads it.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, file;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> owner >> file;
    if (file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

std::string today_mmddyy() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%y", &tm);
  return buf;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
  fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TempDir::~TempDir() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
  std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

}  // namespace quillet::testing
