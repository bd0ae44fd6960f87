#include "values/date.h"

#include "platform/clock.h"

namespace quillet::values {
namespace {

// Days from 1 March of year 0 in the proleptic Gregorian calendar (the era arithmetic of the
// well-known civil-calendar algorithm), shifted so that the result is the Julian day number.
constexpr std::int64_t kJulianOfEpoch = 1721120;  // Julian day number of 1 March 0

bool leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::int32_t days_from_civil(int y, int m, int d) {
  if (y < kFirstYear || y > kLastYear || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) {
    return 0;
  }
  const std::int64_t yy = m <= 2 ? y - 1 : y;  // the year counted from March
  const std::int64_t era = yy / 400;           // yy is positive here
  const std::int64_t yoe = yy - era * 400;
  const std::int64_t mp = (m + 9) % 12;  // March is 0
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int32_t>(era * 146097 + doe + kJulianOfEpoch);
}

bool civil_from_days(std::int32_t days, int* y, int* m, int* d) {
  static const std::int32_t kLow = days_from_civil(kFirstYear, 1, 1);
  static const std::int32_t kHigh = days_from_civil(kLastYear, 12, 31);
  if (days < kLow || days > kHigh) return false;
  const std::int64_t z = days - kJulianOfEpoch;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  *m = month;
  *d = day;
  return true;
}

Value DATE(const platform::Clock& clock) {
  const platform::CalendarDate today = clock.today();
  return Value::date(days_from_civil(today.year, today.month, today.day));
}

}  // namespace quillet::values
