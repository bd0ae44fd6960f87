/*
 * Pins down the comparison, plus and .NOT. operators on Values. Text equality depends on the exact
 * flag, which the caller passes into each comparison. char_equal works on plain text, is_equal and
 * is_not_equal take Values and give a bool, and equal and not_equal wrap the answer in a logical
 * Value. Operands whose kinds do not fit together raise RaisedError with the operator's model and
 * the operands.
 */
#include "values/operators.h"

#include <gtest/gtest.h>

#include <string>

#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::values {
namespace {

Value C(std::string_view t) {
  return Value::character(t);
}

// With exact off the comparison is not symmetric: the right text must be a leading part of the
// left one. Swapping the operands can therefore change the answer, and an empty right side matches
// whatever stands on the left.
TEST(CharEqual, LeadingPartRuleWithExactOff) {
  const bool exact = Settings{}.exact;
  const std::string name12 = "ALPHA.ZIP   ";
  const struct {
    std::string_view l, r;
    bool equal;
  } cases[] = {
      {name12, "ALPHA.ZIP", true},   // the trimmed text is a leading part of the padded one
      {"ALPHA.ZIP", name12, false},  // but not the other way round
      {"anything", "", true},        // anything "=" the empty text
      {"", "", true},
      {"", "x", false},                   // the empty text "=" a non-empty one
      {"ALPHA.ZIP", "alpha.zip", false},  // upper and lower case differ
      {"ALPHA.ZIP", "ALPHA.ZIQ", false},
      {"\xe9t\xe9", "\xe9t", true},  // bytes above 127 compare as they are
      {"\x80", "\x7f", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},  // zero bytes count
  };
  for (const auto& c : cases) {
    // Each row goes through the text function and both Value forms, so the three cannot drift
    // apart, and is_not_equal must be the exact opposite of is_equal.
    EXPECT_EQ(char_equal(c.l, c.r, exact), c.equal) << "'" << c.l << "' = '" << c.r << "'";
    EXPECT_EQ(is_equal(C(c.l), C(c.r), exact), c.equal);
    EXPECT_EQ(is_not_equal(C(c.l), C(c.r), exact), !c.equal);
  }
}

// With exact on, trailing blanks on either side are ignored and the rest must match in full, so
// the order of the operands no longer matters. Text made up of blanks equals the empty text.
TEST(CharEqual, ExactOnComparesWholeValuesTrailingBlanksAside) {
  const bool exact = true;
  const struct {
    std::string_view l, r;
    bool equal;
  } cases[] = {
      {"ALPHA.ZIP   ", "ALPHA.ZIP", true},
      {"ALPHA.ZIP", "ALPHA.ZIP   ", true},
      {"ALPHA.ZIPX", "ALPHA.ZIP", false},
      {"ALPHA", "ALPHA.ZIP", false},
      {"", "   ", true},
      {"", "x", false},
      {"x", "", false},
      {"ab\t", "ab", false},  // only blanks are passed over
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_equal(c.l, c.r, exact), c.equal) << "'" << c.l << "' = '" << c.r << "'";
  }
}

TEST(CharEqual, BlockAgainstBlanks) {
  const bool exact = false;
  const std::string blanks(44, ' ');
  std::string block(44, ' ');
  EXPECT_FALSE(is_not_equal(C(block), C(blanks), exact));
  // Only the last of the 44 characters differs, so the comparison has to run to the very end to
  // notice it.
  block[43] = 'x';
  EXPECT_TRUE(is_not_equal(C(block), C(blanks), exact));
}

TEST(Operators, OtherKindsCompare) {
  // Whole and real numbers compare by value; the width and decimals of the real play no part.
  EXPECT_TRUE(is_equal(Value::whole(5), Value::real(5.0, 10, 2), false));
  EXPECT_FALSE(is_equal(Value::whole(5), Value::whole(-5), false));
  EXPECT_TRUE(is_equal(Value::date(2450523), Value::date(2450523), false));
  EXPECT_FALSE(is_equal(Value::date(2450523), Value::date(0), false));
  EXPECT_TRUE(is_equal(Value::logical(false), Value::logical(false), false));
  EXPECT_TRUE(is_not_equal(Value::logical(true), Value::logical(false), false));
  EXPECT_TRUE(equal(Value::whole(1), Value::whole(1), false).logical_value());
  EXPECT_EQ(not_equal(Value::whole(1), Value::whole(1), false).kind(), Kind::kLogical);
  EXPECT_FALSE(not_equal(Value::whole(1), Value::whole(1), false).logical_value());
  EXPECT_FALSE(logical_not(Value::logical(true)).logical_value());
  EXPECT_TRUE(logical_not(Value::logical(false)).logical_value());
}

