// Text taken eight bytes at a time, for the scans every line of a list goes through (the line
// reader's run of ordinary bytes, blank blocks, control characters and bytes above 0x7F in the
// check): a word of eight bytes answers for all of them at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillet::platform {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ull;  // 1 in every byte
inline constexpr std::uint64_t kHighBits = kEachByte * 0x80;       // the top bit of every byte

// The eight bytes of `s` from `at`, as one word (in the host's byte order).
inline std::uint64_t word_at(std::string_view s, std::size_t at) {
  std::uint64_t w;
  std::memcpy(&w, s.data() + at, sizeof w);
  return w;
}

// Bytes of `w` below `n` (1 to 128): the top bit is set for the first such byte, and maybe for
// bytes after it, never for one when there is none. With n = 1: the zero bytes.
constexpr std::uint64_t bytes_below(std::uint64_t w, std::uint8_t n) {
  return (w - kEachByte * n) & ~w & kHighBits;
}

// Bytes of `w` equal to `b`, in the same way.
constexpr std::uint64_t bytes_equal(std::uint64_t w, std::uint8_t b) {
  return bytes_below(w ^ (kEachByte * b), 1);
}

}  // namespace quillet::platform
