/*
 * Creates private directories under a temporary parent and checks their mode, their removal when
 * the owning pointer goes, the error for a parent that is not there, and how the parent is chosen.
 * The last test changes TMPDIR for the whole process and puts a value that was set back at its
 * end.
 */
#include "cli/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/process.h"

namespace quillet::cli {
namespace {

namespace fs = std::filesystem;
using quillet::testing::TempDir;

TEST(PrivateDir, Mode0700AndRemovedWithEverythingInIt) {
  TempDir parent;
  parent.write("outside.txt", "keep me");
  std::string path;
  {
    std::string error;
    const auto dir = PrivateDir::create(parent.path(), &error);
    ASSERT_NE(dir, nullptr) << error;
    path = dir->path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(parent.path()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // What a run leaves there: tables, a directory, a link pointing out of it.
    std::ofstream(path + "/FILES.DBF") << "table";
    fs::create_directory(path + "/sub");
    std::ofstream(path + "/sub/x") << "x";
    fs::create_symlink(parent.file("outside.txt"), path + "/link");
    // This link leads back to the directory's own parent, so a removal that followed it would take
    // outside.txt.
    fs::create_directory_symlink(parent.path(), path + "/dirlink");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(parent.read("outside.txt"), "keep me");  // a link is removed, not followed
  EXPECT_EQ(std::distance(fs::directory_iterator(parent.path()), fs::directory_iterator()), 1);
}

TEST(PrivateDir, AParentThatCannotHoldItIsNamed) {
  std::string error;
  EXPECT_EQ(PrivateDir::create("/nonexistent-quillet-parent", &error), nullptr);
  EXPECT_EQ(error, "/nonexistent-quillet-parent: No such file or directory");
}

TEST(PrivateDir, ParentIsTheOptionThenTmpdirThenTmp) {
  const char* saved = std::getenv("TMPDIR");
  // Copied because setenv may overwrite the storage getenv's pointer refers to.
  const std::string old = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(private_dir_parent("/w"), "/w");
  EXPECT_EQ(private_dir_parent(""), "/var/tmp");
  // Set but empty counts as unset.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(private_dir_parent(""), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(private_dir_parent(""), "/tmp");
  if (saved) setenv("TMPDIR", old.c_str(), 1);
}

}  // namespace
}  // namespace quillet::cli
