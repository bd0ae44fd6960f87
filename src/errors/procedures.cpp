// The error procedures and the questions they and the system's own prompts ask on row 0.
#include <string>

#include "errors/console_glue.h"
#include "errors/errors.h"
#include "errors/handlers.h"
#include "values/settings.h"

namespace quillet::errors {
namespace {

std::string operand_text(const ErrorCall& call, std::size_t index) {
  if (index >= call.operands.size() || !call.operands[index].is_character()) return {};
  return std::string(call.operands[index].text());
}

// The error procedures show their line as positioned output, so the device must be the screen
// first; it is not set back (PRINT_ERROR's retry aside).
void show_message_line(const std::string& line) {
  values::settings().device = values::Device::kScreen;
  clear_row0(0);
  say(0, 0, line);
}

bool is_one_of(int code, std::string_view chars) {
  return chars.find(static_cast<char>(code & 0xFF)) != std::string_view::npos;
}

// The continue question and the fatal message share their row-0 dialogue; the key comes back.
int ask_on_row0(std::string_view message) {
  const auto state = values::run_state();
  const Cursor saved = cursor();
  set_cursor(0, 0);
  clear_row0(0);
  std::string line = "proc " + state.proc_name;
  if (state.line != 0) line += " line " + std::to_string(state.line);
  line += ", ";
  line += message;
  write_screen(line);
  set_cursor(0, 61);
  write_screen("  Continue? ");
  discard_typeahead();
  const int key = read_editing_key();
  clear_row0(0);
  set_cursor(saved.row, saved.col);
  return key;
}

}  // namespace

std::string message_line(const ErrorCall& call, std::string_view rest) {
  std::string line = "Proc " + call.name + " line " + std::to_string(call.line) + ", ";
  line += rest;
  return line;
}

void EXPR_ERROR(const ErrorCall& call) {
  show_message_line(message_line(call, call.info));
  quit_with(0);
}

void UNDEF_ERROR(const ErrorCall& call) {
  show_message_line(message_line(call, call.info + " " + operand_text(call, 0)));
  quit_with(0);
}

void MISC_ERROR(const ErrorCall& call) {
  show_message_line(message_line(call, call.info));
  quit_with(0);
}

void DB_ERROR(const ErrorCall& call) {
  show_message_line(message_line(call, call.info));
  quit_with(0);
}

bool OPEN_ERROR(const ErrorCall& call) {
  const auto& state = values::run_state();
  // A table refused with access denied is passed over without a word; the next command that
  // needs the table raises its own error.
  if (state.net_error && call.model == "USE") return false;
  std::string file = operand_text(call, 0);
  if (file.empty()) file = state.last_file_name;
  show_message_line(message_line(
      call, call.info + " " + file + " (" + std::to_string(state.last_dos_error) + ")"));
  return retry_question();
}

bool PRINT_ERROR(const ErrorCall& call) {
  const bool was_printer = values::settings().device == values::Device::kPrinter;
  show_message_line(message_line(call, "printer not ready"));
  const bool retry = retry_question();
  // After Y the rest of the listing must go on into the file, not onto the screen.
  if (retry && was_printer) values::settings().device = values::Device::kPrinter;
  return retry;
}

bool retry_question() {
  say(0, 65, "Retry? (Y/N)");
  wait_key();
  // Only the low 8 bits of the last-key code count, so an extended key can answer too.
  while (!is_one_of(last_key(), "YyNn")) {
    poll_keyboard();
    wait_key();
  }
  if (!is_one_of(last_key(), "Yy")) quit_with(0);
  clear_row0(0);
  return true;
}

void continue_question(std::string_view message) {
  if (quit_started()) quit_with(0);
  const int key = ask_on_row0(message);
  const bool go_on = key >= 1 && key <= 255 && is_one_of(key, "YyTt");
  if (!go_on) quit_with(0);
}

void fatal_message(std::string_view message) {
  if (quit_started()) quit_with(0);
  ask_on_row0(message);
  quit_with(0);
}

}  // namespace quillet::errors
