/*
 * Converts between code page 437 bytes and UTF-8. One glyph table drives both directions: it is
 * expanded once into UTF-8 strings by byte and a sorted list by code point. The strict converter
 * stops at the first character it cannot map, while Utf8ToCp437 substitutes or keeps bytes and
 * carries an unfinished sequence from one feed to the next. Its callers must end with finish, or
 * the bytes still waiting are lost.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillet::platform {
namespace {

// The glyph of every byte as the PC's character generator drew it.
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00-0x1F: the control range shows as symbols in video memory.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20-0x7E: ASCII; 0x7F is the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80-0xFF
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Writes at most three bytes, which covers the table because its code points all lie below
// 0x10000; a larger one would need a fourth byte. U+2302 becomes E2 8C 82.
void append_utf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

struct Tables {
  std::array<std::string, 256> glyphs;
  // 31 entries for bytes 0x01-0x1F and 129 for 0x7F-0xFF. A change to either loop that fills the
  // array must change this size too.
  std::array<std::pair<char32_t, std::uint8_t>, 31 + 129> reverse;  // sorted by code point
};

// Built on the first call and kept until the program ends, so views into the glyph strings stay
// valid between calls.
const Tables& tables() {
  static const Tables t = [] {
    Tables r;
    for (int b = 0; b < 256; ++b) append_utf8(kCodePoints[b], &r.glyphs[b]);
    // ASCII maps to itself; the glyph code points of 0x01-0x1F and 0x80-0xFF (and 0x7F's house)
    // come back to their bytes.
    std::size_t n = 0;
    // Starts at 1 because byte 0 shows as a space, and U+0020 must come back as 0x20.
    for (int b = 1; b < 0x20; ++b) r.reverse[n++] = {kCodePoints[b], static_cast<std::uint8_t>(b)};
    for (int b = 0x7F; b < 256; ++b) {
      r.reverse[n++] = {kCodePoints[b], static_cast<std::uint8_t>(b)};
    }
    // The binary search in cp437_from_unicode depends on this order.
    std::sort(r.reverse.begin(), r.reverse.begin() + static_cast<std::ptrdiff_t>(n));
    return r;
  }();
  return t;
}

}  // namespace

std::string_view cp437_glyph(std::uint8_t b) {
  return tables().glyphs[b];
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  const auto& rev = tables().reverse;
  // Pairs compare by code point and then by byte, so a byte of 0 lands on the first entry for cp.
  // U+00E9 finds byte 0x82.
  auto it = std::lower_bound(rev.begin(), rev.end(), std::pair<char32_t, std::uint8_t>{cp, 0});
  if (it != rev.end() && it->first == cp) return it->second;
  return std::nullopt;
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += cp437_glyph(static_cast<std::uint8_t>(c));
  return out;
}

std::optional<Utf8Char> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; leads above
  // 0xF4 would pass U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A truncated sequence gives the same result as a malformed one, so feed asks may_continue to
  // tell them apart.
  if (text.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out every bad form: E0 80 80 decodes to 0, below its minimum
  // of 0x800, ED A0 80 gives the surrogate U+D800, and F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, len};
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length a UTF-8 sequence starting with `lead` claims, or 0 for a byte that starts none.
std::size_t claimed_length(std::uint8_t lead) {
  // These ranges must agree with those in decode_utf8, or feed would wait for bytes that cannot
  // complete a character.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `tail` (shorter than a sequence) may still grow into one: its lead claims more bytes
// than it has and each byte after the lead is a continuation byte. A tail that later turns out
// invalid is kept as its bytes, exactly as it would have been had it not waited.
bool may_continue(std::string_view tail) {
  // A byte that starts no sequence claims 0 and is refused here. E2 98 has two of its three bytes
  // and may wait.
  if (tail.empty() || tail.size() >= claimed_length(static_cast<std::uint8_t>(tail[0]))) {
    return false;
  }
  for (std::size_t i = 1; i < tail.size(); ++i) {
    if ((static_cast<std::uint8_t>(tail[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

void Utf8ToCp437::feed(std::string_view utf8, std::string* out,
                       std::vector<std::size_t>* replaced_at) {
  std::string joined;
  if (!pending_.empty()) {
    // The waiting bytes go in front of the new piece, and joined must outlive the loop because
    // utf8 now points into it.
    joined = std::move(pending_);
    pending_.clear();
    joined.append(utf8);
    utf8 = joined;
  }
  if (!started_) {
    // An empty piece also counts as a prefix of the mark, so empty feeds at the start leave the
    // converter still looking for it.
    if (utf8.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(utf8)) {
      pending_.assign(utf8);  // could still be the mark: wait for more
      return;
    }
    if (utf8.starts_with(kByteOrderMark)) utf8.remove_prefix(kByteOrderMark.size());
    started_ = true;
  }
  // The input size is enough room: a character of any length yields one byte, and so does each
  // invalid byte.
  out->reserve(out->size() + utf8.size());
  while (!utf8.empty()) {
    const auto lead = static_cast<std::uint8_t>(utf8[0]);
    if (lead < 0x80) {
      out->push_back(static_cast<char>(lead));
      utf8.remove_prefix(1);
      continue;
    }
    const auto ch = decode_utf8(utf8);
    if (!ch) {
      if (may_continue(utf8)) {
        pending_.assign(utf8);
        return;
      }
      // Only the lead is kept and decoding resumes at the next byte, so E2 41 comes out as E2
      // followed by "A" and no valid character is swallowed.
      out->push_back(static_cast<char>(lead));
      utf8.remove_prefix(1);
      continue;
    }
    // Every code point from U+0080 on that maps below 0x80 is a glyph of the control range.
    const auto b = cp437_from_unicode(ch->cp);
    // U+263A maps to 0x01 and so becomes "?", while U+00E9 passes as 0x82.
    if (b && *b >= 0x80) {
      out->push_back(static_cast<char>(*b));
    } else {
      // Taken before the push, so the offset is that of the "?" itself, counting whatever *out
      // held before this call.
      if (replaced_at) replaced_at->push_back(out->size());
      out->push_back('?');
      ++replaced_;
    }
    utf8.remove_prefix(ch->length);
  }
}

void Utf8ToCp437::finish(std::string* out) {
  out->append(pending_);
  pending_.clear();
  // After this a byte order mark is no longer dropped, so a new text needs a new converter.
  started_ = true;
}

Cp437Text utf8_text_to_cp437(std::string_view utf8) {
  Utf8ToCp437 converter;
  Cp437Text text;
  converter.feed(utf8, &text.bytes);
  converter.finish(&text.bytes);
  text.replaced = converter.replaced();
  return text;
}

bool utf8_to_cp437(std::string_view utf8, std::string* out) {
  out->clear();
  while (!utf8.empty()) {
    const auto ch = decode_utf8(utf8);
    if (!ch) return false;
    const auto b = cp437_from_unicode(ch->cp);
    // Only a missing mapping fails here: U+263A is accepted as byte 0x01, unlike in Utf8ToCp437.
    // On failure *out holds the characters converted so far.
    if (!b) return false;
    out->push_back(static_cast<char>(*b));
    utf8.remove_prefix(ch->length);
  }
  return true;
}

}  // namespace quillet::platform
