// The I/O floor of a conversion: the system calls quillet cannot avoid for the same list and
// directory, and nothing else. It writes the same FILES.LST byte for byte, so the end-to-end
// benchmark can check both runs against each other and measure quillet against this program.
//
//   floor LIST DIR     (in the directory that receives FILES.LST)
//
// Per list line: one pwrite of its FILES.DBF record, one pread back for the split, one stat
// when the name is present (an index of the directory's upper-cased names is read once), one
// pwrite of the FILES2.DBF record, one pread back for the listing, and one write per 64-byte
// piece of each positioned write (head movement and value handed over together). The list is
// read in 64 KiB blocks. No keyboard, no screen.
//
// The generated lists hold plain 8.3 names only: a listed name with wildcards would need the
// directory search's pattern rule, which the floor leaves out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kListBlock = 64 * 1024;
constexpr std::size_t kPiece = 64;

// FILES.DBF: one field FELD C 254. FILES2.DBF: FELD C 12, FELD2..FELD7 C 44, GROESSE C 8.
constexpr std::size_t kFeldWidth = 254;
constexpr std::size_t kRec1 = 1 + kFeldWidth;
constexpr std::size_t kHead1 = 32 * 1 + 34;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kBlockWidth = 44;
constexpr std::size_t kSizeWidth = 8;
constexpr std::size_t kRec2 = 1 + kNameWidth + 6 * kBlockWidth + kSizeWidth;
constexpr std::size_t kHead2 = 32 * 8 + 34;
// Cuts of the 254-character line: name at 1, blocks at 14, 58, 102, 146, 190, 234 (1-based);
// the sixth block holds only the 21 characters left of the field.
constexpr std::array<std::size_t, 6> kCuts = {13, 57, 101, 145, 189, 233};

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

void pwrite_all(int fd, const char* p, std::size_t n, off_t at, const char* what) {
  if (pwrite(fd, p, n, at) != static_cast<ssize_t>(n)) die(what);
}

void pread_all(int fd, char* p, std::size_t n, off_t at, const char* what) {
  if (pread(fd, p, n, at) != static_cast<ssize_t>(n)) die(what);
}

// The directory's visible 8.3 names, upper-cased, sorted for binary search. Of host names that
// differ only in case the first in byte order stands for the DOS name, as in the DOS view.
struct DirIndex {
  struct Entry {
    std::array<char, 12> key;  // upper-case name, zero-padded
    std::uint32_t host = 0;    // offset of the host name in names
  };
  int dir_fd = -1;
  std::vector<Entry> entries;
  std::vector<char> names;

  bool is_83(std::string_view n) {
    if (n.empty() || n.size() > 12 || n == "." || n == "..") return false;
    const auto dot = n.find('.');
    const std::string_view base = n.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot == std::string_view::npos) return true;
    const std::string_view ext = n.substr(dot + 1);
    return ext.size() <= 3 && ext.find('.') == std::string_view::npos;
  }

  void build(const char* dir) {
    dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) die(dir);
    DIR* d = fdopendir(dup(dir_fd));
    if (d == nullptr) die(dir);
    while (const dirent* e = readdir(d)) {
      if (e->d_type == DT_DIR) continue;
      const std::string_view n = e->d_name;
      if (!is_83(n)) continue;
      Entry en{};
      for (std::size_t i = 0; i < n.size(); ++i) {
        en.key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[i])));
      }
      en.host = static_cast<std::uint32_t>(names.size());
      names.insert(names.end(), n.begin(), n.end());
      names.push_back('\0');
      entries.push_back(en);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.key != b.key) return a.key < b.key;
      return std::strcmp(names.data() + a.host, names.data() + b.host) < 0;
    });
  }

  const char* find(std::string_view upper) const {
    Entry probe{};
    std::memcpy(probe.key.data(), upper.data(), upper.size());
    const auto it = std::lower_bound(entries.begin(), entries.end(), probe,
                                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    if (it == entries.end() || it->key != probe.key) return nullptr;
    return names.data() + it->host;
  }
};

