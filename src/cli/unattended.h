// One conversion without a screen and without keys: the list streamed through the listing model
// (streamed_conversion.h), with the two field values as if typed, every question the screen
// would ask answered N. No work table; the listing goes to the chosen place, replaced whole when
// the run completes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "cli/area_guard.h"
#include "cli/command_line.h"
#include "cli/report.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"

namespace quillet::cli {

struct ConversionJob {
  std::string list;           // the list field's value, code page 437
  std::string dir;            // the directory field's value, code page 437
  std::string list_shown;     // the list as given (UTF-8), for the not-found message
  std::string dir_shown;      // the directory as given (UTF-8), for the refusals
  std::string listing;        // host path of the listing; "" for standard output
  std::string listing_shown;  // the listing as messages name it: the path given, or its FILES.LST
  // The directory every relative name (list, directory of files, listing) is taken against:
  // an open handle, or -1 for the current directory.
  int base_dir_fd = -1;
  // Its host path, for messages ("" for the current directory).
  std::string base_dir;
  // How many of the looked-up names may be NotFound before the listing is refused.
  NotFoundLimit max_not_found;
  // Whether a listing replaced in a file keeps the previous one as LISTING~ (beside a link's
  // target).
  bool backup = false;
  // The drive letters; nullptr: those of QUILLET_DRIVE_X.
  const platform::DriveMap* drives = nullptr;
  // The list's text: code page 437 as it stands, or UTF-8 turned into it.
  ListEncoding encoding = ListEncoding::kCp437;
  // What the date column shows: the run's date, or each found file's own.
  DateColumn date = DateColumn::kRun;
  RunFacts* facts = nullptr;
  ProgressLine* progress = nullptr;  // null: no progress line
  // What the screen cannot show (an unreadable directory of files): a line for standard error.
  std::function<void(std::string_view)> notice;
  // Tests: a layer over the host file tables of the run (a fault sweep); nullptr: none.
  platform::FileLayer* layer = nullptr;
};

struct ConversionEnd {
  int exit_code = platform::Exit::kCompleted;
  std::string message;  // UTF-8, "" after a completed run: what ended it early
  bool quiet = false;   // the reader of standard output went: the message is not said
};

// Runs the conversion in a session of its own; several may run at once on threads.
ConversionEnd run_conversion(const ConversionJob& job);

}  // namespace quillet::cli
