// The two ways the 80x25 screen model reaches the operator: drawn on a terminal as it changes,
// or, when standard output is not a terminal, dumped once as text at the end of the run.
#pragma once

#include <optional>
#include <string>

#include "platform/screen_image.h"

namespace quillet::platform {

// Draws the cells at the terminal's top-left corner: code page 437 glyphs as UTF-8, the DOS
// attribute as SGR colours, the hardware cursor as the terminal cursor. Each present() sends
// only the cells that differ from what the terminal already shows. Writes go to `fd` (a
// terminal in the program, a pipe or memory file in tests).
class TerminalDisplay : public Display {
 public:
  // `terminal_rows` decides how many of the 25 rows are drawn (a terminal of 24 rows leaves row
  // 24 unshown) and where finish() leaves the cursor (cursor_below_screen()).
  TerminalDisplay(int fd, int terminal_rows);
  ~TerminalDisplay() override;

  void present(const ScreenImage& image) override;
  void bell() override;
  // Shows `image`, then hands the terminal back: colours reset, cursor visible and in its
  // usual shape, autowrap on, the cursor on the first free row. Later calls do nothing.
  void finish(const ScreenImage& image) override;

  // The next present() clears and draws everything (the terminal was resized or resumed).
  void invalidate() { shown_.reset(); }
  void set_terminal_rows(int rows) { terminal_rows_ = rows; }

 private:
  void draw(const ScreenImage& image);
  void move_to(int row, int col);
  void set_attr(std::uint8_t attr);
  void flush();

  int fd_;
  int terminal_rows_;
  bool finished_ = false;
  bool broken_ = false;               // a write failed for good (the terminal went away)
  std::optional<ScreenImage> shown_;  // what the terminal shows; empty when unknown
  // The terminal's own state as far as our output set it; -1 when unknown.
  int term_row_ = -1;
  int term_col_ = -1;
  int term_attr_ = -1;
  int term_cursor_visible_ = -1;
  bool shape_set_ = false;  // we changed the cursor shape and owe the terminal its default
  CursorShape term_shape_ = CursorShape::kSystem;
  std::string out_;
};

// Shows nothing while the program runs; finish() writes the final screen to `fd` as 25 lines
// of glyphs in UTF-8, trailing blanks removed, each ended by "\n". Scripts and tests read it.
class HeadlessDisplay : public Display {
 public:
  explicit HeadlessDisplay(int fd) : fd_(fd) {}
  void present(const ScreenImage& /*image*/) override {}
  void bell() override {}
  // Later calls do nothing: the program may end through several paths.
  void finish(const ScreenImage& image) override;
  bool show_final(const ScreenImage& image) override {
    finish(image);
    return error_ == 0;
  }
  // The final screen could not be written (standard output full or closed).
  bool failed() const { return error_ != 0; }
  // Why: the errno of the failed write (EPIPE: the reader closed the pipe).
  int error() const { return error_; }

 private:
  int fd_;
  bool finished_ = false;
  int error_ = 0;
};

// The text HeadlessDisplay writes for an image.
std::string screen_text(const ScreenImage& image);

// The SGR sequence that selects DOS attribute `attr` (also used by tests and the signal path).
std::string sgr_for_attr(std::uint8_t attr);

}  // namespace quillet::platform
