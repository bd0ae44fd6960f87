// A screen that remembers every row 0 it showed and keys given in order, for the handlers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
#include "support/exit_code.h"
#include "support/row_24.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::errors {
using quillet::testing::exit_code_of;
}  // namespace quillet::errors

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
  void present(const platform::ScreenImage& image) override {
    quillet::testing::expect_row_24_blank(image);
    rows0.push_back(row_text(image, 0));
  }
  void bell() override {}
  void finish(const platform::ScreenImage& image) override {
    quillet::testing::expect_row_24_blank(image);
    ++finished;
    if (on_finish) on_finish();
  }
  bool showed(const std::string& row) const {
    for (const auto& r : rows0) {
      if (r == row) return true;
    }
    return false;
  }
  std::vector<std::string> rows0;
  int finished = 0;
  std::function<void()> on_finish;  // what releasing the console does besides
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

// A session on the current directory (or on the file functions a test puts in `files_` before
// SetUp), with the recording display and the scripted keys; the handlers are its own.
class HandlerTest : public ::testing::Test {
 public:
  void SetUp() override {
    session_.reset();
    app::SessionConfig config;
    config.display = &display_;
    config.keys = &keys_;
    config.work_files = config.base_files = files_;
    session_ = std::make_unique<app::Session>(config);
  }
  void TearDown() override { session_.reset(); }

  // The in-place services the lower folders call, and the quit.
  struct Runtime {
    app::Session* s;
    void continue_question(std::string_view message) { s->questions().continue_question(message); }
    bool printer_error() { return s->services().printer_error(); }
    void interrupt() { s->services().interrupt(); }
    [[noreturn]] void fatal(std::string_view message) { s->questions().fatal(message); }
    [[noreturn]] void quit() { s->quit().quit(0); }
    [[noreturn]] void terminate(int signal_number) { s->services().terminate(signal_number); }
  };
  Runtime runtime() { return Runtime{session_.get()}; }

  app::Session& session() { return *session_; }
  values::RunState& run_state() { return session_->run_state(); }
  values::Settings& settings() { return session_->settings(); }
  console::Screen& screen() { return session_->screen(); }
  console::Keyboard& keyboard() { return session_->keyboard(); }
  console::PrintDevice& printer() { return session_->printer(); }
  console::Output& output() { return session_->output(); }
  tables::WorkAreas& work_areas() { return session_->work_areas(); }
  template <class F>
  void run(int line, F&& command) {
    session_->runner()(line, std::forward<F>(command));
  }
  template <class F>
  bool test(int line, F&& condition) {
    return session_->runner().test(line, std::forward<F>(condition));
  }
  int quit_count() { return session_->quit().count(); }
  [[noreturn]] void input_ended() { session_->quit().input_ended(); }
  // Forgets the quit count and the error in progress.
  void reset_for_test() {
    session_->quit().reset();
    session_->dispatch().reset();
  }

  void type(std::initializer_list<int> keys) { keys_.keys.insert(keys_.keys.end(), keys); }
  void at(std::string name, int line) {
    run_state().proc_name = std::move(name);
    run_state().line = line;
  }
  std::string row0() { return row_text(screen().image(), 0); }

  RecordingDisplay display_;
  ScriptedKeys keys_;
  int& released_ = display_.finished;  // how often the console was released
  platform::FileSystem* files_ = nullptr;
  std::unique_ptr<app::Session> session_;
};

}  // namespace quillet::errors::testing
