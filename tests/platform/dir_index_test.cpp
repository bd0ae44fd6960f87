#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/dos_error.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::ScratchDir;

// The directory search of one file table on the current directory, no drive letters mapped.
class DirSearch : public ::testing::Test {
 protected:
  int dir_find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) {
    return search_.find_first(pattern, mask, rec);
  }
  int dir_find_next(FindRecord* rec) { return search_.find_next(rec); }
  std::vector<std::string> all_matches(const std::string& pattern, std::uint8_t mask) {
    std::vector<std::string> names;
    FindRecord rec;
    for (int rc = dir_find_first(pattern, mask, &rec); rc == kOk; rc = dir_find_next(&rec)) {
      names.emplace_back(rec.name);
    }
    return names;
  }
  DriveMap drives_;
  DirectorySearch search_{AT_FDCWD, drives_};

  void SetUp() override {
    root_.file("readme.txt", "12345");
    root_.file("Test.Exe", "MZ");
    root_.file("TEST", "");
    root_.file("a_very_long_name.txt", "invisible");
    root_.file("files.bbs.old", "");
    root_.dir("Sub");
  }
  std::string at(std::string_view p) const { return root_.path() + "\\" + std::string(p); }
  ScratchDir root_;
};

TEST_F(DirSearch, WildcardsMatchByField) {
  const struct {
    std::string_view pattern;
    std::uint8_t mask;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*", 0x3F, {"README.TXT", "SUB", "TEST", "TEST.EXE"}},
      {"*.*", 0, {"README.TXT", "TEST", "TEST.EXE"}},  // no directory without 0x10
      {"*", 0x10, {"SUB", "TEST"}},
      {"t?st.*", 0, {"TEST", "TEST.EXE"}},
      {"*.TXT", 0, {"README.TXT"}},
      {"readme.txt", 0, {"README.TXT"}},
      {"README.TX", 0, {}},
      {"", 0x3F, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_matches(at(c.pattern), c.mask), c.names) << c.pattern;
  }
  EXPECT_EQ(all_matches(root_.path() + "/", 0x3F), std::vector<std::string>{});
}

// What the view leaves out, by the same rule: names that are no 8.3 names, and the case twins
// of a name, the first in byte order standing for them.
TEST_F(DirSearch, UnseenEntriesAreThoseTheViewLeavesOut) {
  root_.file("README.TXT", "");
  root_.file("ReadMe.Txt", "");
  root_.dir("long-directory-name");
  std::string host_dir;
  std::vector<UnseenEntry> unseen;
  ASSERT_EQ(unseen_entries(AT_FDCWD, drives_, root_.path() + "/", &host_dir, &unseen), kOk);
  EXPECT_EQ(host_dir, root_.path());
  std::sort(unseen.begin(), unseen.end(),
            [](const auto& a, const auto& b) { return a.host_name < b.host_name; });
  const struct {
    const char* host;
    const char* twin;
    bool directory;
  } want[] = {
      {"ReadMe.Txt", "README.TXT", false}, {"a_very_long_name.txt", "", false},
      {"files.bbs.old", "", false},        {"long-directory-name", "", true},
      {"readme.txt", "README.TXT", false},
  };
  ASSERT_EQ(unseen.size(), std::size(want));
  for (std::size_t i = 0; i < unseen.size(); ++i) {
    EXPECT_EQ(unseen[i].host_name, want[i].host);
    EXPECT_EQ(unseen[i].twin, want[i].twin) << want[i].host;
    EXPECT_EQ(unseen[i].directory, want[i].directory) << want[i].host;
  }
  // The view itself still shows README.TXT once, as the search finds it, and counts what it
  // leaves out: a reader that finds none there need not read the directory for them.
  EXPECT_EQ(all_matches(at("README.*"), 0), std::vector<std::string>{"README.TXT"});
  std::unique_ptr<DirIndex> index;
  ASSERT_EQ(read_directory_view(AT_FDCWD, drives_, root_.path() + "/", &host_dir, &index), kOk);
  EXPECT_EQ(index->unseen_count(), std::size(want));
  ASSERT_EQ(read_directory_view(AT_FDCWD, drives_, root_.path() + "/long-directory-name/",
                                &host_dir, &index),
            kOk);
  EXPECT_EQ(index->unseen_count(), 0u);
  EXPECT_EQ(unseen_entries(AT_FDCWD, drives_, root_.path() + "/nosuch/", &host_dir, &unseen),
            kPathNotFound);
}

