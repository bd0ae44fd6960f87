// Code page 437, the PC character set the screen cells and DOS names are written in, and its
// mapping to Unicode text for the Linux side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

// UTF-8 text of the glyph for byte b. Every byte is a glyph, the control range included
// (0x00 blank, 0x01 "☺" ... 0x1F "▼", 0x7F "⌂"), as the PC's video memory showed them.
std::string_view cp437_glyph(std::uint8_t b);

// The code page 437 byte for a code point: U+0000..U+007F map to themselves, the control-range
// glyph code points ("☺" etc.) to 0x01..0x1F, "⌂" to 0x7F; std::nullopt when the code page lacks
// the character.
std::optional<std::uint8_t> cp437_from_unicode(char32_t cp);

// Each byte as its glyph.
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text to code page 437 bytes. False (and *out unspecified) when some character has no
// code page 437 form or the text is not valid UTF-8: such a name cannot be spelt in DOS terms.
bool utf8_to_cp437(std::string_view utf8, std::string* out);

// Decodes one UTF-8 sequence at the start of `text`: the code point and its length in bytes,
// or std::nullopt for a malformed, overlong, surrogate or truncated sequence.
struct Utf8Char {
  char32_t cp = 0;
  std::size_t length = 0;
};
std::optional<Utf8Char> decode_utf8(std::string_view text);

// A list written on Linux in UTF-8, turned into the code page 437 bytes the board shows, so that
// names, blocks and cuts count the characters a caller will see. A byte order mark at the very
// start is dropped. A character the code page lacks, or one whose code page 437 glyph sits in
// the control range 0x01-0x1F or at 0x7F ("☺", "♥", "⌂": the board would show a control byte
// there, not the glyph), becomes "?" and is counted. Bytes that are not valid UTF-8 (a list
// partly in code page 437 already) are kept as they are. ASCII, control bytes and line ends
// included, passes unchanged, so the text may be fed in pieces of any size, lines or blocks: a
// sequence split between two pieces is joined.
class Utf8ToCp437 {
 public:
  // Appends the code page 437 form of `utf8` to *out; the bytes of a sequence that `utf8` ends
  // in the middle of wait for the next piece. With `replaced_at`, the offset in *out of every
  // "?" put in for a character is appended to it.
  void feed(std::string_view utf8, std::string* out,
            std::vector<std::size_t>* replaced_at = nullptr);
  // The end of the text: a sequence still waiting is not valid UTF-8, and its bytes are kept.
  void finish(std::string* out);
  // The characters that became "?" so far.
  std::uint64_t replaced() const { return replaced_; }

 private:
  std::string pending_;   // the start of a sequence (or of the byte order mark) still open
  bool started_ = false;  // past the place where a byte order mark may stand
  std::uint64_t replaced_ = 0;
};

// A whole text through Utf8ToCp437.
struct Cp437Text {
  std::string bytes;
  std::uint64_t replaced = 0;
};
Cp437Text utf8_text_to_cp437(std::string_view utf8);

}  // namespace quillet::platform
