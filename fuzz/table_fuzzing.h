// What the table targets share: a fresh temporary directory made current for the whole fuzzing
// process (removed at exit), so they write their files nowhere else, and handlers that answer
// the continue question once with "go on" and turn a fatal stop or quit into an exception.
// Paths on the command line of these targets must be absolute, as the directory changes before
// the run.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "values/runtime.h"

namespace quillet::fuzz {

struct FatalStop {};

class FuzzRuntime : public values::Runtime {
 public:
  // "Disk full" and the like: the first is answered with "go on", which writes the missing
  // bytes again; when that fails too, the run ends as the answer N would end it.
  void continue_question(std::string_view) override {
    if (++questions > 1) throw values::ProgramExit{4};
  }
  bool printer_error() override { return false; }
  void interrupt() override {}
  [[noreturn]] void fatal(std::string_view) override { throw FatalStop{}; }
  [[noreturn]] void quit() override { throw values::ProgramExit{0}; }
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{128 + signal_number};
  }
  int questions = 0;
};

inline FuzzRuntime& fuzz_runtime() {
  static FuzzRuntime runtime;
  return runtime;
}

inline std::string& fuzz_dir() {
  static std::string dir;
  return dir;
}

inline void enter_fuzz_dir() {
  values::set_runtime(&fuzz_runtime());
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
