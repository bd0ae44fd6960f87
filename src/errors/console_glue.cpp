/*
 * Forwards the error procedures' needs to the shared console, keyboard, printer and work-area
 * objects; only the clearing of row 0 has a loop of its own.
 */
#include "errors/console_glue.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "tables/tables.h"

namespace quillet::errors {

// put() neither moves the cursor nor shows anything, so one present() at the end displays the
// whole row at once.
void clear_row0(int from_col) {
  auto& screen = console::screen();
  for (int col = from_col; col < console::Screen::kCols; ++col) {
    screen.put(0, col, ' ', screen.attribute());
  }
  screen.present();
}

void say(int row, int col, std::string_view text) {
  console::at_say(row, col, text);
}

void write_screen(std::string_view text) {
  console::screen().write(text);
}

Cursor cursor() {
  const auto& image = console::screen().image();
  return {image.cursor_row, image.cursor_col};
}

void set_cursor(int row, int col) {
  // Unlike Screen::position, place_cursor has no range check, so the caller must pass a cell on
  // the screen.
  console::screen().place_cursor(row, col);
}

void wait_key() {
  console::keyboard().wait_key();
}
int last_key() {
  return console::keyboard().last_key();
}
void discard_typeahead() {
  console::keyboard().discard_typeahead();
}
int read_editing_key() {
  return console::keyboard().read_edit_key();
}

void close_all_work_areas() {
  tables::work_areas().close_all();
}
void shut_down_printer() {
  console::printer().shut_down();
}

}  // namespace quillet::errors
