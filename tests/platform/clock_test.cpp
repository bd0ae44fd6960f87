#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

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

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The moment of a local date and time under the current TZ.
std::int64_t local_moment(int year, int month, int day, int hour) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

TEST(Clock, FileDatesAreLocalAndHeldToTheYearsDosStores) {
  const ScopedTimeZone tz("<+14>-14");  // UTC+14, no daylight saving, no time zone data needed
  const std::int64_t now = std::time(nullptr);
  std::tm today{};
  const auto now_t = static_cast<std::time_t>(now);
  localtime_r(&now_t, &today);
  const int last_month_year = today.tm_mon == 0 ? today.tm_year + 1899 : today.tm_year + 1900;
  const int last_month = today.tm_mon == 0 ? 12 : today.tm_mon;
  const struct {
    std::int64_t mtime;
    CalendarDate date;
    const char* text;
  } cases[] = {
      {local_moment(1994, 3, 7, 12), {1994, 3, 7}, "03-07-94"},
      {local_moment(last_month_year, last_month, 15, 12),
       {last_month_year, last_month, 15},
       nullptr},
      {local_moment(1999, 12, 31, 23), {1999, 12, 31}, "12-31-99"},
      {local_moment(2000, 1, 1, 0), {2000, 1, 1}, "01-01-00"},
      // 22:00 UTC on 6 March 1994 is already the 7th here: local time, not UTC.
      {762991200, {1994, 3, 7}, "03-07-94"},
      {local_moment(1980, 1, 1, 0), {1980, 1, 1}, "01-01-80"},
      {local_moment(1979, 12, 31, 23), {1980, 1, 1}, "01-01-80"},  // before 1980
      {0, {1980, 1, 1}, "01-01-80"},
      {-300000000, {1980, 1, 1}, "01-01-80"},  // 1960
      {local_moment(2107, 12, 31, 23), {2107, 12, 31}, "12-31-07"},
      {local_moment(2108, 1, 1, 0), {2107, 12, 31}, "12-31-07"},  // after 2107
      {std::int64_t{1} << 40, {2107, 12, 31}, "12-31-07"},        // year 36812
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_file_date(c.mtime), c.date) << c.mtime;
    EXPECT_EQ(date_of_dos_word(dos_date_word(c.date)), c.date) << c.mtime;
    if (c.text) {
      EXPECT_EQ(listing_date_text(dos_file_date(c.mtime)), c.text) << c.mtime;
    }
  }
}

TEST(Clock, ListingDateTextIsMonthDayYearWithinTheCentury) {
  const struct {
    CalendarDate date;
    const char* text;
  } cases[] = {
      {{2026, 12, 25}, "12-25-26"},
      {{1994, 3, 7}, "03-07-94"},
      {{2000, 2, 29}, "02-29-00"},
      {{2107, 1, 9}, "01-09-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(listing_date_text(c.date), c.text) << c.text;
  EXPECT_EQ(dos_date_word({1980, 1, 1}), (1 << 5) | 1);
  EXPECT_EQ(dos_date_word({2107, 12, 31}), (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(date_of_dos_word(0), CalendarDate{});  // a record that holds no date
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
