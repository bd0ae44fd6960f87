/*
 * Runs the host-backed DOS file layer against real files in a scratch directory and checks both
 * the DOS codes it returns and the bytes left on disk. Most tests build a DriveMap and a HostFiles
 * over it, then follow a handle from create or open through transfers to close. Closing comes
 * before the contents are compared, and it is also what frees an exclusive lock. The last test
 * swaps in a different FileSystem to show that the program's parts use whichever table they are
 * given.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_error.h"
#include "support/fakes.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::read_file;
using testing::ScratchDir;

TEST(DosError, HostErrorsBecomeDosCodes) {
  // Several host errors share one DOS code, so the mapping cannot be reversed: EACCES, EPERM,
  // EROFS, EISDIR and EWOULDBLOCK all become kAccessDenied.
  const struct {
    int err;
    int dos;
  } cases[] = {
      {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},     {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},      {EROFS, kAccessDenied},       {EISDIR, kAccessDenied},
      {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles},  {ENOSPC, kDiskFull},
      {EBADF, kInvalidHandle},     {EWOULDBLOCK, kAccessDenied}, {EIO, kGeneralFailure},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_error_from_errno(c.err), c.dos) << c.err;
}

TEST(HostFiles, CreateTruncatesTheFileDosNamesWithoutCase) {
  ScratchDir root;
  const std::string existing = root.file("files.dbf", "old contents");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FileSystem& fs = host;
  Handle h = -1;
  ASSERT_EQ(fs.create(root.path() + "\\FILES.DBF", &h), kOk);
  std::size_t n = 0;
  EXPECT_EQ(fs.write(h, "new", 3, &n), kOk);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(fs.close(h), kOk);
  // The three new bytes replace all twelve old ones; a create that did not truncate would leave
  // "new contents".
  EXPECT_EQ(read_file(existing), "new");
  // Holds only on a case-sensitive file system, where a create that ignored the existing
  // lower-case name would have made a second file.
  EXPECT_FALSE(std::filesystem::exists(root / "FILES.DBF"));
}

TEST(HostFiles, ExclusiveLockRefusesASecondUserAndLeavesTheFileAlone) {
  ScratchDir root;
  const std::string path = root.file("TABLE.DBF", "first run's table");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FileSystem& fs = host;
  Handle first = -1;
  // Every open here comes from one process, so the lock has to belong to the open itself: a
  // classic POSIX record lock never conflicts within its own process.
  ASSERT_EQ(fs.open(root.path() + "/table.dbf", Access::kReadWrite, Share::kDenyAll, &first), kOk);
  Handle other = -1;
  EXPECT_EQ(fs.create(root.path() + "/TABLE.DBF", &other), kAccessDenied);
  EXPECT_EQ(read_file(path), "first run's table");  // not cut before the lock was refused
  EXPECT_EQ(fs.open(path, Access::kRead, Share::kDenyAll, &other), kAccessDenied);
  // Share::kDenyNone gets in while the first handle still holds kDenyAll, so the exclusive lock
  // stops only those that ask for exclusion, and create, which is refused above.
  ASSERT_EQ(fs.open(path, Access::kRead, Share::kDenyNone, &other), kOk);
  EXPECT_EQ(fs.close(other), kOk);
  EXPECT_EQ(fs.close(first), kOk);
  ASSERT_EQ(fs.create(path, &other), kOk);  // free again once closed
  EXPECT_EQ(fs.close(other), kOk);
  EXPECT_EQ(read_file(path), "");
}

TEST(HostFiles, FailuresComeBackAsDosCodes) {
  ScratchDir root;
  root.dir("sub");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FileSystem& fs = host;
  Handle h = -1;
  EXPECT_EQ(fs.open(root / "none.dbf", Access::kRead, Share::kDenyNone, &h), kFileNotFound);
  // The host reports ENOENT for a missing directory as well as a missing file, and that maps to
  // kFileNotFound, so kPathNotFound needs a check beyond the errno table.
  EXPECT_EQ(fs.open(root / "nodir/a.dbf", Access::kRead, Share::kDenyNone, &h), kPathNotFound);
  EXPECT_EQ(fs.create(root / "nodir/a.dbf", &h), kPathNotFound);
  // POSIX lets a directory be opened for reading, so this refusal cannot be left to the host's
  // open.
  EXPECT_EQ(fs.open(root / "sub", Access::kRead, Share::kDenyNone, &h), kAccessDenied);
  EXPECT_EQ(fs.remove(root / "sub"), kAccessDenied);
  EXPECT_EQ(fs.remove(root / "none.dbf"), kFileNotFound);
  // A trailing backslash leaves no file name, which counts as a file not found, unlike the
  // directory named outright above.
  EXPECT_EQ(fs.open(root.path() + "\\", Access::kRead, Share::kDenyNone, &h), kFileNotFound);
  std::size_t n = 0;
  char buf[4];
  EXPECT_EQ(fs.read(-1, buf, sizeof buf, &n), kInvalidHandle);
  EXPECT_EQ(fs.close(-1), kInvalidHandle);
}

TEST(HostFiles, PositionedAndSequentialTransfers) {
  ScratchDir root;
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  FileSystem& fs = host;
  Handle h = -1;
  ASSERT_EQ(fs.create(root / "DATA.BIN", &h), kOk);
  std::size_t n = 0;
  ASSERT_EQ(fs.write(h, "abcdef", 6, &n), kOk);
  // Overwrites "cd", giving "abXYef". The read from offset 1 then asks for 16 bytes and gets 5,
  // and a short count is still kOk.
  ASSERT_EQ(fs.write_at(h, 2, "XY", 2, &n), kOk);
  char buf[16] = {};
  ASSERT_EQ(fs.read_at(h, 1, buf, sizeof buf, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "bXYef");
  ASSERT_EQ(fs.truncate(h, 3), kOk);  // DOS's zero-byte write ends the file here
  EXPECT_FALSE(fs.is_char_device(h));
  EXPECT_EQ(fs.close(h), kOk);
  EXPECT_EQ(read_file(root / "DATA.BIN"), "abX");

  ASSERT_EQ(fs.open(root / "data.bin", Access::kRead, Share::kDenyNone, &h), kOk);
  ASSERT_EQ(fs.read(h, buf, 2, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "ab");
  ASSERT_EQ(fs.read(h, buf, sizeof buf, &n), kOk);
  EXPECT_EQ(std::string(buf, n), "X");
  // End of file is kOk with a count of zero, not an error, so a reading loop has to test the
  // count.
  ASSERT_EQ(fs.read(h, buf, sizeof buf, &n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(fs.write(h, "z", 1, &n), kInvalidHandle);  // opened for reading only
  EXPECT_EQ(fs.close(h), kOk);

  ASSERT_EQ(fs.open("/dev/null", Access::kWrite, Share::kDenyNone, &h), kOk);
  EXPECT_TRUE(fs.is_char_device(h));
  EXPECT_EQ(fs.close(h), kOk);
}

TEST(HostFiles, RemoveFindsTheNameWithoutCase) {
  ScratchDir root;
  root.file("Files2.Dbf");
  const DriveMap drives;
  HostFiles host(AT_FDCWD, drives);
  EXPECT_EQ(host.remove(root.path() + "\\FILES2.DBF"), kOk);
  EXPECT_FALSE(std::filesystem::exists(root / "Files2.Dbf"));
}

TEST(HostFiles, TheTableCanBeReplaced) {
  // kWriteProtect is in no row of the errno table above, so seeing it shows that a call reached
  // this object and not the host.
  struct Refusing : FileSystem {
    int create(std::string_view, Handle*) override { return kWriteProtect; }
    int open(std::string_view, Access, Share, Handle*) override { return kWriteProtect; }
    int read(Handle, void*, std::size_t, std::size_t*) override { return 0; }
    int write(Handle, const void*, std::size_t, std::size_t*) override { return 0; }
    int read_at(Handle, std::int64_t, void*, std::size_t, std::size_t*) override { return 0; }
    int write_at(Handle, std::int64_t, const void*, std::size_t, std::size_t*) override {
      return 0;
    }
    int truncate(Handle, std::int64_t) override { return 0; }
    int close(Handle) override { return 0; }
    int remove(std::string_view) override { return 0; }
    bool is_char_device(Handle) override { return false; }
    int find_first(std::string_view, std::uint8_t, FindRecord*) override { return 0; }
    int find_next(FindRecord*) override { return 0; }
    int create_work_file(std::string_view, Handle*, FileId*, bool*) override {
      return kWriteProtect;
    }
    int identify(Handle, FileId*) override { return kWriteProtect; }
    int identify_name(std::string_view, FileId*) override { return kWriteProtect; }
    int host_path(std::string_view, bool, std::string*) override { return kWriteProtect; }
    int status_of(const std::string&, bool, struct stat*) override { return kWriteProtect; }
    int link_target(const std::string&, std::string*) override { return kWriteProtect; }
    int check_access(const std::string&, int) override { return kWriteProtect; }
    int open_path(const std::string&, int, Handle*) override { return kWriteProtect; }
    int set_mode(const std::string&, unsigned) override { return kWriteProtect; }
    int rename_path(const std::string&, const std::string&) override { return kWriteProtect; }
    int remove_path(const std::string&) override { return kWriteProtect; }
    int sync(Handle) override { return kWriteProtect; }
    int set_owner(const std::string&, unsigned, unsigned) override { return kWriteProtect; }
    int link_path(const std::string&, const std::string&) override { return kWriteProtect; }
    int lock(Handle) override { return kWriteProtect; }
    int duplicate(Handle, Handle*) override { return kWriteProtect; }
    int find_destination(const std::string&, Destination*) override { return kWriteProtect; }
    int create_new(const std::string&, unsigned, std::string_view, Handle*) override {
      return kWriteProtect;
    }
  } refusing;
  // The parts of a run take their table by constructor; without one they take the host's.
  quillet::testing::FakeStops stops;
  // `refusing` is declared before `parts` and so outlives it, which matters because only its
  // address is passed.
  quillet::testing::Parts parts(stops, &refusing);
  Handle h = -1;
  EXPECT_EQ(parts.files.create("X.DBF", &h), kWriteProtect);
  // Nothing is returned here; the refusal has to travel from the replaced table into the shared
  // state, where last_dos_error shows it.
  parts.areas.create_structure("X");
  EXPECT_EQ(parts.state.last_dos_error, kWriteProtect);
  quillet::testing::Parts plain(stops);
  // Compares addresses, so an equal but separate HostFiles would not pass.
  EXPECT_EQ(&plain.files, &plain.host);
}

}  // namespace
}  // namespace quillet::platform
