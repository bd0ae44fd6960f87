// The executable: the command line, then what it names from the one table of commands: a
// command without a screen (convert, batch, check, add) or the screen program.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "app/app.h"
#include "app/session.h"
#include "cli/add.h"
#include "cli/batch.h"
#include "cli/check_command.h"
#include "cli/command_line.h"
#include "cli/convert.h"
#include "cli/directory_locks.h"
#include "cli/report.h"
#include "errors/errors.h"
#include "errors/quit.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/renderer.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace {

// FILES.LST of the current directory, where the screen run writes it, by its full path.
std::string listing_here() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string("FILES.LST") : (cwd / "FILES.LST").string();
}

quillet::cli::RunFacts facts_of(const quillet::app::SessionResult& r) {
  quillet::cli::RunFacts facts;
  facts.list_lines = r.list_records;
  facts.files_listed = r.files_listed;
  facts.left_out = r.left_out;
  facts.not_found_count = r.not_found;
  for (const std::string& name : r.first_not_found) facts.not_found.push_back({name, 0});
  return facts;
}

// `quillet` alone: the start-up checks, the terminal or headless screen, one run of the
// program, and its exit code.
int run_screen() {
  if (const int failed = quillet::errors::startup_checks();
      failed != quillet::platform::Exit::kCompleted)
    return failed;

  // Two runs in one directory would erase each other's work tables: the second is refused
  // before it draws anything. A file system that cannot lock at all is said once, and the run
  // goes on.
  int directory_lock = -1;
  switch (quillet::platform::lock_current_directory(&directory_lock)) {
    case quillet::platform::kOk:
      // Holding the lock, the run removes the temporary listings a killed run left here, as the
      // commands do in the directories of their listings.
      quillet::cli::remove_leftover_listings(directory_lock, ".");
      break;
    case quillet::platform::kAccessDenied:
      std::fputs("quillet: another run is using this directory\n", stderr);
      return quillet::platform::Exit::kStartup;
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
      return quillet::platform::Exit::kStartup;
    }
    // A terminal that does not tell its size is taken to be 80x25.
    if (const auto size = quillet::platform::terminal_size(STDOUT_FILENO)) rows = size->rows;
    display = std::make_unique<quillet::platform::TerminalDisplay>(STDOUT_FILENO, rows);
  } else {
    auto dump = std::make_unique<quillet::platform::HeadlessDisplay>(STDOUT_FILENO);
    headless = dump.get();
    display = std::move(dump);
  }
  if (session) quillet::platform::begin_terminal_session(STDIN_FILENO, STDOUT_FILENO, rows);
  quillet::platform::install_signal_handlers();

  quillet::app::ProgramIo io{display.get(), nullptr, STDIN_FILENO, {}};
  if (!on_terminal) {
    io.notice = [](std::string_view text) { quillet::platform::write_all(STDERR_FILENO, text); };
  }
  quillet::app::SessionResult result;
  int code = quillet::app::run_program(io, &result);
  if (session) quillet::platform::end_terminal_session();
  // A final screen that cannot be written (standard output full or closed) is no completed
  // run for a script; a completed conversion has then not put its listing in place. A reader
  // that closed the pipe (`| head`) ends the run without a word, as it ends a filter.
  if (headless != nullptr && headless->failed()) {
    if (headless->error() != EPIPE) {
      quillet::cli::say(
          std::string("quillet: the final screen could not be written to standard output: ") +
          std::strerror(headless->error()) +
          (code == quillet::platform::Exit::kCompleted ||
                   code == quillet::platform::Exit::kEndedEarly
               ? "; FILES.LST is unchanged"
               : ""));
    }
    if (code == quillet::platform::Exit::kCompleted ||
        code == quillet::platform::Exit::kListNotFound)
      code = quillet::platform::Exit::kEndedEarly;
  }
  // The last screen stays on the terminal as it was; below it, once the terminal is handed
  // back, one line tells what the new listing holds, as `convert` tells it. A headless run's
  // final screen says it already.
  if (on_terminal && code == quillet::platform::Exit::kCompleted) {
    quillet::cli::say(quillet::cli::summary_line(listing_here(), facts_of(result)));
  }
  return code;
}

// The one list of commands, in the order `quillet --help` shows them: each entry registers its
// command's options and help and runs what the parse gave it. The parse's result has one
// alternative per entry, so a new command needs its entry here and nothing else in this file.
constexpr std::tuple kCommands{&quillet::cli::kConvertCommand, &quillet::cli::kBatchCommand,
                               &quillet::cli::kCheckCommand, &quillet::cli::kAddCommand};

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so no file of the run becomes standard input or output.
  quillet::platform::guard_standard_descriptors();
  // A reader that closed the pipe is a failed write (EPIPE) in every command, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  // `quillet` alone is the screen; the commands run without it.
  return quillet::cli::run_command_line(quillet::cli::parse_command_line(argc, argv, kCommands),
                                        run_screen, kCommands);
}
