/*
 * Keeps the text screen as an in-memory image of cells plus a cursor, and hands that image to the
 * display, if there is one, after each change. Positioned writes go through write(), which wraps
 * from the bottom row to the top, while line output goes through teletype(), which obeys control
 * codes and scrolls. Both draw in the shared current attribute. A colour string is parsed into
 * descriptions and pairs, merged into the stored setting, and then reduced to that attribute and
 * the border number.
 */
#include "console/screen.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/print_device.h"
#include "platform/dos_case.h"
#include "values/runtime.h"

namespace quillet::console {
namespace {

constexpr std::uint8_t kBlank = 0x20;

// Reads one description from `text` at `i`; it ends at a comma, a slash or the end.
ColourDescription read_description(std::string_view text, std::size_t& i) {
  ColourDescription d;
  if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    d.numeric = true;
    d.not_empty = true;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A very long number wraps at 32 bits without harm, because the users of the number keep
      // only its low four bits.
      d.number = d.number * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
    }
  }
  // Letters may follow the digits and are gathered too, so "1r" yields number 1 with bits 4, which
  // numeric_number joins to 5.
  for (; i < text.size() && text[i] != ',' && text[i] != '/'; ++i) {
    const char c = platform::dos_upper(text[i]);
    switch (c) {
      case ' ':
        continue;  // the one character that leaves a description empty
      case 'B':
        d.bits |= 1;
        break;
      case 'G':
        d.bits |= 2;
        break;
      case 'R':
        d.bits |= 4;
        break;
      case 'W':
        d.white = true;
        break;
      case '+':
        d.intense = true;
        break;
      case '*':
        d.blink = true;
        break;
      case 'U':
        d.underline = true;
        break;
      case 'I':
        d.inverse = true;
        break;
      case 'X':
        d.blank = true;
        break;
      default:  // N and unknown characters add no colour
        break;
    }
    // N gets here as well, so "n" is a given black while a run of spaces stays empty; set_colour
    // relies on that difference to keep stored parts.
    d.not_empty = true;
  }
  return d;
}

// A pair, then the one character that ended it (normally the comma).
ColourPair read_pair(std::string_view text, std::size_t& i) {
  ColourPair p;
  p.fore = read_description(text, i);
  if (i < text.size() && text[i] == '/') {
    ++i;
    p.back = read_description(text, i);
  }
  // Steps over the terminator without checking it, so at the end of the text `i` lands one past
  // the size; callers must test `i < text.size()` before reading on. A second slash also ends the
  // pair.
  ++i;
  // A numeric background keeps its own marks: in "7/1+" the plus raises the background to 9
  // instead of brightening the foreground.
  if (!p.back.numeric) {
    // Intensity and blink belong to the foreground byte bits, wherever they were written.
    p.fore.intense = p.fore.intense || p.back.intense;
    p.fore.blink = p.fore.blink || p.back.blink;
    p.back.intense = false;
    p.back.blink = false;
  }
  return p;
}

ColourDescription read_single(std::string_view text, std::size_t& i) {
  ColourDescription d = read_description(text, i);
  ++i;
  return d;
}

int letter_number(const ColourDescription& d) {
  return d.white ? 7 : d.bits;
}

std::uint32_t numeric_number(const ColourDescription& d) {
  // The parts are joined by OR, not added: "7+" gives 15, but "1b" stays 1. W contributes nothing
  // in this form.
  return d.number | d.bits | (d.intense ? 8u : 0u);
}

ColourDescription description_of(std::string_view text) {
  std::size_t i = 0;
  return read_description(text, i);
}

}  // namespace

ColourSetting start_colour_setting() {
  ColourSetting s;
  s.standard = {description_of("W"), description_of("N")};
  s.enhanced = {description_of("I"), description_of("N")};
  s.border = description_of("N");
  s.background = description_of("N");
  s.unselected = {description_of("I"), description_of("N")};
  return s;
}

