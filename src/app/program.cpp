// One run of the program on the screen path: a session on the current directory with the drive
// letters of the environment; it ends through the quit steps whichever way it ends.
#include "app/app.h"
#include "app/session.h"

namespace quillet::app {

int run_program(const ProgramIo& io, SessionResult* result) {
  SessionConfig config;
  config.drives = platform::DriveMap::from_environment();
  config.display = io.display;
  config.keys = io.keys;
  config.key_fd = io.key_fd;
  config.notice = io.notice;
  Session session(config);
  const SessionResult done = session.run();
  if (result != nullptr) *result = done;
  const int code = done.exit_code;
  // Quit has already finished the display; this only guards a way out that skipped it.
  if (io.display != nullptr) io.display->finish(session.screen().image());
  return code;
}

}  // namespace quillet::app
