// LOGO: the banner in rows 1 to 7, yellow title and green contact lines. It leaves the colour at
// white on black for everything the caller writes next.
#include "app/app.h"
#include "app/session.h"
#include "console/output.h"
#include "console/screen.h"
#include "errors/errors.h"

namespace quillet::app {

void LOGO(Session& s) {
  auto& run = s.runner();
  const auto at_say = [&s](std::int64_t row, std::int64_t col, std::string_view text) {
    s.output().at_say(row, col, text);
  };
  errors::Procedure proc(run, "LOGO");
  run(3, [&] { s.screen().set_colour("gr+/n"); });
  run(4,
      [&] { at_say(1, 1, "quillet V1.2  converter  files.bbs -> files.lst (TriBBS V10.x/11.x)"); });
  run(5, [&] { s.screen().set_colour("g/n"); });
  run(6,
      [&] { at_say(2, 1, "written by the quillet developers for the sysops of TriBBS boards"); });
  run(7, [&] { at_say(3, 1, "              BBS: +1-555-0142 (V.34) and +1-555-0143 (ISDN)"); });
  run(8, [&] { at_say(4, 1, "              FIDO: 1:99/999"); });
  run(9, [&] { at_say(5, 1, "              E-Mail: sysop@quillet.example"); });
  run(10, [&] { at_say(6, 1, "              Internet:"); });
  run(11, [&] { at_say(7, 1, "              http://quillet.example/"); });
  run(12, [&] { s.screen().set_colour("w/n"); });
}

}  // namespace quillet::app
