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

// The names stand for the codes the DOS keyboard gives; the numbers are written out only here.
TEST(KeyCodes, AreTheDosKeyboardCodes) {
  const struct {
    int name, code;
  } cases[] = {
      // clang-format off
      {kKeyCtrlA, 1}, {kKeyCtrlC, 3}, {kKeyCtrlE, 5}, {kKeyBackspace, 8}, {kKeyTab, 9},
      {kKeyCtrlJ, 10}, {kKeyEnter, 13}, {kKeyCtrlS, 19}, {kKeyCtrlY, 25},
      {kKeyEsc, 27}, {kKeyCtrlUnderscore, 31}, {kKeyCtrlAt, 259}, {kKeyAltD, 288},
      {kKeyAltC, 302}, {kKeyF1, 315}, {kKeyF10, 324}, {kKeyHome, 327}, {kKeyUp, 328},
      {kKeyPgUp, 329}, {kKeyLeft, 331}, {kKeyRight, 333}, {kKeyEnd, 335},
      {kKeyDown, 336}, {kKeyPgDn, 337}, {kKeyIns, 338}, {kKeyDel, 339},
      {kKeyShiftF1, 340}, {kKeyCtrlF1, 350}, {kKeyAltF1, 360}, {kKeyAltF10, 369},
      {kKeyCtrlLeft, 371}, {kKeyCtrlRight, 372}, {kKeyCtrlEnd, 373},
      {kKeyCtrlPgDn, 374}, {kKeyCtrlHome, 375}, {kKeyCtrlPgUp, 388}, {kKeyF11, 389},
      {kKeyF12, 390}, {kKeyShiftF11, 391}, {kKeyCtrlF11, 393}, {kKeyAltF11, 395},
      {kKeyCtrlUp, 397}, {kKeyCtrlDown, 401}, {kKeyCtrlIns, 402}, {kKeyCtrlDel, 403},
      {kKeyAltHome, 407}, {kKeyAltUp, 408}, {kKeyAltPgUp, 409}, {kKeyAltLeft, 411},
      {kKeyAltRight, 413}, {kKeyAltEnd, 415}, {kKeyAltDown, 416}, {kKeyAltPgDn, 417},
      {kKeyAltIns, 418}, {kKeyAltDel, 419},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, c.code) << "the key with code " << c.code;
}

TEST(KeyDecoder, EditingKeysBecomeDosCodes) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1b[A", kKeyUp},          {"\x1b[B", kKeyDown},
      {"\x1b[C", kKeyRight},       {"\x1b[D", kKeyLeft},
      {"\x1bOA", kKeyUp},          {"\x1bOD", kKeyLeft},  // application cursor mode
      {"\x1b[H", kKeyHome},        {"\x1b[F", kKeyEnd},
      {"\x1bOH", kKeyHome},        {"\x1bOF", kKeyEnd},
      {"\x1b[1~", kKeyHome},       {"\x1b[7~", kKeyHome},
      {"\x1b[2~", kKeyIns},        {"\x1b[3~", kKeyDel},
      {"\x1b[4~", kKeyEnd},        {"\x1b[8~", kKeyEnd},
      {"\x1b[5~", kKeyPgUp},       {"\x1b[6~", kKeyPgDn},
      {"\x1b[1;5D", kKeyCtrlLeft}, {"\x1b[1;5C", kKeyCtrlRight},
      {"\x1b[1;5H", kKeyCtrlHome}, {"\x1b[1;5F", kKeyCtrlEnd},
      {"\x1b[5;5~", kKeyCtrlPgUp}, {"\x1b[6;5~", kKeyCtrlPgDn},
      {"\x1b[1;2D", kKeyLeft},                                 // Shift-Left is Left
      {"\x1b[7^", kKeyCtrlHome},   {"\x1b[8^", kKeyCtrlEnd},   // rxvt Ctrl-Home, Ctrl-End
      {"\x1bOd", kKeyCtrlLeft},    {"\x1bOc", kKeyCtrlRight},  // rxvt Ctrl-Left, Ctrl-Right
      {"\x1b[d", kKeyLeft},        {"\x1b[h", kKeyHome},       // letters in either case
      {"\x1b[1;3C", kKeyAltRight},                             // Alt-Right
  };
  for (const auto& c : cases) EXPECT_EQ(decode_now(c.bytes), std::vector{c.code}) << c.bytes;
}

