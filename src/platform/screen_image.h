// The 80x25 text screen as cells of character byte and attribute byte, with the hardware
// cursor. The console writes into it; a Display shows it on the real device.
#pragma once

#include <array>
#include <cstdint>

namespace quillet::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { kSystem, kUnderline };

struct ScreenImage {
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  std::array<Cell, kRows * kCols> cells{};
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  CursorShape cursor_shape = CursorShape::kSystem;

  Cell& at(int row, int col) { return cells[row * kCols + col]; }
  const Cell& at(int row, int col) const { return cells[row * kCols + col]; }
};

// Shows the screen model on the real device. The console calls present() at the end of every
// screen operation; an implementation sends only what changed since the last call.
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const ScreenImage& image) = 0;
  virtual void bell() = 0;
  // Sets the border (overscan) colour register; a terminal has none, so most ignore it.
  virtual void set_border(int /*colour*/) {}
  // The program ends: leave the last screen on display and hand the device back.
  virtual void finish(const ScreenImage& image) = 0;
  // The final screen stands and the run is about to put the new listing in place: a display
  // that shows only the end shows it now. False when that failed, so the run does not end as a
  // completed one with a screen nobody got.
  virtual bool show_final(const ScreenImage& /*image*/) { return true; }
};

}  // namespace quillet::platform
