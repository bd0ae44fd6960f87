/*
 * Checks that a crash signal ends the process with a message and a fixed exit code, that a crash
 * gives a changed terminal back, and that termination signals are merely noted. The crash tests
 * fork, because the handler ends the process it runs in: the child raises the signal, and the
 * parent judges it by its exit status and by what read_all collects. The last test runs in the
 * test process itself, so it clears the shared pending signal before and after its checks.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/exit_codes.h"
#include "platform/terminal.h"
#include "support/pty.h"

namespace quillet::platform {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  // Zero is the end of a pipe; a negative result stops the loop too, as when a drained
  // non-blocking pty master fails with EAGAIN.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(Signals, CrashSignalNamesTheFaultAndEndsWithTheLowestLayersCode) {
  const struct {
    int sig;
    std::string_view text;
  } cases[] = {
      {SIGSEGV, "\r\nrun-time error SIGSEGV - segmentation fault\r\n"},
      {SIGFPE, "\r\nrun-time error SIGFPE - arithmetic error\r\n"},
      {SIGABRT, "\r\nrun-time error SIGABRT - abnormal termination\r\n"},
  };
  for (const auto& c : cases) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(err[1], STDERR_FILENO);
      install_signal_handlers();
      // abort() kills the process even when a SIGABRT handler returns, so the normal exit expected
      // below needs a handler that ends the process itself.
      if (c.sig == SIGABRT) abort();
      raise(c.sig);
      _exit(0);
    }
    // The parent's copy of the write end has to go first, or read_all would never see the end of
    // the pipe.
    close(err[1]);
    const std::string text = read_all(err[0]);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.sig;
    EXPECT_EQ(WEXITSTATUS(status), Exit::kLowestLayer) << c.sig;
    EXPECT_EQ(text, c.text);
  }
}

TEST(Signals, CrashHandsTheTerminalBack) {
  const auto [master, slave] = quillet::testing::open_pseudo_terminal();
  ASSERT_GE(master, 0);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    install_signal_handlers();
    begin_terminal_session(slave, slave, 40);
    raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == Exit::kLowestLayer);
  // The slave is still open here, so a blocking read of the drained master would wait forever
  // instead of ending read_all.
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read_all(master), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[0 q\x1b[26;1H");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(slave);
  close(master);
}

TEST(Signals, TerminationSignalsAreRememberedNotFatal) {
  install_signal_handlers();
  clear_termination_signal();
  EXPECT_EQ(pending_termination_signal(), 0);
  raise(SIGHUP);
  EXPECT_EQ(pending_termination_signal(), SIGHUP);
  raise(SIGTERM);  // the first one counts
  EXPECT_EQ(pending_termination_signal(), SIGHUP);
  clear_termination_signal();
  raise(SIGQUIT);
  EXPECT_EQ(pending_termination_signal(), SIGQUIT);
  request_termination(SIGUSR1);  // a thread that takes the signals itself sets the same flag
  EXPECT_EQ(pending_termination_signal(), SIGQUIT);
  // SIGQUIT is still pending and would win over SIGUSR1.
  clear_termination_signal();
  request_termination(SIGUSR1);
  EXPECT_EQ(pending_termination_signal(), SIGUSR1);
  clear_termination_signal();

  // A write to a closed pipe fails with EPIPE instead of killing the process.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

}  // namespace
}  // namespace quillet::platform
