#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/dos_path.h"

namespace quillet::platform {
namespace {

constexpr std::uint8_t kEligibilityBits = kAttrHidden | kAttrSystem | kAttrDirectory;
// A directory changed within this span of its scan may change again without its modification
// time moving on (file systems stamp times from a coarse clock): such an index is read again
// at its next check.
constexpr std::int64_t kRacyNs = 100'000'000;
constexpr std::size_t kMaxCachedDirectories = 64;
static_assert(sizeof(DirIndex::Entry) == 32, "two entries to a cache line");

std::uint64_t hash_key(const FcbName& key) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // The table takes the high bits: mix the last characters into them as well.
  h ^= h >> 29;
  return h * 0x9e3779b97f4a7c15ull;
}

// What the table keeps of a used place's hash: seven of its bits, and a set top bit, so that no
// used place reads 0 (free).
std::uint8_t tag_of(std::uint64_t hash) {
  return static_cast<std::uint8_t>(0x80 | (hash & 0x7F));
}

// Two DOS names in FCB form alike: two word loads each instead of a library call, on the
// lookup's hottest path.
bool same_key(const FcbName& a, const FcbName& b) {
  static_assert(sizeof(FcbName) == 11);
  std::uint64_t a8, b8;
  std::uint32_t a4, b4;
  std::memcpy(&a8, a.data(), 8);
  std::memcpy(&b8, b.data(), 8);
  std::memcpy(&a4, a.data() + 7, 4);
  std::memcpy(&b4, b.data() + 7, 4);
  return a8 == b8 && a4 == b4;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Read-only in DOS terms: the process may not write the file. Decided from the mode bits so
// that the lookup stays at one system call; root writes anything a write bit is set on. The
// process's user and groups are read once; they are constants of the process, not state of a run.
bool read_only(const struct stat& st) {
  static const uid_t euid = geteuid();
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    if (!g.empty())
      g.resize(
          static_cast<std::size_t>(std::max(getgroups(static_cast<int>(g.size()), g.data()), 0)));
    g.push_back(getegid());
    return g;
  }();
  if (euid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (st.st_uid == euid) return (st.st_mode & S_IWUSR) == 0;
  if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
    return (st.st_mode & S_IWGRP) == 0;
  }
  return (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

// DOS time and date words of a host modification time, in local time. DOS dates run from
// 1980 to 2107; times outside that range are held at its ends. A conversion is kept in the slot
// of its second and used again while no other second has taken that slot.
void DirectorySearch::TimeWords::convert(std::time_t t, std::uint16_t* time_word,
                                         std::uint16_t* date_word) {
  Slot& slot = slots[static_cast<std::size_t>(static_cast<std::uint64_t>(t) % kSlots)];
  if (!slot.used || slot.t != t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    if (year < 1980) {
      slot.time = 0;
    } else if (year > 2107) {
      slot.time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
      slot.time =
          static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
    slot.date = dos_date_word(dos_file_date(tm));  // the listing's file dates come from here
    slot.used = true;
    slot.t = t;
  }
  *time_word = slot.time;
  *date_word = slot.date;
}

namespace {

// One stat of the entry: what the search needs of it.
void look_at(const DirIndex& index, const DirIndex::Entry& e, DirectorySearch::TimeWords& words,
             DirIndex::Facts* st) {
  struct stat host {};
  st->known = true;
  st->present = fstatat(index.dir_fd(), index.host_name(e), &host, 0) == 0;
  if (!st->present) return;
  st->attr = 0;
  if (S_ISDIR(host.st_mode)) {
    st->attr |= kAttrDirectory;
  } else if (S_ISREG(host.st_mode)) {
    st->attr |= kAttrArchive;
  }
  if (read_only(host)) st->attr |= kAttrReadOnly;
  words.convert(host.st_mtim.tv_sec, &st->time, &st->date);
  st->size = S_ISDIR(host.st_mode) ? 0 : static_cast<std::uint64_t>(host.st_size);
}

// What the search needs of the entry: with `types_only`, a regular file or a directory as its
// directory gives it, without a stat; else one stat.
void learn(const DirIndex& index, const DirIndex::Entry& e, bool types_only,
           DirectorySearch::TimeWords& words, DirIndex::Facts* st) {
  if (types_only && (e.type == DT_REG || e.type == DT_DIR)) {
    *st = DirIndex::Facts{};
    st->known = true;
    st->present = true;
    st->attr = e.type == DT_DIR ? kAttrDirectory : kAttrArchive;
    return;
  }
  look_at(index, e, words, st);
}

// Fills `rec` from the entry when it is eligible under `mask`; one stat, or none when the
// entry's facts are kept (`keep`) and already known, or when its type stands for it
// (`types_only`).
bool take_entry(const DirIndex& index, const DirIndex::Entry& e, std::uint8_t mask, bool types_only,
                DirectorySearch::TimeWords& words, bool keep, FindRecord* rec) {
  DirIndex::Facts taken;
  DirIndex::Facts& st = keep ? e.facts : taken;
  if (!st.known) learn(index, e, types_only, words, &st);
  if (!st.present) return false;  // gone since the directory was read
  if ((st.attr & kEligibilityBits & ~mask) != 0) return false;
  rec->attr = st.attr;
  rec->time = st.time;
  rec->date = st.date;
  rec->size = st.size;
  static_assert(sizeof rec->name > kLongestFcbName, "room for the name and its zero");
  std::memset(rec->name, 0, sizeof rec->name);
  fcb_to_name(e.key, rec->name);
  return true;
}

// Continues a search from state.next; fills `rec` on success and leaves it as it was otherwise.
int search(SearchState* state, bool types_only, DirectorySearch::TimeWords& words, bool keep,
           FindRecord* rec) {
  const DirIndex& index = *state->index;
  while (state->next < index.size()) {
    const std::size_t number = index.number_in_order(state->next++);
    const DirIndex::Entry& e = index.entry(number);
    if (fcb_matches(state->pattern, e.key) &&
        take_entry(index, e, state->mask, types_only, words, keep, rec)) {
      state->entry = number;
      return kOk;
    }
  }
  return kNoMoreFiles;
}

}  // namespace

// Brings the cached view of the directory `dir_text` (a DOS directory part) up to date.
int DirectorySearch::revalidate(const std::string& dir_text, Cached* entry, std::int64_t now_ms) {
  DosName name;
  if (int rc = parse_dos_name(dir_text, drives_, &name); rc != kOk) return rc;
  std::string host_dir;
  struct stat st {};
  if (int rc = resolve_directory(at_fd_, name, &host_dir, &st); rc != kOk) return rc;
  entry->checked_ms = now_ms;
  if (entry->index && !entry->racy && entry->dev == st.st_dev && entry->ino == st.st_ino &&
      same_time(entry->mtime, st.st_mtim)) {
    entry->host_dir = std::move(host_dir);
    return kOk;
  }
  // Another spelling of the same directory may already hold a current index.
  for (const auto& [text, other] : cache_) {
    if (&other != entry && other.index && !other.racy && other.dev == st.st_dev &&
        other.ino == st.st_ino && same_time(other.mtime, st.st_mtim)) {
      entry->index = other.index;
      entry->host_dir = std::move(host_dir);
      entry->dev = st.st_dev;
      entry->ino = st.st_ino;
      entry->mtime = st.st_mtim;
      entry->racy = false;
      return kOk;
    }
  }
  const int fd = ::openat(at_fd_, host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? kAccessDenied : kPathNotFound;
  struct stat fst {};
  if (fstat(fd, &fst) != 0) {
    ::close(fd);
    return kPathNotFound;
  }
  std::unique_ptr<DirIndex> built;
  if (int rc = DirIndex::build(fd, &built); rc != kOk) return rc;
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  entry->index = std::move(built);
  entry->host_dir = std::move(host_dir);
  entry->dev = fst.st_dev;
  entry->ino = fst.st_ino;
  entry->mtime = fst.st_mtim;
  // A modification time in the future (set by hand, or a skewed clock) is not racy: the next
  // change stamps the present time, which differs from it.
  const std::int64_t age = ns_of(wall) - ns_of(fst.st_mtim);
  entry->racy = age > -kRacyNs && age < kRacyNs;
  return kOk;
}

// The current index of the directory part of a pattern (drive and directories, "" for the
// current directory).
int DirectorySearch::directory_index(std::string_view dir_part,
                                     std::shared_ptr<const DirIndex>* out) {
  const std::int64_t now = monotonic_ms();
  LastUsed& last = last_used_;
  if (last.entry != nullptr && last.dir_part == dir_part && now - last.entry->checked_ms < 1) {
    *out = last.entry->index;
    return kOk;
  }
  last.entry = nullptr;
  std::string key(dir_part);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  if (key.size() >= 2 && key[1] == ':') key[0] = dos_upper(key[0]);
  auto& c = cache_;
  auto it = c.find(key);
  if (it == c.end() || now - it->second.checked_ms >= 1 || !it->second.index) {
    if (it == c.end()) {
      if (c.size() >= kMaxCachedDirectories) c.clear();
      it = c.emplace(key, Cached{}).first;
    }
    if (int rc = revalidate(key, &it->second, now); rc != kOk) {
      c.erase(it);
      return rc;
    }
  }
  last.dir_part.assign(dir_part);
  last.entry = &it->second;
  *out = it->second.index;
  return kOk;
}

int DirIndex::build(int dir_fd, std::unique_ptr<DirIndex>* out, std::vector<UnseenEntry>* unseen) {
  std::unique_ptr<DirIndex> index(new DirIndex);
  index->dir_fd_ = dir_fd;
  const int scan_fd = dup(dir_fd);
  DIR* d = scan_fd < 0 ? nullptr : fdopendir(scan_fd);
  if (d == nullptr) {
    const int err = errno;
    if (scan_fd >= 0) ::close(scan_fd);
    return dos_error_from_errno(err);
  }
  // Whether a host entry is a directory, for the report of unseen entries only.
  auto is_directory = [dir_fd](const dirent* de) {
    if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK) return de->d_type == DT_DIR;
    struct stat st {};
    return fstatat(dir_fd, de->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
  };
  // The names as read: sorted and thinned out before the entries are made, each once.
  // The DOS name is kept as two numbers in its own order (char by char, as char compares), so
  // the sort compares whole words; sixteen bytes a name.
  struct Scanned {
    std::uint64_t order_high;    // characters 1 to 8
    std::uint32_t low_and_type;  // characters 9 to 11, then the host's type (d_type)
    std::uint32_t name_offset;
    std::uint32_t order_low() const { return low_and_type >> 8; }
    std::uint8_t type() const { return static_cast<std::uint8_t>(low_and_type & 0xFF); }
    bool same_key(const Scanned& o) const {
      return order_high == o.order_high && order_low() == o.order_low();
    }
  };
  static_assert(sizeof(Scanned) == 16);
  // A char's place in the order of char: signed chars have their sign bit turned over.
  constexpr unsigned kSignFlip = std::is_signed_v<char> ? 0x80u : 0u;
  const auto scanned_of = [](const FcbName& key, std::uint8_t type, std::uint32_t name_offset) {
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      high = (high << 8) | (static_cast<unsigned char>(key[i]) ^ kSignFlip);
    }
    std::uint32_t low = 0;
    for (std::size_t i = 8; i < 11; ++i) {
      low = (low << 8) | (static_cast<unsigned char>(key[i]) ^ kSignFlip);
    }
    return Scanned{high, (low << 8) | type, name_offset};
  };
  const auto key_of = [](const Scanned& sc) {
    FcbName key;
    for (std::size_t i = 0; i < 8; ++i) {
      key[i] = static_cast<char>(((sc.order_high >> (56 - 8 * i)) & 0xFF) ^ kSignFlip);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      key[8 + i] = static_cast<char>(((sc.order_low() >> (16 - 8 * i)) & 0xFF) ^ kSignFlip);
    }
    return key;
  };
  std::vector<Scanned> scanned;
  while (const dirent* de = readdir(d)) {
    FcbName key;
    if (!visible_name(de->d_name, &key)) {
      const std::string_view name = de->d_name;
      if (name != "." && name != "..") {
        ++index->unseen_count_;
        if (unseen != nullptr) unseen->push_back({std::string(name), "", is_directory(de)});
      }
      continue;
    }
    const std::size_t length = std::strlen(de->d_name);
    scanned.push_back(
        scanned_of(key, de->d_type, static_cast<std::uint32_t>(index->names_.size())));
    index->names_.insert(index->names_.end(), de->d_name, de->d_name + length + 1);
  }
  closedir(d);
  const char* names = index->names_.data();
  std::sort(scanned.begin(), scanned.end(), [names](const Scanned& a, const Scanned& b) {
    if (a.order_high != b.order_high) return a.order_high < b.order_high;
    if (a.order_low() != b.order_low()) return a.order_low() < b.order_low();
    return std::strcmp(names + a.name_offset, names + b.name_offset) < 0;
  });
  // The first of each run of equal DOS names stands for them; the others are its twins.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    if (kept > 0 && scanned[kept - 1].same_key(scanned[i])) {
      ++index->unseen_count_;
      if (unseen != nullptr) {
        const char* host = names + scanned[i].name_offset;
        struct stat st {};
        const bool dir = fstatat(dir_fd, host, &st, 0) == 0 && S_ISDIR(st.st_mode);
        unseen->push_back({host, names + scanned[kept - 1].name_offset, dir});
      }
      continue;
    }
    scanned[kept++] = scanned[i];
  }
  // Each entry at its place in the table, in the order of names, which order_ keeps.
  auto& table = index->table_;
  auto& tags = index->tags_;
  table.assign(kept + kept / 3 + 1, DirIndex::Entry{});  // at least one place stays free
  tags.assign(table.size(), 0);
  index->order_.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const FcbName key = key_of(scanned[i]);
    const std::uint64_t h = hash_key(key);
    std::size_t place = index->home_of(h);
    while (tags[place] != 0) place = index->next_place(place);
    tags[place] = tag_of(h);
    table[place].key = key;
    table[place].type = scanned[i].type();
    table[place].name_offset = scanned[i].name_offset;
    index->order_[i] = static_cast<std::uint32_t>(place);
  }
  scanned = {};
  index->names_.shrink_to_fit();
  *out = std::move(index);
  return kOk;
}

DirIndex::~DirIndex() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::size_t DirIndex::home_of(std::uint64_t hash) const {
  // The hash's high half scaled to the table (fewer than 2^32 places): no division.
  return static_cast<std::size_t>(((hash >> 32) * table_.size()) >> 32);
}

const DirIndex::Entry* DirIndex::find(const FcbName& key) const {
  const std::uint64_t h = hash_key(key);
  const std::uint8_t tag = tag_of(h);
  for (std::size_t place = home_of(h);; place = next_place(place)) {
    const std::uint8_t t = tags_[place];
    if (t == 0) return nullptr;  // a free place ends the probe
    if (t == tag && same_key(table_[place].key, key)) return &table_[place];
  }
}

std::size_t DirIndex::memory_bytes() const {
  return sizeof(*this) + table_.capacity() * sizeof(Entry) + tags_.capacity() +
         order_.capacity() * sizeof(std::uint32_t) + names_.capacity();
}

DirectorySearch::DirectorySearch(int at_fd, const DriveMap& drives)
    : at_fd_(at_fd), drives_(drives) {}
DirectorySearch::~DirectorySearch() = default;

int DirectorySearch::find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) {
  const DosNameParts parts = split_dos_name(pattern);
  const std::string_view last = parts.last;
  FcbName wanted;
  if (last.empty() || !to_fcb(last, &wanted)) return kFileNotFound;
  std::shared_ptr<const DirIndex> index;
  if (int rc = directory_index(parts.head, &index); rc != kOk) return rc;

  SearchState probe{index, wanted, mask, 0};
  int rc = kNoMoreFiles;
  if (has_wildcards(last)) {
    rc = search(&probe, types_stand(index), time_words_, stat_once_, rec);
  } else if (const DirIndex::Entry* e = index->find(wanted)) {
    probe.next = index->size();
    probe.entry = index->number_of(*e);
    const bool types = types_stand(index);
    if (stat_once_ && !e->facts.known) look_at_the_rest_when_due(*index, types);
    if (take_entry(*index, *e, mask, types, time_words_, stat_once_, rec)) rc = kOk;
  }
  if (rc != kOk) return rc;
  // The record's state is reused when nothing else holds it: no allocation per lookup.
  if (!rec->state || rec->state.use_count() > 1) rec->state = std::make_shared<SearchState>();
  *rec->state = std::move(probe);
  return kOk;
}

