// Terminal bytes into DOS key codes. The decoder is a pure state machine, so the same bytes must
// give the same keys whether they arrive in one read or one byte at a time; a flush must always
// leave it idle, and every key must be a code the keyboard queue can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/key_decoder.h"

using quillet::platform::KeyDecoder;

namespace {

void check_keys(const std::vector<int>& keys) {
  for (int k : keys) {
    if (k < 0 || k > 511) std::abort();  // ordinary keys 0-255, extended 256 + scan code
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  KeyDecoder whole;
  std::vector<int> whole_keys;
  whole.feed(bytes, whole_keys);
  whole.flush_pending(whole_keys);
  if (whole.pending()) std::abort();
  check_keys(whole_keys);

  KeyDecoder split;
  std::vector<int> split_keys;
  for (std::size_t i = 0; i < size; ++i) split.feed(bytes.substr(i, 1), split_keys);
  split.flush_pending(split_keys);
  if (split_keys != whole_keys) std::abort();

  // A pause after every byte: each read ends with a flush, as on a terminal that waited too long.
  KeyDecoder paused;
  std::vector<int> paused_keys;
  for (std::size_t i = 0; i < size; ++i) {
    paused.feed(bytes.substr(i, 1), paused_keys);
    paused.flush_pending(paused_keys);
    if (paused.pending()) std::abort();
  }
  check_keys(paused_keys);
  return 0;
}
