// DOS directory search over host directories. Each directory's DOS view (its visible 8.3
// names) is read once into an index and cached; the cache notices a change of the directory
// (its identity or modification time) with one stat at most once a millisecond. A lookup of a
// name without wildcards is one hash probe and, when the name is present, one stat.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/wildcard.h"

namespace quillet::platform {

// A host entry that the DOS view of its directory does not show by its own name.
struct UnseenEntry {
  std::string host_name;
  // The host name that DOS sees in its place (the same name but for letter case); "" when the
  // name is no 8.3 name at all.
  std::string twin;
  bool directory = false;
};

class DirIndex {
 public:
  struct Entry {
    FcbName key;  // the DOS name in FCB form
    std::uint32_t name_offset = 0;
    std::uint16_t name_length = 0;
  };

  // Reads the directory `dir_fd` (taken over) into an index; entries sorted by DOS name. Of
  // host names that differ only in case the first in byte order stands for the DOS name.
  // With `unseen`, the entries left out of the view are added to it ("." and ".." aside).
  static int build(int dir_fd, std::unique_ptr<DirIndex>* out,
                   std::vector<UnseenEntry>* unseen = nullptr);
  ~DirIndex();
  DirIndex(const DirIndex&) = delete;
  DirIndex& operator=(const DirIndex&) = delete;

  const Entry* find(const FcbName& key) const;
  std::span<const Entry> entries() const { return entries_; }
  // Zero-terminated host name of an entry.
  const char* host_name(const Entry& e) const { return names_.data() + e.name_offset; }
  int dir_fd() const { return dir_fd_; }
  std::size_t memory_bytes() const;

 private:
  DirIndex() = default;
  int dir_fd_ = -1;
  std::vector<Entry> entries_;
  std::vector<char> names_;           // all host names, each followed by a zero byte
  std::vector<std::uint32_t> slots_;  // open addressing: entry index + 1, 0 = free
};

// The continuation of a search, kept with the find record that started it.
struct SearchState {
  std::shared_ptr<const DirIndex> index;
  FcbName pattern{};
  std::uint8_t mask = 0;
  std::size_t next = 0;  // entry to try next; past the end when the search is over
};

// The directory search of the host file system (FileSystem::find_first and find_next).
int dir_find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec);
int dir_find_next(FindRecord* rec);

// The entries of the directory `dir_part` (drive and directories, as a search pattern holds
// them; "" for the current directory) that its DOS view leaves out, found by the rule the view
// is built with, and the host directory they are in. Fails as a search there would.
int unseen_entries(std::string_view dir_part, std::string* host_dir, std::vector<UnseenEntry>* out);

// The program never changes its current directory; a caller that does (tests) calls this
// afterwards, since cached relative names would otherwise stand for the old one until the next
// check.
void forget_directory_indexes();

}  // namespace quillet::platform
