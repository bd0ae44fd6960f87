#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillet::platform {
namespace {

termios g_saved{};
termios g_raw{};
int g_in_fd = -1;
volatile sig_atomic_t g_raw_active = 0;

int g_out_fd = -1;
char g_reset[64] = {};
std::size_t g_reset_len = 0;

// What the operating system forces to be process-wide: the signal handlers below reach these
// and nothing else. The saved modes and the reset text let a crash or stop hand the terminal
// back; the repaint flag carries a resize or resume to the display.
volatile sig_atomic_t g_repaint = 0;

bool g_session = false;
bool g_atexit_registered = false;

// Only while our process group owns the terminal: a background tcsetattr would stop us again.
bool in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

void reapply_raw_mode() {
  if (g_raw_active && in_foreground(g_in_fd)) tcsetattr(g_in_fd, TCSANOW, &g_raw);
}

void on_sigcont(int) {
  const int saved_errno = errno;
  reapply_raw_mode();
  g_repaint = 1;
  errno = saved_errno;
}

void on_sigwinch(int) {
  g_repaint = 1;
}

void on_sigtstp(int) {
  const int saved_errno = errno;
  restore_terminal_from_signal();
  // Stop for real with the default action, then pick up again here after SIGCONT.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  reapply_raw_mode();
  g_repaint = 1;
  errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns so the screen can be repainted
  sigaction(sig, &sa, nullptr);
}

void append_reset(const char* text) {
  const std::size_t n = std::strlen(text);
  if (g_reset_len + n < sizeof g_reset) {
    std::memcpy(g_reset + g_reset_len, text, n);
    g_reset_len += n;
  }
}

void at_exit_restore() {
  end_terminal_session();
}

}  // namespace

bool is_terminal(int fd) {
  return isatty(fd) == 1;
}

std::optional<TerminalSize> terminal_size(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  if (ws.ws_row == 0 || ws.ws_col == 0) return std::nullopt;  // a pty nobody sized
  return TerminalSize{ws.ws_row, ws.ws_col};
}

std::string terminal_too_small_message(int fd) {
  if (!is_terminal(fd)) return {};
  const auto size = terminal_size(fd);
  if (!size || (size->cols >= kMinimumCols && size->rows >= kMinimumRows)) return {};
  return "quillet needs a terminal of at least " + std::to_string(kMinimumCols) + " columns and " +
         std::to_string(kMinimumRows) + " rows; this one has " + std::to_string(size->cols) +
         " columns and " + std::to_string(size->rows) + " rows";
}

std::string cursor_below_screen(int terminal_rows) {
  if (terminal_rows > 25) return "\x1b[26;1H";
  if (terminal_rows == 25) return "\x1b[25;1H";
  return "\x1b[" + std::to_string(std::max(terminal_rows, 1)) + ";1H\r\n";
}

bool enter_raw_mode(int fd) {
  if (g_raw_active) return true;
  termios t{};
  if (!is_terminal(fd) || tcgetattr(fd, &t) != 0) return false;
  g_saved = t;
  // Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-V are keys of the program, and CR and LF must stay apart.
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // TCSANOW: TCSAFLUSH would throw away keys typed ahead before the program started.
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  g_raw = t;
  g_in_fd = fd;
  g_raw_active = 1;
  return true;
}

void leave_raw_mode() {
  if (!g_raw_active) return;
  tcsetattr(g_in_fd, TCSANOW, &g_saved);
  g_raw_active = 0;
}

void begin_terminal_session(int in_fd, int out_fd, int terminal_rows) {
  enter_raw_mode(in_fd);
  g_reset_len = 0;
  if (is_terminal(out_fd)) {
    append_reset("\x1b[0m\x1b[?25h\x1b[?7h\x1b[0 q");
    append_reset(cursor_below_screen(terminal_rows).c_str());
    g_out_fd = out_fd;
  }
  install(SIGTSTP, on_sigtstp);
  install(SIGCONT, on_sigcont);
  install(SIGWINCH, on_sigwinch);
  g_session = true;
  if (!g_atexit_registered) {
    std::atexit(at_exit_restore);
    g_atexit_registered = true;
  }
}

void end_terminal_session() {
  if (!g_session) return;
  g_session = false;
  leave_raw_mode();
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
  g_out_fd = -1;
}

void restore_terminal_from_signal() {
  // Only when the terminal takes bytes within 100 ms: a terminal that nobody reads must not
  // hold a crashing or stopping process in write().
  pollfd p{g_out_fd, POLLOUT, 0};
  if (g_out_fd >= 0 && poll(&p, 1, 100) > 0) {
    const ssize_t ignored = write(g_out_fd, g_reset, g_reset_len);
    (void)ignored;
  }
  if (g_raw_active) tcsetattr(g_in_fd, TCSANOW, &g_saved);
}

void request_repaint() {
  g_repaint = 1;
}
bool repaint_requested() {
  return g_repaint != 0;
}
bool take_repaint_request() {
  if (!g_repaint) return false;
  g_repaint = 0;
  return true;
}

}  // namespace quillet::platform
