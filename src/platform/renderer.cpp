#include "platform/renderer.h"

#include <algorithm>
#include <cerrno>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace quillet::platform {
namespace {

// DOS colour numbers have blue in bit 0 and red in bit 2; ANSI's have red in bit 0.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones on a row are sent again when that is cheaper than a
// cursor movement (a cursor-forward sequence costs 3 to 4 bytes).
constexpr int kBridgeGap = 3;

void append_number(int n, std::string* out) {
  *out += std::to_string(n);
}

}  // namespace

std::string sgr_for_attr(std::uint8_t attr) {
  // Starting from 0 clears the blink of the previous attribute without tracking it.
  std::string s = "\x1b[0;";
  if (attr & 0x80) s += "5;";
  const int fg = kAnsiColour[attr & 0x07];
  append_number((attr & 0x08) ? 90 + fg : 30 + fg, &s);
  s += ';';
  append_number(40 + kAnsiColour[(attr >> 4) & 0x07], &s);
  s += 'm';
  return s;
}

TerminalDisplay::TerminalDisplay(int fd, int terminal_rows)
    : fd_(fd), terminal_rows_(terminal_rows) {}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::flush() {
  if (!broken_ && !out_.empty() && !write_all(fd_, out_)) broken_ = true;
  out_.clear();
}

void TerminalDisplay::move_to(int row, int col) {
  if (row == term_row_ && col == term_col_) return;
  if (row == term_row_ && term_col_ >= 0 && col > term_col_) {
    out_ += "\x1b[";
    if (col - term_col_ > 1) append_number(col - term_col_, &out_);
    out_ += 'C';
  } else {
    out_ += "\x1b[";
    append_number(row + 1, &out_);
    out_ += ';';
    append_number(col + 1, &out_);
    out_ += 'H';
  }
  term_row_ = row;
  term_col_ = col;
}

void TerminalDisplay::set_attr(std::uint8_t attr) {
  if (term_attr_ == attr) return;
  out_ += sgr_for_attr(attr);
  term_attr_ = attr;
}

void TerminalDisplay::draw(const ScreenImage& image) {
  const bool full = !shown_;
  if (full) {
    // Autowrap off: a glyph in column 79 must not move the cursor to the next row and scroll.
    // Sent again on every full repaint, since a stop handed the terminal back with it on.
    out_ += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
    term_attr_ = -1;
    term_row_ = 0;
    term_col_ = 0;
    term_cursor_visible_ = -1;
    if (shape_set_) term_shape_ = CursorShape::kSystem;  // the stop reset it
  }
  auto changed = [&](int row, int col) {
    return full || image.at(row, col) != shown_->at(row, col);
  };
  // A terminal of fewer than 25 rows shows the rows that fit: a cell drawn below its last row
  // would land on the last row instead.
  const int rows = std::clamp(terminal_rows_, 1, ScreenImage::kRows);
  for (int row = 0; row < rows; ++row) {
    int col = 0;
    while (col < ScreenImage::kCols) {
      if (!changed(row, col)) {
        ++col;
        continue;
      }
      // The run goes on across short stretches of unchanged cells.
      int end = col;
      for (int next = col + 1; next < ScreenImage::kCols && next - end <= kBridgeGap + 1; ++next) {
        if (changed(row, next)) end = next;
      }
      move_to(row, col);
      for (int c = col; c <= end; ++c) {
        const Cell& cell = image.at(row, c);
        set_attr(cell.attr);
        out_ += cp437_glyph(cell.ch);  // never the raw byte: 0x1B must not start a sequence
      }
      // After the last column a terminal without autowrap keeps the cursor there, a wider one
      // moves on; either way we no longer know.
      term_col_ = end + 1 < ScreenImage::kCols ? end + 1 : -1;
      col = end + 1;
    }
  }

  if (image.cursor_shape != term_shape_) {
    if (image.cursor_shape == CursorShape::kUnderline) {
      out_ += "\x1b[4 q";
      shape_set_ = true;
    } else if (shape_set_) {
      out_ += "\x1b[0 q";
    }
    term_shape_ = image.cursor_shape;
  }
  if (image.cursor_visible) {
    move_to(std::clamp(image.cursor_row, 0, rows - 1),
            std::clamp(image.cursor_col, 0, ScreenImage::kCols - 1));
    if (term_cursor_visible_ != 1) out_ += "\x1b[?25h";
    term_cursor_visible_ = 1;
  } else {
    if (term_cursor_visible_ != 0) out_ += "\x1b[?25l";
    term_cursor_visible_ = 0;
  }
  shown_ = image;
}

void TerminalDisplay::present(const ScreenImage& image) {
  if (finished_) return;
  if (take_repaint_request()) {
    if (const auto size = terminal_size(fd_)) terminal_rows_ = size->rows;
    invalidate();
  }
  draw(image);
  flush();
}

void TerminalDisplay::bell() {
  if (finished_) return;
  out_ += '\a';
  flush();
}

void TerminalDisplay::finish(const ScreenImage& image) {
  if (finished_) return;
  draw(image);
  out_ += "\x1b[0m\x1b[?25h\x1b[?7h";
  if (shape_set_) out_ += "\x1b[0 q";
  out_ += cursor_below_screen(terminal_rows_);
  flush();
  finished_ = true;
}

std::string screen_text(const ScreenImage& image) {
  std::string text;
  for (int row = 0; row < ScreenImage::kRows; ++row) {
    int end = ScreenImage::kCols;
    while (end > 0 && (image.at(row, end - 1).ch == ' ' || image.at(row, end - 1).ch == 0)) {
      --end;
    }
    for (int col = 0; col < end; ++col) text += cp437_glyph(image.at(row, col).ch);
    text += '\n';
  }
  return text;
}

void HeadlessDisplay::finish(const ScreenImage& image) {
  if (finished_) return;
  finished_ = true;
  if (!write_all(fd_, screen_text(image))) error_ = errno != 0 ? errno : EIO;
}

}  // namespace quillet::platform
