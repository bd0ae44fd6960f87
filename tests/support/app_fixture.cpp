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

int NamedFaults::create(std::string_view name, platform::Handle* out) {
  if (Rule* r = rule_for(name, Op::kCreate)) return r->dos_code;
  const int rc = inner_.create(name, out);
  if (rc == 0) names_.emplace_back(*out, std::string(name));
  return rc;
}

int NamedFaults::open(std::string_view name, platform::Access a, platform::Share s,
                      platform::Handle* out) {
  if (Rule* r = rule_for(name, Op::kOpen)) return r->dos_code;
  const int rc = inner_.open(name, a, s, out);
  if (rc == 0) names_.emplace_back(*out, std::string(name));
  return rc;
}

NamedFaults::Rule* NamedFaults::rule_for(std::string_view name, Op op, std::size_t size) {
  for (auto& r : rules_) {
    if (r.op != op || name.find(r.name) == std::string_view::npos) continue;
    if (r.write_size != 0 && r.write_size != size) continue;
    ++r.seen;
    if (r.seen == r.nth || (r.from_then_on && r.seen > r.nth)) {
      ++r.hits;
      return &r;
    }
  }
  return nullptr;
}

int NamedFaults::write_fault(platform::Handle h, std::size_t n, std::size_t* written,
                             bool* faulted) {
  *faulted = false;
  for (const auto& [handle, name] : names_) {
    if (handle != h) continue;
    if (Rule* r = rule_for(name, Op::kWrite, n)) {
      *faulted = true;
      if (r->dos_code != 0) {
        *written = 0;
        return r->dos_code;
      }
      *written = n > r->missing ? n - r->missing : 0;
      return 0;
    }
    break;
  }
  return 0;
}

int NamedFaults::write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) {
  bool faulted = false;
  const int rc = write_fault(h, n, written, &faulted);
  if (!faulted) return inner_.write(h, buf, n, written);
  if (rc != 0) return rc;
  return inner_.write(h, buf, *written, written);
}

int NamedFaults::write_at(platform::Handle h, std::int64_t off, const void* buf, std::size_t n,
                          std::size_t* written) {
  bool faulted = false;
  const int rc = write_fault(h, n, written, &faulted);
  if (!faulted) return inner_.write_at(h, off, buf, n, written);
  if (rc != 0) return rc;
  return inner_.write_at(h, off, buf, *written, written);
}

int NamedFaults::close(platform::Handle h) {
  std::erase_if(names_, [h](const auto& entry) { return entry.first == h; });
  return inner_.close(h);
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
  return app::run_program({&display_, &keys});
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
