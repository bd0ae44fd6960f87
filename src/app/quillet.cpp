// QUILLET: the main procedure. Each command is one source line carrying the line number that the
// run-time messages show ("Proc QUILLET line 50, open error ...").
#include <string>

#include "app/app.h"
#include "app/procedure_support.h"
#include "app/session.h"
#include "console/field_entry.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "lookup/lookup.h"
#include "tables/tables.h"
#include "values/functions.h"
#include "values/settings.h"
#include "values/substitution.h"
#include "values/variables.h"

namespace quillet::app {

namespace {

constexpr std::string_view kDefaultList = "f:\\kestrel\\software\\tools95\\files.bbs";
constexpr std::string_view kDefaultPath = "f:\\kestrel\\software\\tools95\\";

std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(width, ' ');
  return s;
}

}  // namespace

bool QUILLET(Session& s) {
  auto& run = s.runner();
  const auto at_say = [&s](std::int64_t row, std::int64_t col, std::string_view text) {
    s.output().at_say(row, col, text);
  };
  errors::Procedure proc(run, "QUILLET");
  auto& set = s.settings();
  auto& vars = s.variables();
  auto& screen = s.screen();
  auto& fields = s.fields();

  run(5, [&] { set.escape = true; });
  run(6, [&] { set.device = values::Device::kScreen; });
  run(7, [&] { set.scoreboard = false; });
  run(8, [&] { set.bell = true; });
  run(9, [&] { set.intensity = false; });
  run(10, [&] { screen.set_cursor(false); });
  run(11, [&] { set.confirm = true; });
  run(13, [&] { reset_format(); });
  run(14, [&] { s.work_areas().close_all(); });
  run(15, [&] { close_alternate(s); });
  run(16, [&] { vars.release_all(); });
  run(17, [&] { fields.clear_fields(); });
  run(18, [&] { clear_screen_and_fields(s); });
  run(19, [&] { LOGO(s); });
  run(20, [&] { screen.set_cursor(true); });
  const auto files_bbs = vars.slot("FILES_BBS");
  const auto pfad = vars.slot("PFAD");
  run(21, [&] { vars.assign(files_bbs, values::Value::character(padded(kDefaultList, 77))); });
  run(22, [&] { vars.assign(pfad, values::Value::character(padded(kDefaultPath, 77))); });
  run(24, [&] { fields.clear_fields(); });
  run(25, [&] { at_say(10, 5, "Please insert the path and name of the file:"); });
  run(26, [&] { place_field(s, 11, 5, files_bbs, "FILES_BBS"); });
  run(27, [&] { fields.read(); });
  // Line 28 holds two commands, so a message about either names line 28; the next is line 29.
  run(28, [&] { fields.clear_fields(); });
  run(28, [&] { at_say(13, 5, "Please insert the path from the files:"); });
  run(29, [&] { place_field(s, 14, 5, pfad, "PFAD"); });
  run(30, [&] { fields.read(); });
  run(31, [&] { fields.clear_fields(); });
  run(32, [&] { fields.clear_fields(); });
  run(33, [&] { screen.set_cursor(false); });
  run(34, [&] { clear_screen_and_fields(s); });
  run(35, [&] { LOGO(s); });
  run(36, [&] { at_say(10, 5, "Please wait..."); });
  bool list_exists = false;
  run(38, [&] {
    list_exists = s.lookup().FILE(values::Value::character(values::substitute(vars, "&files_bbs")));
  });
  if (list_exists) {
    import_phase(s);   // lines 41 to 141
    listing_phase(s);  // lines 142 to 205
    run(206, [&] { clear_screen_and_fields(s); });
    run(207, [&] { LOGO(s); });
    run(208, [&] { at_say(10, 5, "Please let the program [ asctobin.exe /all ] run still"); });
    run(209, [&] { at_say(11, 5, "about the files.lst-Files in the TriBBS path!"); });
    // Only a run that got this far replaces the listing, so exit code 0 always means a new
    // FILES.LST; every earlier end leaves the previous one as it was. A final screen that
    // cannot be written (standard output full or closed) is such an end: it goes first.
    if (!s.show_final_screen()) s.quit().quit(platform::Exit::kEndedEarly);
    if (const int code = s.printer().commit(); code != 0) {
      s.quit().quit(platform::Exit::kEndedEarly,
                    "quillet: FILES.LST could not be put in place (DOS error " +
                        std::to_string(code) + "); the previous one is unchanged\n");
    }
  } else {
    run(211, [&] { clear_screen_and_fields(s); });
    run(212, [&] { LOGO(s); });
    run(213, [&] { screen.set_colour("r+/n"); });
    run(214, [&] { at_say(10, 5, "File:"); });
    run(215, [&] { screen.set_colour("w/n"); });
    run(216, [&] { at_say(10, 11, vars.get(files_bbs).text()); });
    run(217, [&] { screen.set_colour("r+/n"); });
    run(218, [&] { at_say(11, 5, "not found !"); });
    run(219, [&] { screen.set_colour("w/n"); });
    run(220, [&] { set.bell = true; });
    run(221, [&] { screen.line_value(values::CHR(7).text()); });
    run(222, [&] { set.bell = false; });
  }
  return list_exists;
}

}  // namespace quillet::app
