// DOS directory search over host directories. Each directory's DOS view (its visible 8.3
// names) is read once into an index and cached; the cache notices a change of the directory
// (its identity or modification time) with one stat at most once a millisecond. A lookup of a
// name without wildcards is one hash probe and, when the name is present, one stat.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_path.h"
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
  // What one stat of an entry gave.
  struct Facts {
    std::uint64_t size = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint8_t attr = 0;
    bool known = false;
    bool present = false;
  };
  // Two entries to a cache line: a lookup that finds its name finds the file's facts with it.
  struct alignas(32) Entry {
    // Kept here by a search that looks at each file once (DirectorySearch::stat_each_entry_once);
    // not part of the view.
    mutable Facts facts;
    std::uint8_t type = 0;  // the host's type of the entry as the directory gives it (d_type)
    FcbName key;            // the DOS name in FCB form
    std::uint32_t name_offset = 0;
  };

  // Reads the directory `dir_fd` (taken over) into an index, the order of the DOS names kept
  // (number_in_order). Of host names that differ only in case the first in byte order stands
  // for the DOS name. With `unseen`, the entries left out of the view are added to it ("." and
  // ".." aside).
  static int build(int dir_fd, std::unique_ptr<DirIndex>* out,
                   std::vector<UnseenEntry>* unseen = nullptr);
  ~DirIndex();
  DirIndex(const DirIndex&) = delete;
  DirIndex& operator=(const DirIndex&) = delete;

  const Entry* find(const FcbName& key) const;
  // How many entries the view holds.
  std::size_t size() const { return order_.size(); }
  // Each entry has a number below number_limit() (its place in the index's table, so a probe
  // finds it in one step): a reader keeps what it learns of an entry by that number.
  std::size_t number_limit() const { return table_.size(); }
  std::size_t number_of(const Entry& e) const {
    return static_cast<std::size_t>(&e - table_.data());
  }
  const Entry& entry(std::size_t number) const { return table_[number]; }
  // The number of the entry at `place` (0 to size() - 1) in the order of the DOS names.
  std::size_t number_in_order(std::size_t place) const { return order_[place]; }
  // Zero-terminated host name of an entry.
  const char* host_name(const Entry& e) const { return names_.data() + e.name_offset; }
  int dir_fd() const { return dir_fd_; }
  // How many host entries the view leaves out ("." and ".." aside): names that are no 8.3 name
  // and case twins. A reader of the view who reports them need not read the directory again
  // when there are none.
  std::size_t unseen_count() const { return unseen_count_; }
  std::size_t memory_bytes() const;

 private:
  DirIndex() = default;
  // The table's place where a probe for a key of this hash starts, and the place a probe goes
  // on to from `place` (the table's first after its last).
  std::size_t home_of(std::uint64_t hash) const;
  std::size_t next_place(std::size_t place) const {
    return place + 1 == table_.size() ? 0 : place + 1;
  }

  int dir_fd_ = -1;
  // Open addressing over the entries themselves, a quarter of the places left free, with a byte
  // a place beside them (0 free, else seven bits of the hash): a probe reads the small bytes
  // and, but for a rare false match, only the entry it finds.
  std::vector<Entry> table_;
  std::vector<std::uint8_t> tags_;
  std::vector<std::uint32_t> order_;  // the entries' numbers in the order of their DOS names
  std::vector<char> names_;           // all host names, each followed by a zero byte
  std::size_t unseen_count_ = 0;
  // Of the search that looks at each file once: the entries its lookups looked at one by one.
  friend class DirectorySearch;
  mutable std::size_t looked_at_singly_ = 0;
};

// The continuation of a search, kept with the find record that started it.
struct SearchState {
  std::shared_ptr<const DirIndex> index;
  FcbName pattern{};
  std::uint8_t mask = 0;
  std::size_t next = 0;   // place (in the order of names) to try next; size() when over
  std::size_t entry = 0;  // the number of the entry the record holds (DirIndex::number_of)
};

// The directory search of one host file-function table: the cached index of each directory it
// searched, relative to its directory handle. Each table has its own, so two runs in one
// process share nothing.
class DirectorySearch {
 public:
  DirectorySearch(int at_fd, const DriveMap& drives);
  ~DirectorySearch();
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;

