#include "platform/renderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quillet::platform {
namespace {

// Collects what a display writes, through a pipe as a terminal would receive it.
class Captured {
 public:
  Captured() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Captured() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string take() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

void put(ScreenImage& img, int row, int col, std::string_view text, std::uint8_t attr = 0x07) {
  for (char c : text) img.at(row, col++) = Cell{static_cast<std::uint8_t>(c), attr};
}

TEST(TerminalDisplay, FirstPresentClearsAndDrawsEveryCell) {
  Captured cap;
  TerminalDisplay display(cap.fd(), 40);
  ScreenImage img;
  put(img, 24, 79, "Z");
  display.present(img);
  const std::string out = cap.take();
  EXPECT_EQ(out.rfind("\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[0;37;40m", 0), 0u) << out;
  EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos);  // the last row is drawn
  EXPECT_NE(out.find('Z'), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[1;1H\x1b[?25h");
}

// On a terminal of 24 rows, rows 0 to 23 go out exactly as on a larger one and row 24 not at
// all: a cell drawn there would land on row 23.
TEST(TerminalDisplay, TwentyFourRowsDrawEveryRowButTheLast) {
  ScreenImage img;
  put(img, 0, 0, "top");
  put(img, 23, 70, "bottom row");
  img.cursor_row = 23;
  img.cursor_col = 75;
  Captured tall_cap, short_cap;
  TerminalDisplay tall(tall_cap.fd(), 25);
  TerminalDisplay small(short_cap.fd(), 24);
  tall.present(img);
  small.present(img);
  const std::string tall_out = tall_cap.take();
  const std::string short_out = short_cap.take();
  EXPECT_EQ(short_out.find("\x1b[25;"), std::string::npos) << short_out;
  // The 25-row drawing is the same bytes with row 24's blanks added before the cursor moves.
  const std::string row24 = "\x1b[25;1H" + std::string(80, ' ');
  const std::size_t at = tall_out.find(row24);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(tall_out.substr(0, at) + tall_out.substr(at + row24.size()), short_out);

  // A cursor below the shown rows stays on the last one.
  img.cursor_row = 24;
  img.cursor_col = 10;
  small.present(img);
  EXPECT_EQ(short_cap.take(), "\x1b[24;11H");
}

TEST(TerminalDisplay, KeystrokeSendsOnlyTheChangedCells) {
  Captured cap;
  TerminalDisplay display(cap.fd(), 40);
  ScreenImage img;
  put(img, 11, 5, "f:\\kestrel");
  img.cursor_row = 11;
  img.cursor_col = 5;
  display.present(img);
  cap.take();

  // Overwriting the character under the cursor: one glyph, and the cursor is already there.
  put(img, 11, 5, "x");
  img.cursor_col = 6;
  display.present(img);
  EXPECT_EQ(cap.take(), "x");

  // Nothing changed: nothing sent.
  display.present(img);
  EXPECT_EQ(cap.take(), "");

  // A cell away from the cursor: move there, draw, move back.
  put(img, 3, 10, "y");
  display.present(img);
  EXPECT_EQ(cap.take(), "\x1b[4;11Hy\x1b[12;7H");

  // Two changes with a short gap go as one run (the unchanged blank between is sent again);
  // a long gap is skipped with a cursor-forward.
  put(img, 5, 10, "a");
  put(img, 5, 12, "b");
  put(img, 5, 30, "c");
  display.present(img);
  EXPECT_EQ(cap.take(), "\x1b[6;11Ha b\x1b[17Cc\x1b[12;7H");
}

TEST(TerminalDisplay, ControlBytesInCellsComeOutAsGlyphs) {
  Captured cap;
  TerminalDisplay display(cap.fd(), 40);
  ScreenImage img;
  display.present(img);
  cap.take();
  put(img, 0, 0, std::string_view("\x00\x07\x0a\x1b\x7f\x0d", 6));
  display.present(img);
  EXPECT_EQ(cap.take(), " \u2022\u25D9\u2190\u2302\u266A\x1b[1;1H");
}

TEST(TerminalDisplay, DosAttributesBecomeSgrColours) {
  const struct {
    std::uint8_t attr;
    std::string_view sgr;
  } cases[] = {
      {0x0E, "\x1b[0;93;40m"},    // yellow: bright brown
      {0x02, "\x1b[0;32;40m"},    // green
      {0x0C, "\x1b[0;91;40m"},    // bright red: DOS bit 2 is ANSI red
      {0x01, "\x1b[0;34;40m"},    // blue: DOS bit 0 is ANSI blue
      {0x1F, "\x1b[0;97;44m"},    // bright white on blue
      {0x87, "\x1b[0;5;37;40m"},  // blinking light grey
      {0x70, "\x1b[0;30;47m"},    // black on light grey
      {0x63, "\x1b[0;36;43m"},    // cyan on brown
  };
  for (const auto& c : cases) {
    Captured cap;
    TerminalDisplay display(cap.fd(), 40);
    ScreenImage img;
    display.present(img);
    cap.take();
    put(img, 0, 0, "A", c.attr);
    display.present(img);
    EXPECT_EQ(cap.take(), std::string(c.sgr) + "A\x1b[1;1H") << int(c.attr);
  }
}

TEST(TerminalDisplay, CursorVisibilityAndShape) {
  Captured cap;
  TerminalDisplay display(cap.fd(), 40);
  ScreenImage img;
  display.present(img);
  cap.take();
  img.cursor_visible = false;
  img.cursor_row = 20;  // a hidden cursor is not moved
  display.present(img);
  EXPECT_EQ(cap.take(), "\x1b[?25l");
  img.cursor_visible = true;
  img.cursor_shape = CursorShape::kUnderline;
  display.present(img);
  EXPECT_EQ(cap.take(), "\x1b[4 q\x1b[21;1H\x1b[?25h");
}

TEST(TerminalDisplay, FinishHandsTheTerminalBackOnce) {
  const struct {
    int rows;
    bool underline;
    std::string_view tail;
  } cases[] = {
      {40, false, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[26;1H"},
      {25, false, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H"},
      // 24 rows: a new line below row 23, which scrolls the screen up by one.
      {24, false, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[24;1H\r\n"},
      {30, true, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[0 q\x1b[26;1H"},
  };
  for (const auto& c : cases) {
    Captured cap;
    TerminalDisplay display(cap.fd(), c.rows);
    ScreenImage img;
    img.cursor_shape = c.underline ? CursorShape::kUnderline : CursorShape::kSystem;
    display.present(img);
    cap.take();
    img.cursor_visible = false;  // the program ends with the cursor hidden
    display.finish(img);
    EXPECT_EQ(cap.take(), "\x1b[?25l" + std::string(c.tail)) << c.rows;
    display.finish(img);
    display.present(img);
    display.bell();
    EXPECT_EQ(cap.take(), "") << c.rows;
  }
}

TEST(TerminalDisplay, BellIsTheTerminalBell) {
  Captured cap;
  TerminalDisplay display(cap.fd(), 40);
  display.bell();
  EXPECT_EQ(cap.take(), "\a");
}

TEST(HeadlessDisplay, FinishWritesTheFinalScreenOnce) {
  Captured cap;
  HeadlessDisplay display(cap.fd());
  ScreenImage img;
  put(img, 1, 3, "QUILLET  ");  // trailing blanks go
  put(img, 2, 0,
      "\x81"
      "ber \x1b");
  img.at(2, 79) = Cell{0xDB, 0x07};  // a glyph in the last column keeps the row long
  display.present(img);
  display.bell();
  EXPECT_EQ(cap.take(), "");
  display.finish(img);
  std::string expected =
      "\n   QUILLET\n\u00FC"
      "ber \u2190" +
      std::string(73, ' ') + "\u2588\n";
  for (int row = 3; row < 25; ++row) expected += "\n";
  EXPECT_EQ(cap.take(), expected);
  display.finish(img);
  EXPECT_EQ(cap.take(), "");
}

}  // namespace
}  // namespace quillet::platform