TEST(Operators, PlusJoinsTextsAndSumsNumbers) {
  // Joining trims nothing: 11 characters and 7 give 18, with the blank and the zero byte kept at
  // the end.
  const Value joined = plus(C("F:\\KESTREL\\"), C(std::string_view("A.ZIP \0", 7)));
  EXPECT_EQ(joined.text(), std::string_view("F:\\KESTREL\\A.ZIP \0", 18));
  EXPECT_EQ(plus(C(""), C("")).text(), "");

  const Value row = plus(Value::whole(2), Value::whole(1));
  EXPECT_EQ(row.kind(), Kind::kWhole);
  EXPECT_EQ(row.whole_value(), 3);
  // The sum is exactly the smallest 32-bit number, so it must still be whole; the switch to real
  // begins one step beyond the range.
  const Value low = plus(Value::whole(-2147483647), Value::whole(-1));
  EXPECT_EQ(low.kind(), Kind::kWhole);
  EXPECT_EQ(low.whole_value(), -2147483647 - 1);
  // Leaving the 32-bit range gives a real, never a wrapped whole number.
  const Value big = plus(Value::whole(2147483647), Value::whole(1));
  EXPECT_EQ(big.kind(), Kind::kReal);
  EXPECT_EQ(big.real_value(), 2147483648.0);
  // One real operand is enough to make the sum real.
  const Value mixed = plus(Value::whole(1), Value::real(0.5, 10, 1));
  EXPECT_EQ(mixed.kind(), Kind::kReal);
  EXPECT_EQ(mixed.real_value(), 1.5);
}

TEST(Operators, KindMismatchRaisesTypeMismatchFromTheOperator) {
  // Two operands of the same kind can also be refused: plus does not add two dates. Comparing does
  // not convert either, so the text "1" and the number 1 raise an error instead of being unequal.
  const struct {
    const char* model;
    Value (*op)(const Value&, const Value&);
    Value l, r;
  } cases[] = {
      {"_1 + _2", plus, C("a"), Value::whole(1)},
      {"_1 + _2", plus, Value::whole(1), C("a")},
      {"_1 + _2", plus, Value::date(5), Value::date(5)},
      {"_1 = _2", [](const Value& l, const Value& r) { return equal(l, r, false); }, C("1"),
       Value::whole(1)},
      {"_1 = _2", [](const Value& l, const Value& r) { return equal(l, r, false); }, Value::date(1),
       Value::logical(true)},
      {"_1 <> _2", [](const Value& l, const Value& r) { return not_equal(l, r, false); },
       Value::whole(1), C("1")},
  };
  for (const auto& c : cases) {
    try {
      c.op(c.l, c.r);
      ADD_FAILURE() << c.model << " raised nothing";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.state(), kTypeMismatch);
      EXPECT_EQ(e.model(), c.model);
      EXPECT_TRUE(e.from_operator());
      // Stops here if the count is wrong, since the next lines index both operands.
      ASSERT_EQ(e.operands().size(), 2u);
      // The operands must arrive in the order they were written, left before right.
      EXPECT_EQ(e.operands()[0].kind(), c.l.kind());
      EXPECT_EQ(e.operands()[1].kind(), c.r.kind());
    }
  }
  // .NOT. takes one operand and does not fit the table's two-operand signature, so it is checked
  // by itself. The text ".T." is not taken as a logical value.
  try {
    logical_not(C(".T."));
    ADD_FAILURE() << ".NOT. raised nothing";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.state(), kTypeMismatch);
    EXPECT_EQ(e.model(), ".NOT. _1");
    EXPECT_TRUE(e.from_operator());
  }
}

}  // namespace
}  // namespace quillet::values
