// Test data for the end-to-end benchmark: a directory of files with mixed-case 8.3 names and
// FILES.BBS-style lists against it.
//
//   gen_list ROOT FILES LINES...
//
// ROOT/d holds FILES files ("Fi000001.Zip", "fi000002.arj", "FI000003.LZH", ...; sparse, of
// varied sizes, a few above 99,999,999 bytes). ROOT/l<LINES>.bbs is a list of LINES lines: about
// nine in ten name a file of ROOT/d (as on disk, upper or lower case), the rest a missing one;
// descriptions of varied length give continuation blocks, some lines are blank-name
// continuations, a few are blank or cut at the 254-character record. Everything is derived
// from a fixed seed, so a second call reuses what is already there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: small, fast and the same on every host.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t s_;
};

const char* const kPrefix[] = {"Fi", "fi", "FI"};
const char* const kExt[] = {"Zip", "arj", "LZH", "exe", "TXT", "Gif"};

std::string disk_name(std::uint64_t i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%06llu.%s", kPrefix[i % 3], static_cast<unsigned long long>(i),
                kExt[(i / 3) % 6]);
  return buf;
}

std::uint64_t disk_size(std::uint64_t i) {
  Rng r(i * 7919 + 17);
  const std::uint64_t k = r.below(1000);
  if (k == 0) return 100'000'000 + r.below(2'400'000'000ULL);  // shown in K
  if (k < 300) return r.below(10'000);
  return r.below(6'000'000);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void make_directory(const std::string& root, std::uint64_t files) {
  const std::string dir = root + "/d";
  const std::string stamp = root + "/d.stamp." + std::to_string(files);
  if (exists(stamp)) return;
  mkdir(dir.c_str(), 0755);
  for (std::uint64_t i = 0; i < files; ++i) {
    const std::string path = dir + "/" + disk_name(i);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(disk_size(i))) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    close(fd);
  }
  const int fd = open(stamp.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

const char* const kWords[] = {"BBS",     "door",    "game",      "utility", "for",    "the",
                              "TriBBS",  "v2.1",    "shareware", "ANSI",    "editor", "with",
                              "mouse",   "support", "(c)",       "1995",    "files",  "list",
                              "archive", "tool",    "fast",      "small",   "DOS",    "help"};

void append_words(Rng& r, std::string& out, std::size_t len) {
  const std::size_t start = out.size();
  while (out.size() - start < len) {
    if (out.size() > start) out += ' ';
    const std::uint64_t k = r.below(200);
    if (k == 0) {
      out += '\xc4';  // code page 437 box line: bytes above 0x7F pass through unchanged
    } else if (k == 1) {
      out += '\t';
    } else {
      out += kWords[r.below(sizeof kWords / sizeof kWords[0])];
    }
  }
  out.resize(start + len);
}

void make_list(const std::string& root, std::uint64_t files, std::uint64_t lines) {
  const std::string path = root + "/l" + std::to_string(lines) + ".bbs";
  if (exists(path)) return;
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    std::perror(tmp.c_str());
    std::exit(1);
  }
  Rng r(lines * 1000003 + files);
  std::string line;
  for (std::uint64_t n = 0; n < lines; ++n) {
    line.clear();
    // The first line names a present file, so even a one-line list makes the program read
    // the directory: the benchmark takes that run as the fixed cost of a conversion.
    const std::uint64_t kind = n == 0 ? 99 : r.below(100);
    if (kind < 5) {  // continuation of the file above: blank name
      line.assign(13, ' ');
      append_words(r, line, 10 + r.below(80));
    } else if (kind == 5) {  // blank line: blank first block, left out of the listing
    } else {
      std::string name;
      if (n == 0 || r.below(10) != 0) {
        name = disk_name(r.below(files));
        const std::uint64_t c = r.below(3);
        for (char& ch : name) {
          if (c == 1) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          if (c == 2) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "MS%06llu.ZIP",
                      static_cast<unsigned long long>(r.below(1000000)));
        name = buf;
      }
      line = name;
      line.resize(13, ' ');
      const std::uint64_t d = r.below(100);
      if (d < 3) {
        line.resize(name.size());  // no description: shorter than 14, left out
      } else if (d < 5) {          // second block blank, third set: the chain stops after the first
        append_words(r, line, 44);
        line.append(44, ' ');
        append_words(r, line, 30);
      } else if (d < 35) {
        append_words(r, line, 1 + r.below(44));
      } else if (d < 75) {
        append_words(r, line, 44 + r.below(44));
      } else if (d < 95) {
        append_words(r, line, 88 + r.below(150));
      } else {
        append_words(r, line, 230 + r.below(80));  // past column 254: the rest is lost
      }
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fputc(0x1a, f);
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen_list ROOT FILES LINES...\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  const std::uint64_t files = std::strtoull(argv[2], nullptr, 10);
  if (files == 0 || files > 999'999) {
    std::fprintf(stderr, "gen_list: FILES must be 1 to 999999\n");
    return 2;
  }
  make_directory(root, files);
  for (int i = 3; i < argc; ++i) make_list(root, files, std::strtoull(argv[i], nullptr, 10));
  return 0;
}
