/*
 * Maps the row 0 operations onto the screen, the output device and the keyboard, and remembers the
 * last text that began at the row's first column.
 */
#include "errors/row0.h"

#include "console/keyboard.h"
#include "console/output.h"
#include "console/screen.h"

namespace quillet::errors {

void ConsoleRow0::clear(int from_col) {
  for (int col = from_col; col < console::Screen::kCols; ++col) {
    screen_.put(0, col, ' ', screen_.attribute());
  }
  screen_.present();
}

void ConsoleRow0::say(int row, int col, std::string_view text) {
  // Text starting further right is not recorded: "Retry? (Y/N)" at column 65 leaves the error
  // message before it in place.
  if (row == 0 && col == 0) last_message_.assign(text);
  output_.at_say(row, col, text);
}

void ConsoleRow0::write(std::string_view text) {
  // Tested before the write, while the cursor still shows where the text begins.
  if (cursor().row == 0 && cursor().col == 0) last_message_.assign(text);
  screen_.write(text);
}

Cursor ConsoleRow0::cursor() const {
  const auto& image = screen_.image();
  return {image.cursor_row, image.cursor_col};
}

void ConsoleRow0::set_cursor(int row, int col) {
  screen_.place_cursor(row, col);
}

void ConsoleRow0::wait_key() {
  keyboard_.wait_key();
}

int ConsoleRow0::last_key() const {
  return keyboard_.last_key();
}

void ConsoleRow0::discard_typeahead() {
  keyboard_.discard_typeahead();
}

int ConsoleRow0::read_editing_key() {
  return keyboard_.read_edit_key();
}

void ConsoleRow0::poll() {
  keyboard_.poll();
}

}  // namespace quillet::errors
