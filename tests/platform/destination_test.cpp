/*
 * Checks on real directories and links that find_destination leads a path to the file behind it.
 * The call returns 0 or an errno value, and its Destination tells the resolved path, whether it
 * exists and which link was refused. Relative paths start from a directory descriptor or from
 * AT_FDCWD. The ownership rule needs root to set up, while is_read_only is tested on bare mode
 * bits without any file.
 */
#include "platform/destination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/scratch_dir.h"

namespace quillet::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Links of the runner's own on any part of the path are followed, ".." is taken after the link
// before it, and the last part may be missing.
TEST(Destination, EveryPartIsFollowedToTheFileItself) {
  ScratchDir d;
  d.file("real/sub/list.bbs", "x");
  // A relative target counts from the directory that holds the link, not from the current one.
  fs::create_directory_symlink("real/sub", d / "dirlink");
  fs::create_symlink("dirlink/list.bbs", d / "filelink");
  fs::create_symlink(d.path() + "/real", d / "abslink");  // an absolute link
  fs::create_symlink("loop2", d / "loop1");
  fs::create_symlink("loop1", d / "loop2");
  // The scratch path may itself run through links, so expected paths are built on its canonical
  // form.
  const std::string real = fs::canonical(d.path()).string();
  const int at = ::open(d.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  // In the fourth case dirlink leads to real/sub, ".." goes up to real, and sub leads back down.
  // Dropping "dirlink/.." as text would look for sub/list.bbs, which is not there.
  const struct {
    std::string path;
    int err;
    std::string resolved;  // under `real`
    bool exists;
  } cases[] = {
      {"real/sub/list.bbs", 0, "/real/sub/list.bbs", true},
      {"dirlink/list.bbs", 0, "/real/sub/list.bbs", true},
      {"filelink", 0, "/real/sub/list.bbs", true},
      {"dirlink/../sub/./list.bbs", 0, "/real/sub/list.bbs", true},  // ".." of the target
      {"abslink/sub//new.lst", 0, "/real/sub/new.lst", false},
      {"dirlink/", 0, "/real/sub", true},
      {"nowhere/new.lst", ENOENT, "", false},
      {"filelink/new.lst", ENOTDIR, "", false},
      {"loop1", ELOOP, "", false},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, so that an empty path after an error is not left over from
    // before.
    Destination out;
    EXPECT_EQ(find_destination(at, c.path, &out), c.err) << c.path;
    EXPECT_EQ(out.path, c.resolved.empty() ? "" : real + c.resolved) << c.path;
    EXPECT_EQ(out.exists, c.exists) << c.path;
    EXPECT_EQ(out.refused_link, "") << c.path;
  }
  Destination out;  // absolute, and against the current directory
  EXPECT_EQ(find_destination(AT_FDCWD, d / "filelink", &out), 0);
  EXPECT_EQ(out.path, real + "/real/sub/list.bbs");
  ::close(at);
}

TEST(DestinationAsRoot, ALinkOfAnotherUserIsRefusedUnlessTheDirectoryIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (lchown)";
  ScratchDir d;
  d.file("target/list.bbs", "x");
  d.dir("theirs");
  fs::create_directory_symlink(d / "target", d / "planted");
  fs::create_directory_symlink(d / "target", d / "theirs/link");
  // lchown changes the link itself, where chown would follow it and change the target directory.
  ASSERT_EQ(::lchown((d / "planted").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::lchown((d / "theirs/link").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((d / "theirs").c_str(), 65534, 65534), 0);
  Destination out;
  // The link belongs to 65534 but its directory does not, so it is refused. Below, both have the
  // same owner and the link is followed.
  EXPECT_EQ(find_destination(AT_FDCWD, d / "planted/list.bbs", &out), EACCES);
  EXPECT_EQ(out.refused_link, fs::canonical(d.path()).string() + "/planted");
  EXPECT_EQ(find_destination(AT_FDCWD, d / "theirs/link/list.bbs", &out), 0);
  EXPECT_TRUE(out.exists);
}

TEST(Destination, ReadOnlyMeansNoWriteBitOnARegularFile) {
  struct stat st {};
  // A single write bit for anyone is enough to count as writable: 0420 has only the group's.
  // Devices and pipes are not read-only whatever their bits.
  for (const auto& [mode, read_only] : {std::pair{S_IFREG | 0444, true},
                                        {S_IFREG | 0400, true},
                                        {S_IFREG | 0644, false},
                                        {S_IFREG | 0420, false},
                                        {S_IFCHR | 0444, false},
                                        {S_IFIFO | 0444, false}}) {
    st.st_mode = mode;
    EXPECT_EQ(is_read_only(st), read_only) << std::oct << mode;
  }
}

}  // namespace
}  // namespace quillet::platform
