#include "errors/services.h"

namespace quillet::errors {

// Going on after the question writes the missing bytes again.
void Services::disk_full() {
  questions_.continue_question("disk full");
}

// A record that cannot be read is said as a list that cannot be read is: the open error of
// the table with the DOS code, and Retry; Y reads it again, N ends the run.
bool Services::read_failed(std::string_view name, int dos_code) {
  if (quit_.started()) quit_.quit(platform::Exit::kEndedEarly);
  return procedures_.OPEN_ERROR(ErrorCall{state_.proc_name,
                                          state_.line,
                                          "open error",
                                          "READ",
                                          {values::Value::character(name)},
                                          dos_code});
}

// Not an error in progress: an open error raised while its question waits is one of its own.
bool Services::printer_error() {
  if (quit_.started()) quit_.quit(platform::Exit::kEndedEarly);
  return procedures_.PRINT_ERROR(ErrorCall{state_.proc_name, state_.line, {}, {}, {}, 0});
}

void Services::interrupt() {
  questions_.continue_question("paused...");
}

void Services::fatal(std::string_view message) {
  questions_.fatal(message);
}

void Services::input_ended() {
  quit_.input_ended();
}

void Services::terminate(int signal_number) {
  quit_.quit(platform::exit_for_signal(signal_number));
}

values::Value NETERR(const values::RunState& state) {
  return values::Value::logical(state.net_error);
}

values::Value DOSERROR(const values::RunState& state) {
  return values::Value::whole(state.last_dos_error);
}

}  // namespace quillet::errors