TEST_F(DirSearch, RecordDescribesTheMatch) {
  testing::set_mtime(root_ / "readme.txt", 2021, 6, 15, 13, 45, 31);
  testing::set_mtime(root_ / "TEST", 1975, 3, 1, 8, 0, 0);
  FindRecord rec;
  ASSERT_EQ(dir_find_first(at("README.TXT"), 0, &rec), kOk);
  EXPECT_STREQ(rec.name, "README.TXT");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attr, kAttrArchive);
  EXPECT_EQ(rec.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(rec.date, (41 << 9) | (6 << 5) | 15);
  ASSERT_EQ(dir_find_first(at("TEST"), 0, &rec), kOk);
  EXPECT_EQ(rec.date, (1 << 5) | 1);  // before 1980: held at 1 January 1980
  EXPECT_EQ(rec.time, 0);
  ASSERT_EQ(dir_find_first(at("SUB"), kAttrDirectory, &rec), kOk);
  EXPECT_EQ(rec.attr, kAttrDirectory);
  EXPECT_EQ(rec.size, 0u);
  chmod((root_ / "Test.Exe").c_str(), 0444);
  ASSERT_EQ(dir_find_first(at("TEST.EXE"), 0, &rec), kOk);
  EXPECT_EQ(rec.attr, kAttrReadOnly | kAttrArchive);
}

// The record's state names the index entry it holds, for a name found by its probe and for
// each match of a pattern: a reader of the index finds what it keeps of that entry by number.
TEST_F(DirSearch, RecordNamesItsEntryOfTheIndex) {
  const auto entry_name = [](const FindRecord& rec) {
    const DirIndex& index = *rec.state->index;
    return fcb_to_name(index.entry(rec.state->entry).key);
  };
  for (const char* name : {"README.TXT", "TEST", "TEST.EXE", "SUB"}) {
    FindRecord rec;
    ASSERT_EQ(dir_find_first(at(name), 0x3F, &rec), kOk) << name;
    ASSERT_TRUE(rec.state && rec.state->index);
    EXPECT_EQ(entry_name(rec), name);
  }
  FindRecord rec;
  int matches = 0;
  for (int rc = dir_find_first(at("*.*"), 0x3F, &rec); rc == kOk; rc = dir_find_next(&rec)) {
    EXPECT_EQ(entry_name(rec), rec.name);
    ++matches;
  }
  EXPECT_EQ(matches, 4);
}

// A search that takes types from the directory looks at no regular file or directory: the
// record has no size, date or read-only bit. Links are still looked at, and one whose target
// is gone is no file.
TEST_F(DirSearch, TypesFromTheDirectoryTakeNoLookAtFilesOrDirectories) {
  {
    DIR* d = opendir(root_.path().c_str());
    ASSERT_NE(d, nullptr);
    unsigned char type = DT_UNKNOWN;
    while (const dirent* de = readdir(d)) {
      if (std::string_view(de->d_name) == "readme.txt") type = de->d_type;
    }
    closedir(d);
    if (type != DT_REG) GTEST_SKIP() << "the scratch directory's file system gives no types";
  }
  testing::set_mtime(root_ / "readme.txt", 2021, 6, 15, 13, 45, 31);
  testing::set_mtime(root_ / "Sub", 2021, 6, 15, 13, 45, 31);
  chmod((root_ / "Test.Exe").c_str(), 0444);
  ASSERT_EQ(symlink("readme.txt", (root_ / "LINKED.TXT").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (root_ / "LINKED").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root_ / "GONE.TXT").c_str()), 0);
  search_.take_types_from_directory();
  const struct {
    const char* name;
    std::uint8_t attr;
    std::uint64_t size;
    std::uint16_t date;
  } cases[] = {
      {"README.TXT", kAttrArchive, 0, 0},
      {"TEST.EXE", kAttrArchive, 0, 0},
      {"SUB", kAttrDirectory, 0, 0},
      {"LINKED.TXT", kAttrArchive, 5, (41 << 9) | (6 << 5) | 15},
      {"LINKED", kAttrDirectory, 0, (41 << 9) | (6 << 5) | 15},
  };
  for (const auto& c : cases) {
    FindRecord rec;
    ASSERT_EQ(dir_find_first(at(c.name), kAttrDirectory, &rec), kOk) << c.name;
    EXPECT_EQ(rec.attr, c.attr) << c.name;
    EXPECT_EQ(rec.size, c.size) << c.name;
    EXPECT_EQ(rec.date, c.date) << c.name;
  }
  FindRecord rec;
  EXPECT_EQ(dir_find_first(at("GONE.TXT"), 0, &rec), kNoMoreFiles);
  // A directory that may be read but not searched lets no stat of its files succeed: the types
  // do not stand for them there either. (Root searches every directory: nothing to see then.)
  if (geteuid() != 0) {
    root_.dir("Locked");
    root_.file("Locked/A.ZIP", "a");
    ASSERT_EQ(chmod((root_ / "Locked").c_str(), 0600), 0);
    EXPECT_EQ(dir_find_first(root_.path() + "\\LOCKED\\A.ZIP", 0, &rec), kNoMoreFiles);
    chmod((root_ / "Locked").c_str(), 0700);
  }
}

