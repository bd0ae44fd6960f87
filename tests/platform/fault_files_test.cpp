/*
 * Makes chosen file calls fail on top of the host's file functions, then checks both what the
 * caller is told and what reached the disk. The single-table tests wrap one HostFiles in a
 * FaultyFiles and inject a rule before the calls it is to count; calls that no rule fails go on to
 * the host. The sweep test puts one FaultSweep over several tables, which then share a single
 * count. Results are read back with read_file and plain system calls, outside the layer, so these
 * checks add nothing to its counts.
 */
#include "platform/fault_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/destination.h"
#include "platform/dos_error.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;
using Op = FaultyFiles::Op;

TEST(FaultyFiles, FailsTheChosenCallAndPassesTheRestOn) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
  // Only write call 2 fails. The failed write_at leaves the file position at 3, where "one" ended,
  // so "six" lands there and the file reads "onesix".
  fs.inject({.op = Op::kWrite, .call = 2, .dos_code = kDiskFull});
  Handle h = -1;
  ASSERT_EQ(fs.create(root / "OUT.TXT", &h), kOk);
  std::size_t n = 99;
  EXPECT_EQ(fs.write(h, "one", 3, &n), kOk);
  EXPECT_EQ(fs.write_at(h, 3, "two", 3, &n), kDiskFull);  // write_at counts as a write
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fs.write(h, "six", 3, &n), kOk);
  EXPECT_EQ(fs.close(h), kOk);
  EXPECT_EQ(read_file(root / "OUT.TXT"), "onesix");
  // The failed call is counted too: two writes that passed and one that did not make 3.
  EXPECT_EQ(fs.calls(Op::kWrite), 3);
  EXPECT_EQ(fs.calls(Op::kCreate), 1);
  EXPECT_EQ(fs.faults(), 1);
}

TEST(FaultyFiles, ANarrowedRuleCountsOnlyTheCallsItMatches) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
  // A call must match both the file and the size to be counted. Of the five writes below, the two
  // to A.TXT and the 2-byte one do not count, so "cccc" is match 2 and loses its last 2 bytes.
  // With no error code in the rule the call still returns kOk; only n tells.
  fs.inject({.op = Op::kWrite, .call = 2, .file = "B.TXT", .write_size = 4, .missing = 2});
  Handle a = -1, b = -1;
  ASSERT_EQ(fs.create(root / "A.TXT", &a), kOk);
  ASSERT_EQ(fs.create(root / "B.TXT", &b), kOk);
  std::size_t n = 0;
  EXPECT_EQ(fs.write(a, "aaaa", 4, &n), kOk);  // another file
  EXPECT_EQ(fs.write(b, "bbbb", 4, &n), kOk);  // first match
  EXPECT_EQ(fs.write(b, "xx", 2, &n), kOk);    // another size
  EXPECT_EQ(fs.write(a, "aaaa", 4, &n), kOk);
  EXPECT_EQ(fs.write(b, "cccc", 4, &n), kOk);  // second match: cut short
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(fs.close(a), kOk);
  EXPECT_EQ(fs.close(b), kOk);
  EXPECT_EQ(read_file(root / "A.TXT"), "aaaaaaaa");
  EXPECT_EQ(read_file(root / "B.TXT"), "bbbbxxcc");
  EXPECT_EQ(fs.faults(), 1);
}

TEST(FaultyFiles, ARuleCanHoldFromTheNthCallOn) {
  ScratchDir root;
  root.file("A.TXT");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
  // Call 1 passes and calls 2, 3 and 4 fail, which gives the 3 faults counted below. Without
  // from_then_on only call 2 would fail.
  fs.inject({.op = Op::kOpen, .call = 2, .dos_code = kAccessDenied, .from_then_on = true});
  Handle h = -1;
  ASSERT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kOk);
  EXPECT_EQ(fs.close(h), kOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kAccessDenied);
  }
  EXPECT_EQ(fs.faults(), 3);
  FindRecord rec;
  // A second rule joins the first and goes by the count of its own operation, so the four opens
  // above do not use up its call 1.
  fs.inject({.op = Op::kFindFirst, .call = 1, .dos_code = kPathNotFound});
  EXPECT_EQ(fs.find_first(root / "A.TXT", 0, &rec), kPathNotFound);
  EXPECT_EQ(fs.find_first(root / "A.TXT", 0, &rec), kOk);
  EXPECT_STREQ(rec.name, "A.TXT");
}

TEST(FaultyFiles, AShortWriteWritesOnlyPartAndReportsIt) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
  // 10 bytes asked less 4 missing leaves 6. The return code is kOk, so a caller notices a short
  // write only by comparing n with the size it asked for.
  fs.inject({.op = Op::kWrite, .call = 1, .missing = 4});
  Handle h = -1;
  ASSERT_EQ(fs.create(root / "SHORT.DBF", &h), kOk);
  std::size_t n = 0;
  EXPECT_EQ(fs.write(h, "0123456789", 10, &n), kOk);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(fs.close(h), kOk);
  EXPECT_EQ(read_file(root / "SHORT.DBF"), "012345");
  EXPECT_EQ(fs.faults(), 1);
}

TEST(FaultyFiles, AFailedCloseStillReleasesTheHandle) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
  fs.inject({.op = Op::kClose, .call = 1, .dos_code = kInvalidHandle});
  Handle h = -1;
  ASSERT_EQ(fs.create(root / "C.DBF", &h), kOk);
  EXPECT_EQ(fs.close(h), kInvalidHandle);
  // The handle is the host's descriptor number, so fcntl can tell that it is closed. This must be
  // asked before the next create, which may be given the same number.
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
  Handle again = -1;  // the lock went with the handle
  ASSERT_EQ(fs.create(root / "C.DBF", &again), kOk);
  EXPECT_EQ(fs.close(again), kOk);
}

