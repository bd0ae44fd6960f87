#include "cli/area_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos_path.h"
#include "support/scratch_dir.h"

namespace quillet::cli {
namespace {

TEST(NotFoundRefusal, EveryNameMissingOrMoreThanTheLimit) {
  const NotFoundLimit none;
  const struct {
    LookupTally tally;
    NotFoundLimit limit;
    const char* message;  // "" = not refused
  } cases[] = {
      {{0, 0}, none, ""},  // nothing looked up: an empty list is no missing mount
      {{10, 9}, none, ""},
      {{10, 10},
       none,
       "d/: none of the 10 listed files is there (not mounted?); --max-not-found 100 allows it"},
      {{1, 1},
       none,
       "d/: the one listed file is not there (not mounted?); --max-not-found 100 allows it"},
      {{10, 10},
       60.0,
       "d/: none of the 10 listed files is there (not mounted?); --max-not-found 100 allows it"},
      {{10, 10}, 100.0, ""},
      {{10, 5}, 60.0, ""},
      {{10, 5}, 50.0, ""},  // as much as the limit is not more
      {{10, 5},
       20.0,
       "d/: 5 of the 10 listed files are not there (50%, more than --max-not-found 20 allows)"},
      {{10, 1},
       0.0,
       "d/: 1 of the 10 listed files is not there (10%, more than --max-not-found 0 allows)"},
      {{10, 0}, 0.0, ""},
      // The share is shown with the decimals that tell it from the limit.
      {{10000, 2004},
       20.0,
       "d/: 2004 of the 10000 listed files are not there (20.04%, more than --max-not-found 20 "
       "allows)"},
      {{3, 1},
       33.3,
       "d/: 1 of the 3 listed files is not there (33.33%, more than --max-not-found 33.3 allows)"},
  };
  for (const auto& c : cases) {
    const auto r = not_found_refusal(c.tally, c.limit, "d/");
    const std::string where = std::to_string(c.tally.not_found) + " of " +
                              std::to_string(c.tally.looked_up) + " against " +
                              (c.limit ? std::to_string(*c.limit) : "none");
    EXPECT_EQ(r ? r->message : "", c.message) << where;
    if (r) {
      EXPECT_FALSE(r->reason.empty()) << where;
    }
  }
}

TEST(MissingFilesDirectory, WhatTheLookupsWouldSearch) {
  testing::ScratchDir d;
  d.file("Area/FILES.BBS");
  d.file("plain.txt");
  platform::DriveMap drives;
  drives.map('F', d.path());
  const int at = ::open(d.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  const struct {
    const char* dir;
    std::string missing;
  } cases[] = {
      {"", ""},
      {"Area/", ""},
      {"AREA\\", ""},       // components without regard to case, as DOS takes them
      {"Area/prefix", ""},  // no separator at the end: the lookups search Area/
      {"f:\\area\\", ""},
      {"nosuch/", "nosuch/: not found (" + d.path() + "/nosuch)"},
      {"Area/sub/deeper/", "Area/sub/deeper/: not found (" + d.path() + "/Area/sub/deeper)"},
      {"plain.txt/", "plain.txt/: not found (" + d.path() + "/plain.txt)"},
      {"f:\\gone\\", "f:\\gone\\: not found (" + d.path() + "/gone)"},
      {"g:\\",
       "g:\\: not found (drive G: has no mapping; set QUILLET_DRIVE_G to its host directory)"},
      {"../", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missing_files_directory(c.dir, at, drives, d.path()), c.missing) << c.dir;
  }
  // A directory on the way that cannot be searched is no missing one (root searches it).
  d.dir("locked/inner");
  ::chmod((d.path() + "/locked").c_str(), 0);
  EXPECT_EQ(missing_files_directory("locked/inner/", at, drives, d.path()), "");
  ::chmod((d.path() + "/locked").c_str(), 0755);
  ::close(at);
}

}  // namespace
}  // namespace quillet::cli
