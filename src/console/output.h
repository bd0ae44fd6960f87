// Positioned output (@ row, col SAY): to the screen or to the print device, by the output
// device setting alone; the console switch plays no part.
#pragma once

#include <cstdint>
#include <string_view>

#include "values/settings.h"

namespace quillet::console {

class PrintDevice;
class Screen;

class Output {
 public:
  Output(const values::Settings& settings, Screen& screen, PrintDevice& printer)
      : settings_(settings), screen_(screen), printer_(printer) {}
  void at_say(std::int64_t row, std::int64_t col, std::string_view value);

 private:
  const values::Settings& settings_;
  Screen& screen_;
  PrintDevice& printer_;
};

}  // namespace quillet::console
