// Runs the whole program in-process in a session on a fresh temporary directory (by directory
// handle: the process's current directory plays no part), with scripted keys, a display that
// keeps the last screen, and the file functions replaceable, so faults can be made to happen at
// a chosen call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
#include "support/process.h"
#include "support/row_24.h"
#include "values/runtime.h"

namespace quillet::testing {

// Keeps what the program showed last.
class RecordingDisplay : public platform::Display {
 public:
  void present(const platform::ScreenImage& image) override {
    expect_row_24_blank(image);
    last = image;
    record_row0();
  }
  void bell() override { ++bells; }
  void finish(const platform::ScreenImage& image) override {
    expect_row_24_blank(image);
    last = image;
  }
  platform::ScreenImage last;
  int bells = 0;
  // Each text row 0 showed, in order (the messages and questions the operator saw).
  std::vector<std::string> row0_shown;

 private:
  void record_row0();
};

// Scripted keys, with an optional key that arrives once at the first poll made while the
// procedure runs a given line range (the interrupt key in the middle of a phase).
class AppKeys : public platform::KeySource {
 public:
  explicit AppKeys(std::string keys) {
    for (unsigned char c : keys) keys_.push_back(c);
  }
  std::optional<int> poll_key() override {
    const int line = state ? state->line : 0;
    if (trigger_key_ && line >= trigger_first_ && line <= trigger_last_) {
      const int key = trigger_key_;
      trigger_key_ = 0;
      triggered_at_line = line;
      return key;
    }
    if (next_ < keys_.size() && !hold_until_trigger_) return keys_[next_++];
    return std::nullopt;
  }
  std::optional<int> wait_key() override {
    if (auto key = poll_key()) return key;
    if (next_ < keys_.size()) return keys_[next_++];
    return std::nullopt;
  }
  bool discards_typeahead() const override { return false; }
  // `key` arrives at the first poll on a line from `first` to `last`; the scripted keys are
  // only given to waits for a key, not to polls, so they answer the questions in order.
  void trigger(int key, int first, int last) {
    trigger_key_ = key;
    trigger_first_ = first;
    trigger_last_ = last;
    hold_until_trigger_ = true;
  }
  int triggered_at_line = 0;
  const values::RunState* state = nullptr;  // the run's, for the line of a poll

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
  int trigger_key_ = 0, trigger_first_ = 0, trigger_last_ = 0;
  bool hold_until_trigger_ = false;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Before a second run in one test: the cached directory indexes of the fault table go.
  void reset_program();
  // The runs from here on go through faults_ (add its rules first).
  void use_faults() { use_faults_ = true; }
  // Runs the program with `keys` in a new session; returns the exit code.
  int run(AppKeys& keys);
  // Keys that type the list file and the directory into the two fields.
  std::string typed_paths() const;
  // The text of row `row` of the last screen, trailing blanks removed.
  std::string row(int r) const;
  std::string at(int r, int c, std::size_t n) const;

  TempDir dir_;
  RecordingDisplay display_;
  int dir_fd_ = dir_.fd();  // the work and the base directory of every run
  platform::DriveMap drives_ = platform::DriveMap::from_environment();
  platform::HostFiles host_{dir_fd_, drives_};
  // Tests add their rules and then call use_faults().
  platform::FaultyFiles faults_{host_};
  bool use_faults_ = false;
};

}  // namespace quillet::testing