int DirectorySearch::find_next(FindRecord* rec) {
  if (!rec->state || !rec->state->index) return kNoMoreFiles;
  SearchState probe = *rec->state;
  if (int rc = search(&probe, types_stand(probe.index), time_words_, stat_once_, rec); rc != kOk)
    return rc;
  *rec->state = std::move(probe);
  return kOk;
}

void DirectorySearch::forget() {
  last_used_ = LastUsed{};
  cache_.clear();
  types_index_.reset();
}

bool DirectorySearch::types_stand(const std::shared_ptr<const DirIndex>& index) {
  if (!types_only_) return false;
  if (types_index_ != index) {
    types_index_ = index;
    // A stat of "." takes the search permission every stat of an entry there takes.
    struct stat st {};
    types_stand_ = fstatat(index->dir_fd(), ".", &st, 0) == 0;
  }
  return types_stand_;
}

// Files looked at one by one in the order a list names them cost the host more each than the
// same files taken in one pass in the index's order, where neighbouring entries are looked at
// one after the other. A list that names a good part of the directory (a whole area's list)
// soon meets this many of its files, and then the rest is looked at in one pass; a short list
// never pays for the files it does not name.
void DirectorySearch::look_at_the_rest_when_due(const DirIndex& index, bool types_only) {
  constexpr std::size_t kShareBeforeOnePass = 16;  // a sixteenth of the directory
  if (++index.looked_at_singly_ * kShareBeforeOnePass <= index.size()) return;
  for (std::size_t place = 0; place < index.size(); ++place) {
    const DirIndex::Entry& e = index.entry(index.number_in_order(place));
    if (!e.facts.known) learn(index, e, types_only, time_words_, &e.facts);
  }
}

int read_directory_view(int at_fd, const DriveMap& drives, std::string_view dir_part,
                        std::string* host_dir, std::unique_ptr<DirIndex>* index,
                        std::vector<UnseenEntry>* unseen) {
  DosName name;
  if (int rc = parse_dos_name(dir_part, drives, &name); rc != kOk) return rc;
  struct stat st {};
  if (int rc = resolve_directory(at_fd, name, host_dir, &st); rc != kOk) return rc;
  const int fd = ::openat(at_fd, host_dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? kAccessDenied : kPathNotFound;
  return DirIndex::build(fd, index, unseen);
}

int unseen_entries(int at_fd, const DriveMap& drives, std::string_view dir_part,
                   std::string* host_dir, std::vector<UnseenEntry>* out) {
  std::unique_ptr<DirIndex> index;
  return read_directory_view(at_fd, drives, dir_part, host_dir, &index, out);
}

}  // namespace quillet::platform
