/*
 * Checks how the console screen turns colour strings, cursor positions and two kinds of output
 * into cells, attributes and a cursor place. The tests drive the screen directly or through
 * at_say, then read the result back from the screen's image and from the fixture's fake display,
 * which records the border and counts bells. Positioned output and line output are tested apart
 * because they treat control codes, the right edge and the console switch differently. Colour and
 * cursor carry over from one call to the next, so the order of calls inside a test matters.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/output.h"
#include "console_fakes.h"
#include "platform/key_codes.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::console {
namespace {

using testing::ConsoleTest;
using testing::FakeKeys;

class ScreenTest : public ConsoleTest {
 protected:
  // Both ends are inclusive: from 75 to 79 gives five characters. A zero byte in a cell is kept in
  // the result, not taken as its end.
  std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(screen().image().at(row, c).ch);
    return s;
  }
  // The pair is row first, then column, both counted from 0.
  std::pair<int, int> cursor() {
    return {screen().image().cursor_row, screen().image().cursor_col};
  }
};

// The foreground is the low four bits (blue 1, green 2, red 4, intensity 8), the background sits
// four bits higher, and blink is 0x80. So gr+/n is 2 + 4 + 8 = 0x0E, and w/b* is 7 + 0x10 + 0x80 =
// 0x97.
TEST_F(ScreenTest, ColourStringsGiveTheirAttributes) {
  const struct {
    std::string_view colour;
    int attr;
  } cases[] = {
      {"gr+/n", 0x0E},
      {"GR+/N", 0x0E},
      {"g/n", 0x02},
      {"w/n", 0x07},
      {"r+/n", 0x0C},
      {"N/W", 0x70},
      {"I", 0x70},
      {"X", 0x00},
      {"W*/N", 0x87},
      {"15/1", 0x1F},
      // Intensity and blink written with the background belong to the foreground.
      {"w/n+", 0x0F},
      {"w/b*", 0x97},
      // Inverse lights only a black background; blank wins over every colour.
      {"i/b", 0x10},
      {"rx/w", 0x00},
      // Underline does nothing on a colour display.
      {"u/n", 0x00},
      // Numeric form: + is bit 3, W adds nothing, numbers are taken modulo 16, and a
      // background of 8..15 sets the blink bit.
      {"1+/4", 0x49},
      {"w/12", 0xC0},
      {"b/18", 0x21},
      {"7/12", 0xC7},
      // Blanks and unknown characters add nothing.
      {"gr+ /n", 0x0E},
      {"w?/n", 0x07},
  };
  for (const auto& c : cases) {
    // Parts of a colour setting outlive the call that stored them, so a reset keeps one case from
    // leaning on the one before.
    screen().reset();
    screen().set_colour(c.colour);
    EXPECT_EQ(screen().attribute(), c.attr) << c.colour;
  }
}

// On this display U sets bit 0. White already has that bit, so wu/n stays 7.
TEST_F(ScreenTest, UnderlineMarksOnlyAMonochromeDisplay) {
  screen().set_monochrome(true);
  screen().set_colour("u/n");
  EXPECT_EQ(screen().attribute(), 0x01);
  screen().set_colour("wu/n");
  EXPECT_EQ(screen().attribute(), 0x07);
}

TEST_F(ScreenTest, EmptyPartsKeepTheStoredOnesAndAllEmptyResets) {
  // The parts are standard, enhanced, border, a fourth that is not checked here, and unselected.
  // The last, bg/r, is 1 + 2 with red shifted up: 0x43.
  screen().set_colour("gr+/n,b/w,r,g,bg/r");
  EXPECT_EQ(screen().attribute(), 0x0E);
  EXPECT_EQ(screen().enhanced_attribute(), 0x71);
  EXPECT_EQ(screen().unselected_attribute(), 0x43);
  EXPECT_EQ(display.border, 4);

  screen().set_colour(",r/w");  // standard empty: stays yellow; unselected follows enhanced
  EXPECT_EQ(screen().attribute(), 0x0E);
  EXPECT_EQ(screen().enhanced_attribute(), 0x74);
  EXPECT_EQ(screen().unselected_attribute(), 0x74);

  for (std::string_view reset : {"", "   ", ",,/", "/"}) {
    // Standard, enhanced and border are first moved off their start values; otherwise a reset that
    // did nothing would pass too.
    screen().set_colour("gr+/n,b/w,r,g,bg/r");
    screen().set_colour(reset);
    EXPECT_EQ(screen().colour(), start_colour_setting()) << '"' << reset << '"';
    EXPECT_EQ(screen().attribute(), 0x07) << '"' << reset << '"';
    EXPECT_EQ(screen().enhanced_attribute(), 0x70);
    EXPECT_EQ(display.border, 0);
  }
}

