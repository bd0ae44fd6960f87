/*
 * Checks that a list file opened for reading comes out converted from UTF-8 to code page 437,
 * while a file created or opened for reading and writing keeps its bytes. Utf8ListFiles is stacked
 * on HostFiles, or on FaultyFiles over HostFiles where a read has to fail, and read_all drains a
 * handle through the stack in pieces of a chosen size.
 */
#include "platform/utf8_list_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/fault_files.h"
#include "support/fakes.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;

// Everything a reader gets from `h`, in reads of `piece` bytes, up to the first read of none.
std::string read_all(FileSystem& fs, Handle h, std::size_t piece, int* code) {
  std::string text;
  std::string buf(piece, '\0');
  // The code is tested before `got`, so a failed read adds nothing; `*code` is left as kOk at the
  // end of the file, or as the error.
  std::size_t got = 0;
  while ((*code = fs.read(h, buf.data(), piece, &got)) == kOk && got > 0) text.append(buf, 0, got);
  return text;
}

TEST(Utf8ListFiles, ListsAreReadAsCodePage437WhateverTheReadSize) {
  ScratchDir root;
  // 5000 lines, so sequences and the reads' edges meet everywhere.
  std::string utf8 = "\xEF\xBB\xBF";
  std::string cp437;
  for (int i = 0; i < 5000; ++i) {
    // A line is 27 bytes in UTF-8, so read edges at multiples of 4096 keep falling on other bytes
    // of it, and 20 bytes once converted. The euro sign has no code page 437 form and becomes "?",
    // the one replacement per line that replaced() counts, 5000 in all. The lone 0xE9 is malformed
    // UTF-8 and stays as it is, uncounted.
    utf8 += "CAF\u00c9.ZIP  \u2554\u2550 5 \u20ac \xE9\r\n";
    cp437 += "CAF\x90.ZIP  \xC9\xCD 5 ? \xE9\r\n";
  }
  root.file("files.bbs", utf8);
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  for (std::size_t piece : {1u, 3u, 7u, 4096u, 65536u}) {
    Utf8ListFiles fs(host);
    Handle h = -1;
    ASSERT_EQ(fs.open(root / "FILES.BBS", Access::kRead, Share::kDenyNone, &h), kOk);
    int code = -1;
    EXPECT_EQ(read_all(fs, h, piece, &code), cp437) << piece;
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(fs.replaced(), 5000u) << piece;
    // Starts at 1, so the check for 0 shows that the refused read_at set it.
    std::size_t got = 1;
    char c = 0;
    EXPECT_EQ(fs.read_at(h, 0, &c, 1, &got), kInvalidFunction);  // offsets of UTF-8 bytes
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(fs.close(h), kOk);
    EXPECT_EQ(fs.replaced(), 5000u) << "still counted after the close";
  }
}

TEST(Utf8ListFiles, FilesOpenedForWritingPassUnchanged) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  Utf8ListFiles fs(host);
  Handle h = -1;
  ASSERT_EQ(fs.create(root / "FILES.LST", &h), kOk);
  std::size_t n = 0;
  ASSERT_EQ(fs.write(h, "\xC3\xA9\x82", 3, &n), kOk);
  ASSERT_EQ(fs.close(h), kOk);
  ASSERT_EQ(fs.open(root / "FILES.LST", Access::kReadWrite, Share::kDenyNone, &h), kOk);
  char buf[8] = {};
  ASSERT_EQ(fs.read_at(h, 0, buf, sizeof buf, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "\xC3\xA9\x82");
  ASSERT_EQ(fs.close(h), kOk);
  EXPECT_EQ(read_file(root / "FILES.LST"), "\xC3\xA9\x82");
  EXPECT_EQ(fs.replaced(), 0u);
}

TEST(Utf8ListFiles, AFailedReadComesAfterTheTextBeforeIt) {
  ScratchDir root;
  // The second read of the host file fails, so of these 5002 bytes only the first 4096 arrive; the
  // reader gets them with kOk before its next read returns the fault.
  root.file("files.bbs", std::string(5000, 'a') + "\u00e9");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FaultyFiles faulty(host);
  faulty.fail(FaultyFiles::Op::kRead, 2, kReadFault);
  Utf8ListFiles fs(faulty);
  Handle h = -1;
  ASSERT_EQ(fs.open(root / "FILES.BBS", Access::kRead, Share::kDenyNone, &h), kOk);
  int code = kOk;
  EXPECT_EQ(read_all(fs, h, 4096, &code), std::string(4096, 'a'));
  EXPECT_EQ(code, kReadFault);
  EXPECT_EQ(faulty.faults(), 1);
  fs.close(h);
}

}  // namespace
}  // namespace quillet::platform
