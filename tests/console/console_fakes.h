// Stand-ins for the display and the key source, so console tests see every bell, border and
// cursor position without a terminal.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
#include "support/fakes.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::console::testing {

class FakeDisplay : public platform::Display {
 public:
  void present(const platform::ScreenImage&) override { ++presents; }
  void bell() override { ++bells; }
  void set_border(int colour) override { border = colour; }
  void finish(const platform::ScreenImage&) override {}
  int presents = 0;
  int bells = 0;
  int border = -1;
};

// Keys in order. With `instant` off, poll_key() sees nothing, so every key is fetched by
// wait_key() at the moment the keyboard needs it and the screen cursor then is recorded.
class FakeKeys : public platform::KeySource {
 public:
  explicit FakeKeys(std::vector<int> keys, bool instant = true, bool terminal = false)
      : keys_(keys.begin(), keys.end()), instant_(instant), terminal_(terminal) {}
  std::optional<int> poll_key() override {
    if (!instant_ || keys_.empty()) return std::nullopt;
    return take();
  }
  std::optional<int> wait_key() override {
    if (keys_.empty() && !later_.empty()) {
      keys_.push_back(later_.front());
      later_.pop_front();
    }
    if (keys_.empty()) return std::nullopt;
    if (screen != nullptr) {
      const auto& img = screen->image();
      cursors.emplace_back(img.cursor_row, img.cursor_col);
      cursor_attrs.push_back(img.at(img.cursor_row, img.cursor_col).attr);
      screens.push_back(img);
    }
    return take();
  }
  bool discards_typeahead() const override { return terminal_; }
  std::size_t left() const { return keys_.size() + later_.size(); }
  // Keys typed only once the program waits: poll_key() never sees them first.
  void later(int key) { later_.push_back(key); }
  // The screen cursor at each wait_key(), and the attribute of the cell under it.
  std::vector<std::pair<int, int>> cursors;
  std::vector<int> cursor_attrs;
  // The whole screen at each wait_key(): what the operator saw before pressing the key.
  std::vector<platform::ScreenImage> screens;
  const Screen* screen = nullptr;  // where the cursor is read

 private:
  int take() {
    const int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  std::deque<int> keys_;
  std::deque<int> later_;
  bool instant_;
  bool terminal_;
};

// Fresh console parts for each test, on the fakes of the failure handling (rt).
class ConsoleTest : public ::testing::Test {
 protected:
  // A derived fixture may set files_ or listing_ first.
  void SetUp() override {
    parts_ = listing_ ? std::make_unique<quillet::testing::Parts>(rt, *listing_)
                      : std::make_unique<quillet::testing::Parts>(rt, files_);
    screen().set_display(&display);
  }

  values::Settings& settings() { return parts_->settings; }
  values::RunState& run_state() { return parts_->state; }
  Screen& screen() { return parts_->screen; }
  Keyboard& keyboard() { return parts_->keyboard; }
  FieldEntry& fields() { return parts_->fields; }
  PrintDevice& printer() { return parts_->printer; }
  Output& output() { return parts_->output; }
  void at_say(std::int64_t row, std::int64_t col, std::string_view value) {
    output().at_say(row, col, value);
  }
  // The keys a test gives; a FakeKeys records the screen cursor at each wait.
  void use_keys(platform::KeySource* keys) {
    if (auto* fake = dynamic_cast<FakeKeys*>(keys)) fake->screen = &screen();
    keyboard().set_source(keys);
  }

  quillet::testing::FakeStops rt;
  platform::FileSystem* files_ = nullptr;
  platform::ListingFiles* listing_ = nullptr;  // the print device's file
  FakeDisplay display;
  std::unique_ptr<quillet::testing::Parts> parts_;
};

}  // namespace quillet::console::testing
