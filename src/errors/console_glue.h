// The few console, print-device and table operations the handlers use, in one place.
#pragma once

#include <string_view>

namespace quillet::errors {

struct Cursor {
  int row = 0;
  int col = 0;
};

// Row 0 from `from_col` to column 79 becomes blanks in the current attribute.
void clear_row0(int from_col);
// Positioned output, routed by the output device.
void say(int row, int col, std::string_view text);
// The system's own prompts: written on the screen at the cursor, whatever the device.
void write_screen(std::string_view text);
Cursor cursor();
void set_cursor(int row, int col);

// Wait for a key in the idle context (an interrupt key is acted on), then its last-key code.
void wait_key();
int last_key();
// Keys typed ahead are thrown away, on a terminal only.
void discard_typeahead();
// One key read in the editing context: every key ends the wait, none is acted on.
int read_editing_key();

void close_all_work_areas();
void shut_down_printer();

}  // namespace quillet::errors
