#include <gtest/gtest.h>

#include "app/app.h"

namespace quillet::app {
namespace {

TEST(SizeText, EightCharactersWithoutCuttingADigit) {
  const struct {
    std::uint64_t size;
    const char* text;
  } cases[] = {
      {0, "       0"},
      {512, "     512"},
      {99'999'999, "99999999"},             // the largest size shown in bytes
      {100'000'000, "  97657K"},            // kilobytes, rounded up
      {123'456'789, " 120564K"},            // "23456789" if the leading digit were cut
      {3'000'000'000ULL, "2929688K"},       // beyond 2 GiB: no wrap, no sign
      {10'239'998'976ULL, "9999999K"},      // the largest kilobyte count
      {10'239'998'977ULL, "   9766M"},      // one byte more: megabytes
      {10'485'758'951'424ULL, "9999999M"},  // the largest megabyte count
      {10'485'758'951'425ULL, "   9766G"},  // one byte more: gigabytes
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.size), c.text) << c.size;
}

TEST(SearchText, SeparatorOnlyWhereTheDirectoryLacksOne) {
  const struct {
    const char* dir;
    const char* name;
    const char* text;
  } cases[] = {
      {"f:\\bbs\\", "A.ZIP", "f:\\bbs\\A.ZIP"},
      {"f:\\bbs", "A.ZIP", "f:\\bbs\\A.ZIP"},
      {"/srv/files/", "A.ZIP", "/srv/files/A.ZIP"},
      {"f:", "A.ZIP", "f:A.ZIP"},    // the current directory of drive F
      {"", "A.ZIP", "A.ZIP"},        // the current directory
      {"f:\\bbs", "", "f:\\bbs\\"},  // a blank name: ends in the separator, finds nothing
  };
  for (const auto& c : cases) EXPECT_EQ(search_text(c.dir, c.name), c.text) << c.dir;
}

TEST(ListedName, NamesThatWouldLeaveTheDirectoryAreNotLookedUp) {
  for (const char* name : {"..", ".", "..\\S.TXT", "../S.TXT", "C:S.TXT", "SUB\\A.ZIP"}) {
    EXPECT_FALSE(listed_name_is_plain(name)) << name;
  }
  for (const char* name : {"A.ZIP", "&PFAD", "", "..A", "*.ZIP"}) {
    EXPECT_TRUE(listed_name_is_plain(name)) << name;
  }
}

}  // namespace
}  // namespace quillet::app
