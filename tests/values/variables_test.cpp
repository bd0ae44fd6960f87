/*
 * Checks the variable table and the lookup of names built on it. A name is first resolved to a
 * slot, and values are then assigned and read through that slot. A slot outlives its value: values
 * end with the procedure that created them or with release_all, while the slot number stays valid.
 * read_name places a table's fields in front of the variables.
 */
#include "values/variables.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "values/names.h"
#include "values/runtime.h"

namespace quillet::values {
namespace {

using quillet::testing::FakeStops;

TEST(Variables, NamesAreUpperCaseAndSignificantToTenCharacters) {
  FakeStops stops;
  Variables vars(stops);
  const auto s = vars.slot("files_bbs");
  EXPECT_EQ(vars.slot("FILES_BBS"), s);
  EXPECT_EQ(vars.name(s), "FILES_BBS");
  // Only the first 10 characters count: these two are one variable.
  EXPECT_EQ(vars.slot("VAR_BEZ_1_EXTRA"), vars.slot("var_bez_1_"));
  // These names differ in their ninth character, within the part that counts, so they are two
  // variables.
  EXPECT_NE(vars.slot("VAR_BEZ_1"), vars.slot("VAR_BEZ_2"));
}

// Resolving a name does not create the variable. Until the first assignment find gives a null
// pointer and get raises an error that carries the upper-case name, even though the slot was
// requested in lower case.
TEST(Variables, ReservedSlotHoldsNoValueAndReadingItRaisesWithTheName) {
  FakeStops stops;
  Variables vars(stops);
  const auto s = vars.slot("pfad");
  EXPECT_FALSE(vars.has_value(s));
  EXPECT_EQ(vars.find("PFAD"), nullptr);
  try {
    vars.get(s);
    FAIL() << "no error raised";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.state(), kUndefinedName);
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "PFAD");
  }
}

TEST(Variables, AssignmentCopiesAndTakesTheValuesKind) {
  FakeStops stops;
  Variables vars(stops);
  const auto s = vars.slot("X");
  Value source = Value::character("ALPHA.ZIP   ");
  vars.assign(s, source);
  // Changing the source after the assignment shows whether the variable shares its text.
  source.mutable_text()[0] = 'Z';
  EXPECT_EQ(vars.get(s).text(), "ALPHA.ZIP   ");  // its own copy
  vars.assign(s, Value::whole(42));
  EXPECT_EQ(vars.get(s).kind(), Kind::kWhole);
  vars.assign_text(s, "abc");
  EXPECT_EQ(vars.get(s).kind(), Kind::kCharacter);
  EXPECT_EQ(vars.find("x")->text(), "abc");
}

TEST(Variables, TextAssignmentReusesTheSlotsStorage) {
  FakeStops stops;
  Variables vars(stops);
  const auto s = vars.slot("VAR_ALLES");
  vars.assign_text(s, std::string(254, 'a'));
  // The longest text comes first, so the later ones of 200 and 120 characters fit into the storage
  // it left. An unchanged address proves that both ways of assigning reuse it.
  const char* storage = vars.get(s).text().data();
  vars.assign_text(s, std::string(200, 'b'));
  vars.assign(s, Value::character(std::string(120, 'c')));
  EXPECT_EQ(vars.get(s).text().data(), storage);
  EXPECT_EQ(vars.get(s).text(), std::string(120, 'c'));
  // Assigning a part of the variable's own text to it.
  vars.assign_text(s, vars.get(s).text().substr(100, 5));
  // Source and target overlap in this assignment, so the five characters must survive being moved
  // within their own storage.
  EXPECT_EQ(vars.get(s).text(), "ccccc");
}

TEST(Variables, VariablesEndWithTheProcedureThatCreatedThem) {
  FakeStops stops;
  Variables vars(stops);
  const auto outer = vars.slot("OUTER");
  const auto inner = vars.slot("INNER");
  vars.push_procedure();  // QUILLET
  // The first assignment decides the owner: OUTER belongs to the first procedure, and the later
  // assignment from the called one changes the value but not the owner.
  vars.assign(outer, Value::whole(1));
  vars.push_procedure();  // a called procedure sees and changes the caller's variable
  EXPECT_TRUE(vars.has_value(outer));
  vars.assign(outer, Value::whole(2));
  vars.assign(inner, Value::whole(3));
  // Ends the called procedure, and with it INNER, which was first assigned there.
  vars.pop_procedure();
  EXPECT_FALSE(vars.has_value(inner));
  ASSERT_TRUE(vars.has_value(outer));
  EXPECT_EQ(vars.get(outer).whole_value(), 2);  // owned by the caller, kept
  vars.release_all();
  EXPECT_FALSE(vars.has_value(outer));
  EXPECT_EQ(vars.slot("OUTER"), outer);  // slots stay resolved
  // A slot number obtained before release_all can be assigned again without resolving the name
  // anew.
  vars.assign(outer, Value::logical(true));
  EXPECT_TRUE(vars.get(outer).logical_value());
}

// Room for three names is used up by A, B and C. Looking up a known name still works and gives its
// old slot, 0 for the first; only a new name ends the program.
TEST(Variables, FullTableIsAFatalStop) {
  FakeStops rt;
  Variables vars(rt, 3);
  vars.slot("A");
  vars.slot("B");
  vars.slot("C");
  EXPECT_EQ(vars.slot("a"), 0);  // a known name needs no room
  EXPECT_THROW(vars.slot("D"), ProgramExit);
  EXPECT_EQ(rt.last_fatal, "out of memory (mv)");
}

// Stands in for an open table with a single field; returning false for other names is what sends
// read_name on to the variables.
class OneFieldTable : public FieldReader {
 public:
  bool read_field(std::string_view name, Value* out) override {
    if (name != "FELD") return false;
    *out = Value::character("ALPHA.ZIP   ");
    return true;
  }
};

TEST(ReadName, FieldFirstThenVariableElseUndefined) {
  FakeStops stops;
  Variables variables(stops);
  // The variable has the same name as the field but a different text, so the result shows which of
  // the two was read.
  variables.assign(variables.slot("FELD"), Value::character("variable"));
  variables.assign(variables.slot("PFAD"), Value::character("F:\\"));
  OneFieldTable table;
  EXPECT_EQ(read_name(&table, variables, "FELD").text(), "ALPHA.ZIP   ");
  EXPECT_EQ(read_name(&table, variables, "pfad").text(), "F:\\");
  // Without a table the field step is skipped, and the variable of that name becomes visible.
  EXPECT_EQ(read_name(nullptr, variables, "FELD").text(), "variable");
  try {
    read_name(nullptr, variables, "groesse");
    FAIL() << "no error raised";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.state(), kUndefinedName);
    EXPECT_EQ(e.model(), "_1");
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "GROESSE");
  }
}

}  // namespace
}  // namespace quillet::values
