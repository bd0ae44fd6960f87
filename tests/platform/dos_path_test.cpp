#include "platform/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

using testing::DriveMapping;
using testing::ScratchDir;

std::string resolve(std::string_view dos_name, int* rc) {
  DosName name;
  std::string dir;
  struct stat st {};
  *rc = parse_dos_name(dos_name, DriveMap::from_environment(), &name);
  if (*rc == kOk) *rc = resolve_directory(AT_FDCWD, name, &dir, &st);
  return dir;
}

TEST(DosName, SplitsIntoDriveDirectoryBaseAndExtension) {
  const struct {
    std::string_view name, drive, directory, base, extension;
  } cases[] = {
      {"C:\\DOS\\EDIT.COM", "C:", "\\DOS\\", "EDIT", ".COM"},
      {"f:kestrel/files.bbs", "f:", "kestrel/", "files", ".bbs"},
      {"FILES", "", "", "FILES", ""},
      {"FILES.", "", "", "FILES", "."},
      {"a.b.c", "", "", "a", ".b.c"},              // the first "." starts the extension
      {"dir.x\\name", "", "dir.x\\", "name", ""},  // a "." in the directory part is not one
      {"\\", "", "\\", "", ""},
      {"C:", "C:", "", "", ""},
      {"1:X", "", "", "1:X", ""},  // only a letter names a drive
      {"ab:c", "", "", "ab:c", ""},
      {"C:\\A/B\\", "C:", "\\A/B\\", "", ""},  // either separator, the last one counts
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const DosNameParts p = split_dos_name(c.name);
    EXPECT_EQ(p.drive, c.drive) << c.name;
    EXPECT_EQ(p.directory, c.directory) << c.name;
    EXPECT_EQ(p.base, c.base) << c.name;
    EXPECT_EQ(p.extension, c.extension) << c.name;
    EXPECT_EQ(std::string(p.head), std::string(c.drive) + std::string(c.directory)) << c.name;
    EXPECT_EQ(std::string(p.last), std::string(c.base) + std::string(c.extension)) << c.name;
  }
}

TEST(HostPath, SplitsAtTheLastSlash) {
  const struct {
    std::string_view path, dirname, basename;
  } cases[] = {
      {"/srv/bbs/FILES.LST", "/srv/bbs", "FILES.LST"},
      {"lists/a.lst", "lists", "a.lst"},
      {"a.lst", ".", "a.lst"},   // a bare name lives in the current directory
      {"/a.lst", "/", "a.lst"},  // the root, not an empty directory
      {"/srv/", "/srv", ""},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(host_basename(c.path), c.basename) << c.path;
  }
}

TEST(DosPath, DrivesMapToHostDirectories) {
  ScratchDir root;
  root.dir("kestrel/Software");
  int rc = 0;
  {
    DriveMapping f('F', root.path());
    EXPECT_EQ(resolve("f:\\kestrel\\software\\x", &rc), root / "kestrel/Software");
    EXPECT_EQ(rc, kOk);
    EXPECT_EQ(resolve("F:kestrel/x", &rc), root / "kestrel");
    EXPECT_EQ(rc, kOk);
  }
  DriveMapping none('F', std::nullopt);
  resolve("F:\\kestrel\\x", &rc);
  EXPECT_EQ(rc, kPathNotFound);
}

// A mapped drive is the whole world of its names: ".." at its root stays at its root, as on
// DOS, so "f:\\..\\..\\etc" does not reach the host's /etc.
TEST(DosPath, DotDotAtTheRootOfAMappedDriveStaysThere) {
  ScratchDir outer;
  outer.dir("drive/kestrel/files");
  outer.dir("drive/etc");
  outer.dir("etc");
  const std::string root = outer / "drive";
  DriveMapping f('F', root);
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {"f:\\..\\..\\etc\\passwd", root + "/etc"},
      {"f:..\\etc\\x", root + "/etc"},
      {"f:/../kestrel/x", root + "/kestrel"},
      {"f:\\kestrel\\..\\..\\..\\kestrel\\files\\x", root + "/kestrel/files"},
      {"f:\\kestrel\\files\\..\\x", root + "/kestrel"},
      {"f:\\.\\kestrel\\.\\files\\x", root + "/kestrel/files"},
      {"f:\\..\\x", root},
  };
  for (const auto& c : cases) {
    int rc = 0;
    EXPECT_EQ(resolve(c.dos, &rc), c.host) << c.dos;
    EXPECT_EQ(rc, kOk) << c.dos;
  }
  // The file functions see the same: a file above the drive is out of reach.
  outer.file("secret.txt", "host file");
  std::string path;
  EXPECT_EQ(
      resolve_file(AT_FDCWD, DriveMap::from_environment(), "f:\\..\\secret.txt", false, &path),
      kFileNotFound);
}

TEST(DosPath, DirectoriesMatchExactlyFirstThenWithoutCase) {
  ScratchDir root;
  root.dir("Files");
  root.dir("FILES");
  root.dir("bbs");
  root.file("plain", "not a directory");
  const struct {
    std::string dos;
    std::string host;  // "" for path not found
  } cases[] = {
      {root.path() + "\\Files\\x", root / "Files"},
      {root.path() + "\\files\\x", root / "FILES"},  // first in byte order
      {root.path() + "/BBS/x", root / "bbs"},
      {root.path() + "\\\\bbs\\\\x", root / "bbs"},  // doubled separators
      {root.path() + "\\nothere\\x", ""},
      {root.path() + "\\plain\\x", ""},
  };
  for (const auto& c : cases) {
    int rc = 0;
    const std::string got = resolve(c.dos, &rc);
    EXPECT_EQ(rc == kOk ? got : "", c.host) << c.dos;
    if (c.host.empty()) {
      EXPECT_EQ(rc, kPathNotFound) << c.dos;
    }
  }
}

TEST(DosPath, CodePageNamesReachUtf8Directories) {
  ScratchDir root;
  root.dir("M\xC3\xBCll");
  int rc = 0;
  EXPECT_EQ(resolve(root.path() + "\\M\x81LL\\x", &rc), root / "M\xC3\xBCll");
  EXPECT_EQ(rc, kOk);
}

TEST(DosPath, FilesOpenWithoutCaseAndAreCreatedAsWritten) {
  ScratchDir root;
  root.file("files.bbs");
  root.file("longname.text");
  std::string path;
  const DriveMap drives;
  const auto resolve_file = [&](std::string_view name, bool for_create, std::string* out) {
    return platform::resolve_file(AT_FDCWD, drives, name, for_create, out);
  };
  EXPECT_EQ(resolve_file(root.path() + "\\FILES.BBS", false, &path), kOk);
  EXPECT_EQ(path, root / "files.bbs");
  EXPECT_EQ(resolve_file(root.path() + "\\FILES.BBS", true, &path), kOk);
  EXPECT_EQ(path, root / "files.bbs");
  EXPECT_EQ(resolve_file(root.path() + "\\New.Dbf", true, &path), kOk);
  EXPECT_EQ(path, root / "New.Dbf");
  EXPECT_EQ(resolve_file(root.path() + "\\New.Dbf", false, &path), kFileNotFound);
  // A long host name has no DOS form: DOS's cut name does not reach it.
  EXPECT_EQ(resolve_file(root.path() + "\\LONGNAME.TEX", false, &path), kFileNotFound);
  EXPECT_EQ(resolve_file(root.path() + "\\missing\\a.b", true, &path), kPathNotFound);
}

}  // namespace
}  // namespace quillet::platform
