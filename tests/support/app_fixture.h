// Runs the whole program in-process on a fresh temporary directory, with scripted keys, a
// display that keeps the last screen, and the file functions replaceable, so faults can be made
// to happen at a chosen call.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/key_source.h"
#include "platform/screen_image.h"
#include "support/process.h"
#include "values/runtime.h"

namespace quillet::testing {

// Keeps what the program showed last.
class RecordingDisplay : public platform::Display {
 public:
  void present(const platform::ScreenImage& image) override {
    last = image;
    record_row0();
  }
  void bell() override { ++bells; }
  void finish(const platform::ScreenImage& image) override { last = image; }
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
    const int line = values::run_state().line;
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

 private:
  std::vector<int> keys_;
  std::size_t next_ = 0;
  int trigger_key_ = 0, trigger_first_ = 0, trigger_last_ = 0;
  bool hold_until_trigger_ = false;
};

// A file layer that fails chosen calls on files whose DOS name contains a given text.
class NamedFaults : public platform::FileSystem {
 public:
  enum class Op { kCreate, kOpen, kWrite };
  struct Rule {
    std::string name;  // part of the DOS name, e.g. "FILES.LST"
    Op op = Op::kCreate;
    int nth = 1;       // counted per rule, from 1
    int dos_code = 0;  // 0: a short write
    std::size_t missing = 0;
    bool from_then_on = false;
    std::size_t write_size = 0;  // when not 0: only writes of exactly this many bytes count
    int seen = 0;
    int hits = 0;
  };
  explicit NamedFaults(platform::FileSystem& inner) : inner_(inner) {}
  // The `nth` call of `op` on a file whose name holds `name` fails with `dos_code` (0: the
  // write is cut short instead); set further fields on the returned rule.
  Rule& add(std::string name, Op op, int nth, int dos_code) {
    Rule rule;
    rule.name = std::move(name);
    rule.op = op;
    rule.nth = nth;
    rule.dos_code = dos_code;
    return rules_.emplace_back(std::move(rule));
  }
  void clear() {
    rules_.clear();
    names_.clear();
  }
  int hits() const {
    int n = 0;
    for (const auto& r : rules_) n += r.hits;
    return n;
  }

  int create(std::string_view name, platform::Handle* out) override;
  int open(std::string_view name, platform::Access a, platform::Share s,
           platform::Handle* out) override;
  int read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) override {
    return inner_.read(h, buf, n, got);
  }
  int write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) override;
  int read_at(platform::Handle h, std::int64_t off, void* buf, std::size_t n,
              std::size_t* got) override {
    return inner_.read_at(h, off, buf, n, got);
  }
  int write_at(platform::Handle h, std::int64_t off, const void* buf, std::size_t n,
               std::size_t* written) override;
  int truncate(platform::Handle h, std::int64_t length) override {
    return inner_.truncate(h, length);
  }
  int close(platform::Handle h) override;
  int remove(std::string_view name) override { return inner_.remove(name); }
  bool is_char_device(platform::Handle h) override { return inner_.is_char_device(h); }
  int find_first(std::string_view p, std::uint8_t m, platform::FindRecord* r) override {
    return inner_.find_first(p, m, r);
  }
  int find_next(platform::FindRecord* r) override { return inner_.find_next(r); }

 private:
  Rule* rule_for(std::string_view name, Op op, std::size_t size = 0);
  int write_fault(platform::Handle h, std::size_t n, std::size_t* written, bool* faulted);
  platform::FileSystem& inner_;
  std::vector<Rule> rules_;
  std::vector<std::pair<platform::Handle, std::string>> names_;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Every process-wide part of the program back to its start (a second run in one test).
  void reset_program();
  // Runs the program with `keys`; returns the exit code.
  int run(AppKeys& keys);
  // Keys that type the list file and the directory into the two fields.
  std::string typed_paths() const;
  // The text of row `row` of the last screen, trailing blanks removed.
  std::string row(int r) const;
  std::string at(int r, int c, std::size_t n) const;

  TempDir dir_;
  RecordingDisplay display_;
  // Tests add their rules and then call platform::set_files(&faults_); it outlives the test body,
  // so the tables still open when the body ends close through it.
  NamedFaults faults_{platform::host_files()};
  std::string old_cwd_;
};

}  // namespace quillet::testing
