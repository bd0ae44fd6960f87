// The program's screens in the cell model: characters and attributes where the operator sees
// them.
#include <string>

#include "support/app_fixture.h"

namespace quillet::testing {
namespace {

constexpr std::uint8_t kYellow = 0x0E, kGreen = 0x02, kGrey = 0x07, kBrightRed = 0x0C;

class Screens : public AppTest {
 protected:
  // Every cell of `text` at (r, c) carries `attr`.
  void expect_text(int r, int c, const std::string& text, std::uint8_t attr) {
    EXPECT_EQ(at(r, c, text.size()), text) << "row " << r;
    for (std::size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(display_.last.at(r, c + static_cast<int>(i)).attr, attr)
          << "row " << r << " col " << c + i;
    }
  }
  void expect_banner() {
    expect_text(1, 1, "quillet V1.2  converter  files.bbs -> files.lst (TriBBS V10.x/11.x)",
                kYellow);
    EXPECT_EQ(display_.last.at(1, 0).attr, kGrey) << "column 0 is not part of the banner";
    for (int r = 2; r <= 7; ++r) {
      const std::string text = row(r).substr(1);
      EXPECT_FALSE(text.empty());
      expect_text(r, 1, text, kGreen);
    }
    expect_text(6, 1, "              Internet:", kGreen);
  }
};

TEST_F(Screens, NotFoundScreenCellByCell) {
  AppKeys keys("\r\r");
  EXPECT_EQ(run(keys), 3);
  expect_banner();
  const std::string value = "f:\\kestrel\\software\\tools95\\files.bbs" + std::string(40, ' ');
  expect_text(10, 5, "File:", kBrightRed);
  // 69 characters fill row 10 from column 11; the last 8 go to row 11, columns 0 to 7.
  expect_text(10, 11, value.substr(0, 69), kGrey);
  expect_text(11, 0, value.substr(69, 5), kGrey);
  expect_text(11, 5, "not found !", kBrightRed);
  EXPECT_EQ(display_.bells, 1);
  EXPECT_FALSE(display_.last.cursor_visible);
  for (int r : {0, 8, 9, 12, 13, 14, 15, 24}) EXPECT_EQ(row(r), "") << "row " << r;
}

TEST_F(Screens, ClosingScreenAfterAConversion) {
  dir_.write("files.bbs", "ALPHA.ZIP    one\r\n");
  AppKeys keys(typed_paths());
  EXPECT_EQ(run(keys), 0);
  expect_banner();
  expect_text(10, 5, "Please let the program [ asctobin.exe /all ] run still", kGrey);
  expect_text(11, 5, "about the files.lst-Files in the TriBBS path!", kGrey);
  EXPECT_EQ(display_.bells, 0);
  for (int r : {0, 8, 9, 12, 13, 14, 15, 24}) EXPECT_EQ(row(r), "") << "row " << r;
}

// The input screen as the operator meets it: the first field is read while the second prompt
// is not yet shown.
TEST_F(Screens, InputScreenShowsTheDefaultInTheField) {
  AppKeys keys("");  // key input ends inside the first field
  EXPECT_EQ(run(keys), 2);
  expect_banner();
  expect_text(10, 5, "Please insert the path and name of the file:", kGrey);
  expect_text(11, 5, "f:\\kestrel\\software\\tools95\\files.bbs", kGrey);
  EXPECT_EQ(row(13), "");
  EXPECT_TRUE(display_.last.cursor_visible);
  EXPECT_EQ(display_.last.cursor_row, 11);
  EXPECT_EQ(display_.last.cursor_col, 5);
}

}  // namespace
}  // namespace quillet::testing
