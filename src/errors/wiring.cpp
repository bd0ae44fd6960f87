/*
 * Builds the error system's objects once, connects them to the program's shared screen, keyboard,
 * printer, tables and run state, and hands them out through free functions. Failures reach the
 * questions and error procedures through the installed services, and a quit comes back here for
 * its closing steps.
 */
#include <functional>
#include <utility>

#include "console/keyboard.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "tables/tables.h"
#include "values/settings.h"
#include "values/variables.h"

namespace quillet::errors {
namespace {

// Members are built in the order declared, and each takes references to earlier ones, so a member
// must stay below those it uses. Quit gets the Wiring itself while it is still being built and
// only stores the reference.
struct Wiring final : QuitSteps {
  void close_tables() override { tables::work_areas().close_all(); }
  void shut_down_printer() override { console::printer().shut_down(); }
  void release_console() override {
    // Without a hook the release does nothing; calling an empty std::function would throw.
    if (release_hook) release_hook();
  }

  std::function<void()> release_hook;
  console::Output output{values::settings(), console::screen(), console::printer()};
  ConsoleRow0 row0{console::screen(), console::keyboard(), output};
  Quit quit{*this};
  Questions questions{row0, quit, values::run_state()};
  ErrorProcedures procedures{row0, questions, quit, values::settings()};
  Dispatch dispatch{procedures, questions, quit, values::run_state()};
  Services services{procedures, questions, quit, values::run_state()};
  Runner runner{dispatch, values::run_state(), values::variables(), console::keyboard()};
};

// Built on the first call, so that call, from whichever accessor, also fetches the shared objects
// it refers to.
Wiring& wiring() {
  static Wiring w;
  return w;
}

}  // namespace

void ERRORSYS() {}

Procedure::Procedure(std::string name) : Procedure(runner(), std::move(name)) {}

Runner& runner() {
  return wiring().runner;
}
Dispatch& dispatcher() {
  return wiring().dispatch;
}
Quit& quitter() {
  return wiring().quit;
}
Questions& questions() {
  return wiring().questions;
}
void poll_keyboard() {
  runner().poll_keyboard();
}
values::Value NETERR() {
  return NETERR(values::run_state());
}
values::Value DOSERROR() {
  return DOSERROR(values::run_state());
}
void install() {
  values::set_runtime(&wiring().services);
}
void set_release_console_hook(std::function<void()> hook) {
  wiring().release_hook = std::move(hook);
}
void input_ended() {
  wiring().quit.input_ended();
}
int quit_count() {
  return wiring().quit.count();
}
// The release hook and the installed services stay as they are.
void reset_for_test() {
  wiring().quit.reset();
  wiring().dispatch.reset();
}

}  // namespace quillet::errors