// Right-aligned in 8; a size too wide for 8 digits is shown in K, M or G, rounded up.
void size_text(std::uint64_t size, char* out) {
  char buf[32];
  if (size <= 99'999'999) {
    std::snprintf(buf, sizeof buf, "%8llu", static_cast<unsigned long long>(size));
  } else {
    const char units[] = {'K', 'M', 'G'};
    std::uint64_t div = 1024;
    int u = 0;
    while (u < 2 && (size + div - 1) / div > 9'999'999) {
      div *= 1024;
      ++u;
    }
    std::snprintf(buf, sizeof buf, "%7llu%c",
                  static_cast<unsigned long long>((size + div - 1) / div), units[u]);
  }
  std::memcpy(out, buf, kSizeWidth);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool blank(std::string_view s) {
  return trim(s).empty();
}

// The print head: positioned writes turned into CR LF and blanks, each handed to the host with
// its value, in pieces of at most 64 bytes. The listing only ever moves down or right.
class Listing {
 public:
  explicit Listing(int fd) : fd_(fd) {}

  void at(std::uint64_t row, std::uint64_t col, std::string_view value) {
    buf_.clear();
    for (; row_ < row; ++row_) {
      buf_ += "\r\n";
      col_ = 0;
    }
    if (col < col_) {
      buf_ += '\r';
      col_ = 0;
    }
    if (col > col_) {
      buf_.append(col - col_, ' ');
      col_ = col;
    }
    buf_.append(value);
    col_ += value.size();
    for (std::size_t off = 0; off < buf_.size(); off += kPiece) {
      const std::size_t n = std::min(kPiece, buf_.size() - off);
      if (write(fd_, buf_.data() + off, n) != static_cast<ssize_t>(n)) die("FILES.LST");
    }
  }

 private:
  int fd_;
  std::uint64_t row_ = 0;
  std::uint64_t col_ = 0;
  std::string buf_;
};

// The table header and descriptors as created; the record count is rewritten at close.
std::string dbf_header(std::size_t head, std::size_t rec,
                       const std::vector<std::pair<const char*, std::size_t>>& fields) {
  std::string h(head, '\0');
  h[0] = 0x03;
  h[8] = static_cast<char>(head & 0xff);
  h[9] = static_cast<char>(head >> 8);
  h[10] = static_cast<char>(rec & 0xff);
  h[11] = static_cast<char>(rec >> 8);
  std::size_t at = 32;
  for (const auto& [name, width] : fields) {
    std::memcpy(&h[at], name, std::strlen(name));
    h[at + 11] = 'C';
    h[at + 16] = static_cast<char>(width & 0xff);
    h[at + 17] = static_cast<char>(width >> 8);
    at += 32;
  }
  h[at] = 0x0d;
  return h;
}

void close_table(int fd, std::string header, std::uint32_t count, std::size_t head,
                 std::size_t rec) {
  std::memcpy(&header[4], &count, 4);  // little-endian host
  pwrite_all(fd, header.data(), 32, 0, "table header");
  const char eof = 0x1a;
  pwrite_all(fd, &eof, 1, static_cast<off_t>(head + count * rec), "table end");
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor LIST DIR\n");
    return 2;
  }
  DirIndex index;
  index.build(argv[2]);

  // Import: each line of the list becomes one FILES.DBF record of its first 254 bytes.
  const std::string head1 = dbf_header(kHead1, kRec1, {{"FELD", kFeldWidth}});
  const int t1 = open("FILES.DBF", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t1 < 0) die("FILES.DBF");
  pwrite_all(t1, head1.data(), head1.size(), 0, "FILES.DBF");
  std::uint32_t count = 0;
  {
    const int list = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (list < 0) die(argv[1]);
    std::vector<char> block(kListBlock);
    std::array<char, kRec1> rec;
    std::size_t p = 1;
    bool dropping = false;  // the record is full: the rest of the line is skipped
    bool ended = false;
    auto emit = [&] {
      pwrite_all(t1, rec.data(), kRec1, static_cast<off_t>(kHead1 + count * kRec1), "FILES.DBF");
      ++count;
      rec.fill(' ');
      p = 1;
      dropping = false;
    };
    rec.fill(' ');
    while (!ended) {
      const ssize_t got = read(list, block.data(), block.size());
      if (got <= 0) break;  // a read failure ends the data, as the end of the file does
      for (ssize_t i = 0; i < got && !ended; ++i) {
        const char b = block[i];
        if (b == 0x0d) {
          emit();
        } else if (b == 0x1a) {
          ended = true;
        } else if (b == 0x0a || b == 0x00 || dropping) {
          continue;
        } else {
          rec[p++] = b;
          if (p == kRec1) dropping = true;
        }
      }
    }
    // A last line without its carriage return still counts; an empty one after CR does not.
    if (p > 1 || dropping) emit();
    close(list);
  }

  // Split: read each record back, cut it, look the file up, write the FILES2.DBF record.
  const std::string head2 = dbf_header(kHead2, kRec2,
                                       {{"FELD", 12},
                                        {"FELD2", 44},
                                        {"FELD3", 44},
                                        {"FELD4", 44},
                                        {"FELD5", 44},
                                        {"FELD6", 44},
                                        {"FELD7", 44},
                                        {"GROESSE", 8}});
  const int t2 = open("FILES2.DBF", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (t2 < 0) die("FILES2.DBF");
  pwrite_all(t2, head2.data(), head2.size(), 0, "FILES2.DBF");
  {
    std::array<char, kRec1> in;
    std::array<char, kRec2> out;
    for (std::uint32_t n = 0; n < count; ++n) {
      pread_all(t1, in.data(), kRec1, static_cast<off_t>(kHead1 + n * kRec1), "FILES.DBF");
      const char* feld = in.data() + 1;
      out[0] = ' ';
      std::memcpy(&out[1], feld, kNameWidth);
      for (std::size_t b = 0; b < kCuts.size(); ++b) {
        const std::size_t take = std::min(kBlockWidth, kFeldWidth - kCuts[b]);
        char* dst = &out[1 + kNameWidth + b * kBlockWidth];
        std::memcpy(dst, feld + kCuts[b], take);
        std::memset(dst + take, ' ', kBlockWidth - take);
      }
      char* groesse = &out[1 + kNameWidth + 6 * kBlockWidth];
      std::memcpy(groesse, "NotFound", kSizeWidth);
      const std::string_view name = trim(std::string_view(feld, kNameWidth));
      const bool safe = !name.empty() && name != "." && name != ".." &&
                        name.find_first_of("\\/:") == std::string_view::npos;
      if (safe) {
        char upper[kNameWidth];
        for (std::size_t i = 0; i < name.size(); ++i) {
          upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
        }
        if (const char* host = index.find(std::string_view(upper, name.size()))) {
          struct stat st;
          if (fstatat(index.dir_fd, host, &st, 0) == 0) {
            size_text(static_cast<std::uint64_t>(st.st_size), groesse);
          }
        }
      }
      pwrite_all(t2, out.data(), kRec2, static_cast<off_t>(kHead2 + n * kRec2), "FILES2.DBF");
    }
  }

  // Listing: read each FILES2.DBF record back and write it by positioned output.
  const int lst = open("FILES.LST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (lst < 0) die("FILES.LST");
  {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::snprintf(date, sizeof date, "%02d%02d%02d", (tm.tm_mon + 1) % 100, tm.tm_mday % 100,
                  tm.tm_year % 100);
    const std::string_view monat(date, 2), tag(date + 2, 2), jahr(date + 4, 2);
    Listing out(lst);
    std::array<char, kRec2> rec;
    std::uint64_t z = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
      pread_all(t2, rec.data(), kRec2, static_cast<off_t>(kHead2 + n * kRec2), "FILES2.DBF");
      const std::string_view feld(rec.data() + 1, kNameWidth);
      auto block = [&](int i) {
        return std::string_view(rec.data() + 1 + kNameWidth + i * kBlockWidth, kBlockWidth);
      };
      if (blank(block(0))) continue;  // a record with a blank first block is left out
      out.at(z, 0, feld);
      if (!blank(feld)) {
        out.at(z, 13, std::string_view(rec.data() + 1 + kNameWidth + 6 * kBlockWidth, 8));
        out.at(z, 22, monat);
        out.at(z, 24, "-");
        out.at(z, 25, tag);
        out.at(z, 27, "-");
        out.at(z, 28, jahr);
      }
      out.at(z, 31, block(0));
      // The continuation chain ends at the first blank block.
      for (int i = 1; i < 6 && !blank(block(i)); ++i) out.at(++z, 31, block(i));
      ++z;
    }
  }
  close(lst);

  close_table(t1, head1, count, kHead1, kRec1);
  close_table(t2, head2, count, kHead2, kRec2);
  unlink("FILES.DBF");
  unlink("FILES2.DBF");
  return 0;
}
