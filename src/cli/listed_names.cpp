/*
 * Numbers distinct names in the order they first come and finds them again through an
 * open-addressing table. `add` pads the name to a fixed key, hashes it and probes from that slot:
 * a match updates its entry, a free slot takes a new one. Entries are never removed, so a free
 * slot proves the name is new.
 */
#include "cli/listed_names.h"

#include <cassert>
#include <cstring>

namespace quillet::cli {
namespace {

using Key = std::array<char, ListedNames::kLongestName>;
constexpr std::uint32_t kMostLater = (1u << 31) - 1;

Key key_of(std::string_view name) {
  assert(name.size() <= ListedNames::kLongestName);
  Key key{};
  std::memcpy(key.data(), name.data(), name.size());
  return key;
}

std::uint64_t hash_of(const Key& key) {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::memcpy(&a, key.data(), sizeof a);
  std::memcpy(&b, key.data() + sizeof a, sizeof b);
  std::uint64_t h = (a ^ (static_cast<std::uint64_t>(b) << 29)) * 0x9e3779b97f4a7c15ULL;
  h ^= h >> 32;
  h = (h ^ b) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

}  // namespace

ListedNames::Seen ListedNames::add(std::string_view name, std::int64_t line, bool found) {
  // At most half the slots in use keeps the probe runs short.
  if ((size_ + 1) * 2 > slots_.size()) grow_slots();
  const Key key = key_of(name);
  // The slot count starts at 1024 and only doubles, so the mask acts as a modulo; it must be taken
  // after any growth.
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash_of(key) & mask;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    Entry& e = entry(slots_[slot] - 1);
    if (e.name == key) {
      if (e.later < kMostLater) ++e.later;
      // Read before this line's own `found` is stored, so it speaks of earlier lines only.
      const bool before = e.found != 0;
      if (found) e.found = 1;
      return {e.first_line, static_cast<std::int64_t>(e.later) + 1, before};
    }
  }
  const auto n = static_cast<std::uint32_t>(size_);
  // Entries 0, 16384 and so on open a new block, left uninitialised until each entry is written.
  if (n % kBlockEntries == 0)
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(kBlockEntries));
  entry(n) = Entry{key, 0, found ? 1u : 0u, line};
  slots_[slot] = n + 1;
  ++size_;
  return {line, 1};
}

void ListedNames::grow_slots() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  // Stored names are distinct, so rehashing looks for a free slot without comparing keys.
  for (std::uint32_t n = 0; n < size_; ++n) {
    std::size_t slot = hash_of(entry(n).name) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = n + 1;
  }
  slots_ = std::move(slots);
}

std::size_t ListedNames::memory_bytes() const {
  return blocks_.size() * kBlockEntries * sizeof(Entry) + slots_.capacity() * sizeof(std::uint32_t);
}

}  // namespace quillet::cli
