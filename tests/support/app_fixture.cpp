/*
 * Carries out the in-process runs of AppTest and the screen checks made after them. run() builds a
 * session on the temporary directory's handle, ties the scripted keys to its state and hands the
 * final image to the display, from which row() and at() then read.
 */
#include "support/app_fixture.h"

#include <filesystem>

#include "app/session.h"

namespace quillet::testing {

void RecordingDisplay::record_row0() {
  const auto& image = last;
  std::string text;
  for (int c = 0; c < platform::ScreenImage::kCols; ++c)
    text += static_cast<char>(image.at(0, c).ch);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  if (!text.empty() && (row0_shown.empty() || row0_shown.back() != text)) {
    row0_shown.push_back(text);
  }
}

void AppTest::SetUp() {}

void AppTest::reset_program() {
  host_.forget_directory_indexes();
}

void AppTest::TearDown() {}

int AppTest::run(AppKeys& keys) {
  app::SessionConfig config;
  config.work_dir_fd = dir_fd_;
  config.base_dir_fd = dir_fd_;
  config.drives = drives_;
  config.display = &display_;
  config.keys = &keys;
  if (use_faults_) config.work_files = config.base_files = &faults_;
  app::Session session(config);
  // Set before run(), since poll_key() compares the state's line with the trigger range; it points
  // into `session`, so it is good only during this call.
  keys.state = &session.run_state();
  const int code = session.run().exit_code;
  display_.finish(session.screen().image());
  return code;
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

// Unlike row(), keeps trailing blanks; it stops at column 80, so the result can be shorter than
// `n`.
std::string AppTest::at(int r, int c, std::size_t n) const {
  std::string text;
  for (std::size_t i = 0; i < n && c + static_cast<int>(i) < 80; ++i)
    text += static_cast<char>(display_.last.at(r, c + static_cast<int>(i)).ch);
  return text;
}

}  // namespace quillet::testing
