#include "values/substitution.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/fakes.h"
#include "values/variables.h"

namespace quillet::values {
namespace {

class Substitution : public ::testing::Test {
 protected:
  std::string substitute(std::string_view literal) { return values::substitute(vars_, literal); }
  std::string substitute_once(std::string_view literal) {
    return values::substitute_once(vars_, literal);
  }
  Variables& variables() { return vars_; }
  quillet::testing::FakeStops stops_;
  Variables vars_{stops_};
  void set(std::string_view name, std::string_view text) {
    variables().assign_text(variables().slot(name), text);
  }
};

TEST_F(Substitution, ReferencesAndWhatStandsAsWritten) {
  const std::string files_bbs = "F:\\KESTREL\\SOFTWARE\\TOOLS95\\FILES.BBS" + std::string(40, ' ');
  set("FILES_BBS", files_bbs);
  set("PFAD", "F:\\KESTREL\\");
  set("VAR_DATEI", "ALPHA.ZIP   ");
  set("EMPTY", "");
  variables().assign(variables().slot("Z"), Value::whole(3));
  const struct {
    std::string_view literal;
    std::string want;
  } cases[] = {
      {"&files_bbs", files_bbs},  // the whole value, trailing blanks included
      {"&FILES_BBS", files_bbs},  // names are not case-sensitive
      {"no reference", "no reference"},
      {"&pfad.BAK", "F:\\KESTREL\\BAK"},  // the "." after the name goes with it
      {"&pfad..", "F:\\KESTREL\\."},
      {"[&var_datei]", "[ALPHA.ZIP   ]"},
      {"&z", "&z"},                      // numeric: stays
      {"&undefined.x", "&undefined.x"},  // undefined: stays, "." too
      {"&pfadx", "&pfadx"},              // the longest run of name characters is the name
      {"a & b", "a & b"},
      {"&", "&"},
      {"&&pfad", "&F:\\KESTREL\\"},
      {"&1pfad", "&1pfad"},
      {"&empty|", "|"},
      {"&pfad&pfad", "F:\\KESTREL\\F:\\KESTREL\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute(c.literal), c.want) << c.literal;
}

TEST_F(Substitution, NameSignificantToTenCharacters) {
  set("VAR_BEZ_12", "ten");  // held as VAR_BEZ_12
  EXPECT_EQ(substitute("&var_bez_123!"), "ten!");
}

TEST_F(Substitution, InsertedValueIsScannedAgain) {
  set("PFAD", "F:\\KESTREL\\");
  set("FILES_BBS", "&pfad   ");
  EXPECT_EQ(substitute("&files_bbs"), "F:\\KESTREL\\   ");
  // The name in the value runs on: the longer name is looked up.
  set("FILES_BBS", "&pfad2 x");
  EXPECT_EQ(substitute("&files_bbs"), "&pfad2 x");
  set("PFAD2", "two");
  EXPECT_EQ(substitute("&files_bbs"), "two x");
}

TEST_F(Substitution, OnceFormInsertsValuesAsData) {
  set("PFAD", "F:\\KESTREL\\");
  set("VAR_SUCH", "F:\\&pfad");
  EXPECT_EQ(substitute_once("&var_such"), "F:\\&pfad");
  EXPECT_EQ(substitute_once("&var_such|&pfad"), "F:\\&pfad|F:\\KESTREL\\");
  EXPECT_EQ(substitute("&var_such"), "F:\\F:\\KESTREL\\");
}

TEST_F(Substitution, SelfReferenceEndsQuickly) {
  const auto start = std::chrono::steady_clock::now();
  set("X", "&x");
  EXPECT_EQ(substitute("<&x>"), "<&x>");  // 4,096 replacements, each giving the same text
  // Growing by 30 bytes a replacement stops inserting before the result passes 65,535 bytes:
  // after 2,184 replacements it is 65,522 long, and one more would make it 65,552.
  set("X", "&x" + std::string(30, ' '));
  const std::string grown = substitute("&x");
  EXPECT_EQ(grown.size(), 65522u);
  EXPECT_EQ(grown.substr(0, 3), "&x ");
  // Growing by 2 bytes a replacement stops at the 4,096th replacement.
  set("Y", "ab&y");
  const std::string counted = substitute("&y|");
  EXPECT_EQ(counted.size(), 4096u * 2 + 3);
  EXPECT_EQ(counted.substr(counted.size() - 5), "ab&y|");  // the last reference stands as written
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quillet::values
