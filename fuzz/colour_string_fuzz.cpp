// SET COLOR strings from the procedures and the operator, one per input line, applied in turn
// to one screen. Parsing must accept anything, the border must be a register value, and the
// current attribute must be the standard pair's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/screen.h"

namespace c = quillet::console;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  c::Screen screen;
  for (;;) {
    const std::size_t eol = input.find('\n');
    const std::string_view text = input.substr(0, eol);
    (void)c::parse_colour_string(text);
    screen.set_colour(text);
    const c::ColourSetting& setting = screen.colour();
    if (screen.attribute() != c::pair_attribute(setting.standard, false)) std::abort();
    const int border = c::border_colour(setting.border);
    if (border < 0 || border > 15) std::abort();
    for (const bool mono : {false, true}) {
      screen.set_monochrome(mono);
      (void)screen.enhanced_attribute();
      (void)screen.unselected_attribute();
    }
    screen.set_monochrome(false);
    if (eol == std::string_view::npos) break;
    input.remove_prefix(eol + 1);
  }
  return 0;
}