// Conversions are kept by second in a fixed number of slots: seconds 256 apart share a slot and
// each still gets its own words when they alternate, and a file one second before 1970 met
// first gets the 1980 floor, not what an unused slot holds.
TEST_F(DirSearch, EachSecondGetsItsOwnWords) {
  const timespec before_1970[2] = {{-1, 0}, {-1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "TEST").c_str(), before_1970, 0), 0);
  FindRecord rec;
  ASSERT_EQ(dir_find_first(at("TEST"), 0, &rec), kOk);
  EXPECT_EQ(rec.date, (1 << 5) | 1);
  EXPECT_EQ(rec.time, 0);

  testing::set_mtime(root_ / "readme.txt", 2021, 6, 15, 13, 45, 30);
  testing::set_mtime(root_ / "Test.Exe", 2021, 6, 15, 13, 49, 46);  // 256 seconds on
  const struct {
    const char* name;
    int time;
  } cases[] = {
      {"README.TXT", (13 << 11) | (45 << 5) | 15},
      {"TEST.EXE", (13 << 11) | (49 << 5) | 23},
      {"README.TXT", (13 << 11) | (45 << 5) | 15},
      {"TEST.EXE", (13 << 11) | (49 << 5) | 23},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dir_find_first(at(c.name), 0, &rec), kOk);
    EXPECT_EQ(rec.time, c.time) << c.name;
    EXPECT_EQ(rec.date, (41 << 9) | (6 << 5) | 15) << c.name;
  }
}

TEST_F(DirSearch, AFailedSearchLeavesTheRecordAsItWas) {
  FindRecord rec;
  ASSERT_EQ(dir_find_first(at("README.TXT"), 0, &rec), kOk);
  const FindRecord before = rec;
  EXPECT_EQ(dir_find_first(at("NONE.TXT"), 0, &rec), kNoMoreFiles);
  EXPECT_EQ(dir_find_first(at("SUB"), 0, &rec), kNoMoreFiles);  // not eligible under mask 0
  EXPECT_EQ(dir_find_first(root_.path() + "\\nodir\\x.txt", 0, &rec), kPathNotFound);
  EXPECT_EQ(dir_find_first("Q:\\X.TXT", 0, &rec), kPathNotFound);
  EXPECT_STREQ(rec.name, "README.TXT");
  EXPECT_EQ(rec.size, before.size);
  EXPECT_EQ(rec.state, before.state);
}

TEST_F(DirSearch, NoticesChangesOfTheDirectory) {
  FindRecord rec;
  ASSERT_EQ(dir_find_first(at("NEW.TXT"), 0, &rec), kNoMoreFiles);  // index built
  root_.file("new.txt", "abc");
  std::remove((root_ / "readme.txt").c_str());
  // A removed file is gone at once: its stat fails.
  EXPECT_EQ(dir_find_first(at("README.TXT"), 0, &rec), kNoMoreFiles);
  testing::let_cache_check();
  ASSERT_EQ(dir_find_first(at("NEW.TXT"), 0, &rec), kOk);
  EXPECT_EQ(rec.size, 3u);
}