// The numeric form is cut to four bits here as well: 17 gives 1.
TEST_F(ScreenTest, BorderCountsWhiteAsSevenAndKeepsFourBits) {
  const struct {
    std::string_view colour;
    int border;
  } cases[] = {{"w/n,n/w,w", 7}, {"w/n,n/w,w+", 15}, {"w/n,n/w,gb", 3}, {"w/n,n/w,17", 1}};
  for (const auto& c : cases) {
    screen().set_colour(c.colour);
    EXPECT_EQ(display.border, c.border) << c.colour;
  }
}

TEST_F(ScreenTest, ColourOfANonCharacterValueIsATypeMismatch) {
  try {
    screen().set_colour(values::Value::whole(7));
    // FAIL returns from the test, so the lines after the try block run only once the error has
    // been caught.
    FAIL() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kTypeMismatch);
  }
  screen().set_colour(values::Value::character(std::string_view("r+/n")));
  EXPECT_EQ(screen().attribute(), 0x0C);
}

TEST_F(ScreenTest, ValueRunningPastTheRightEdgeWrapsToColumnZero) {
  // The not-found screen: a 77-character path at (10, 11), then "not found !" at (11, 5).
  const std::string value =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+-;<=>@[]";
  ASSERT_EQ(value.size(), 79u);
  const std::string v77 = value.substr(0, 77);
  screen().set_colour("r+/n");
  at_say(10, 5, "File:");
  screen().set_colour("w/n");
  // Row 10 has room for 80 - 11 = 69 characters; the other 8 go to row 11 from column 0, which
  // leaves the cursor at column 8.
  at_say(10, 11, v77);
  EXPECT_EQ(row_text(10, 11, 79), v77.substr(0, 69));
  EXPECT_EQ(row_text(11, 0, 7), "*+-;<=>@");
  EXPECT_EQ(cursor(), std::make_pair(11, 8));
  screen().set_colour("r+/n");
  // This overwrites columns 5 to 15, so only the first five wrapped characters survive, still in
  // the attribute they were written with.
  at_say(11, 5, "not found !");
  EXPECT_EQ(row_text(11, 0, 15), "*+-;<not found !");
  EXPECT_EQ(screen().image().at(11, 0).attr, 0x07);
  EXPECT_EQ(screen().image().at(11, 5).attr, 0x0C);
  EXPECT_EQ(screen().image().at(10, 5).attr, 0x0C);
  EXPECT_EQ(screen().image().at(10, 11).attr, 0x07);
}

TEST_F(ScreenTest, BottomRightCornerWrapsToTheTopWithoutScrolling) {
  at_say(23, 0, "row 23");
  // Five characters fit before the corner and five continue at (0, 0). Row 23 staying in place
  // shows that nothing scrolled.
  at_say(24, 75, "ABCDEFGHIJ");
  EXPECT_EQ(row_text(24, 75, 79), "ABCDE");
  EXPECT_EQ(row_text(0, 0, 4), "FGHIJ");
  EXPECT_EQ(row_text(23, 0, 5), "row 23");
  EXPECT_EQ(cursor(), std::make_pair(0, 5));

  at_say(24, 78, "XY");  // the last byte in the corner keeps the cursor there
  EXPECT_EQ(cursor(), std::make_pair(24, 79));
  at_say(10, 70, "0123456789");  // the last byte in column 79 moves to the next row
  EXPECT_EQ(cursor(), std::make_pair(11, 0));
  // An empty text writes no cell but still moves the cursor.
  at_say(12, 3, "");
  EXPECT_EQ(cursor(), std::make_pair(12, 3));
}

TEST_F(ScreenTest, BytesAreGlyphsInPositionedOutput) {
  // The length is given because the text holds a zero byte, where a plain literal would be cut
  // short.
  at_say(5, 0, std::string_view("\r\n\x07\t\0z", 6));
  EXPECT_EQ(row_text(5, 0, 5), std::string_view("\r\n\x07\t\0z", 6));
  EXPECT_EQ(display.bells, 0);
  EXPECT_EQ(cursor(), std::make_pair(5, 6));
}

TEST_F(ScreenTest, PositionOffTheScreenLeavesTheCursor) {
  const struct {
    std::int64_t row, col;
    int want_row, want_col;
  } cases[] = {
      {25, 0, 7, 9}, {0, 80, 7, 9},    {-1, 0, 7, 9},
      {3, -1, 7, 9}, {24, 79, 24, 79}, {65536 + 3, 4, 3, 4},  // 16-bit words: the high part is lost
  };
  for (const auto& c : cases) {
    // A known start place: a case that expects (7, 9) is one whose position was ignored.
    screen().position(7, 9);
    screen().position(c.row, c.col);
    EXPECT_EQ(cursor(), std::make_pair(c.want_row, c.want_col)) << c.row << "," << c.col;
  }
  screen().position(24, 79);
  // Row 25 is refused, so the text starts in the corner and wraps to the top row.
  at_say(25, 0, "here");
  EXPECT_EQ(row_text(24, 79, 79), "h");  // written at the old cursor
  EXPECT_EQ(row_text(0, 0, 2), "ere");
}

