// The names table of the duplicate finding: first line and count per name, across the growth
// of its hash table and its blocks of entries.
#include "cli/listed_names.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::testing {
namespace {

using app::ListedNames;

TEST(ListedNames, FirstLineAndTimesPerName) {
  ListedNames names;
  const struct {
    const char* name;
    std::int64_t line, first_line, times;
  } cases[] = {
      {"A.ZIP", 1, 1, 1},          {"A.ZI", 2, 2, 1},  // a leading part is another name
      {"a.zip", 3, 3, 1},                              // bytes compared as they are
      {"A.ZIP", 4, 1, 2},          {"A.ZIP", 9, 1, 3}, {"ABCDEFGH.ZIP", 10, 10, 1},
      {"ABCDEFGH.ZIQ", 11, 11, 1},  // twelve bytes, the last differs
      {"ABCDEFGH.ZIP", 12, 10, 2}, {"", 13, 13, 1},    {"", 14, 13, 2},
  };
  for (const auto& c : cases) {
    const ListedNames::Seen seen = names.add(c.name, c.line);
    EXPECT_EQ(seen.first_line, c.first_line) << c.name << " at " << c.line;
    EXPECT_EQ(seen.times, c.times) << c.name << " at " << c.line;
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
