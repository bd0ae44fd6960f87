// A fresh temporary directory for each table test, a fixed date, and helpers that build the
// program's work tables and read their bytes back.
#pragma once

#include <fcntl.h>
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
#include "support/fakes.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::tables::testing {

using values::Value;

// Builds binary text from numbers, so a zero byte counts as content; a string literal converted
// the usual way would end there.
inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

class TablesTest : public ::testing::Test {
 protected:
  // The tables work in a fresh directory, by its handle: the current directory plays no part.
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillet_tables_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl itself, so dir_ may be set only after the call.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    dir_fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Each object is built on the one before: the switchable files stand over the host, and the
    // parts get a pointer to the switchable files.
    host_ = std::make_unique<platform::HostFiles>(dir_fd_, drives_);
    files_ = std::make_unique<quillet::testing::SwitchableFiles>(*host_);
    parts_ = std::make_unique<quillet::testing::Parts>(runtime_, files_.get(), dir_fd_);
  }
  void TearDown() override {
    // Open tables are closed while the file layers and the directory handle still exist, because
    // closing may write records and headers through them. The rest is then released in the reverse
    // order of SetUp.
    work_areas().close_all();
    parts_.reset();
    layers_.clear();
    files_.reset();
    host_.reset();
    ::close(dir_fd_);
    // With an error code remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  tables::WorkAreas& work_areas() { return parts_->areas; }
  values::RunState& run_state() { return parts_->state; }
  values::Settings& settings() { return parts_->settings; }
  void set_today(platform::CalendarDate date) { parts_->clock.date = date; }
  void erase(std::string_view name) { work_areas().erase(name); }

  // Puts a file layer over the host's for the rest of the test; it outlives the tables.
  template <class T = platform::FaultyFiles>
  T& install_files() {
    // A layer wraps the host directly, not the layer installed before it, so a second call
    // replaces the first. The older one stays in layers_, which keeps the references already
    // handed out valid.
    auto fs = std::make_unique<T>(*host_);
    T& ref = *fs;
    files_->target = fs.get();
    layers_.push_back(std::move(fs));
    return ref;
  }

  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // Reads through a stream of its own, so a test sees just what the tables have written so far,
  // not what their buffers hold. A missing file reads as an empty string.
  std::string read(std::string_view name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void write(std::string_view name, std::string_view content) const {
    // The temporary stream is destroyed at the end of the statement, so the content is in the file
    // when write() returns.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  bool exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

  // The structure records as the program writes them: lower-case names and type letters.
  struct FieldLine {
    const char* name;
    const char* type;
    int len;
    // In a character field this is the high byte of the width: len 44 with dec 1 means 44 + 256 =
    // 300.
    int dec;
  };
  // Adds one record per field and leaves $$TEMP open in the current area, its last record perhaps
  // still in the buffer. An empty list gives an open structure table without records.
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
    // create_from closes the structure table before using it and leaves the new table open, so
    // $$TEMP.DBF can be erased right after.
    work_areas().create_from(name, "$$TEMP");
    erase("$$TEMP.DBF");
  }
  // A record takes 1 + 254 = 255 bytes and the header 32 + 32 + 2 = 66; the size checks in the
  // tests rest on these two numbers.
  void make_files() { make_table("FILES", {{"feld", "c", 254, 0}}); }
  void make_files2() {
    // A record takes 1 + 12 + 6 * 44 + 8 = 285 bytes and the header 32 + 8 * 32 + 2 = 290.
    make_table("FILES2", {{"feld", "c", 12, 0},
                          {"feld2", "c", 44, 0},
                          {"feld3", "c", 44, 0},
                          {"feld4", "c", 44, 0},
                          {"feld5", "c", 44, 0},
                          {"feld6", "c", 44, 0},
                          {"feld7", "c", 44, 0},
                          {"groesse", "c", 8, 0}});
  }

  quillet::testing::FakeStops runtime_;
  std::string dir_;
  int dir_fd_ = -1;
  platform::DriveMap drives_;
  std::unique_ptr<platform::HostFiles> host_;
  std::unique_ptr<quillet::testing::SwitchableFiles> files_;
  std::vector<std::unique_ptr<platform::FileSystem>> layers_;
  // Declared last so that it is destroyed first: it uses the members above it.
  std::unique_ptr<quillet::testing::Parts> parts_;
};

}  // namespace quillet::tables::testing
