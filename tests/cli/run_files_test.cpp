#include "cli/run_files.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::cli {
namespace {

RunFile file(std::string resolved, bool dos_name, bool exists = false, ino_t ino = 0) {
  RunFile f;
  f.what = resolved;
  f.resolved = std::move(resolved);
  f.dos_name = dos_name;
  f.exists = exists;
  f.dev = 1;
  f.ino = ino;
  return f;
}

// Two files of a run that do not exist yet are one file when their paths are; a list (a DOS
// name) not there yet is one file with any name of its directory that differs only in case,
// because DOS will find it under that name once it is written.
TEST(RunFiles, OneFileWhenTheirPathsAreOrADosNameDiffersOnlyInCase) {
  const struct {
    RunFile a, b;
    bool same;
  } cases[] = {
      {file("/srv/a/FILES.BBS", true), file("/srv/a/files.bbs", false), true},
      {file("/srv/a/files.bbs", false), file("/srv/a/FILES.BBS", true), true},
      {file("/srv/a/FILES.BBS", true), file("/srv/b/files.bbs", false), false},
      {file("/srv/A/files.bbs", true), file("/srv/a/files.bbs", false), false},  // the name only
      {file("/srv/a/X.LST", false), file("/srv/a/x.lst", false), false},  // host names keep case
      {file("/FILES.BBS", true), file("/files.bbs", false), true},        // in the root
      {file("/files.bbs", true), file("files.bbs", false), false},
      // A path that could not be followed stays as given, so it may be bare or relative.
      {file("FILES.BBS", true), file("files.bbs", false), true},
      {file("files.bbs", true), file("./FILES.BBS", false), true},
      {file("d/files.bbs", true), file("D/files.bbs", false), false},
      {file("", true), file("", false), false},  // names no file
      // Files that exist are one file when they are the same inode, whatever their names.
      {file("/srv/a/l.bbs", true, true, 7), file("/srv/b/other", false, true, 7), true},
      {file("/srv/a/l.bbs", true, true, 7), file("/srv/a/l.bbs", false, true, 8), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_run_file(c.a, c.b), c.same) << c.a.resolved << " ~ " << c.b.resolved;
  }
}

}  // namespace
}  // namespace quillet::cli
