// The Linux terminal the program runs on: whether there is one, its size, raw keyboard mode and
// handing it back on every way out (normal end, crash signal, job-control stop).
#pragma once

#include <optional>
#include <string>

namespace quillet::platform {

struct TerminalSize {
  int rows = 0;
  int cols = 0;
};

bool is_terminal(int fd);
// The size from the kernel (TIOCGWINSZ); std::nullopt for a non-terminal or an unknown size.
// Never asks the terminal by escape sequence: the answer would arrive as keys.
std::optional<TerminalSize> terminal_size(int fd);

// The smallest terminal the screen is drawn on. No screen of the program writes row 24 (the
// fields end with the cursor on row 23; messages and questions use row 0), so a terminal of 24
// rows shows rows 0 to 23 and leaves row 24 unshown.
inline constexpr int kMinimumCols = 80;
inline constexpr int kMinimumRows = 24;

// The start-up check for a terminal on `fd`: empty when it has at least kMinimumCols columns
// and kMinimumRows rows (or is no terminal), otherwise the one-line message for standard error.
std::string terminal_too_small_message(int fd);

// Where the cursor goes when the terminal is handed back, so the shell's prompt does not
// overwrite the last screen: below the 25 rows when there is room, row 24 (which the screens
// leave empty) on a terminal of 25 rows, and a new line below the last row on a smaller one,
// which scrolls the screen up by one.
std::string cursor_below_screen(int terminal_rows);

// Takes the terminal for the run. On `in_fd`, when it is a terminal: raw mode (no echo, no line
// editing, no signal or flow-control keys, CR and LF kept apart), its old modes saved for every
// way out. On `out_fd`, when it is a terminal: the reset text a crash or stop writes, and a
// repaint after a resize or resume. Installs the SIGTSTP, SIGCONT and SIGWINCH handlers.
// `terminal_rows` places the cursor below the screen when the terminal is handed back.
void begin_terminal_session(int in_fd, int out_fd, int terminal_rows);
// Puts the saved modes back (the display's finish() sends the visible reset). Idempotent; also
// run at exit().
void end_terminal_session();

// Raw mode on its own, for the session and for tests: false when `fd` is not a terminal.
bool enter_raw_mode(int fd);
void leave_raw_mode();

// Async-signal-safe: writes the precomputed reset text (colours reset, cursor visible and in its
// usual shape, autowrap on, cursor below the screen) and puts the saved modes back.
void restore_terminal_from_signal();

// A resize or resume asks for the whole screen to be drawn again. The flag is set from signal
// handlers, so it is one process-wide flag; the terminal display takes it at its next present(),
// and a key source whose wait was interrupted calls its repaint hook while it is set, so a
// resumed program does not wait for a key before it shows its screen again.
void request_repaint();
bool repaint_requested();
bool take_repaint_request();

}  // namespace quillet::platform
