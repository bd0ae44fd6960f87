/*
 * Checks the conversion between calendar dates and day counts, and the current date built on it.
 * days_from_civil answers 0 for a date it does not accept, so 0 doubles as the empty date, and
 * civil_from_days refuses that 0 in turn. The accepted years run from 100 to 2999.
 */
#include "values/date.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quillet::values {
namespace {

TEST(Date, CalendarRoundTripAndValidity) {
  const struct {
    int y, m, d;
    bool valid;
  } cases[] = {
      {2000, 1, 1, true},   {1997, 3, 15, true}, {100, 1, 1, true},    {2999, 12, 31, true},
      {2024, 2, 29, true},  {2000, 2, 29, true}, {1900, 2, 29, false}, {2023, 2, 29, false},
      {99, 12, 31, false},  {3000, 1, 1, false}, {2024, 4, 31, false}, {2024, 13, 1, false},
      {2024, 0, 10, false}, {2024, 1, 0, false},
  };
  for (const auto& c : cases) {
    const std::int32_t days = days_from_civil(c.y, c.m, c.d);
    EXPECT_EQ(days != 0, c.valid) << c.y << "-" << c.m << "-" << c.d;
    if (!c.valid) continue;
    int y = 0, m = 0, d = 0;
    ASSERT_TRUE(civil_from_days(days, &y, &m, &d));
    // Packing the parts into one number, such as 19970315, compares all three at once.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

TEST(Date, CountsAreConsecutiveDaysAcrossMonthAndYearEnds) {
  EXPECT_EQ(days_from_civil(2000, 1, 1), 2451545);  // Julian day number of the J2000 epoch
  EXPECT_EQ(days_from_civil(1997, 3, 1) - days_from_civil(1997, 2, 28), 1);
  // 1996 is a leap year, so February 29 lies between the two dates.
  EXPECT_EQ(days_from_civil(1996, 3, 1) - days_from_civil(1996, 2, 28), 2);
  EXPECT_EQ(days_from_civil(2000, 1, 1) - days_from_civil(1999, 12, 31), 1);
  int y = 0, m = 0, d = 0;
  EXPECT_FALSE(civil_from_days(0, &y, &m, &d));
  EXPECT_FALSE(civil_from_days(days_from_civil(2999, 12, 31) + 1, &y, &m, &d));
  // A refused count leaves the year output as it was.
  EXPECT_EQ(y, 0);
}

TEST(Date, TodayComesFromThePlatformClock) {
  // A fixed clock keeps the result independent of the day the test runs.
  const Value today = DATE(platform::FixedClock(platform::CalendarDate{1997, 3, 15}));
  EXPECT_EQ(today.kind(), Kind::kDate);
  EXPECT_EQ(today.days(), days_from_civil(1997, 3, 15));
}

}  // namespace
}  // namespace quillet::values
