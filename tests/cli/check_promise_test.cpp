// What a clean check promises, tried on random lists and directories against the listing the
// screen procedure writes (run in-process), read back row by row: when the check reports
// nothing, every named line's file is listed with its size and the listing holds every
// non-blank character the list describes, in the order written; when the listing loses any of
// a line's characters, the check names that line with a finding that says so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/check.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "support/listing_differential.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

constexpr int kAreas = 200;
constexpr std::size_t kRowWidth = 75;
constexpr std::size_t kBlockColumn = 31;

// Neither a blank nor a tab: what a reader of the listing would miss.
bool visible(char c) {
  return c != ' ' && c != '\t';
}

std::string visible_only(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (visible(c)) out += c;
  }
  return out;
}

// One random area: files under files/, the list as bytes, and each list line's described text
// (column 13 on, as written, the part beyond column 254 included).
struct RandomArea {
  std::vector<std::pair<std::string, std::size_t>> files;  // name, size
  std::vector<std::string> directories;
  std::string list;
  std::vector<std::string> described;  // per list line
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // A third of the areas hold nothing a check would report; in the others each kind of trouble
  // comes now and then, or often.
  RandomArea area() {
    trouble_ = pick(0, 2) == 0 ? 0 : pick(1, 3);
    RandomArea a;
    std::vector<std::string> pool = {"A.ZIP", "B.ZIP",    "C.TXT",  "DEMO.EXE",
                                     "E",     "FILE.DOC", "G.ARJ",  "HELLO.COM",
                                     "I.LZH", "JUNE.ZIP", "K2.ZIP", "LAST.TXT"};
    std::shuffle(pool.begin(), pool.end(), rng_);
    std::size_t next_name = 0;
    std::set<std::string> named;
    const std::string form = chance(80) ? "\r\n" : "\n";  // every line's end, but for trouble
    const int lines = pick(1, 14);
    for (int i = 0; i < lines; ++i) {
      // Each line's text uses a letter of its own, so a loss can be laid at its line.
      const char tag = static_cast<char>('a' + i);
      std::string name;
      const bool continuation = i > 0 && chance(35);
      if (trouble(3)) {
        const char* odd[] = {"OLD", "------------", "NOT.THERE", "A.ZIP"};
        name = odd[pick(0, 3)];
        if (name == "OLD") a.directories.assign({"OLD"});
      } else if (!continuation || trouble(2)) {
        name = pool[next_name++ % pool.size()];
        named.insert(name);
      }
      std::string line = name;
      line.resize(12, ' ');
      // Column 13: blank, or now and then text or a tab.
      line += trouble(4) ? tag : chance(5) ? '\t' : ' ';
      const int blocks = trouble(3) ? 0 : pick(1, 6);
      for (int b = 0; b < blocks; ++b) {
        std::string block = b > 0 && trouble(3) ? std::string(44, ' ') : text(tag, pick(1, 44));
        if (b + 1 < blocks) block.resize(44, ' ');
        line += block;
      }
      // Past column 254: blanks and tabs, or more text.
      if (line.size() >= 200 && chance(40)) {
        line.resize(254, ' ');
        line += trouble(30) ? text(tag, pick(1, 10)) : std::string(" \t  ");
      }
      a.described.push_back(line.substr(12));
      a.list += line;
      if (i + 1 < lines && trouble(2)) {
        a.list += "\x1A";  // the data ends inside the list
      } else {
        a.list += trouble(3) ? (form == "\n" ? "\r" : "\n") : form;
      }
    }
    if (chance(30)) a.list += chance(50) ? "\x1A" : "\x1A\r\n\x1A";
    std::size_t size = 1;
    for (const std::string& name : pool) {
      size += 7;
      const bool listed = named.count(name) != 0;
      if (listed ? !trouble(5) : trouble(3)) a.files.emplace_back(name, size);
    }
    return a;
  }

 private:
  bool chance(int percent) { return pick(0, 99) < percent; }
  // Trouble of some kind, with a chance of `percent` per cent times the area's trouble level.
  bool trouble(int percent) { return pick(0, 99) < percent * trouble_; }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Text starting with the line's letter: the letter, blanks, and now and then a digit or code
  // page 437 box drawing; in areas with trouble also a UTF-8 "é", a tab or a bell.
  std::string text(char tag, int length) {
    std::string out(1, tag);
    while (static_cast<int>(out.size()) < length) {
      const int n = pick(0, 99);
      if (n < 55) {
        out += tag;
      } else if (n < 85) {
        out += ' ';
      } else if (n < 92) {
        out += static_cast<char>('0' + pick(0, 9));
      } else if (n < 97) {
        out += "\xCD";
      } else if (trouble(30)) {
        const char* odd[] = {"\xC3\xA9", "\t", "\x07"};
        out += odd[pick(0, 2)];
      }
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }

  std::mt19937 rng_;
  int trouble_ = 0;
};

// The rows of a listing: 75 characters each, CR LF between them.
std::vector<std::string> rows_of(const std::string& listing) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < listing.size();) {
    rows.push_back(listing.substr(at, kRowWidth));
    at += kRowWidth + 2;
  }
  return rows;
}

