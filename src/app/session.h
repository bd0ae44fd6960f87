// The session: the one place where the parts of a run are built and wired. It owns everything a
// run keeps (settings, variables, run state, screen and display, keyboard and its key source,
// fields, print device, work areas, file functions, the directory search record and caches,
// drive map, clock, the two directory handles) and hands each part the narrow interfaces it
// uses by constructor. Nothing of a run lives outside it, so several sessions can run in one
// process, one after the other or on threads at once, each with its own directories.
//
//   SessionConfig config;
//   config.display = &display;                 // or none: nothing is shown
//   config.keys = &keys;                       // or none: the two fields are preset below
//   app::Session session(config);
//   const app::SessionResult result = session.run();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "lookup/lookup.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/key_source.h"
#include "platform/listing_replacement.h"
#include "platform/screen_image.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/settings.h"
#include "values/variables.h"

namespace quillet::app {

struct SessionConfig {
  // The directory of the work tables ($$TEMP.DBF, FILES.DBF, FILES2.DBF) and the one every other
  // relative name is taken against (the list, the directory of the files, FILES.LST), as open
  // directory handles; the session uses them and leaves them open. -1: the current directory at
  // the moment the session is built (opened once then; later changes of it do not matter).
  int work_dir_fd = -1;
  int base_dir_fd = -1;
  // The drive letters (DriveMap::from_environment() plus any overrides); empty maps none.
  platform::DriveMap drives;
  // Where today's date comes from (not taken over); nullptr: the system clock.
  const platform::Clock* clock = nullptr;
  // The screen (not taken over); nullptr: nothing is shown.
  platform::Display* display = nullptr;
  // The keys: a source (not taken over), or a descriptor to read them from (a terminal or a
  // pipe). With neither, the two fields take `list_file` and `files_dir` as if typed and accepted
  // with Enter; any later wait for a key finds the key input ended.
  platform::KeySource* keys = nullptr;
  int key_fd = -1;
  std::optional<std::string> list_file;  // FILES_BBS
  std::optional<std::string> files_dir;  // PFAD
  // Replaces the file functions (not taken over): those of the work tables and those of every
  // other file. nullptr: the host's, on the directory handles above.
  platform::FileSystem* work_files = nullptr;
  platform::FileSystem* base_files = nullptr;
  // Where the run tells what its screen cannot show (a headless run: standard error); empty:
  // such notes are not given.
  std::function<void(std::string_view)> notice;
  // The list was written in UTF-8 and reaches the import as code page 437 with "?" for what
  // the code page lacks (the command line's --encoding utf-8); the screen never sets it. A
  // listed name holding "?" is then not looked up: the "?" may stand for such a character,
  // and as a wildcard it would find another file.
  bool list_from_utf8 = false;
  // The date column shows each found file's own date instead of the run's (--date file); the
  // screen never sets it.
  bool date_from_files = false;
};

// What a finished run leaves for its caller.
struct SessionResult {
  int exit_code = platform::Exit::kCompleted;
  // The last message line or question row 0 showed, "" when there was none.
  std::string row0_message;
  // The host's errno behind the last failed file call of the host file functions, 0 for none.
  int host_errno = 0;
  std::uint32_t list_records = 0;  // records the import put into FILES.DBF
  std::int64_t listing_rows = 0;   // rows written to FILES.LST
  // What the listing shows, counted as the listing phase writes it: the summary line a run on
  // a terminal gives when it ends.
  std::int64_t files_listed = 0;  // entries with a name
  std::int64_t left_out = 0;      // records with a name whose first description block is blank
  std::int64_t not_found = 0;     // entries whose size reads NotFound
  std::vector<std::string> first_not_found;  // the first five of their names (code page 437)
};

class Session final : errors::QuitSteps {
 public:
  explicit Session(const SessionConfig& config);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ERRORSYS, QUILLET and the quit, once. Returns what the run left.
  SessionResult run();

  // The parts, for the procedures and for tests.
  values::Settings& settings() { return settings_; }
  values::RunState& run_state() { return state_; }
  values::Variables& variables() { return variables_; }
  console::Screen& screen() { return screen_; }
  console::Keyboard& keyboard() { return keyboard_; }
  console::FieldEntry& fields() { return fields_; }
  console::PrintDevice& printer() { return printer_; }
  console::Output& output() { return output_; }
  tables::WorkAreas& work_areas() { return areas_; }
  lookup::Lookup& lookup() { return lookup_; }
  const platform::Clock& clock() const { return clock_; }
  errors::Runner& runner() { return runner_; }
  errors::Quit& quit() { return quit_; }
  errors::Questions& questions() { return questions_; }
  errors::Dispatch& dispatch() { return dispatch_; }
  errors::Services& services() { return services_; }
  // The counts of SessionResult, filled in by the phases.
  SessionResult& counts() { return result_; }

  // What a resize or resume draws.
  void repaint();
  // Shows the final screen where the display shows only the end (headless); false when that
  // failed.
  bool show_final_screen() {
    return config_.display == nullptr || config_.display->show_final(screen_.image());
  }
  bool list_from_utf8() const { return config_.list_from_utf8; }
  bool date_from_files() const { return config_.date_from_files; }
  // With date_from_files: the DOS date word of each FILES2.DBF record's file, in record order,
  // 0 for a record whose file was not found (it keeps the run's date).
  std::vector<std::uint16_t>& file_dates() { return file_dates_; }
  // Hands a note to the run's notice sink, if it has one.
  void notice(std::string_view text) {
    if (config_.notice) config_.notice(text);
  }

 private:
  void close_tables() override;
  void shut_down_printer() override;
  void release_console() override;

  // An open directory handle owned by the session, or one the caller lent.
  struct Dir {
    int fd = -1;
    bool owned = false;
  };
  static Dir open_dir(int given);

  SessionConfig config_;
  Dir work_dir_;
  Dir base_dir_;
  platform::SystemClock system_clock_;
  const platform::Clock& clock_;
  platform::HostFiles work_host_;
  platform::HostFiles base_host_;
  platform::FileSystem& work_files_;
  platform::FileSystem& base_files_;
  platform::DosListing listing_{base_files_};  // the print device's file, FILES.LST
  std::unique_ptr<platform::KeySource> own_keys_;

  values::Settings settings_;
  values::RunState state_;
  errors::Services services_;
  values::Variables variables_;
  console::PrintDevice printer_;
  console::Keyboard keyboard_;
  console::Screen screen_;
  console::FieldEntry fields_;
  console::Output output_;
  tables::WorkAreas areas_;
  lookup::Lookup lookup_;
  errors::ConsoleRow0 row0_;
  errors::Quit quit_;
  errors::Questions questions_;
  errors::ErrorProcedures procedures_;
  errors::Dispatch dispatch_;
  errors::Runner runner_;
  SessionResult result_;
  std::vector<std::uint16_t> file_dates_;
};

}  // namespace quillet::app
