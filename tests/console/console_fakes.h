// Stand-ins for the display and the key source, so console tests see every bell, border and
// cursor position without a terminal.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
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
    const auto& img = screen().image();
    cursors.emplace_back(img.cursor_row, img.cursor_col);
    cursor_attrs.push_back(img.at(img.cursor_row, img.cursor_col).attr);
    screens.push_back(img);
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

// Counts what the keyboard asks of the failure handling.
class RecordingRuntime : public values::Runtime {
 public:
  void continue_question(std::string_view) override {}
  bool printer_error() override { return false; }
  void interrupt() override { ++interrupts; }
  [[noreturn]] void fatal(std::string_view) override { throw values::ProgramExit{0}; }
  [[noreturn]] void quit() override { throw values::ProgramExit{0}; }
  [[noreturn]] void terminate(int sig) override { throw values::ProgramExit{128 + sig}; }
  int interrupts = 0;
};

// Fresh console state around each test, restored afterwards.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    values::reset_settings();
    screen().reset();
    screen().set_display(&display);
    keyboard().reset();
    keyboard().set_source(nullptr);
    keyboard().set_input_ended_hook(nullptr);
    keyboard().set_signal_check(nullptr);
    fields().reset();
    values::set_runtime(&rt);
  }
  void TearDown() override {
    screen().set_display(nullptr);
    keyboard().set_source(nullptr);
    keyboard().reset();
    values::set_runtime(nullptr);
  }
  FakeDisplay display;
  RecordingRuntime rt;
};

}  // namespace quillet::console::testing
