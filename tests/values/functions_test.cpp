/*
 * Pins down the built-in text, number and date functions through tables of inputs and exact
 * expected texts. SUBSTR and TRIM are checked both as Value functions and through their view
 * forms, which work on plain text. STR takes its layout from the width and decimals carried by the
 * number, while DTOC takes its layout from the Settings passed in. An operand of the wrong kind
 * raises RaisedError, and the last test checks that for each function.
 */
#include "values/functions.h"

#include <gtest/gtest.h>

#include <string>

#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::values {
namespace {

TEST(Substr, StartAndCountRules) {
  // The digits repeat every ten characters, so a result that starts at the wrong place shows up as
  // different text.
  const std::string line = [] {
    std::string s;
    for (int i = 0; i < 254; ++i) s.push_back(static_cast<char>('0' + i % 10));
    return s;
  }();
  // Positions count from 1. A negative start counts back from the end: -3 in the six characters of
  // "abcdef" begins at "d", and a count of 10 then still gives just "def". A start that reaches
  // back past the first character begins at the first, and a count of zero or less gives empty
  // text.
  const struct {
    std::string_view s;
    int start, count;
    std::string_view want;
  } cases[] = {
      {"ALPHA.ZIP    First", 1, 12, "ALPHA.ZIP   "},
      {"ALPHA.ZIP    First", 14, 44, "First"},  // count beyond the end stops at the end
      {"abcdef", 0, 2, "ab"},                   // start 0 behaves like start 1
      {"abcdef", -3, 3, "def"},                 // negative start counts from the end
      {"abcdef", -3, 10, "def"},
      {"abcdef", -6, 2, "ab"},  // |start| not below the length: from the first
      {"abcdef", -60, 2, "ab"},
      {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},  // past the end
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},
      {"", 1, 5, ""},
      {line, 234, 44, std::string_view(line).substr(233)},  // 21 characters
      {line, 255, 44, ""},
      {line, 300, 44, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(substr_view(c.s, c.start, c.count), c.want) << c.start << "," << c.count;
  }
  // 254 characters less the 233 skipped leaves 21, although 44 were asked for.
  EXPECT_EQ(substr_view(line, 234, 44).size(), 21u);

  const Value part = SUBSTR(Value::character("03/15/97"), Value::whole(4), Value::real(2.9, 3, 1));
  EXPECT_EQ(part.text(), "15");  // a real count takes its whole-number part
}

// STR fills ten characters here, so taking 8 from position 3 drops the first two. For 123456789
// these are one blank and the digit 1, which leaves "23456789".
TEST(Substr, OfStrKeepsTheLastEightCharacters) {
  const struct {
    std::int32_t n;
    std::string_view want;
  } cases[] = {
      {512, "     512"},        {99999999, "99999999"},
      {123456789, "23456789"},   // nine digits lose the first
      {2147483647, "47483647"},  // ten digits the first two
      {0, "       0"},
  };
  for (const auto& c : cases) {
    const Value s = STR(Value::whole(c.n));
    EXPECT_EQ(SUBSTR(s, Value::whole(3), Value::whole(8)).text(), c.want) << c.n;
  }
}

TEST(Trim, DropsTrailingBlanksOnly) {
  // Only the blank is dropped: a tab or a zero byte at the end stays and also shields whatever
  // stands before it.
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"ALPHA.ZIP   ", "ALPHA.ZIP"},
      {"   ", ""},
      {"", ""},
      {"  lead", "  lead"},
      {"tab\t", "tab\t"},
      {"tab\t  ", "tab\t"},
      {std::string_view("z\0 ", 3), std::string_view("z\0", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_view(c.in), c.want);
    EXPECT_EQ(TRIM(Value::character(c.in)).text(), c.want);
  }
}

TEST(Str, WholeNumbersRightAlignedInTheirWidth) {
  // The sign takes up one place of the width. -999999999 fills ten places exactly, while
  // -1000000000 needs eleven and so becomes a row of asterisks as long as the width, never a
  // shortened number.
  const struct {
    std::int32_t n;
    int width;
    std::string_view want;
  } cases[] = {
      {0, 10, "         0"},
      {4294, 10, "      4294"},
      {-7, 10, "        -7"},
      {-999999999, 10, "-999999999"},
      {2147483647, 10, "2147483647"},
      {-1000000000, 10, "**********"},
      {-2147483647 - 1, 10, "**********"},
      {123, 3, "123"},
      {1234, 3, "***"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STR(Value::whole(c.n, c.width)).text(), c.want) << c.n;
  }
}

