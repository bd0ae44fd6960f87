/*
 * Exercises the passage between Value lists and called routines in both directions. The param_*
 * functions read a list by position, counted from 1, and a position outside it or a value of
 * another kind gives a neutral answer instead of an error. The return_* functions build a Value
 * from a plain result, and call_result settles what an empty one becomes.
 */
#include "values/call.h"

#include <gtest/gtest.h>

#include <vector>

#include "values/date.h"

namespace quillet::values {
namespace {

TEST(CallInterface, ParameterKindsTextsAndWholeNumbers) {
  // The explicit length 13 keeps the zero byte and "junk" in the value; a plain literal would end
  // at the zero.
  const std::vector<Value> params = {
      Value::character(std::string_view("F:\\*.ZIP\0junk", 13)),
      Value::whole(0x12345),
      Value::real(-3.9, 10, 1),
      Value::logical(true),
      Value::date(0),
      Value{},
  };
  EXPECT_EQ(param_count(params), 6);
  const struct {
    int i;
    ParamKind kind;
    std::int16_t whole;
  } cases[] = {
      {1, ParamKind::kCharacter, 0}, {2, ParamKind::kNumeric, 0x2345},  // low 16 bits
      {3, ParamKind::kNumeric, -3},                                     // whole-number part
      {4, ParamKind::kLogical, 0},   {5, ParamKind::kDate, 0},
      {6, ParamKind::kNone, 0},      {7, ParamKind::kNone, 0},  // beyond the count
      {0, ParamKind::kNone, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(param_kind(params, c.i), c.kind) << c.i;
    EXPECT_EQ(param_whole(params, c.i), c.whole) << c.i;
  }
  // 0xFFFF fills all 16 bits, and read as a signed 16-bit number that is -1.
  EXPECT_EQ(param_whole(std::vector<Value>{Value::whole(0xFFFF)}, 1), -1);
  EXPECT_EQ(param_text(params, 1).size(), 13u);
  // The C form ends before the zero byte, so 8 of the 13 characters remain.
  EXPECT_EQ(param_c_text(params, 1), "F:\\*.ZIP");
  EXPECT_EQ(param_text(params, 2), "");
}

TEST(CallInterface, Results) {
  EXPECT_EQ(return_text(std::string_view("ALPHA.ZIP\0rest", 14)).text(), "ALPHA.ZIP");
  const Value n = return_whole(512);
  EXPECT_EQ(n.whole_value(), 512);
  EXPECT_EQ(n.width(), 10);
  EXPECT_TRUE(return_logical(true).logical_value());
  // An empty result turns into logical false, while a result that has a value passes through
  // unchanged.
  const Value none = call_result(Value{});
  EXPECT_EQ(none.kind(), Kind::kLogical);
  EXPECT_FALSE(none.logical_value());
  EXPECT_EQ(call_result(Value::whole(3)).whole_value(), 3);
}

TEST(CallInterface, DateFromText) {
  const struct {
    std::string_view text;
    std::int32_t days;
  } cases[] = {
      {"19970315", days_from_civil(1997, 3, 15)},
      {"20240229", days_from_civil(2024, 2, 29)},
      {"00000000", 0},
      {"20230229", 0},  // no leap year
      {"19971301", 0},
      {"00990101", 0},  // year below 100
      {"199703", 0},
      // Characters beyond "9" count as 10 and more: ":" is 10, so month "0:" is 10.
      {"19970:15", days_from_civil(1997, 10, 15)},
  };
  for (const auto& c : cases) {
    const Value d = return_date_from_text(c.text);
    // Rejected text still gives a date, the empty one with count 0.
    EXPECT_EQ(d.kind(), Kind::kDate);
    EXPECT_EQ(d.days(), c.days) << c.text;
  }
}

}  // namespace
}  // namespace quillet::values
