// Today's date and a monotonic millisecond clock.
#pragma once

#include <cstdint>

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

// Milliseconds from an arbitrary start; never goes backwards. No system call on Linux (vDSO).
std::int64_t monotonic_ms();

}  // namespace quillet::platform
