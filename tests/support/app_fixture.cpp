#include "support/app_fixture.h"

#include <filesystem>

#include "app/app.h"
#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "lookup/lookup.h"
#include "platform/dir_index.h"
#include "tables/tables.h"
#include "values/settings.h"
#include "values/variables.h"

namespace quillet::testing {

void RecordingDisplay::record_row0() {
  const auto& image = last;
  std::string text;
  for (int c = 0; c < platform::ScreenImage::kCols; ++c)
    text += static_cast<char>(image.at(0, c).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  if (!text.empty() && (row0_shown.empty() || row0_shown.back() != text)) {
    row0_shown.push_back(text);
  }
}

void AppTest::SetUp() {
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_.path());
  reset_program();
}

void AppTest::reset_program() {
  platform::forget_directory_indexes();
  platform::set_files(nullptr);
  values::set_runtime(nullptr);
  values::reset_settings();
  values::variables().release_all();
  values::run_state() = values::RunState{};
  console::screen().reset();
  console::keyboard().reset();
  console::fields().reset();
  console::printer().reset();
  tables::work_areas().close_all();
  lookup::reset_search_record();
  errors::reset_for_test();
}

void AppTest::TearDown() {
  tables::work_areas().close_all();
  console::printer().shut_down();
  platform::set_files(nullptr);
  values::set_runtime(nullptr);
  std::filesystem::current_path(old_cwd_);
  platform::forget_directory_indexes();
}

int AppTest::run(AppKeys& keys) {
  return app::run_program({&display_, &keys, {}});
}

std::string AppTest::typed_paths() const {
  return "\x19" + dir_.path() + "/files.bbs\r\x19" + dir_.path() + "/\r";
}

std::string AppTest::row(int r) const {
  std::string text;
  for (int c = 0; c < 80; ++c) text += static_cast<char>(display_.last.at(r, c).ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string AppTest::at(int r, int c, std::size_t n) const {
  std::string text;
  for (std::size_t i = 0; i < n && c + static_cast<int>(i) < 80; ++i)
    text += static_cast<char>(display_.last.at(r, c + static_cast<int>(i)).ch);
  return text;
}

}  // namespace quillet::testing