TEST_F(ScreenTest, PositionedOutputIgnoresTheConsoleSwitch) {
  settings().console = false;
  at_say(2, 2, "shown");
  EXPECT_EQ(row_text(2, 2, 6), "shown");
}

// The waiting Alt-C is noticed during clear() and counted as one interrupt. The blanks take the
// colour set just before, not the start colour.
TEST_F(ScreenTest, ClearPaintsTheCurrentAttributeAndPollsTheKeyboard) {
  FakeKeys keys({platform::kKeyAltC});
  use_keys(&keys);
  at_say(4, 4, "text");
  screen().set_colour("r+/n");
  screen().clear();
  EXPECT_EQ(rt.interrupts, 1);
  for (int r = 0; r < Screen::kRows; ++r) {
    for (int c = 0; c < Screen::kCols; ++c) {
      // ASSERT stops at the first wrong cell, which avoids a failure message for each of the
      // others.
      ASSERT_EQ(screen().image().at(r, c), (platform::Cell{' ', 0x0C})) << r << "," << c;
    }
  }
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

// The bell setting makes no difference: with the console on the bell sounds either way, with it
// off it stays silent.
TEST_F(ScreenTest, LineOutputOfTheBellFollowsTheConsoleSwitchOnly) {
  const struct {
    bool console, bell_switch;
    int bells;
  } cases[] = {{true, false, 1}, {true, true, 1}, {false, true, 0}, {false, false, 0}};
  for (const auto& c : cases) {
    display.bells = 0;
    settings().console = c.console;
    settings().bell = c.bell_switch;
    screen().position(12, 40);
    // Taken before the output, to show that the bell neither draws a glyph nor moves the cursor.
    const auto before = screen().image().cells;
    screen().line_value("\x07");
    EXPECT_EQ(display.bells, c.bells) << c.console << c.bell_switch;
    EXPECT_EQ(screen().image().cells, before);
    EXPECT_EQ(cursor(), std::make_pair(12, 40));
  }
}

TEST_F(ScreenTest, LineOutputActsOnControlCodesAndScrolls) {
  screen().position(5, 0);
  // The backspaces erase as they go: from column 2 to 1, to 0, then up a row.
  screen().line_value("ab\x08\x08\x08");  // back over the row start to column 79 above
  EXPECT_EQ(cursor(), std::make_pair(4, 79));
  EXPECT_EQ(row_text(5, 0, 1), "  ");

  screen().position(0, 0);
  // At the top left there is nowhere to go back to, so the cursor stays.
  screen().line_value("\x08");
  EXPECT_EQ(cursor(), std::make_pair(0, 0));

  at_say(0, 0, "top row");
  at_say(24, 0, "bottom");
  screen().set_colour("r+/n");
  screen().position(24, 3);
  // The return goes to column 0, X replaces the b of "bottom", and the line feed on the last row
  // scrolls. The line feed keeps the column, so the cursor ends at column 1, and the fresh row is
  // painted in the current attribute.
  screen().line_value("\rX\n");
  EXPECT_EQ(row_text(23, 0, 5), "Xottom");
  EXPECT_EQ(row_text(0, 0, 6), "       ");  // the top row scrolled away
  EXPECT_EQ(screen().image().at(24, 0), (platform::Cell{' ', 0x0C}));
  EXPECT_EQ(cursor(), std::make_pair(24, 1));

  screen().position(24, 79);
  // Z comes first and fills column 79; the blank then lands at (24, 0), which puts the cursor at
  // column 1.
  screen().line_value_blank("Z");  // teletype wraps past column 79 at once, scrolling
  EXPECT_EQ(row_text(23, 79, 79), "Z");
  EXPECT_EQ(cursor(), std::make_pair(24, 1));

  screen().position(10, 10);
  // Unlike a bare line feed, new_line also goes back to column 0.
  screen().new_line();
  EXPECT_EQ(cursor(), std::make_pair(11, 0));
}

// The setting and the image must change together, with no output needed in between to bring the
// image up to date.
TEST_F(ScreenTest, CursorSwitchShowsAndHidesAtOnce) {
  screen().set_cursor(false);
  EXPECT_FALSE(settings().cursor);
  EXPECT_FALSE(screen().image().cursor_visible);
  screen().set_cursor(true);
  EXPECT_TRUE(settings().cursor);
  EXPECT_TRUE(screen().image().cursor_visible);
  EXPECT_EQ(screen().image().cursor_shape, platform::CursorShape::kUnderline);
}

}  // namespace
}  // namespace quillet::console
