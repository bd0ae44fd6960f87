#include "cli/gathered_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "support/process.h"

namespace quillet::cli {
namespace {

using platform::FaultyFiles;
using quillet::testing::TempDir;

// The host's files on the current directory (the tests give absolute names).
platform::FileSystem& host_files() {
  static const platform::DriveMap drives;
  static platform::HostFiles host(AT_FDCWD, drives);
  return host;
}

// The same calls on two files: straight to the host, and gathered. Every read must give the
// same bytes, and both files must end up equal.
TEST(GatheredFiles, SameBytesAsTheHostWithFarFewerCalls) {
  TempDir d;
  FaultyFiles counted(host_files());
  GatheredFiles gathered(counted);
  const int direct = ::open(d.file("direct").c_str(), O_RDWR | O_CREAT, 0644);
  const int held = ::open(d.file("held").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(direct, 0);
  ASSERT_GE(held, 0);
  gathered.gather(held);
  platform::FileSystem& host = host_files();

  std::mt19937 rng(7);
  std::size_t writes = 0;
  const auto both_write_at = [&](std::int64_t at, const std::string& bytes) {
    std::size_t w1 = 0, w2 = 0;
    ASSERT_EQ(host.write_at(direct, at, bytes.data(), bytes.size(), &w1), platform::kOk);
    ASSERT_EQ(gathered.write_at(held, at, bytes.data(), bytes.size(), &w2), platform::kOk);
    EXPECT_EQ(w1, w2);
    ++writes;
  };
  const auto both_read_at = [&](std::int64_t at, std::size_t n) {
    std::string a(n, '\0'), b(n, '\0');
    std::size_t g1 = 0, g2 = 0;
    ASSERT_EQ(host.read_at(direct, at, a.data(), n, &g1), platform::kOk);
    ASSERT_EQ(gathered.read_at(held, at, b.data(), n, &g2), platform::kOk);
    ASSERT_EQ(g1, g2) << "at " << at;
    EXPECT_EQ(a.substr(0, g1), b.substr(0, g2)) << "at " << at;
  };
  // A table's life: a header, records appended, read back in order, rewritten here and there,
  // the header again at the end, then the end byte; reads beyond the end of the file too.
  both_write_at(0, std::string(66, 'H'));
  for (int i = 0; i < 3000; ++i) both_write_at(66 + 255 * i, std::string(255, 'a' + i % 26));
  for (int i = 0; i < 3000; i += 7) both_read_at(66 + 255 * i, 255);
  // 765 kB of records went out in blocks of 256 KiB.
  EXPECT_LE(counted.calls(FaultyFiles::Op::kWrite), 4) << writes << " writes were made";
  EXPECT_LE(counted.calls(FaultyFiles::Op::kRead), 4);
  // Rewrites anywhere: each one away from the block in hand hands that block over first.
  for (int i = 0; i < 200; ++i) {
    const std::int64_t at = static_cast<std::int64_t>(rng() % (66 + 255 * 3000));
    if (rng() % 2) {
      both_write_at(at, std::string(1 + rng() % 600, 'A' + i % 26));
    } else {
      both_read_at(at, 1 + rng() % 600);
    }
  }
  both_read_at(66 + 255 * 3000 - 10, 100);  // the end of the file
  both_read_at(66 + 255 * 4000, 10);        // beyond it
  both_write_at(0, std::string(66, 'h'));
  both_write_at(66 + 255 * 3000, "\x1a");
  // The listing's sequential writes, then the DOS zero-byte write.
  for (int i = 0; i < 500; ++i) {
    std::size_t w = 0;
    const std::string piece(1 + i % 64, 'p');
    host.write(direct, piece.data(), piece.size(), &w);
    gathered.write(held, piece.data(), piece.size(), &w);
  }
  EXPECT_EQ(gathered.truncate(held, 700'000), platform::kOk);
  host.truncate(direct, 700'000);
  EXPECT_EQ(gathered.close(held), platform::kOk);
  host.close(direct);
  EXPECT_EQ(d.read("held"), d.read("direct"));
}

TEST(GatheredFiles, AFailedGatheredWriteIsReportedByTheCallThatMetIt) {
  TempDir d;
  FaultyFiles faulty(host_files());
  GatheredFiles gathered(faulty);
  const int fd = ::open(d.file("t").c_str(), O_RDWR | O_CREAT, 0644);
  gathered.gather(fd);
  faulty.inject({.op = FaultyFiles::Op::kWrite,
                 .call = 1,
                 .dos_code = platform::kDiskFull,
                 .from_then_on = true});
  const std::string record(255, 'r');
  std::size_t written = 0;
  int rc = platform::kOk;
  int calls = 0;
  // Records are taken until the block is full; the write that needs room meets the failure.
  while (rc == platform::kOk && calls < 10'000) {
    rc = gathered.write_at(fd, 255LL * calls, record.data(), record.size(), &written);
    ++calls;
  }
  EXPECT_EQ(rc, platform::kDiskFull);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(calls, static_cast<int>(GatheredFiles::kBlock / 255) + 1);
  EXPECT_EQ(gathered.close(fd), platform::kDiskFull);  // what was held never reached the disk
  EXPECT_EQ(d.read("t"), "");
}

}  // namespace
}  // namespace quillet::cli
