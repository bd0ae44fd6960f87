/*
 * Keeps one settings record, which a reset overwrites with the defaults.
 */
#include "values/settings.h"

namespace quillet::values {
namespace {
Settings current;
}

Settings& settings() { return current; }
void reset_settings() { current = Settings{}; }

}  // namespace quillet::values
