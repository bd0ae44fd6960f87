#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::platform {
namespace {

// Everything the bytes decode to, the end of input included.
std::vector<int> decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed(bytes, keys);
  decoder.flush_pending(keys);
  return keys;
}

// What the bytes decode to without a pause after them.
std::vector<int> decode_now(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed(bytes, keys);
  return keys;
}

TEST(KeyDecoder, EditingKeysBecomeDosCodes) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1b[A", 328},    {"\x1b[B", 336},    {"\x1b[C", 333},    {"\x1b[D", 331},
      {"\x1bOA", 328},    {"\x1bOD", 331},  // application cursor mode
      {"\x1b[H", 327},    {"\x1b[F", 335},    {"\x1bOH", 327},    {"\x1bOF", 335},
      {"\x1b[1~", 327},   {"\x1b[7~", 327},   {"\x1b[2~", 338},   {"\x1b[3~", 339},
      {"\x1b[4~", 335},   {"\x1b[8~", 335},   {"\x1b[5~", 329},   {"\x1b[6~", 337},
      {"\x1b[1;5D", 371}, {"\x1b[1;5C", 372}, {"\x1b[1;5H", 375}, {"\x1b[1;5F", 373},
      {"\x1b[5;5~", 388}, {"\x1b[6;5~", 374}, {"\x1b[1;2D", 331},  // Shift-Left is Left
      {"\x1b[7^", 375},   {"\x1b[8^", 373},                        // rxvt Ctrl-Home, Ctrl-End
      {"\x1bOd", 371},    {"\x1bOc", 372},                         // rxvt Ctrl-Left, Ctrl-Right
      {"\x1b[d", 331},    {"\x1b[h", 327},                         // letters in either case
      {"\x1b[1;3C", 413},                                          // Alt-Right
  };
  for (const auto& c : cases) EXPECT_EQ(decode_now(c.bytes), std::vector{c.code}) << c.bytes;
}

TEST(KeyDecoder, FunctionKeysBecomeDosCodes) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1bOP", 315},    {"\x1bOS", 318},     {"\x1b[11~", 315}, {"\x1b[15~", 319},
      {"\x1b[17~", 320},  {"\x1b[21~", 324},   {"\x1b[23~", 389}, {"\x1b[24~", 390},
      {"\x1b[[A", 315},   {"\x1b[[E", 319},     // Linux console
      {"\x1b[1;2P", 340}, {"\x1b[21;2~", 349},  // Shift-F1, Shift-F10
      {"\x1b[1;5P", 350}, {"\x1b[21;5~", 359},  // Ctrl-F1, Ctrl-F10
      {"\x1b[1;3P", 360}, {"\x1b[21;3~", 369},  // Alt-F1, Alt-F10
      {"\x1bO2P", 340},                         // old xterm Shift-F1
  };
  for (const auto& c : cases) EXPECT_EQ(decode_now(c.bytes), std::vector{c.code}) << c.bytes;
}

TEST(KeyDecoder, OrdinaryBytesAreThemselves) {
  EXPECT_EQ(decode_all("a\r\n\t\x03\x13\x19"), (std::vector<int>{'a', 13, 10, 9, 3, 19, 25}));
  EXPECT_EQ(decode_all("\x7f"), std::vector{8});  // the terminal's erase key is Backspace
  EXPECT_EQ(decode_all("\x08"), std::vector{8});
  EXPECT_EQ(decode_all(std::string_view("\0", 1)), std::vector{259});  // Ctrl-@
}

TEST(KeyDecoder, EscThenLetterIsAlt) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1b"
       "c",
       302},
      {"\x1b"
       "C",
       302},
      {"\x1b"
       "d",
       288},
      {"\x1b"
       "D",
       288},
      {"\x1bq", 272},
      {"\x1bm", 306},
      {"\x1bz", 300},
      {"\x1b"
       "a",
       286},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_now(c.bytes), std::vector{c.code}) << c.bytes;
}

TEST(KeyDecoder, LoneEscWaitsForThePauseOrTheNextEsc) {
  KeyDecoder decoder;
  std::vector<int> keys;
  decoder.feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.flush_pending(keys);
  EXPECT_EQ(keys, std::vector{27});
  EXPECT_FALSE(decoder.pending());

  EXPECT_EQ(decode_now("\x1b\x1b"), std::vector{27});  // the second is still open
  EXPECT_EQ(decode_all("\x1b\x1b\x1b"), (std::vector<int>{27, 27, 27}));
  EXPECT_EQ(decode_all("\x1b\x1b[A"), (std::vector<int>{27, 328}));
  EXPECT_EQ(decode_all("\x1b\r"), (std::vector<int>{27, 13}));
  // A sequence cut off by the pause: Esc and the typed characters, or Alt-O.
  EXPECT_EQ(decode_all("\x1b["), (std::vector<int>{27, '['}));
  EXPECT_EQ(decode_all("\x1bO"), std::vector{280});
}

TEST(KeyDecoder, SequenceSplitAcrossFeeds) {
  const std::string_view whole = "x\x1b[1;5Dy\xc3\xa4\x1b[21~";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    KeyDecoder decoder;
    std::vector<int> keys;
    decoder.feed(whole.substr(0, cut), keys);
    decoder.feed(whole.substr(cut), keys);
    EXPECT_EQ(keys, (std::vector<int>{'x', 371, 'y', 0x84, 324})) << "cut at " << cut;
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  EXPECT_EQ(decode_all("\x1b[200~ab\x1b[201~"), (std::vector<int>{'a', 'b'}));  // bracketed paste
  EXPECT_EQ(decode_all("\x1b[99~z"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[?1;2cz"), std::vector<int>{'z'});  // a device answer nobody asked for
  EXPECT_EQ(decode_all("\x1b[E\x1b[Zz"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[" + std::string(40, '1') + "~z"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[1;5\x1b[A"), std::vector{328});  // a broken start is dropped
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437Bytes) {
  const struct {
    std::string_view bytes;
    std::vector<int> codes;
  } cases[] = {
      {"\xc3\xbc", {0x81}},                // ü
      {"\xc3\x84\xc3\x9f", {0x8e, 0xe1}},  // Äß
      {"\xe2\x95\x94", {0xc9}},            // ╔
      {"\xe2\x82\xac"
       "a",
       {'a'}},  // € is not in the code page: not typed
      {"\xf0\x9f\x98\x80"
       "b",
       {'b'}},  // nor an emoji
      {"\x81"
       "a",
       {0x81, 'a'}},  // not UTF-8: the code page byte as it is
      {"\xc3"
       "a",
       {0xc3, 'a'}},                         // a cut-off character
      {"\xc0\xaf", {0xc0, 0xaf}},            // overlong form
      {"\xed\xa0\x80", {0xed, 0xa0, 0x80}},  // surrogate
      {"\xe2\x82", {0xe2, 0x82}},            // truncated at the end of input
  };
  for (const auto& c : cases) EXPECT_EQ(decode_all(c.bytes), c.codes) << c.bytes;
}

}  // namespace
}  // namespace quillet::platform