struct NoStop final : values::Termination {
  [[noreturn]] void terminate(int) override { std::abort(); }
};

TEST(CheckPromise, ACleanCheckMeansNothingIsLostAndALossIsNamed) {
  int clean = 0, with_losses = 0;
  for (int seed = 1; seed <= kAreas; ++seed) {
    const RandomArea a = Generator(static_cast<std::uint32_t>(seed)).area();
    const TempDir base, work;
    std::filesystem::create_directory(base.file("files"));
    for (const auto& [name, size] : a.files) base.write("files/" + name, std::string(size, 'x'));
    for (const auto& d : a.directories) std::filesystem::create_directory(base.file("files/" + d));
    base.write("files.bbs", a.list);

    DifferentialArea area;
    area.base_fd = base.fd();
    area.work_fd = work.fd();
    area.work_path = work.path();
    area.list = "files.bbs";
    area.dir = "files";
    const DifferentialSide procedure = procedure_side(area);
    ASSERT_EQ(procedure.exit_code, 0) << seed;
    const std::vector<std::string> rows = rows_of(procedure.listing);

    const platform::DriveMap drives;
    platform::HostFiles files(base.fd(), drives);
    cli::search_as_check(files);  // as the command searches
    NoStop stop;
    const cli::CheckResult check =
        cli::check_area({"files.bbs", "files", "", ""}, {files, drives, base.fd(), stop});
    ASSERT_EQ(check.status, cli::kCheckClean) << seed << ": " << check.error;

    std::string shown;
    for (const std::string& row : rows) shown += visible_only(row.substr(kBlockColumn));
    const std::string where = "seed " + std::to_string(seed) + ", list " +
                              ::testing::PrintToString(a.list) + "\n" + cli::check_text(check);

    if (check.finding_count() == 0) {
      ++clean;
      std::string described;
      for (const std::string& d : a.described) described += visible_only(d);
      EXPECT_EQ(shown, described) << where;
      // Every entry's first row shows the size of the regular file it names.
      for (const std::string& row : rows) {
        const std::string name = row.substr(0, 12);
        if (name.find_first_not_of(' ') == std::string::npos) continue;
        const std::string file = name.substr(0, name.find_last_not_of(' ') + 1);
        struct stat st {};
        ASSERT_EQ(::stat(base.file("files/" + file).c_str(), &st), 0) << file << "\n" << where;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << file << "\n" << where;
        std::string size = std::to_string(st.st_size);
        size.insert(0, 8 - size.size(), ' ');
        EXPECT_EQ(row.substr(13, 8), size) << file << "\n" << where;
      }
      continue;
    }

    // Each line whose letter the listing shows fewer times than the line holds it is named by
    // a finding of loss: at the line, or for a line after the data ended, a line-ends finding
    // at or before it.
    std::set<std::int64_t> loss_lines;
    std::int64_t data_end = 0;
    for (const cli::CheckFinding& f : check.findings) {
      using K = cli::CheckKind;
      if (f.kind == K::kLeftOut || f.kind == K::kCut || f.kind == K::kLostText ||
          f.kind == K::kLongName || f.kind == K::kLineEnds) {
        loss_lines.insert(f.line);
      }
      if (f.kind == K::kLineEnds && f.message.rfind("a 0x1A", 0) == 0) data_end = f.line;
    }
    bool lost_any = false;
    for (std::size_t i = 0; i < a.described.size(); ++i) {
      const char tag = static_cast<char>('a' + i);
      const auto written = std::count(a.described[i].begin(), a.described[i].end(), tag);
      const auto listed = std::count(shown.begin(), shown.end(), tag);
      if (listed >= written) continue;
      lost_any = true;
      const auto line = static_cast<std::int64_t>(i + 1);
      EXPECT_TRUE(loss_lines.count(line) != 0 || (data_end != 0 && data_end <= line))
          << "line " << line << " loses text unnamed\n"
          << where;
    }
    if (lost_any) ++with_losses;
  }
  // The random areas reach both sides of the promise.
  EXPECT_GT(clean, kAreas / 20);
  EXPECT_GT(with_losses, kAreas / 20);
}

}  // namespace
}  // namespace quillet::testing
