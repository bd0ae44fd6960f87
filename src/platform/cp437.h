// Code page 437, the PC character set the screen cells and DOS names are written in, and its
// mapping to Unicode text for the Linux side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace quillet::platform