// The calls the layer reaches besides the DOS file functions: the checks that a name is still
// the file a run made, the host path of a DOS name, and the host-path calls of the listing's
// replacement.
// Each fails with the host's errno and leaves the file system as it was.
TEST(FaultyFiles, ReachesTheChecksAndTheHostPathCalls) {
  ScratchDir root;
  const DriveMap drives;
  const std::string old_listing = root / "OLD.LST";
  // The op is the one the call is counted under, which its name need not show: host_path and
  // find_destination count as kStatus, and open_path with O_CREAT counts as kCreate.
  const struct {
    Op op;
    int error;
    std::function<int(FileSystem&)> call;
  } cases[] = {
      {Op::kStatus, EIO,
       [&](FileSystem& fs) {
         std::string path;
         return fs.host_path(old_listing, false, &path);
       }},
      {Op::kStatus, EIO,
       [&](FileSystem& fs) {
         Destination d;
         return fs.find_destination(old_listing, &d);
       }},
      {Op::kCreate, ENOSPC,
       [&](FileSystem& fs) {
         Handle h = -1;
         return fs.create_new(root / "NEW.TMP", 0600, old_listing, &h);
       }},
      {Op::kIdentify, EIO,
       [&](FileSystem& fs) {
         FileId id;
         return fs.identify_name(old_listing, &id);
       }},
      {Op::kStatus, EIO,
       [&](FileSystem& fs) {
         struct stat st {};
         return fs.status_of(old_listing, false, &st);
       }},
      {Op::kCreate, ENOSPC,
       [&](FileSystem& fs) {
         Handle h = -1;
         return fs.open_path(root / "NEW.TMP", O_RDWR | O_CREAT | O_EXCL, &h);
       }},
      {Op::kRename, ENOSPC,
       [&](FileSystem& fs) { return fs.rename_path(old_listing, root / "X"); }},
      {Op::kSetMode, EIO, [&](FileSystem& fs) { return fs.set_mode(old_listing, 0600); }},
      {Op::kRemove, EIO, [&](FileSystem& fs) { return fs.remove_path(old_listing); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // Written afresh for each case, so that no case depends on what the one before it left. The
    // chmod sets the mode whatever the umask, for the comparison with 0644 below.
    root.file("OLD.LST", "previous");
    ::chmod(old_listing.c_str(), 0644);
    // New tables for each case start the counts at zero, so call 1 is the call under test.
    HostFiles host(AT_FDCWD, drives);
    FaultyFiles fs(host);
    fs.inject({.op = c.op, .call = 1, .host_errno = c.error});
    // Cleared so that the value compared below can only have been set during this case's call.
    errno = 0;
    EXPECT_EQ(c.call(fs), dos_error_from_errno(c.error));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(fs.faults(), 1);
    // Old contents under the old name rule out a rename or removal, mode 0644 rules out the
    // set_mode to 0600, and the absence of NEW.TMP rules out both creations.
    EXPECT_EQ(read_file(old_listing), "previous");
    struct stat st {};
    ASSERT_EQ(::stat(old_listing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(::access((root / "NEW.TMP").c_str(), F_OK), 0);
  }
}

// A sweep counts the calls of every table it was put over, only those its error can fail,
// and fails the nth; EINTR interrupts the host's own read or write, which tries it again.
TEST(FaultSweep, CountsOverEveryTableOnlyTheCallsItsErrorCanFail) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles one(AT_FDCWD, drives), two(AT_FDCWD, drives);
  FaultSweep sweep(3, ENOSPC);
  FileSystem& a = sweep.over(one);
  FileSystem& b = sweep.over(two);
  Handle h = -1;
  ASSERT_EQ(a.create(root / "A.TXT", &h), kOk);  // 1
  struct stat st {};
  // If this were counted, "ab" would be call 3 and fail in place of "cd".
  EXPECT_EQ(b.status_of(root / "A.TXT", true, &st), kOk);  // no space needed: not counted
  std::size_t n = 0;
  EXPECT_EQ(b.write(h, "ab", 2, &n), kOk);  // 2
  EXPECT_FALSE(sweep.hit());
  EXPECT_EQ(a.write(h, "cd", 2, &n), kDiskFull);  // 3
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(sweep.hit());
  // Only the third call fails, so this fourth one passes. The handle came from a but works through
  // b, as both reach the same descriptor; "cd" did not move its position, so "ef" follows "ab".
  EXPECT_EQ(b.write(h, "ef", 2, &n), kOk);
  EXPECT_EQ(a.close(h), kOk);
  EXPECT_EQ(read_file(root / "A.TXT"), "abef");

  HostFiles host(AT_FDCWD, drives);
  FaultSweep interrupts(2, EINTR);
  FileSystem& c = interrupts.over(host);
  ASSERT_EQ(c.create(root / "B.TXT", &h), kOk);
  // The retry happens inside write, so the caller sees kOk and all 3 bytes each time, and only
  // hit() shows that a fault occurred. The contents show that no part was lost or written twice.
  for (const char* part : {"one", "two", "six"}) {
    EXPECT_EQ(c.write(h, part, 3, &n), kOk);
    EXPECT_EQ(n, 3u);
  }
  EXPECT_TRUE(interrupts.hit());
  EXPECT_EQ(c.close(h), kOk);
  EXPECT_EQ(read_file(root / "B.TXT"), "onetwosix");
}

}  // namespace
}  // namespace quillet::platform
