#include "errors/handlers.h"

#include "platform/dos_error.h"

namespace quillet::errors {
namespace {

std::string operand_text(const ErrorCall& call, std::size_t index) {
  if (index >= call.operands.size() || !call.operands[index].is_character()) return {};
  return std::string(call.operands[index].text());
}

}  // namespace

std::string message_line(const ErrorCall& call, std::string_view rest) {
  std::string line = "Proc " + call.name + " line " + std::to_string(call.line) + ", ";
  line += rest;
  return line;
}

// The device is not set back afterwards (PRINT_ERROR's retry aside).
void ErrorProcedures::show_message_line(const std::string& line) {
  settings_.device = values::Device::kScreen;
  row0_.clear(0);
  row0_.say(0, 0, line);
}

void ErrorProcedures::show_and_quit(const std::string& line) {
  show_message_line(line);
  quit_.quit(platform::Exit::kEndedEarly);
}

void ErrorProcedures::EXPR_ERROR(const ErrorCall& call) {
  show_and_quit(message_line(call, call.info));
}

void ErrorProcedures::UNDEF_ERROR(const ErrorCall& call) {
  show_and_quit(message_line(call, call.info + " " + operand_text(call, 0)));
}

void ErrorProcedures::MISC_ERROR(const ErrorCall& call) {
  show_and_quit(message_line(call, call.info));
}

void ErrorProcedures::DB_ERROR(const ErrorCall& call) {
  show_and_quit(message_line(call, call.info));
}

bool ErrorProcedures::OPEN_ERROR(const ErrorCall& call) {
  // A table refused with access denied is passed over without a word; the next command that
  // needs the table raises its own error.
  if (call.dos_code == platform::kAccessDenied && call.model == "USE") return false;
  show_message_line(message_line(
      call, call.info + " " + operand_text(call, 0) + " (" + std::to_string(call.dos_code) + ")"));
  return questions_.retry();
}

bool ErrorProcedures::PRINT_ERROR(const ErrorCall& call) {
  const bool was_printer = settings_.device == values::Device::kPrinter;
  show_message_line(message_line(call, "printer not ready"));
  const bool retry = questions_.retry();
  // After Y the rest of the listing must go on into the file, not onto the screen.
  if (retry && was_printer) settings_.device = values::Device::kPrinter;
  return retry;
}

}  // namespace quillet::errors
