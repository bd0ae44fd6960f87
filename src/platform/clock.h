// Today's date and a monotonic millisecond clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quillet::platform {

struct CalendarDate {
  int year = 0;   // full year, e.g. 2026
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Where a run takes today's date from (DATE() and the DBF header's last-update date).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate today() const = 0;
};

// Today's date from the system clock, in local time.
class SystemClock final : public Clock {
 public:
  CalendarDate today() const override;
};

// One fixed date (tests, and runs that must give the same bytes on any day).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(CalendarDate date) : date_(date) {}
  CalendarDate today() const override { return date_; }

 private:
  CalendarDate date_;
};

// The date DOS keeps for a file last modified at `mtime` (seconds since 1970), in local time.
// DOS stores the years 1980 to 2107 only, so an earlier file is dated 1 January 1980 and a later
// one 31 December 2107.
CalendarDate dos_file_date(std::int64_t mtime);
// The same for a local time already broken down (localtime_r).
CalendarDate dos_file_date(const std::tm& local);
// The DOS date word of a date of 1980 to 2107: (year - 1980) << 9 | month << 5 | day; and back
// (a word of 0, no date at all, gives the zero date).
std::uint16_t dos_date_word(const CalendarDate& date);
CalendarDate date_of_dos_word(std::uint16_t word);

// A date as the listing's date column shows it: "MM-DD-YY", the year within its century as the
// run's date shows it (2026 is "26", 2000 is "00").
std::string listing_date_text(const CalendarDate& date);

// Milliseconds from an arbitrary start; never goes backwards. No system call on Linux (vDSO).
std::int64_t monotonic_ms();

}  // namespace quillet::platform
