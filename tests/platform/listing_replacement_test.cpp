#include "platform/listing_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/fault_files.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;
using Op = FaultyFiles::Op;
namespace fs = std::filesystem;

const std::string kOld = "the previous listing\r\n";
const std::string kOlder = "an older backup\r\n";
const std::string kNew = std::string(3000, 'n') + "\r\n";

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One replacement of `target` through `files`: open, the new bytes in two writes, commit.
// Whether every step said it went well.
bool replace(FileSystem& files, const std::string& target, bool backup) {
  ListingReplacement listing(files);
  Handle h = -1;
  if (listing.open(target, &h) != kOk) return false;
  bool wrote = true;
  for (std::size_t at = 0; wrote && at < kNew.size();) {
    std::size_t n = 0;
    const std::size_t part = std::min<std::size_t>(kNew.size() - at, 2000);
    wrote = files.write(h, kNew.data() + at, part, &n) == kOk && n > 0;
    at += n;
  }
  const ListingReplacement::Outcome done = listing.commit(backup, wrote ? 0 : EIO);
  files.close(h);
  return wrote && done.failed == ListingReplacement::Failed::kNothing;
}

// Each host call of a replacement fails in turn (N = 1, 2, ... until a run meets no fault),
// with and without a backup, and with a backup that must be a copy because the file system
// makes no hard links. After every run the listing is the previous one, whole and with its
// mode, or the new one; a backup is the previous listing or the older backup; no temporary
// file is left.
TEST(ListingReplacement, EachFailedCallLeavesThePreviousListingWhole) {
  struct Case {
    const char* what;
    bool backup;
    bool no_hard_links;
  };
  const Case cases[] = {
      {"no backup", false, false},
      {"a backup by a hard link", true, false},
      {"a backup by a copy", true, true},
  };
  for (const Case& c : cases) {
    for (const int error : {EIO, ENOSPC}) {
      ScratchDir root;
      const std::string target = root / "AREA.LST";
      const std::string backup = target + "~";
      const DriveMap drives;
      HostFiles host(AT_FDCWD, drives);
      int faults = 0;
      for (int nth = 1; nth < 500; ++nth) {
        const std::string where = std::string(c.what) + ", errno " + std::to_string(error) +
                                  " at call " + std::to_string(nth);
        // New files each time: a backup by a hard link shares the listing's file.
        fs::remove(target);
        fs::remove(backup);
        root.file("AREA.LST", kOld);
        ::chmod(target.c_str(), 0640);
        root.file("AREA.LST~", kOlder);
        FaultSweep sweep(nth, error);
        FaultyFiles files(sweep.over(host));
        // The second create of a ".quillet-" name is the backup's hard link.
        if (c.no_hard_links) {
          files.inject({.op = Op::kCreate, .call = 2, .host_errno = EXDEV, .file = ".quillet-"});
        }
        const bool done = replace(files, target, c.backup);
        if (done) {
          EXPECT_EQ(read_file(target), kNew) << where;
          EXPECT_EQ(mode_of(target), 0640u) << where;
          EXPECT_EQ(read_file(backup), c.backup ? kOld : kOlder) << where;
          if (c.backup) {
            EXPECT_EQ(mode_of(backup), 0640u) << where;
          }
          // The copy was made because the hard link was refused, not by chance.
          if (c.no_hard_links) {
            EXPECT_EQ(files.faults(), c.backup ? 1 : 0) << where;
          }
        } else {
          EXPECT_EQ(read_file(target), kOld) << where;
          EXPECT_EQ(mode_of(target), 0640u) << where;
          const std::string kept = read_file(backup);
          EXPECT_TRUE(kept == kOlder || (c.backup && kept == kOld)) << where << ": " << kept;
        }
        EXPECT_EQ(names_in(root.path()), (std::vector<std::string>{"AREA.LST", "AREA.LST~"}))
            << where;
        if (!sweep.hit()) {
          EXPECT_TRUE(done) << where;
          break;
        }
        ++faults;
      }
      EXPECT_GT(faults, 0) << c.what << ", errno " << error;
    }
  }
}

// What is refused before anything is written: the previous file stays, no temporary is made.
TEST(ListingReplacement, RefusesWhatItMayNotReplace) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  root.file("RO.LST", kOld);
  ::chmod((root / "RO.LST").c_str(), 0444);
  root.dir("A.DIR");
  const struct {
    std::string path;
    int code;
    int err;
    std::string read_only;
  } cases[] = {
      {root / "RO.LST", kAccessDenied, EACCES, "0444"},
      {root / "A.DIR", kAccessDenied, EISDIR, ""},
      {root / "GONE/X.LST", kFileNotFound, ENOENT, ""},
  };
  for (const auto& c : cases) {
    ListingReplacement listing(host);
    Handle h = -1;
    errno = 0;
    EXPECT_EQ(listing.open(c.path, &h), c.code) << c.path;
    EXPECT_EQ(errno, c.err) << c.path;
    EXPECT_EQ(listing.read_only_mode(), c.read_only) << c.path;
    EXPECT_FALSE(listing.pending()) << c.path;
  }
  EXPECT_EQ(read_file(root / "RO.LST"), kOld);
  EXPECT_EQ(names_in(root.path()), (std::vector<std::string>{"A.DIR", "RO.LST"}));
}

// A FIFO is written in place: nothing to commit, and no temporary beside it.
TEST(ListingReplacement, WritesAFifoInPlace) {
  ScratchDir root;
  const std::string fifo = root / "PIPE.LST";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  ListingReplacement listing(host);
  Handle h = -1;
  // Nobody reads it yet: refused at once rather than waiting.
  EXPECT_EQ(listing.open(fifo, &h), kAccessDenied);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(listing.open(fifo, &h), kOk);
  EXPECT_TRUE(listing.in_place());
  EXPECT_FALSE(listing.pending());
  std::size_t n = 0;
  ASSERT_EQ(host.write(h, "row\r\n", 5, &n), kOk);
  EXPECT_EQ(listing.commit(true).failed, ListingReplacement::Failed::kNothing);
  host.close(h);
  char got[8] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "row\r\n");
  ::close(reader);
  EXPECT_EQ(names_in(root.path()), std::vector<std::string>{"PIPE.LST"});
}

}  // namespace
}  // namespace quillet::platform
