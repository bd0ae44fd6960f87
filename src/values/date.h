// Dates as day counts. Any count serves the procedures (they build dates, compare them and turn
// them into text); the count used here is the Julian day number, so 0 stays free for the empty
// date and every valid date (years 100 to 2999) is a positive count.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "values/value.h"

namespace quillet::values {

inline constexpr int kFirstYear = 100;
inline constexpr int kLastYear = 2999;

// The day count of a calendar date; 0 (the empty date) when the date is not a valid one of the
// years 100 to 2999 (month 1 to 12, day within the month, 29 February in leap years only).
std::int32_t days_from_civil(int y, int m, int d);
// The calendar date of a day count; false (outputs untouched) for the empty date or a count
// outside the valid years.
bool civil_from_days(std::int32_t days, int* y, int* m, int* d);

// DATE(): today from the run's clock.
Value DATE(const platform::Clock& clock);

}  // namespace quillet::values
