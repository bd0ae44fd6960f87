// The run-wide switches and keyword settings; one record per run, set to its defaults at start
// and changed only by the set operations. Consumers read it when they act.
#pragma once

namespace quillet::values {

enum class Device { kScreen, kPrinter };

struct Settings {
  bool escape = true;
  bool scoreboard = true;
  bool bell = false;
  bool intensity = true;
  bool cursor = true;
  bool confirm = false;
  bool delimiters = false;
  bool print = false;
  bool console = true;
  bool exact = false;
  bool deleted = false;
  bool exclusive = true;
  bool alternate = false;
  bool century = false;
  Device device = Device::kScreen;
  int date_format = 1;  // 1..6, see DTOC
  char delimiter_left = ':';
  char delimiter_right = ':';
};

}  // namespace quillet::values
