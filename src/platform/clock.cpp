#include "platform/clock.h"

#include <ctime>

namespace quillet::platform {

CalendarDate SystemClock::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CalendarDate dos_file_date(std::int64_t mtime) {
  constexpr CalendarDate kFirst{1980, 1, 1};
  constexpr CalendarDate kLast{2107, 12, 31};
  const auto t = static_cast<std::time_t>(mtime);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return mtime < 0 ? kFirst : kLast;
  const CalendarDate d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  if (d.year < kFirst.year) return kFirst;
  if (d.year > kLast.year) return kLast;
  return d;
}

std::string listing_date_text(const CalendarDate& date) {
  const auto two = [](int n, char* at) {
    at[0] = static_cast<char>('0' + n / 10 % 10);
    at[1] = static_cast<char>('0' + n % 10);
  };
  std::string text = "00-00-00";
  two(date.month, &text[0]);
  two(date.day, &text[3]);
  two(((date.year % 100) + 100) % 100, &text[6]);
  return text;
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace quillet::platform
