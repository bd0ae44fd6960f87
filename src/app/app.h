// The conversion procedure: the program's own logic, read first.
//
//   quillet.cpp        QUILLET, the main procedure: settings, input screen, existence test,
//                      then the conversion or the not-found screen. One source line per command,
//                      numbered as the run-time messages show them.
//   logo.cpp           LOGO, the banner at the top of every screen.
//   conversion.cpp     the import phase (list -> FILES.DBF -> FILES2.DBF with the disk lookup)
//                      and the listing phase (FILES2.DBF -> FILES.LST through the print device).
//   list_line.cpp      the split of a list line into name and description blocks, and the
//                      lookup of the name: shared by the import phase and the check.
//   size_text.cpp      the eight-character size text of a listed file.
//   session.h          the session: every part of one run, built and wired in one place.
//   program.cpp        the run of the program on the screen path.
//
// The executable and the commands (`convert`, `batch`, `check`, `add`) sit one floor up, in
// src/cli (cli/cli.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quillet::platform {
class Display;
class KeySource;
}  // namespace quillet::platform

namespace quillet::app {

class Session;
struct SessionResult;

// True when the conversion ran, false after the not-found screen.
bool QUILLET(Session& s);
void LOGO(Session& s);

// The two phases of the conversion, called from QUILLET.
void import_phase(Session& s);
void listing_phase(Session& s);

// The size text of a found file: right-aligned in 8; sizes above 99,999,999 bytes in
// kilobytes ("K"), megabytes ("M") or gigabytes ("G"), rounded up, so no digit is ever cut.
std::string size_text(std::uint64_t size);

// The directory typed by the operator joined with a listed name: a "\" goes between them unless
// the directory is empty or already ends in "\", "/" or ":".
std::string search_text(std::string_view directory, std::string_view name);

// Whether a listed name may be looked up: names that would leave the typed directory ("..",
// ".", anything holding "\", "/" or ":") are not.
bool listed_name_is_plain(std::string_view name);

struct ProgramIo {
  platform::Display* display = nullptr;
  platform::KeySource* keys = nullptr;  // or, when nullptr, the keys read from `key_fd`
  int key_fd = -1;
  // Where a run without a screen tells what the screen cannot show (standard error in a
  // headless run); empty: such notes are not given.
  std::function<void(std::string_view)> notice;
};

// Runs the whole program once in a session on the current directory, with the drive letters of
// the environment: ERRORSYS, QUILLET, quit. Returns the exit code; `result`, when given, gets
// what the run left (its counts).
int run_program(const ProgramIo& io, SessionResult* result = nullptr);

}  // namespace quillet::app