TEST(KeyDecoder, FunctionKeysBecomeDosCodes) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1bOP", kKeyF1},         {"\x1bOS", kKeyF1 + 3},          {"\x1b[11~", kKeyF1},
      {"\x1b[15~", kKeyF1 + 4},   {"\x1b[17~", kKeyF1 + 5},        {"\x1b[21~", kKeyF10},
      {"\x1b[23~", kKeyF11},      {"\x1b[24~", kKeyF12},           {"\x1b[[A", kKeyF1},
      {"\x1b[[E", kKeyF1 + 4},                                      // Linux console
      {"\x1b[1;2P", kKeyShiftF1}, {"\x1b[21;2~", kKeyShiftF1 + 9},  // Shift-F1, Shift-F10
      {"\x1b[1;5P", kKeyCtrlF1},  {"\x1b[21;5~", kKeyCtrlF1 + 9},   // Ctrl-F1, Ctrl-F10
      {"\x1b[1;3P", kKeyAltF1},   {"\x1b[21;3~", kKeyAltF10},       // Alt-F1, Alt-F10
      {"\x1bO2P", kKeyShiftF1},                                     // old xterm Shift-F1
  };
  for (const auto& c : cases) EXPECT_EQ(decode_now(c.bytes), std::vector{c.code}) << c.bytes;
}

TEST(KeyDecoder, OrdinaryBytesAreThemselves) {
  EXPECT_EQ(decode_all("a\r\n\t\x03\x13\x19"), (std::vector<int>{'a', kKeyEnter, kKeyCtrlJ, kKeyTab,
                                                                 kKeyCtrlC, kKeyCtrlS, kKeyCtrlY}));
  EXPECT_EQ(decode_all("\x7f"),
            std::vector{kKeyBackspace});  // the terminal's erase key is Backspace
  EXPECT_EQ(decode_all("\x08"), std::vector{kKeyBackspace});
  EXPECT_EQ(decode_all(std::string_view("\0", 1)), std::vector{kKeyCtrlAt});  // Ctrl-@
}

// Alt and a letter: 256 + the letter's scan code (Q 16, M 50, Z 44, A 30, O 24).
TEST(KeyDecoder, EscThenLetterIsAlt) {
  const struct {
    std::string_view bytes;
    int code;
  } cases[] = {
      {"\x1b"
       "c",
       kKeyAltC},
      {"\x1b"
       "C",
       kKeyAltC},
      {"\x1b"
       "d",
       kKeyAltD},
      {"\x1b"
       "D",
       kKeyAltD},
      {"\x1bq", kKeyExtended + 16},
      {"\x1bm", kKeyExtended + 50},
      {"\x1bz", kKeyExtended + 44},
      {"\x1b"
       "a",
       kKeyExtended + 30},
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
  EXPECT_EQ(keys, std::vector{kKeyEsc});
  EXPECT_FALSE(decoder.pending());

  EXPECT_EQ(decode_now("\x1b\x1b"), std::vector{kKeyEsc});  // the second is still open
  EXPECT_EQ(decode_all("\x1b\x1b\x1b"), (std::vector<int>{kKeyEsc, kKeyEsc, kKeyEsc}));
  EXPECT_EQ(decode_all("\x1b\x1b[A"), (std::vector<int>{kKeyEsc, kKeyUp}));
  EXPECT_EQ(decode_all("\x1b\r"), (std::vector<int>{kKeyEsc, kKeyEnter}));
  // A sequence cut off by the pause: Esc and the typed characters, or Alt-O.
  EXPECT_EQ(decode_all("\x1b["), (std::vector<int>{kKeyEsc, '['}));
  EXPECT_EQ(decode_all("\x1bO"), std::vector{kKeyExtended + 24});
}

TEST(KeyDecoder, SequenceSplitAcrossFeeds) {
  const std::string_view whole = "x\x1b[1;5Dy\xc3\xa4\x1b[21~";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    KeyDecoder decoder;
    std::vector<int> keys;
    decoder.feed(whole.substr(0, cut), keys);
    decoder.feed(whole.substr(cut), keys);
    EXPECT_EQ(keys, (std::vector<int>{'x', kKeyCtrlLeft, 'y', 0x84, kKeyF10})) << "cut at " << cut;
  }
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  EXPECT_EQ(decode_all("\x1b[200~ab\x1b[201~"), (std::vector<int>{'a', 'b'}));  // bracketed paste
  EXPECT_EQ(decode_all("\x1b[99~z"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[?1;2cz"), std::vector<int>{'z'});  // a device answer nobody asked for
  EXPECT_EQ(decode_all("\x1b[E\x1b[Zz"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[" + std::string(40, '1') + "~z"), std::vector<int>{'z'});
  EXPECT_EQ(decode_all("\x1b[1;5\x1b[A"), std::vector{kKeyUp});  // a broken start is dropped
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
