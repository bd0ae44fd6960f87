#include "platform/fault_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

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
  EXPECT_EQ(fs.calls(Op::kWrite), 3);
  EXPECT_EQ(fs.calls(Op::kCreate), 1);
  EXPECT_EQ(fs.faults(), 1);
}

TEST(FaultyFiles, ANarrowedRuleCountsOnlyTheCallsItMatches) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles fs(host);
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
  fs.inject({.op = Op::kOpen, .call = 2, .dos_code = kAccessDenied, .from_then_on = true});
  Handle h = -1;
  ASSERT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kOk);
  EXPECT_EQ(fs.close(h), kOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kAccessDenied);
  }
  EXPECT_EQ(fs.faults(), 3);
  FindRecord rec;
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
  EXPECT_EQ(fcntl(h, F_GETFD), -1);
  Handle again = -1;  // the lock went with the handle
  ASSERT_EQ(fs.create(root / "C.DBF", &again), kOk);
  EXPECT_EQ(fs.close(again), kOk);
}

}  // namespace
}  // namespace quillet::platform
