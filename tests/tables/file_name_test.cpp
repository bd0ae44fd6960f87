/*
 * Checks complete_file_name against a table of typed names, comparing both the completed name and
 * the flag for a drive or directory. The rows cover the eight-letter base, the extension and what
 * is added when none is typed, trailing blanks, an embedded NUL and paths too long to keep.
 */
#include "tables/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::tables {
namespace {

TEST(CompleteFileName, FollowsTheDosWindows) {
  const std::string blanks40(40, ' ');
  // The input has 75 characters and the expected result 63: "c:\" and the 58 letters make 61,
  // leaving room for "\s".
  const std::string long_dir = "c:\\" + std::string(58, 'd') + "\\sub\\files.bbs";
  const struct {
    std::string supplied;
    std::string_view ext;
    std::string name;
    bool has_dir;
  } cases[] = {
      {"FILES2", ".DBF", "FILES2.DBF", false},
      {"files2    ", ".DBF", "files2  .DBF", false},  // 6 letters: two blanks stay in the base
      {"abcdefgh  ", ".DBF", "abcdefgh.DBF", false},
      {"abcdefghij", ".DBF", "abcdefgh.DBF", false},
      {"ab.tx   ", ".DBF", "ab.tx ", false},  // a two-letter extension keeps one blank
      {"abcdefghijkl.txt", "", "abcdefgh", false},
      {"abcdefgh.txt", "", "abcdefgh.txt", false},
      {"f:\\kestrel\\software\\tools95\\files.bbs" + blanks40, "",
       "f:\\kestrel\\software\\tools95\\files.bbs", true},
      {" \t\r\nfiles.bbs", "", "files.bbs", false},
      {"name.", ".DBF", "name.", false},
      {"lst", ".PRN", "lst.PRN", false},
      {"c:files", ".DBF", "c:files.DBF", true},
      {"/srv/bbs/files.bbs", "", "/srv/bbs/files.bbs", true},
      {"dir.x/name", ".TXT", "dir.x/name.TXT", true},
      {std::string("fil\0es.dbf", 10), ".DBF", "fil.DBF", false},
      {long_dir, "", "c:\\" + std::string(58, 'd') + "\\s", true},  // cut inside the directory
      {"", ".DBF", ".DBF", false},
  };
  for (const auto& c : cases) {
    const CompletedName got = complete_file_name(c.supplied, c.ext);
    EXPECT_EQ(got.name, c.name) << "[" << c.supplied << "]";
    // A drive letter alone sets the flag, as "c:files" shows, even with no separator in the name.
    EXPECT_EQ(got.has_drive_or_directory, c.has_dir) << "[" << c.supplied << "]";
  }
}

}  // namespace
}  // namespace quillet::tables
