// The names table of the duplicate finding: first line and count per name, across the growth
// of its hash table and its blocks of entries.
#include "cli/listed_names.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::testing {
namespace {

using cli::ListedNames;

TEST(ListedNames, FirstLineTimesAndFoundPerName) {
  ListedNames names;
  const struct {
    const char* name;
    std::int64_t line;
    bool found;
    std::int64_t first_line, times;
    bool found_before;
  } cases[] = {
      {"A.ZIP", 1, false, 1, 1, false},
      {"A.ZI", 2, true, 2, 1, false},    // a leading part is another name
      {"a.zip", 3, false, 3, 1, false},  // bytes compared as they are
      {"A.ZIP", 4, true, 1, 2, false},
      {"A.ZIP", 9, false, 1, 3, true},
      {"A.ZI", 10, false, 2, 2, true},
      {"ABCDEFGH.ZIP", 11, false, 11, 1, false},
      {"ABCDEFGH.ZIQ", 12, false, 12, 1, false},  // twelve bytes, the last differs
      {"ABCDEFGH.ZIP", 13, false, 11, 2, false},
      {"", 14, false, 14, 1, false},
      {"", 15, false, 14, 2, false},
  };
  for (const auto& c : cases) {
    const ListedNames::Seen seen = names.add(c.name, c.line, c.found);
    EXPECT_EQ(seen.first_line, c.first_line) << c.name << " at " << c.line;
    EXPECT_EQ(seen.times, c.times) << c.name << " at " << c.line;
    EXPECT_EQ(seen.found_before, c.found_before) << c.name << " at " << c.line;
  }
  EXPECT_EQ(names.size(), 6u);
}

// Many distinct names: each keeps its first line through every growth of the table, and the
// table stays near its 24 bytes an entry plus its slots.
TEST(ListedNames, KeepsEveryNameAcrossGrowth) {
  ListedNames names;
  constexpr int kNames = 100000;
  auto name_of = [](int i) { return "N" + std::to_string(i) + ".ZIP"; };
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(names.add(name_of(i), i + 1).times, 1) << i;
  for (int i = 0; i < kNames; i += 7) {
    const ListedNames::Seen seen = names.add(name_of(i), kNames + i);
    ASSERT_EQ(seen.first_line, i + 1) << i;
    ASSERT_EQ(seen.times, 2) << i;
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kNames));
  EXPECT_LT(names.memory_bytes(), static_cast<std::size_t>(kNames) * 48);
}

}  // namespace
}  // namespace quillet::testing
