// What the table targets share: a fresh temporary directory made current for the whole fuzzing
// process (removed at exit), so they write their files nowhere else, handlers that answer "disk
// full" once with "go on" and turn a fatal stop into an exception, and the work areas built on
// them.
// Paths on the command line of these targets must be absolute, as the directory changes before
// the run.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::fuzz {

struct Stopped {};  // a fatal stop, as an exception

class FuzzRuntime : public values::FatalStop,
                    public values::Termination,
                    public tables::DiskFullPolicy {
 public:
  // "Disk full": the first is answered with "go on", which writes the missing bytes again; when
  // that fails too, the run ends as the answer N would end it.
  void disk_full() override {
    if (++questions > 1) throw values::ProgramExit{4};
  }
  [[noreturn]] void fatal(std::string_view) override { throw Stopped{}; }
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{128 + signal_number};
  }
  int questions = 0;
};

// The work areas of a fuzzing process, on the current directory; the list file of the import
// goes through `list_files` when given, the host's otherwise.
struct FuzzTables {
  explicit FuzzTables(platform::DosFiles* list = nullptr) : list_files(list ? *list : host) {}
  FuzzRuntime runtime;
  platform::DriveMap drives;
  platform::FixedClock clock{{2026, 3, 14}};
  platform::HostFiles host{AT_FDCWD, drives};
  platform::DosFiles& list_files;
  values::Settings settings;
  values::RunState state;
  tables::WorkAreas areas{
      tables::TableIo{host, list_files, runtime, runtime, clock, settings, state, runtime}};
};

inline std::string& fuzz_dir() {
  static std::string dir;
  return dir;
}

inline void enter_fuzz_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillet_fuzz_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) {
    std::perror("quillet fuzz directory");
    std::abort();
  }
  fuzz_dir() = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(fuzz_dir(), ec);
  });
}

inline void write_file(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace quillet::fuzz
