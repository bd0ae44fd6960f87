// Today's date and a monotonic millisecond clock, with a seam for tests.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet::platform {

struct CalendarDate {
  int year = 0;   // full year, e.g. 2026
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Today's date from the system clock (local time), or the override when one is set.
CalendarDate today();
void set_today_override(std::optional<CalendarDate> date);

// Milliseconds from an arbitrary start; never goes backwards. No system call on Linux (vDSO).
std::int64_t monotonic_ms();

}  // namespace quillet::platform
