#include "platform/fault_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "lookup/scratch_dir.h"
#include "platform/dos_error.h"

namespace quillet::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;
using Op = FaultyFiles::Op;

TEST(FaultyFiles, FailsTheChosenCallAndPassesTheRestOn) {
  ScratchDir root;
  FaultyFiles fs(host_files());
  fs.fail(Op::kWrite, 2, kDiskFull);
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

TEST(FaultyFiles, ARuleCanHoldFromTheNthCallOn) {
  ScratchDir root;
  root.file("A.TXT");
  FaultyFiles fs(host_files());
  fs.fail(Op::kOpen, 2, kAccessDenied, true);
  Handle h = -1;
  ASSERT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kOk);
  EXPECT_EQ(fs.close(h), kOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fs.open(root / "A.TXT", Access::kRead, Share::kDenyNone, &h), kAccessDenied);
  }
  EXPECT_EQ(fs.faults(), 3);
  FindRecord rec;
  fs.fail(Op::kFindFirst, 1, kPathNotFound);
  EXPECT_EQ(fs.find_first(root / "A.TXT", 0, &rec), kPathNotFound);
  EXPECT_EQ(fs.find_first(root / "A.TXT", 0, &rec), kOk);
  EXPECT_STREQ(rec.name, "A.TXT");
}

TEST(FaultyFiles, AShortWriteWritesOnlyPartAndReportsIt) {
  ScratchDir root;
  FaultyFiles fs(host_files());
  fs.short_write(1, 4);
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
  FaultyFiles fs(host_files());
  fs.fail(Op::kClose, 1, kInvalidHandle);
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
