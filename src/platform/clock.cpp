#include "platform/clock.h"

#include <ctime>

namespace quillet::platform {
namespace {
std::optional<CalendarDate> g_today_override;
}

CalendarDate today() {
  if (g_today_override) return *g_today_override;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void set_today_override(std::optional<CalendarDate> date) {
  g_today_override = date;
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace quillet::platform
