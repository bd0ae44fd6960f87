// No screen of the program writes row 24 (the fields end with the cursor on row 23; messages and
// questions use row 0), so a terminal of 24 rows may leave it unshown. The displays of the tests
// check every screen they are given, so a change that writes there fails a test instead of
// vanishing on small terminals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/screen_image.h"

namespace quillet::testing {

inline void expect_row_24_blank(const platform::ScreenImage& image) {
  std::string text;
  for (int col = 0; col < platform::ScreenImage::kCols; ++col) {
    const auto ch = image.at(platform::ScreenImage::kRows - 1, col).ch;
    text += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  EXPECT_EQ(text.find_first_not_of(' '), std::string::npos)
      << "row 24 of a screen reads \"" << text << "\"";
}

}  // namespace quillet::testing
