// The executable: the command line, the start-up checks, the terminal or headless screen, one
// run of the program, and its exit code.
#include <unistd.h>

#include <cstring>
#include <memory>

#include "app/app.h"
#include "errors/errors.h"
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
    "Exit codes: 0 the program ended through its quit (also after the not-found screen or an\n"
    "error answered with N); 1 a start-up check failed (terminal smaller than 80x25, memory,\n"
    "file handles); 2 key input ended while a key was awaited; 128+N ended by signal N.\n";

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

  const bool on_terminal = quillet::platform::is_terminal(STDOUT_FILENO);
  // Keys typed on a terminal need raw mode even when the screen goes to a file or pipe.
  const bool session = on_terminal || quillet::platform::is_terminal(STDIN_FILENO);
  std::unique_ptr<quillet::platform::Display> display;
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
  } else {
    display = std::make_unique<quillet::platform::HeadlessDisplay>(STDOUT_FILENO);
  }
  if (session) quillet::platform::begin_terminal_session(STDIN_FILENO, STDOUT_FILENO, rows);
  quillet::platform::install_signal_handlers();

  quillet::app::ProgramIo io{display.get(), nullptr, STDIN_FILENO, {}};
  if (!on_terminal) {
    io.notice = [](std::string_view text) { quillet::platform::write_all(STDERR_FILENO, text); };
  }
  const int code = quillet::app::run_program(io);
  if (session) quillet::platform::end_terminal_session();
  return code;
}