ColourSetting parse_colour_string(std::string_view text) {
  ColourSetting s;
  std::size_t i = 0;
  // The all-empty result makes set_colour restore the start colours.
  if (text.empty()) return s;
  s.standard = read_pair(text, i);
  if (i < text.size()) s.enhanced = read_pair(text, i);
  if (i < text.size()) s.border = read_single(text, i);
  if (i < text.size()) s.background = read_single(text, i);
  // The copy comes before the fifth part is read, so "w/n,gr" sets unselected to gr too. A fifth
  // part that is present but empty replaces the copy with an empty pair, and the stored unselected
  // colour then survives.
  s.unselected = s.enhanced;
  if (i < text.size()) s.unselected = read_pair(text, i);
  return s;
}

std::uint8_t pair_attribute(const ColourPair& pair, bool monochrome) {
  const auto& f = pair.fore;
  const auto& b = pair.back;
  if (f.numeric || b.numeric) {
    return static_cast<std::uint8_t>((numeric_number(b) % 16) * 16 + numeric_number(f) % 16);
  }
  if (f.blank || b.blank) return 0x00;
  int fore = letter_number(f);
  int back = letter_number(b);
  // Inverse only fills in a black background, so "i" alone becomes 0x70, black on white.
  if ((f.inverse || b.inverse) && back == 0) back = 7;
  int attr = back * 16 + fore;
  // For "gr+/b" the letters give 1 * 16 + 6 = 0x16, and the intensity bit makes it 0x1E.
  if (f.intense || b.intense) attr |= 0x08;
  if (f.blink || b.blink) attr |= 0x80;
  if (monochrome && (f.underline || b.underline)) attr |= 0x01;
  return static_cast<std::uint8_t>(attr);
}

int border_colour(const ColourDescription& border) {
  if (border.numeric) return static_cast<int>(numeric_number(border) & 0x0F);
  return (letter_number(border) | (border.intense ? 8 : 0)) & 0x0F;
}

void Screen::clear() {
  keyboard_.poll();
  std::fill(image_.cells.begin(), image_.cells.end(), platform::Cell{kBlank, attribute_});
  image_.cursor_row = 0;
  image_.cursor_col = 0;
  present();
}

void Screen::position(std::int64_t row, std::int64_t col) {
  // DOS passes both as 16-bit unsigned words, so -1 is 65535 and lands off the screen.
  const auto r = static_cast<std::uint16_t>(row);
  const auto c = static_cast<std::uint16_t>(col);
  // A position off the screen leaves the cursor where it was. Only the low 16 bits are compared,
  // so row 65536 counts as row 0.
  if (r >= kRows || c >= kCols) return;
  place_cursor(r, c);
}

void Screen::write(std::string_view bytes) {
  if (bytes.empty()) return;
  int row = image_.cursor_row;
  int col = image_.cursor_col;
  std::size_t done = 0;
  int last_row = row;
  int last_col = col;
  // Each pass fills one row's remaining cells. Five bytes from (24, 78) put two on the bottom row
  // and three at the start of row 0, leaving the cursor at (0, 3). The loop ends before advancing
  // the row, so last_row and last_col name the last cell written.
  while (true) {
    const std::size_t room = static_cast<std::size_t>(kCols - col);
    const std::size_t n = std::min(room, bytes.size() - done);
    for (std::size_t k = 0; k < n; ++k) {
      image_.at(row, col + static_cast<int>(k)) =
          platform::Cell{static_cast<std::uint8_t>(bytes[done + k]), attribute_};
    }
    done += n;
    last_row = row;
    last_col = col + static_cast<int>(n) - 1;
    if (done == bytes.size()) break;
    row = row == kRows - 1 ? 0 : row + 1;  // no scrolling: the bottom row wraps to the top
    col = 0;
  }
  if (last_col < kCols - 1) {
    image_.cursor_row = last_row;
    image_.cursor_col = last_col + 1;
  } else if (last_row < kRows - 1) {
    image_.cursor_row = last_row + 1;
    image_.cursor_col = 0;
  } else {
    image_.cursor_row = last_row;  // the bottom-right corner keeps the cursor on itself
    image_.cursor_col = last_col;
  }
  present();
}