TEST_F(DirSearch, AChangeWithinTheSameTimeStampIsStillNoticed) {
  // File systems stamp directories from a coarse clock: a file created just after the scan
  // can leave the directory's modification time as it was.
  // The scan must follow the directory's change closely, as a scan racing a change does; on a
  // loaded machine it may come too late, and the stamp and the scan are made again.
  const std::string dir = root_.path();
  struct stat before {};
  FindRecord rec;
  bool close_enough = false;
  for (int attempt = 0; attempt < 50 && !close_enough; ++attempt) {
    const auto stamped = std::chrono::steady_clock::now();
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), nullptr, 0), 0);
    ASSERT_EQ(stat(dir.c_str(), &before), 0);
    testing::let_cache_check();
    ASSERT_EQ(dir_find_first(at("SAME.TXT"), 0, &rec), kNoMoreFiles);
    close_enough = std::chrono::steady_clock::now() - stamped < std::chrono::milliseconds(50);
  }
  ASSERT_TRUE(close_enough) << "no scan within 50 ms of the change in 50 attempts";
  root_.file("same.txt");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
  testing::let_cache_check();
  EXPECT_EQ(dir_find_first(at("SAME.TXT"), 0, &rec), kOk);
}

// Looking at each file once: whichever way the lookups come (and at the second one of a
// directory the rest of it is looked at in one pass), each file gets its own size and
// attributes, in two directories searched by turns as in one; a second search of a file gives
// what the first gave. The procedure's search, without it, looks at the file each time.
TEST_F(DirSearch, LookingAtEachFileOnceGivesEachFileItsOwnFacts) {
  constexpr int kFiles = 40;
  for (const char* area : {"a", "b"}) {
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s/f%02d.dat", area, i);
      // Sizes tell the files and the directories apart: b's files are 100 bytes longer.
      const std::string path = root_.file(name, std::string(i + (area[0] == 'b' ? 100 : 0), 'x'));
      if (i % 5 == 0) {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      }
    }
    root_.dir(std::string(area) + "/Sub");
    // Stamped an hour ago: an index read just after a change would be read again at its next
    // check, and with it every file looked at again.
    const timespec hour_ago[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / area).c_str(), hour_ago, 0), 0);
  }
  search_.stat_each_entry_once();
  for (int k = 0; k < kFiles; ++k) {
    const int i = (k * 7) % kFiles;  // every file once, out of the index's order
    for (const char* area : {"a", "b"}) {
      char name[16];
      std::snprintf(name, sizeof name, "%s\\F%02d.DAT", area, i);
      FindRecord rec;
      ASSERT_EQ(dir_find_first(at(name), 0x3F, &rec), kOk) << name;
      EXPECT_EQ(rec.size, static_cast<std::uint64_t>(i + (area[0] == 'b' ? 100 : 0))) << name;
      EXPECT_EQ(rec.attr, i % 5 == 0 ? kAttrArchive | kAttrReadOnly : kAttrArchive) << name;
    }
  }
  FindRecord sub;
  ASSERT_EQ(dir_find_first(at("b\\SUB"), 0x3F, &sub), kOk);
  EXPECT_EQ(sub.attr, kAttrDirectory);
  EXPECT_EQ(sub.size, 0u);

  root_.file("a/f01.dat", std::string(500, 'x'));  // the directory itself does not change
  FindRecord rec;
  ASSERT_EQ(dir_find_first(at("a\\F01.DAT"), 0, &rec), kOk);
  EXPECT_EQ(rec.size, 1u);
  DirectorySearch each_time(AT_FDCWD, drives_);
  ASSERT_EQ(each_time.find_first(at("a\\F01.DAT"), 0, &rec), kOk);
  EXPECT_EQ(rec.size, 500u);
  root_.file("a/f01.dat", std::string(600, 'x'));
  ASSERT_EQ(each_time.find_first(at("a\\F01.DAT"), 0, &rec), kOk);
  EXPECT_EQ(rec.size, 600u);
}

