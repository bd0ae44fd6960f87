// One run of the program: the error handlers are put in place, ERRORSYS runs, then the main
// procedure, and the program ends through the quit steps whichever way it ends.
#include "app/app.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "lookup/lookup.h"
#include "values/runtime.h"

namespace quillet::app {
namespace {

std::function<void(std::string_view)> notice_sink;

}  // namespace

void notice(std::string_view text) {
  if (notice_sink) notice_sink(text);
}

int run_program(const ProgramIo& io) {
  notice_sink = io.notice;
  console::screen().set_display(io.display);
  console::keyboard().set_source(io.keys);
  errors::install();
  errors::set_release_console_hook([display = io.display] {
    if (display) display->finish(console::screen().image());
  });
  console::keyboard().set_input_ended_hook([] { errors::input_ended(); });
  try {
    errors::ERRORSYS();
    QUILLET();
    values::runtime().quit();
  } catch (const values::ProgramExit& exit) {
    return exit.code;
  }
  return 0;  // not reached: quit always ends by ProgramExit
}

}  // namespace quillet::app
