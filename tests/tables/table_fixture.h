// A fresh temporary directory made current for each table test, a fixed date, and helpers that
// build the program's work tables and read their bytes back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_index.h"
#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::tables::testing {

using values::Value;

// Fault injection over the host's files.
struct HostFaults : platform::FaultyFiles {
  HostFaults() : FaultyFiles(platform::host_files()) {}
};

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The continue question and the fatal message recorded instead of shown.
class RecordingRuntime : public values::Runtime {
 public:
  struct Fatal {
    std::string message;
  };
  void continue_question(std::string_view message) override { questions.emplace_back(message); }
  bool printer_error() override { return false; }
  void interrupt() override {}
  [[noreturn]] void fatal(std::string_view message) override { throw Fatal{std::string(message)}; }
  [[noreturn]] void quit() override { throw values::ProgramExit{0}; }
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{128 + signal_number};
  }
  std::vector<std::string> questions;
};

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillet_tables_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    platform::forget_directory_indexes();
    platform::set_today_override(platform::CalendarDate{2026, 3, 14});
    values::reset_settings();
    values::run_state() = values::RunState{};
    values::set_runtime(&runtime_);
    work_areas().close_all();
  }
  void TearDown() override {
    work_areas().close_all();
    platform::set_files(nullptr);
    values::set_runtime(nullptr);
    platform::set_today_override(std::nullopt);
    std::filesystem::current_path(old_dir_);
    platform::forget_directory_indexes();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Puts a file layer in front of the host's for the rest of the test; it outlives the tables.
  template <class T = HostFaults>
  T& install_files() {
    auto fs = std::make_unique<T>();
    T& ref = *fs;
    files_ = std::move(fs);
    platform::set_files(files_.get());
    return ref;
  }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::string read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void write(std::string_view name, std::string_view content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  bool exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

  // The structure records as the program writes them: lower-case names and type letters.
  struct FieldLine {
    const char* name;
    const char* type;
    int len;
    int dec;
  };
  void make_structure(const std::vector<FieldLine>& lines) {
    auto& wa = work_areas();
    wa.create_structure("$$TEMP");
    for (const FieldLine& l : lines) {
      wa.append_blank();
      wa.replace("FIELD_NAME", Value::character(l.name));
      wa.replace("FIELD_TYPE", Value::character(l.type));
      wa.replace("FIELD_LEN", Value::whole(l.len));
      wa.replace("FIELD_DEC", Value::whole(l.dec));
    }
  }
  void make_table(std::string_view name, const std::vector<FieldLine>& lines) {
    make_structure(lines);
    work_areas().create_from(name, "$$TEMP");
    erase("$$TEMP.DBF");
  }
  void make_files() { make_table("FILES", {{"feld", "c", 254, 0}}); }
  void make_files2() {
    make_table("FILES2", {{"feld", "c", 12, 0},
                          {"feld2", "c", 44, 0},
                          {"feld3", "c", 44, 0},
                          {"feld4", "c", 44, 0},
                          {"feld5", "c", 44, 0},
                          {"feld6", "c", 44, 0},
                          {"feld7", "c", 44, 0},
                          {"groesse", "c", 8, 0}});
  }

  RecordingRuntime runtime_;
  std::unique_ptr<platform::FileSystem> files_;
  std::string dir_;
  std::filesystem::path old_dir_;
};

}  // namespace quillet::tables::testing