TEST(Str, RealsFromTheirWidthAndDecimals) {
  EXPECT_EQ(STR(Value::real(3.14159, 8, 2)).text(), "    3.14");
  EXPECT_EQ(STR(Value::real(-2.5, 6, 1)).text(), "  -2.5");
  // With two decimals the number needs eight places, "12345.60", but the width is 6.
  EXPECT_EQ(STR(Value::real(12345.6, 6, 2)).text(), "******");  // the point and decimals count
  // This value is one above the largest 32-bit whole number, so a real must not be formatted by
  // way of a 32-bit integer.
  EXPECT_EQ(STR(Value::real(2147483648.0, 10, 0)).text(), "2147483648");
}

TEST(Dtoc, AllSixCodesAndTheEmptyDate) {
  const std::int32_t day = days_from_civil(1997, 3, 15);
  // An empty date keeps the separators of its format and has blanks for the digits, so both
  // columns are equally long.
  const struct {
    int code;
    std::string_view date, empty;
  } cases[] = {
      {1, "03/15/97", "  /  /  "}, {2, "97.03.15", "  .  .  "}, {3, "15/03/97", "  /  /  "},
      {4, "15/03/97", "  /  /  "}, {5, "15.03.97", "  .  .  "}, {6, "15-03-97", "  -  -  "},
  };
  for (const auto& c : cases) {
    Settings set;
    set.date_format = c.code;
    EXPECT_EQ(DTOC(Value::date(day), set).text(), c.date) << c.code;
    EXPECT_EQ(DTOC(Value::date(0), set).text(), c.empty) << c.code;
  }
  Settings set;
  EXPECT_EQ(DTOC(Value::date(days_from_civil(2005, 1, 2)), set).text(), "01/02/05");
  // Without the century the last two digits of the year are shown, so year 100 appears as "00".
  EXPECT_EQ(DTOC(Value::date(days_from_civil(100, 12, 31)), set).text(), "12/31/00");
  set.century = true;
  EXPECT_EQ(DTOC(Value::date(day), set).text(), "03/15/1997");
  // With the century on, the year part of the empty date widens to four blanks, which keeps it at
  // ten characters.
  EXPECT_EQ(DTOC(Value::date(0), set).text(), "  /  /    ");
}

TEST(Chr, CodeModulo256) {
  EXPECT_EQ(CHR(7).text(), "\x07");
  EXPECT_EQ(CHR(Value::whole(65)).text(), "A");
  EXPECT_EQ(CHR(Value::whole(256 + 66)).text(), "B");
  EXPECT_EQ(CHR(Value::whole(0)).text(), std::string_view("\0", 1));
  // The wrap also holds below zero: -1 becomes 255.
  EXPECT_EQ(CHR(Value::whole(-1)).text(), "\xff");
}

TEST(Functions, WrongOperandKindRaisesTypeMismatch) {
  const Value text = Value::character("x");
  const Value one = Value::whole(1);
  // The lambdas give functions with different numbers of operands one common signature. Those with
  // a single operand ignore the second, and SUBSTR uses it for both start and count.
  const struct {
    const char* model;
    Value (*call)(const Value&, const Value&);
    Value a, b;
  } cases[] = {
      {"SUBSTR(_1, _2, _3)", [](const Value& a, const Value& b) { return SUBSTR(a, b, b); }, one,
       one},
      {"SUBSTR(_1, _2, _3)", [](const Value& a, const Value& b) { return SUBSTR(a, b, b); }, text,
       text},
      {"TRIM(_1)", [](const Value& a, const Value&) { return TRIM(a); }, one, one},
      {"STR(_1)", [](const Value& a, const Value&) { return STR(a); }, text, one},
      {"DTOC(_1)", [](const Value& a, const Value&) { return DTOC(a, Settings{}); }, text, one},
      {"CHR(_1)", [](const Value& a, const Value&) { return CHR(a); }, text, one},
  };
  for (const auto& c : cases) {
    try {
      c.call(c.a, c.b);
      // Reached only when the call returned normally; the failure is recorded and the loop goes on
      // to the next function.
      ADD_FAILURE() << c.model << " raised nothing";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.state(), kTypeMismatch);
      EXPECT_EQ(e.model(), c.model);
      EXPECT_TRUE(e.from_operator());
    }
  }
}

}  // namespace
}  // namespace quillet::values
