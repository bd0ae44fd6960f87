// Positioned output (@ row, col SAY): to the screen or to the print device, by the output
// device setting alone; the console switch plays no part.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillet::console {

void at_say(std::int64_t row, std::int64_t col, std::string_view value);

}  // namespace quillet::console