TEST_F(DirSearch, FindNextContinuesItsOwnRecord) {
  FindRecord first, other;
  ASSERT_EQ(dir_find_first(at("*.*"), 0, &first), kOk);
  ASSERT_EQ(dir_find_first(at("TEST"), 0, &other), kOk);
  ASSERT_EQ(dir_find_next(&first), kOk);
  EXPECT_STREQ(first.name, "TEST");
  EXPECT_EQ(dir_find_next(&other), kNoMoreFiles);
  EXPECT_STREQ(other.name, "TEST");
}

// The entries stand in the order of their DOS names compared char by char, bytes from 0x80
// (code page 437 letters such as \u00c4 and \u00e9) included, and a case twin's first host name
// in byte order stands for both.
TEST(DirIndex, EntriesInTheOrderOfTheirNames) {
  ScratchDir root;
  for (const char* name :
       {"ZEBRA", "apple.txt", "\u00c4PFEL.TXT", "~TILDE", "_UNDER", "\u00e9t\u00e9.doc",
        "APPLE.TXT", "a", "A.B", "12345678.123", "\u00c7A"}) {
    root.file(name, "");
  }
  std::unique_ptr<DirIndex> index;
  ASSERT_EQ(DirIndex::build(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY), &index), kOk);
  ASSERT_EQ(index->size(), 10u);  // APPLE.TXT and apple.txt are one DOS name
  const auto key_at = [&](std::size_t place) {
    return index->entry(index->number_in_order(place)).key;
  };
  for (std::size_t i = 1; i < index->size(); ++i) {
    EXPECT_LT(key_at(i - 1), key_at(i)) << fcb_to_name(key_at(i));
  }
  FcbName key;
  ASSERT_TRUE(to_fcb("APPLE.TXT", &key));
  ASSERT_NE(index->find(key), nullptr);
  EXPECT_STREQ(index->host_name(*index->find(key)), "APPLE.TXT");
}

// Every entry is found at its own place and every absent name ends its probe, in tables small
// enough that probes run past the table's end and start again at its beginning.
TEST(DirIndex, EachNameFoundAtItsPlaceWhateverTheCount) {
  for (const int count : {0, 1, 2, 3, 4, 7, 40, 333}) {
    SCOPED_TRACE(count);
    ScratchDir root;
    for (int i = 0; i < count; ++i) root.file("F" + std::to_string(i) + ".ZIP", "");
    std::unique_ptr<DirIndex> index;
    ASSERT_EQ(DirIndex::build(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY), &index), kOk);
    ASSERT_EQ(index->size(), static_cast<std::size_t>(count));
    std::vector<bool> taken(index->number_limit(), false);
    for (std::size_t place = 0; place < index->size(); ++place) {
      const std::size_t number = index->number_in_order(place);
      ASSERT_LT(number, index->number_limit());
      EXPECT_FALSE(taken[number]) << "two entries at " << number;
      taken[number] = true;
    }
    for (int i = 0; i < count; ++i) {
      const std::string name = "F" + std::to_string(i) + ".ZIP";
      FcbName key;
      ASSERT_TRUE(to_fcb(name, &key));
      const DirIndex::Entry* e = index->find(key);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_STREQ(index->host_name(*e), name.c_str());
      EXPECT_TRUE(taken[index->number_of(*e)]) << name;
    }
    for (int i = count; i < count + 50; ++i) {
      FcbName key;
      ASSERT_TRUE(to_fcb("F" + std::to_string(i) + ".ZIP", &key));
      EXPECT_EQ(index->find(key), nullptr) << i;
    }
  }
}

TEST(DirIndex, TwoHundredThousandNamesStayCompact) {
  const bool shm = std::filesystem::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0;
  ScratchDir root(shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
  char name[32];
  for (int i = 0; i < 200000; ++i) {
    std::snprintf(name, sizeof name, "/%s%06d.%s", i % 2 ? "Fl" : "fl", i, i % 3 ? "zip" : "Txt");
    const int fd = ::open((root.path() + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  std::unique_ptr<DirIndex> index;
  ASSERT_EQ(DirIndex::build(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY), &index), kOk);
  EXPECT_EQ(index->size(), 200000u);
  EXPECT_LT(index->memory_bytes(), 12u << 20);
  FcbName key;
  ASSERT_TRUE(to_fcb("FL123457.ZIP", &key));
  const DirIndex::Entry* e = index->find(key);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(index->host_name(*e), "Fl123457.zip");
}

}  // namespace
}  // namespace quillet::platform
