// The text screen as the procedures draw on it: clearing, positioned writes, the colour setting
// and its colour-string language, line output with its control codes, the cursor switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_image.h"
#include "values/settings.h"
#include "values/value.h"

namespace quillet::console {

// One colour description of a colour string ("gr+", "n", "15"): its colour bits and marks.
struct ColourDescription {
  bool not_empty = false;
  bool numeric = false;
  std::uint32_t number = 0;  // value of the leading digits (numeric form)
  std::uint8_t bits = 0;     // B 1, G 2, R 4
  bool white = false;
  bool intense = false;
  bool blink = false;
  bool underline = false;
  bool inverse = false;
  bool blank = false;
  friend bool operator==(const ColourDescription&, const ColourDescription&) = default;
};

struct ColourPair {
  ColourDescription fore;
  ColourDescription back;
  bool empty() const { return !fore.not_empty && !back.not_empty; }
  friend bool operator==(const ColourPair&, const ColourPair&) = default;
};

// The five parts of the colour setting.
struct ColourSetting {
  ColourPair standard;
  ColourPair enhanced;
  ColourDescription border;
  ColourDescription background;
  ColourPair unselected;
  friend bool operator==(const ColourSetting&, const ColourSetting&) = default;
};

// The start values: W/N standard, I/N enhanced and unselected, N border and background.
ColourSetting start_colour_setting();
// The parts a colour string gives; empty parts leave the stored ones alone.
ColourSetting parse_colour_string(std::string_view text);
// The attribute byte of a pair; `monochrome` lets U underline.
std::uint8_t pair_attribute(const ColourPair& pair, bool monochrome);
// The colour number written to the border register (0 to 15).
int border_colour(const ColourDescription& border);

class Keyboard;
class PrintDevice;

class Screen {
 public:
  static constexpr int kRows = platform::ScreenImage::kRows;
  static constexpr int kCols = platform::ScreenImage::kCols;

  // A clear polls `keyboard`; line output goes to `printer` too while the print switch is on.
  // `display` nullptr: nothing is shown (a run without a screen).
  Screen(values::Settings& settings, Keyboard& keyboard, PrintDevice& printer,
         platform::Display* display = nullptr)
      : settings_(settings), keyboard_(keyboard), printer_(printer), display_(display) {}

  void set_display(platform::Display* display) { display_ = display; }
  platform::Display* display() const { return display_; }
  const platform::ScreenImage& image() const { return image_; }

  // Every cell blank in the current attribute, cursor to (0, 0); polls the keyboard first.
  void clear();
  // Moves the cursor when (row, column), taken as 16-bit unsigned numbers, lies on the screen.
  void position(std::int64_t row, std::int64_t col);
  // The bytes as glyphs from the cursor on, wrapping row by row and from (24, 79) to (0, 0).
  void write(std::string_view bytes);

  // SET COLOR: parses the colour string and recomputes the current attribute.
  void set_colour(std::string_view colour);
  void set_colour(const values::Value& colour);  // type mismatch unless a character value
  const ColourSetting& colour() const { return colour_; }
  std::uint8_t attribute() const { return attribute_; }
  // Field entry shows fields in the enhanced or unselected colour for a moment.
  void set_attribute(std::uint8_t attr) { attribute_ = attr; }
  std::uint8_t standard_attribute() const { return pair_attribute(colour_.standard, monochrome_); }
  std::uint8_t enhanced_attribute() const { return pair_attribute(colour_.enhanced, monochrome_); }
  std::uint8_t unselected_attribute() const {
    return pair_attribute(colour_.unselected, monochrome_);
  }

  // A Linux terminal counts as a colour display; tests switch to monochrome.
  bool monochrome() const { return monochrome_; }
  void set_monochrome(bool mono) { monochrome_ = mono; }

  // SET CURSOR ON/OFF: the switch and the hardware cursor at once, as an underline cursor.
  void set_cursor(bool on);

  // Line output on every stream whose switch is on (screen: console; printer: print).
  void line_value(std::string_view text);
  void line_value_blank(std::string_view text);
  void new_line();

  // The bell through the display (line output of code 7, field entry's end-of-field bell).
  void bell();

  // Cell access for field entry: no cursor move, no present.
  void put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    image_.at(row, col) = platform::Cell{ch, attr};
  }
  // Moves the cursor to a cell on the screen and shows the result.
  void place_cursor(int row, int col);
  void present();

  // Back to the start state: blank screen, start colours, cursor at (0, 0) (tests).
  void reset();

 private:
  void teletype(std::string_view bytes);
  void line_feed();
  void apply_colour();

  values::Settings& settings_;
  Keyboard& keyboard_;
  PrintDevice& printer_;
  platform::ScreenImage image_{};
  platform::Display* display_ = nullptr;
  ColourSetting colour_ = start_colour_setting();
  std::uint8_t attribute_ = 0x07;
  bool monochrome_ = false;
};

}  // namespace quillet::console
