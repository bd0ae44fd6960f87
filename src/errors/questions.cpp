/*
 * Asks yes/no questions on row 0 and turns a refusal into a quit, which throws, so the code after
 * a question runs only on consent.
 */
#include "errors/questions.h"

#include <string>

namespace quillet::errors {
namespace {

bool is_one_of(int code, std::string_view chars) {
  return chars.find(static_cast<char>(code & 0xFF)) != std::string_view::npos;
}

}  // namespace

bool Questions::retry() {
  row0_.say(0, 65, "Retry? (Y/N)");
  row0_.wait_key();
  // Only the low 8 bits of the last-key code count, so an extended key can answer too.
  while (!is_one_of(row0_.last_key(), "YyNn")) {
    row0_.poll();
    row0_.wait_key();
  }
  if (!is_one_of(row0_.last_key(), "Yy")) quit_.quit(platform::Exit::kEndedEarly);
  row0_.clear(0);
  return true;
}

int Questions::ask(std::string_view message) {
  // The cursor is put back after the answer, so a question asked in the middle of a command does
  // not move its later output.
  const Cursor saved = row0_.cursor();
  row0_.set_cursor(0, 0);
  row0_.clear(0);
  std::string line = "proc " + state_.proc_name;
  if (state_.line != 0) line += " line " + std::to_string(state_.line);
  line += ", ";
  line += message;
  row0_.write(line);
  row0_.set_cursor(0, 61);
  row0_.write("  Continue? ");
  // Discarded only once the question is on the screen, so a key typed before it cannot answer it.
  row0_.discard_typeahead();
  const int key = row0_.read_editing_key();
  row0_.clear(0);
  row0_.set_cursor(saved.row, saved.col);
  return key;
}

void Questions::continue_question(std::string_view message) {
  if (quit_.started()) quit_.quit(platform::Exit::kEndedEarly);
  const int key = ask(message);
  // The range test comes before the masking: key 345 (0x159) would otherwise mask to 0x59, "Y",
  // and count as consent.
  const bool go_on = key >= 1 && key <= 255 && is_one_of(key, "YyTt");
  if (!go_on) quit_.quit(platform::Exit::kEndedEarly);
}

void Questions::fatal(std::string_view message) {
  if (quit_.started()) quit_.quit(platform::Exit::kEndedEarly);
  ask(message);
  quit_.quit(platform::Exit::kEndedEarly);
}

}  // namespace quillet::errors
