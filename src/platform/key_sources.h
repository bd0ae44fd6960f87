// The key sources of the program: the terminal in raw mode, a pipe or file of scripted keys on
// standard input, and a fixed list for tests. poll_key() and wait_key() give kKeyTerminated
// (signals.h) once a termination signal has arrived.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/key_source.h"

namespace quillet::platform {

// Reads bytes from a descriptor (poll() and read(), never O_NONBLOCK) and decodes them. Decoded
// keys wait in this source until asked for, and no more is read while any wait, so however many
// keys arrive at once none is lost.
class DecodingKeySource : public KeySource {
 public:
  std::optional<int> poll_key() override;
  std::optional<int> wait_key() override;

  // How often poll_key() looked at the device (tests check that the poll stays cheap).
  std::int64_t device_looks() const { return device_looks_; }

 protected:
  // `esc_wait_ms` > 0: an unfinished sequence is resolved after that long without a byte (a
  // terminal); 0: only the end of input resolves it (a pipe, which never waits on time).
  // `repaint` draws the screen again when a wait is interrupted while a repaint is requested.
  DecodingKeySource(int fd, int esc_wait_ms, std::function<void()> repaint)
      : fd_(fd), esc_wait_ms_(esc_wait_ms), repaint_(std::move(repaint)) {}

 private:
  // One read(); false when the input has ended.
  bool read_some();
  void end_of_input();
  std::optional<int> take();
  bool esc_wait_over(std::int64_t now) const;

  int fd_;
  int esc_wait_ms_;
  std::function<void()> repaint_;
  KeyDecoder decoder_;
  std::deque<int> keys_;
  std::vector<int> decoded_;
  std::array<char, 4096> buffer_{};
  bool ended_ = false;
  bool polled_ = false;
  std::int64_t last_look_ms_ = 0;
  std::int64_t last_byte_ms_ = 0;
  std::int64_t device_looks_ = 0;
};

// Standard input as a terminal (raw mode is set by begin_terminal_session). A lone Esc is told
// from the start of a key's sequence by 50 ms without a further byte, the usual terminal pause.
class TerminalKeySource : public DecodingKeySource {
 public:
  static constexpr int kEscWaitMs = 50;
  explicit TerminalKeySource(int fd, std::function<void()> repaint = {})
      : DecodingKeySource(fd, kEscWaitMs, std::move(repaint)) {}
  bool discards_typeahead() const override { return true; }
};

// Keys from a pipe or file: a script's answers, decoded as they come, never timed, never
// thrown away.
class PipeKeySource : public DecodingKeySource {
 public:
  explicit PipeKeySource(int fd) : DecodingKeySource(fd, 0, {}) {}
  bool discards_typeahead() const override { return false; }
};

// A fixed list of key codes for tests; the input ends after the last.
class ScriptedKeySource : public KeySource {
 public:
  explicit ScriptedKeySource(std::vector<int> keys, bool discards_typeahead = false)
      : keys_(std::move(keys)), discards_(discards_typeahead) {}
  // The keys are there at once: a poll finds the next one as a wait does.
  std::optional<int> poll_key() override;
  std::optional<int> wait_key() override;
  bool discards_typeahead() const override { return discards_; }

  // The n-th call of poll_key() (counted from 1) gives `key` ahead of the list, and the polls
  // before it find nothing: a test interrupts a run at a chosen poll.
  void set_key_at_poll(std::int64_t n, int key) {
    key_at_poll_ = n;
    poll_key_ = key;
  }

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
  bool discards_;
  std::int64_t polls_ = 0;
  std::int64_t key_at_poll_ = 0;
  int poll_key_ = 0;
};

// The terminal source when `fd` is a terminal, the pipe source otherwise.
std::unique_ptr<KeySource> make_key_source(int fd, std::function<void()> repaint);

}  // namespace quillet::platform
