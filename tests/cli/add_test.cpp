/*
 * Pins the text that adding files produces: list_with_lines returns the whole new list,
 * add_summary the one-line report. The first test runs a table of lists through the same two new
 * lines. The second grows one AddFacts step by step, so each expected summary depends on the
 * entries pushed before it.
 */
#include "cli/add.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::cli {
namespace {

// The line end is copied from the list, and is CR LF where there is none to copy. An unended last
// line gets its end first, or NEW.ZIP would join the line of B.ZIP.
TEST(ListWithLines, GoAfterTheLastLineInTheListsForm) {
  const std::vector<std::string> lines = {"NEW.ZIP      New", "             more"};
  const struct {
    const char* what;
    std::string list;
    std::string after;
  } cases[] = {
      {"CR LF", "A.ZIP        a\r\n",
       "A.ZIP        a\r\nNEW.ZIP      New\r\n             more\r\n"},
      {"LF", "A.ZIP        a\nB.ZIP        b\n",
       "A.ZIP        a\nB.ZIP        b\nNEW.ZIP      New\n             more\n"},
      {"CR", "A.ZIP        a\r", "A.ZIP        a\rNEW.ZIP      New\r             more\r"},
      {"no end after the last line", "A.ZIP        a\nB.ZIP        b",
       "A.ZIP        a\nB.ZIP        b\nNEW.ZIP      New\n             more\n"},
      {"before the final Ctrl-Z", "A.ZIP        a\r\n\x1a",
       "A.ZIP        a\r\nNEW.ZIP      New\r\n             more\r\n\x1a"},
      // The import reads nothing after the first 0x1A: the lines go where it stops.
      {"before an early Ctrl-Z", "A.ZIP        a\r\n\x1agarbage\r\n",
       "A.ZIP        a\r\nNEW.ZIP      New\r\n             more\r\n\x1agarbage\r\n"},
      {"an LF after the Ctrl-Z does not count", "A.ZIP        a\r\n\x1a\n",
       "A.ZIP        a\r\nNEW.ZIP      New\r\n             more\r\n\x1a\n"},
      {"empty", "", "NEW.ZIP      New\r\n             more\r\n"},
      {"only a Ctrl-Z", "\x1a", "NEW.ZIP      New\r\n             more\r\n\x1a"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_with_lines(c.list, lines), c.after) << c.what;
  // With nothing to add, even the missing line end is not supplied.
  EXPECT_EQ(list_with_lines("A.ZIP        a", {}), "A.ZIP        a");
}

TEST(AddSummary, CountsAndNames) {
  AddFacts facts;
  EXPECT_EQ(add_summary("files.bbs", facts), "files.bbs: 0 files added");
  facts.added.push_back({"A.ZIP", {}, uploads::DizMember::kFileIdDiz, ""});
  EXPECT_EQ(add_summary("files.bbs", facts),
            "files.bbs: 1 file added (1 with FILE_ID.DIZ, 0 without)");
  // Another description member also counts as "with FILE_ID.DIZ", which makes 2.
  facts.added.push_back({"B.ZIP", {}, uploads::DizMember::kDescSdi, ""});
  // Counted as added without a description, and named again as an unread archive because its last
  // field holds a reason.
  facts.added.push_back({"C.ZIP", {}, uploads::DizMember::kNone, "encrypted"});
  // Seven entries pass the five names shown, leaving 7 - 5 = "2 more".
  for (int i = 0; i < 7; ++i)
    facts.not_addable.push_back({"long name " + std::to_string(i), "no 8.3 name"});
  facts.dry_run = true;
  EXPECT_EQ(add_summary("files.bbs", facts),
            "files.bbs: 3 files to add (2 with FILE_ID.DIZ, 1 without), 7 not addable (long name "
            "0: no 8.3 name, long name 1: no 8.3 name, long name 2: no 8.3 name, long name 3: no "
            "8.3 name, long name 4: no 8.3 name and 2 more), 1 archive not read (C.ZIP: "
            "encrypted)");
}

}  // namespace
}  // namespace quillet::cli