  int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec);
  int find_next(FindRecord* rec);
  // Drops every cached index. The program never needs it; a test that gives a directory name
  // another meaning does, since a cached name would otherwise stand for the old one until the
  // next check.
  void forget();
  // From now on each entry of a directory is looked at (stat) once for as long as its index is
  // current, and a later search of the same entry reuses what that gave: a conversion that
  // takes the files as they were when it first met them needs one stat per file, however often
  // the list names it. Once the lookups of a directory have looked at a sixteenth of its
  // entries, the rest are looked at in one pass in the index's order, which costs the host less
  // than the same files one by one. Off by default: the procedure looks at the file at each
  // search.
  void stat_each_entry_once() { stat_once_ = true; }
  // From now on an entry the directory itself gives as a regular file or a directory is taken
  // as that without a stat: its record has size, time and date 0 and no read-only bit. Links
  // and entries of other or unknown type are still looked at, and so is every entry of a
  // directory that may be read but not searched, where each stat fails. For a reader that asks
  // only which names are there and which are directories (`quillet check`), not what a
  // listing shows of each file.
  void take_types_from_directory() { types_only_ = true; }

  // Recent time conversions, each kept by its exact second for later files of the same
  // second: the files of a directory mostly share a few seconds (copied or unpacked together),
  // and the host's local-time conversion takes a process-wide lock that the sessions of one
  // batch would otherwise queue on, line after line. A fixed number of slots, so memory stays
  // the same whatever the directory holds.
  struct TimeWords {
    static constexpr std::size_t kSlots = 256;
    struct Slot {
      bool used = false;
      std::time_t t = 0;
      std::uint16_t time = 0;
      std::uint16_t date = 0;
    };
    std::array<Slot, kSlots> slots{};
    void convert(std::time_t t, std::uint16_t* time_word, std::uint16_t* date_word);
  };

 private:
  struct Cached {
    std::string host_dir;
    std::shared_ptr<const DirIndex> index;
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    bool racy = false;
    std::int64_t checked_ms = 0;
  };
  // The entry the last lookup used: the import looks in one directory, line after line.
  struct LastUsed {
    std::string dir_part;
    Cached* entry = nullptr;
  };

  int revalidate(const std::string& dir_text, Cached* entry, std::int64_t now_ms);
  // The current index of the directory part of a pattern (drive and directories, "" for the
  // handle's own directory).
  int directory_index(std::string_view dir_part, std::shared_ptr<const DirIndex>* out);

  // Counts a file of `index` about to be looked at by itself; once enough have been, looks at
  // every entry of it not yet looked at.
  void look_at_the_rest_when_due(const DirIndex& index, bool types_only);
  // Whether the types the directory of `index` gives stand for its entries (see
  // take_types_from_directory); asked of the host once per index.
  bool types_stand(const std::shared_ptr<const DirIndex>& index);

  int at_fd_;
  const DriveMap& drives_;
  bool stat_once_ = false;
  bool types_only_ = false;
  std::shared_ptr<const DirIndex> types_index_;
  bool types_stand_ = false;  // for types_index_
  std::unordered_map<std::string, Cached> cache_;
  LastUsed last_used_;
  TimeWords time_words_;
};

// The directory `dir_part` (drive and directories, as a search pattern holds them; "" for the
// directory of `at_fd`) read once: its DOS view as an index (each 8.3 name with the host name
// it stands for), the host directory it is in and, with `unseen`, the entries the view leaves
// out. Fails as a search there would.
int read_directory_view(int at_fd, const DriveMap& drives, std::string_view dir_part,
                        std::string* host_dir, std::unique_ptr<DirIndex>* index,
                        std::vector<UnseenEntry>* unseen = nullptr);

// The entries of the directory `dir_part` that its DOS view leaves out, found by the rule the
// view is built with, and the host directory they are in.
int unseen_entries(int at_fd, const DriveMap& drives, std::string_view dir_part,
                   std::string* host_dir, std::vector<UnseenEntry>* out);

}  // namespace quillet::platform
