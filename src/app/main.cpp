// The executable: the command line, the start-up checks, the terminal or headless screen, one
// run of the program, and its exit code.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "app/app.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "errors/quit.h"
#include "platform/host_files.h"
#include "platform/key_sources.h"
#include "platform/renderer.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace {

constexpr char kUsage[] =
    "usage: quillet [--help | --version]\n"
    "\n"
    "Converts a TriBBS file-description list (FILES.BBS form: the file name in columns 1-12,\n"
    "the description from column 14) into FILES.LST in the current directory: per file its\n"
    "name, its size found on disk, the date of the run and its description in 44-character\n"
    "blocks.\n"
    "\n"
    "The screen asks for the path and name of the list file and for the directory that holds\n"
    "the listed files. Work tables FILES.DBF, FILES2.DBF and $$TEMP.DBF appear in the current\n"
    "directory during the run and are erased when it completes.\n"
    "\n"
    "A drive letter X: in a path means the host directory in the environment setting\n"
    "QUILLET_DRIVE_X (for example QUILLET_DRIVE_F=/srv/bbs).\n"
    "\n"
    "Headless use: when standard input is not a terminal, keys are read from it; when standard\n"
    "output is not a terminal, the final screen is printed as 25 lines at the end:\n"
    "  printf '\\x19/srv/bbs/files.bbs\\r\\x19/srv/bbs/files/\\r' | quillet\n"
    "\n"
    "Exit codes: 0 the conversion completed and FILES.LST was replaced; 1 a start-up check\n"
    "failed (terminal smaller than 80x25, memory, file handles) or another run is using this\n"
    "directory; 2 key input ended while a key was awaited; 3 the list file was not found;\n"
    "4 the run ended before completing (an error or Alt-C answered with N, a fatal message,\n"
    "a final screen that could not be written); 5 quillet check reported findings; 64 a\n"
    "command-line usage error; 128+N ended by signal N; 255 a failure of the lowest layer.\n";

}  // namespace

int main(int argc, char** argv) {
  // These two arguments are the only ones read; any other is ignored and the run goes ahead.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      quillet::platform::write_all(STDOUT_FILENO, kUsage);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      quillet::platform::write_all(STDOUT_FILENO, "quillet " QUILLET_VERSION "\n");
      return 0;
    }
  }
  if (const int failed = quillet::errors::startup_checks(); failed != 0) return failed;

  // Two runs in one directory would erase each other's work tables: the second is refused
  // before it draws anything. A file system that cannot lock at all is said once, and the run
  // goes on.
  int directory_lock = -1;
  switch (quillet::platform::lock_current_directory(&directory_lock)) {
    case quillet::platform::kOk:
      break;
    case quillet::platform::kAccessDenied:
      std::fputs("quillet: another run is using this directory\n", stderr);
      return quillet::errors::kExitStartup;
    default:
      std::fputs(
          "quillet: the current directory cannot be locked; another run here at the same "
          "time could disturb this one\n",
          stderr);
      break;
  }

  const bool on_terminal = quillet::platform::is_terminal(STDOUT_FILENO);
  // Keys typed on a terminal need raw mode even when the screen goes to a file or pipe.
  const bool session = on_terminal || quillet::platform::is_terminal(STDIN_FILENO);
  std::unique_ptr<quillet::platform::Display> display;
  quillet::platform::HeadlessDisplay* headless = nullptr;
  int rows = 25;
  if (on_terminal) {
    if (const std::string message = quillet::platform::terminal_too_small_message(STDOUT_FILENO);
        !message.empty()) {
      quillet::platform::write_all(STDERR_FILENO, message + "\n");
      return 1;
    }
    // A terminal that does not tell its size is taken to be 80x25.
    if (const auto size = quillet::platform::terminal_size(STDOUT_FILENO)) rows = size->rows;
    display = std::make_unique<quillet::platform::TerminalDisplay>(STDOUT_FILENO, rows);
    quillet::platform::set_repaint_callback(
        [](void* d) {
          static_cast<quillet::platform::Display*>(d)->present(quillet::console::screen().image());
        },
        display.get());
  } else {
    auto dump = std::make_unique<quillet::platform::HeadlessDisplay>(STDOUT_FILENO);
    headless = dump.get();
    display = std::move(dump);
  }
  if (session) quillet::platform::begin_terminal_session(STDIN_FILENO, STDOUT_FILENO, rows);
  quillet::platform::install_signal_handlers();
  const auto keys = quillet::platform::make_stdin_key_source();

  quillet::app::ProgramIo io{display.get(), keys.get(), {}};
  if (!on_terminal) {
    io.notice = [](std::string_view text) { quillet::platform::write_all(STDERR_FILENO, text); };
  }
  int code = quillet::app::run_program(io);
  // Quit has already finished the display; this only guards a way out that skipped it.
  display->finish(quillet::console::screen().image());
  if (session) quillet::platform::end_terminal_session();
  // A final screen that cannot be written (standard output full or closed) is no completed
  // run for a script, though the listing may be.
  if (headless != nullptr && headless->failed() &&
      (code == quillet::errors::kExitCompleted || code == quillet::errors::kExitListNotFound)) {
    std::fputs(code == quillet::errors::kExitCompleted
                   ? "quillet: the final screen could not be written to standard output; "
                     "FILES.LST is complete\n"
                   : "quillet: the final screen could not be written to standard output\n",
               stderr);
    code = quillet::errors::kExitEndedEarly;
  }
  return code;
}
