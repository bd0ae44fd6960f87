#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::platform {
namespace {

TEST(Cp437, GlyphsCoverControlRangeAndHighHalf) {
  const struct {
    std::uint8_t byte;
    std::string_view utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"},  // ☺
      {0x07, "\u2022"}, {0x0A, "\u25D9"},  // • ◙
      {0x0D, "\u266A"}, {0x1B, "\u2190"},  // ♪ ←
      {0x1F, "\u25BC"}, {0x41, "A"},       // ▼
      {0x7F, "\u2302"}, {0x80, "\u00C7"},  // ⌂ Ç
      {0x81, "\u00FC"}, {0x9E, "\u20A7"},  // ü ₧
      {0xB3, "\u2502"}, {0xC9, "\u2554"},  // │ ╔
      {0xE1, "\u00DF"}, {0xE6, "\u00B5"},  // ß µ
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},  // ■ no-break space
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_glyph(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    std::string back;
    ASSERT_TRUE(utf8_to_cp437(cp437_glyph(static_cast<std::uint8_t>(b)), &back)) << b;
    // 0x01-0x1F and 0x7F come back as their glyph code points' bytes, which are themselves.
    EXPECT_EQ(back, std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(Cp437, FromUnicode) {
  EXPECT_EQ(cp437_from_unicode(U'\0'), 0x00);
  EXPECT_EQ(cp437_from_unicode(U'\x1b'), 0x1B);  // real controls stay themselves
  EXPECT_EQ(cp437_from_unicode(U'\u263A'), 0x01);
  EXPECT_EQ(cp437_from_unicode(U'\u00E4'), 0x84);  // ä
  EXPECT_EQ(cp437_from_unicode(U'\u2302'), 0x7F);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);  // € is not in the code page
  EXPECT_EQ(cp437_from_unicode(U'\u00C0'), std::nullopt);  // À neither
}

TEST(Cp437, Utf8Conversion) {
  EXPECT_EQ(cp437_to_utf8("F\x81r \x84\x1b"), "F\u00FCr \u00E4\u2190");
  std::string out;
  EXPECT_TRUE(utf8_to_cp437("GR\u00D6\u00DFE.TXT", &out));
  EXPECT_EQ(out,
            "GR\x99\xE1"
            "E.TXT");
  EXPECT_FALSE(utf8_to_cp437("price\u20AC", &out));   // no € in the code page
  EXPECT_FALSE(utf8_to_cp437("bad\xFFname", &out));   // not UTF-8 at all
  EXPECT_FALSE(utf8_to_cp437("cut\xC3", &out));       // truncated sequence
  EXPECT_FALSE(utf8_to_cp437("\xC0\xAF", &out));      // overlong "/"
  EXPECT_FALSE(utf8_to_cp437("\xED\xA0\x80", &out));  // surrogate
}

}  // namespace
}  // namespace quillet::platform