void Screen::set_colour(std::string_view colour) {
  const ColourSetting read = parse_colour_string(colour);
  const bool all_empty = read.standard.empty() && read.enhanced.empty() && !read.border.not_empty &&
                         !read.background.not_empty && read.unselected.empty();
  // Strings of only blanks and separators, such as " , ", count as empty here, just like "".
  if (all_empty) {
    colour_ = start_colour_setting();
  } else {
    if (!read.standard.empty()) colour_.standard = read.standard;
    if (!read.enhanced.empty()) colour_.enhanced = read.enhanced;
    if (read.border.not_empty) colour_.border = read.border;
    if (read.background.not_empty) colour_.background = read.background;
    if (!read.unselected.empty()) colour_.unselected = read.unselected;
  }
  apply_colour();
}

void Screen::set_colour(const values::Value& colour) {
  if (!colour.is_character()) values::raise(values::kTypeMismatch, "SET", {colour});
  set_colour(colour.text());
}

void Screen::apply_colour() {
  // Overwrites whatever set_attribute left behind. Cells already drawn keep their old attribute.
  attribute_ = standard_attribute();
  if (!monochrome_ && display_) display_->set_border(border_colour(colour_.border));
}

void Screen::set_cursor(bool on) {
  settings_.cursor = on;
  image_.cursor_visible = on;
  image_.cursor_shape = platform::CursorShape::kUnderline;
  present();
}

void Screen::line_value(std::string_view text) {
  if (settings_.console) teletype(text);
  if (settings_.print) printer_.line_value(text);
}

void Screen::line_value_blank(std::string_view text) {
  line_value(text);
  line_value(" ");
}

void Screen::new_line() {
  // Both codes are needed: the line feed alone moves down without returning to column 0.
  if (settings_.console) teletype("\r\n");
  if (settings_.print) printer_.new_line();
}

void Screen::bell() {
  if (display_) display_->bell();
}

void Screen::place_cursor(int row, int col) {
  image_.cursor_row = row;
  image_.cursor_col = col;
  present();
}

void Screen::present() {
  if (display_) display_->present(image_);
}

// The display stays attached and is not redrawn; the fresh image shows at the next present().
void Screen::reset() {
  image_ = platform::ScreenImage{};
  colour_ = start_colour_setting();
  attribute_ = 0x07;
  monochrome_ = false;
}

void Screen::line_feed() {
  if (image_.cursor_row < kRows - 1) {
    ++image_.cursor_row;
    return;
  }
  // The rows move up by one while the cursor stays on the bottom row. Copying forward is sound for
  // this overlap because the destination lies before the source.
  std::copy(image_.cells.begin() + kCols, image_.cells.end(), image_.cells.begin());
  std::fill(image_.cells.end() - kCols, image_.cells.end(), platform::Cell{kBlank, attribute_});
}

// The console stream through the display's teletype service: the four control codes act,
// everything else is a glyph, and the bottom row scrolls.
void Screen::teletype(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case 0x07:
        bell();
        break;
      case 0x08:
        // Backspace erases the cell it moves to and can step back onto the end of the row above;
        // at (0, 0) it does nothing.
        if (image_.cursor_col > 0) {
          --image_.cursor_col;
        } else if (image_.cursor_row > 0) {
          --image_.cursor_row;
          image_.cursor_col = kCols - 1;
        } else {
          break;
        }
        image_.at(image_.cursor_row, image_.cursor_col) = platform::Cell{kBlank, attribute_};
        break;
      case 0x0D:
        image_.cursor_col = 0;
        break;
      case 0x0A:
        line_feed();
        break;
      default:
        image_.at(image_.cursor_row, image_.cursor_col) = platform::Cell{b, attribute_};
        // The wrap happens as soon as column 79 is filled, not at the next byte. An 80-byte line
        // from column 0 followed by new_line() therefore leaves an empty row below it.
        if (++image_.cursor_col == kCols) {
          image_.cursor_col = 0;
          line_feed();
        }
        break;
    }
  }
  present();
}

}  // namespace quillet::console
