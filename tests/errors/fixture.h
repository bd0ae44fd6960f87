// A screen that remembers every row 0 it showed and keys given in order, for the handlers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::errors::testing {

inline values::Value chars(std::string_view text) {
  return values::Value::character(text);
}

inline std::string row_text(const platform::ScreenImage& image, int row) {
  std::string text;
  for (int col = 0; col < platform::ScreenImage::kCols; ++col) {
    text += static_cast<char>(image.at(row, col).ch);
  }
  return text;
}

// `text` at `col` on an otherwise blank row of 80 cells.
inline std::string row_with(std::initializer_list<std::pair<int, std::string>> pieces) {
  std::string row(80, ' ');
  for (const auto& [col, text] : pieces) row.replace(col, text.size(), text);
  return row;
}

class RecordingDisplay final : public platform::Display {
 public:
  void present(const platform::ScreenImage& image) override { rows0.push_back(row_text(image, 0)); }
  void bell() override {}
  void finish(const platform::ScreenImage&) override { ++finished; }
  bool showed(const std::string& row) const {
    for (const auto& r : rows0) {
      if (r == row) return true;
    }
    return false;
  }
  std::vector<std::string> rows0;
  int finished = 0;
};

class ScriptedKeys final : public platform::KeySource {
 public:
  std::optional<int> poll_key() override { return next(); }
  std::optional<int> wait_key() override { return next(); }
  bool discards_typeahead() const override { return terminal; }

  std::deque<int> keys;
  bool terminal = false;
  std::function<void()> on_wait;  // runs before the next key is given, once

 private:
  std::optional<int> next() {
    if (on_wait) {
      auto action = std::move(on_wait);
      on_wait = nullptr;
      action();
    }
    if (keys.empty()) return std::nullopt;
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
};

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::screen().reset();
    console::screen().set_display(&display_);
    console::keyboard().reset();
    console::keyboard().set_source(&keys_);
    console::keyboard().set_input_ended_hook([] { input_ended(); });
    values::reset_settings();
    values::run_state() = values::RunState{};
    reset_for_test();
    set_release_console_hook([this] { ++released_; });
    install();
  }
  void TearDown() override {
    values::set_runtime(nullptr);
    set_release_console_hook(nullptr);
    reset_for_test();
    console::keyboard().set_input_ended_hook(nullptr);
    console::keyboard().set_source(nullptr);
    console::keyboard().reset();
    console::screen().set_display(nullptr);
    console::screen().reset();
    values::reset_settings();
    values::run_state() = values::RunState{};
  }

  void type(std::initializer_list<int> keys) { keys_.keys.insert(keys_.keys.end(), keys); }
  void at(std::string name, int line) {
    values::run_state().proc_name = std::move(name);
    values::run_state().line = line;
  }
  std::string row0() const { return row_text(console::screen().image(), 0); }

  // Runs `body` and returns the exit code it ended with, or -1 when it returned.
  template <class F>
  int exit_code_of(F&& body) {
    try {
      body();
    } catch (const values::ProgramExit& exit) {
      return exit.code;
    }
    return -1;
  }

  RecordingDisplay display_;
  ScriptedKeys keys_;
  int released_ = 0;
};

}  // namespace quillet::errors::testing
