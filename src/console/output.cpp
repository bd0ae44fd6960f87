/*
 * Sends each positioned value to one device, chosen from the settings at every call.
 */
#include "console/output.h"

#include "console/print_device.h"
#include "console/screen.h"

namespace quillet::console {

void Output::at_say(std::int64_t row, std::int64_t col, std::string_view value) {
  if (settings_.device == values::Device::kPrinter) {
    printer_.at_write(row, col, value);
    return;
  }
  // The move comes first because write() is given no coordinates.
  screen_.position(row, col);
  screen_.write(value);
}

}  // namespace quillet::console
