#include "app/list_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace quillet::app {
namespace {

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A list written in UTF-8 is cut where the board's characters are, not its bytes: read as it
// stands, an "é" at the last column of a block would be split between two blocks.
TEST(ListLine, BlocksOfAUtf8ListCountCodePage437Characters) {
  const std::string name = "CAFE.ZIP     ";  // columns 1 to 13
  const struct {
    std::string utf8;
    int block;
    std::string cp437_block;  // the block after the conversion
    std::string raw_block;    // the same block of the bytes as they stand
  } cases[] = {
      // "é" in column 57, the last of the first block; "Ende" starts the second.
      {name + std::string(43, 'x') + "\u00e9Ende", 1, std::string(43, 'x') + "\x82",
       std::string(43, 'x') + "\xC3"},
      {name + std::string(43, 'x') + "\u00e9Ende", 2, "Ende",
       "\xA9"
       "Ende"},
      // "═" (three bytes) in column 58, the first of the second block.
      {name + std::string(44, 'x') + "\u2550\u2550", 2, "\xCD\xCD", "\xE2\x95\x90\xE2\x95\x90"},
      // Column 254 ends the sixth block (21 characters): 21 "ü" fit, the rest is cut.
      {name + std::string(220, 'd') + repeat("\u00fc", 21) + "LOST", 6, std::string(21, '\x81'),
       repeat("\xC3\xBC", 10) + "\xC3"},
  };
  for (const auto& c : cases) {
    const std::string line = platform::utf8_text_to_cp437(c.utf8).bytes;
    EXPECT_EQ(listed_name(line), "CAFE.ZIP    ");
    EXPECT_EQ(description_block(line.substr(0, kListLineWidth), c.block), c.cp437_block) << c.block;
    EXPECT_EQ(description_block(c.utf8.substr(0, kListLineWidth), c.block), c.raw_block) << c.block;
  }
}

}  // namespace
}  // namespace quillet::app
