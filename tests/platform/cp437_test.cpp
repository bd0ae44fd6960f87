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

TEST(Utf8ToCp437, ListTextBecomesTheBytesTheBoardShows) {
  const struct {
    std::string_view utf8;
    std::string_view cp437;
    std::uint64_t replaced;
  } cases[] = {
      {"CAF\u00c9.ZIP Caf\u00e9 M\u00fcller \u00bd", "CAF\x90.ZIP Caf\x82 M\x81ller \xAB", 0},
      {"\u2554\u2550\u2557\u2502\u2591\u2588", "\xC9\xCD\xBB\xB3\xB0\xDB", 0},  // box drawing
      {"5 \u20ac only", "5 ? only", 1},                                         // euro sign
      {"\u263a \u2665 \u2302!", "? ? ?!", 3},  // glyphs of 0x01, 0x03, 0x7F: no control bytes
      {"\U0001F600x\u00c0", "?x?", 2},         // an emoji, À: not in the code page
      {"a\tb\x1b\r\nc\x1a", "a\tb\x1b\r\nc\x1a", 0},  // ASCII and real controls stay as they are
      {"\xEF\xBB\xBFNAME", "NAME", 0},                // a byte order mark at the start is dropped
      {"A\xEF\xBB\xBF", "A?", 1},                     // ... and nowhere else
      {"\u00a0", "\xFF", 0},                          // no-break space
      // Not UTF-8: kept byte for byte, not counted (a list already in code page 437).
      {"\x82t\xE9 \x90", "\x82t\xE9 \x90", 0},
      {"\xE2\x82x", "\xE2\x82x", 0},  // a sequence cut short by an ASCII byte
      {"\xC0\xAF \xED\xA0\x80", "\xC0\xAF \xED\xA0\x80", 0},  // overlong "/", a surrogate
      {"\xE2\xC3\xA9", "\xE2\x82", 0},                        // a lone lead byte, then a whole "é"
      {"end\xF0\x9F\x98", "end\xF0\x9F\x98", 0},              // cut off by the end of the text
      {"\xEF\xBB", "\xEF\xBB", 0},                            // the start of a mark, but no more
  };
  for (const auto& c : cases) {
    const Cp437Text whole = utf8_text_to_cp437(c.utf8);
    EXPECT_EQ(whole.bytes, c.cp437) << c.utf8;
    EXPECT_EQ(whole.replaced, c.replaced) << c.utf8;
    // Fed one byte at a time, every split sequence and the mark are joined again.
    Utf8ToCp437 piecewise;
    std::string bytes;
    for (char ch : c.utf8) piecewise.feed(std::string_view(&ch, 1), &bytes);
    piecewise.finish(&bytes);
    EXPECT_EQ(bytes, c.cp437) << "byte by byte: " << c.utf8;
    EXPECT_EQ(piecewise.replaced(), c.replaced) << "byte by byte: " << c.utf8;
  }
}

TEST(Utf8ToCp437, LineByLineKeepsTheMarkRuleAndTheCount) {
  // Lines fed as a reader gives them: only the first line's mark is dropped, and the count runs on.
  Utf8ToCp437 converter;
  std::string out;
  for (std::string_view line : {"\xEF\xBB\xBF\u20ac1\r\n", "\xEF\xBB\xBF\u00e9\r\n", "\u263a"}) {
    converter.feed(line, &out);
  }
  converter.finish(&out);
  EXPECT_EQ(out, "?1\r\n?\x82\r\n?");
  EXPECT_EQ(converter.replaced(), 3u);
}

}  // namespace
}  // namespace quillet::platform
