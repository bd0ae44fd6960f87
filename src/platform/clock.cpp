/*
 * Reads the system clocks and converts dates between calendar form, DOS date words and listing
 * text. dos_file_date clamps a date to the years that dos_date_word can pack, since the packing
 * checks nothing itself. The millisecond counter is independent of the calendar.
 */
#include "platform/clock.h"

#include <ctime>

namespace quillet::platform {

CalendarDate SystemClock::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

namespace {

constexpr CalendarDate kFirstDosDate{1980, 1, 1};
constexpr CalendarDate kLastDosDate{2107, 12, 31};

}  // namespace

CalendarDate dos_file_date(const std::tm& local) {
  const CalendarDate d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // Comparing years is enough because the range starts on 1 January and ends on 31 December.
  if (d.year < kFirstDosDate.year) return kFirstDosDate;
  if (d.year > kLastDosDate.year) return kLastDosDate;
  return d;
}

CalendarDate dos_file_date(std::int64_t mtime) {
  const auto t = static_cast<std::time_t>(mtime);
  std::tm local{};
  // Only a year beyond what the host can break down fails here.
  if (localtime_r(&t, &local) == nullptr) return mtime < 0 ? kFirstDosDate : kLastDosDate;
  return dos_file_date(local);
}

std::uint16_t dos_date_word(const CalendarDate& date) {
  // The year offset has seven bits: 2026-03-15 packs to 0x5C6F, while 2108 would overflow the word
  // and read back as 1980.
  return static_cast<std::uint16_t>(((date.year - 1980) << 9) | (date.month << 5) | date.day);
}

CalendarDate date_of_dos_word(std::uint16_t word) {
  if (word == 0) return {};
  return {1980 + (word >> 9), (word >> 5) & 0x0F, word & 0x1F};
}

std::string listing_date_text(const CalendarDate& date) {
  const auto two = [](int n, char* at) {
    at[0] = static_cast<char>('0' + n / 10 % 10);
    at[1] = static_cast<char>('0' + n % 10);
  };
  std::string text = "00-00-00";
  two(date.month, &text[0]);
  two(date.day, &text[3]);
  // Adding 100 keeps a negative remainder in range, so year -1 gives 99.
  two(((date.year % 100) + 100) % 100, &text[6]);
  return text;
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace quillet::platform
