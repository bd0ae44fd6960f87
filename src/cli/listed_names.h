// The names a list has listed so far, for the duplicate finding of `quillet check`: each
// distinct name with the line that first listed it and how often it came again. A list of a
// million lines may list a million distinct names, so an entry is 24 bytes in blocks that
// never move (no copy of them all when the table grows) and the hash table beside them holds
// only their 4-byte numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillet::cli {

class ListedNames {
 public:
  // Names are compared byte for byte; a name is at most this long and holds no zero byte (the
  // list's name columns, from which the line reader has dropped every NUL).
  static constexpr std::size_t kLongestName = 12;

  struct Seen {
    std::int64_t first_line = 0;  // the line that listed the name first
    std::int64_t times = 0;       // how often the name has been listed, this time included
    bool found_before = false;    // an earlier line listing it found its file
  };

  // Records that `line` lists `name` (and, with `found`, found its file) and tells how often
  // it has been listed until now.
  Seen add(std::string_view name, std::int64_t line, bool found = false);

  std::size_t size() const { return size_; }
  // The bytes the table holds, for the benchmark and the tests of its growth.
  std::size_t memory_bytes() const;

 private:
  struct Entry {
    std::array<char, kLongestName> name;  // zero-padded
    std::uint32_t later : 31;             // times listed after the first (stops at its maximum)
    std::uint32_t found : 1;              // a line listing it found its file
    std::int64_t first_line;
  };
  static_assert(sizeof(Entry) == 24);
  static constexpr std::size_t kBlockEntries = 16384;

  Entry& entry(std::uint32_t n) { return blocks_[n / kBlockEntries][n % kBlockEntries]; }
  void grow_slots();

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t size_ = 0;
  std::vector<std::uint32_t> slots_;  // open addressing: entry number + 1, 0 = free
};

}  // namespace quillet::cli
