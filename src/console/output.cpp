#include "console/output.h"

#include "console/print_device.h"
#include "console/screen.h"
#include "values/settings.h"

namespace quillet::console {

void at_say(std::int64_t row, std::int64_t col, std::string_view value) {
  if (values::settings().device == values::Device::kPrinter) {
    printer().at_write(row, col, value);
    return;
  }
  screen().position(row, col);
  screen().write(value);
}

}  // namespace quillet::console
