#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quillet::platform {
namespace {

TEST(Clock, TodayFollowsLocalTimeUnlessOverridden) {
  // TZ far east of UTC: a date taken from UTC instead of local time differs for half the day.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const CalendarDate d = SystemClock().today();
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(d, (CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}));

  EXPECT_EQ(FixedClock(CalendarDate{1996, 2, 29}).today(), (CalendarDate{1996, 2, 29}));
  EXPECT_NE(SystemClock().today(), (CalendarDate{1996, 2, 29}));
}

TEST(Clock, MonotonicMillisecondsAdvance) {
  const std::int64_t start = monotonic_ms();
  timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  const std::int64_t later = monotonic_ms();
  EXPECT_GE(later - start, 20);
  EXPECT_LT(later - start, 5000);
}

}  // namespace
}  // namespace quillet::platform
