// The keyboard: the type-ahead queue, the idle and editing key contexts, the last-key codes,
// the cheap poll at which the interrupt keys act, and the waits for a key.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/key_codes.h"
#include "platform/key_source.h"
#include "values/runtime.h"

namespace quillet::console {

// The code the keyboard reports as the last key: cursor and function keys map to the small
// numbers the Y/N questions expect; every other key is its own code.
int last_key_code(int key);

// What the keyboard hands on to the failure handling; terminate() (values::Termination) ends
// the run when a termination signal arrived.
class KeyboardEvents : public values::Termination {
 public:
  // Alt-C: "paused..." with the continue question; returns when the run goes on.
  virtual void interrupt() = 0;
  // Key input ended while a key was awaited: quit with exit code 2.
  [[noreturn]] virtual void input_ended() = 0;
};

class Keyboard {
 public:
  // `source` nullptr: no keys at all (every wait finds the input ended).
  Keyboard(platform::KeySource* source, KeyboardEvents& events);

  void set_source(platform::KeySource* source) { source_ = source; }
  platform::KeySource* source() const { return source_; }
  // Alt-C as field entry meets it: handed on like the poll's.
  void interrupt() { events_.interrupt(); }
  // Returns the number of a termination signal that arrived (0: none), once; the poll and the
  // waits turn it into a quit. Defaults to the run's values::Termination::take_signal().
  void set_signal_check(std::function<int()> check) { signal_check_ = std::move(check); }

  // The poll at loop heads, before a clear and before each printer hand-over: moves waiting
  // keys into the queue and acts on an interrupt key at its front.
  void poll();
  // The wait of the Y/N questions (idle context): an interrupt key is acted on and gives 0,
  // any other key its last-key code.
  int wait_key();
  // The next key for field entry and the continue question (editing context): the key code.
  int read_edit_key();
  // The last-key code of the key taken last.
  int last_key() const { return last_key_; }
  // Throws away the keys typed ahead, on a terminal only: on a pipe every key is a script's
  // answer and keeps its place.
  void discard_typeahead();

  // Test seam: puts `key` at the front of the queue at poll number `n`, counted from 1 since
  // the start (or the next poll when that one has passed).
  void inject_at_poll(int n, int key);
  std::int64_t poll_count() const { return polls_; }

  // Empties the queue and forgets injections and the last key (tests).
  void reset();

 private:
  enum class Context { kIdle, kEditing };

  static constexpr int kSlots = 17;  // 16 keys; one slot always free

  bool queue_empty() const { return head_ == tail_; }
  bool queue_full() const { return (tail_ + 1) % kSlots == head_; }
  void push_back(int key);
  bool push_front(int key);
  int pop_front();
  void clear_queue() { head_ = tail_ = 0; }

  // Moves keys from the source while the queue has room; true when at least one moved.
  bool fill(Context context);
  bool deliver_injections();
  // The signal check's answer, remembered when it names a signal.
  int take_signal();
  void check_signal();
  // The source reported a termination signal: quit with its number. Returns only to a poll
  // (`waiting` false) of a run that is quitting for it already.
  void terminated(bool waiting);
  // Takes the next key, waiting for it; ends the program when key input has ended.
  int take_key(Context context);
  void act_on_interrupt(int key);

  platform::KeySource* source_ = nullptr;
  KeyboardEvents& events_;
  std::array<int, kSlots> queue_{};
  int head_ = 0;
  int tail_ = 0;
  int last_key_ = 0;
  std::int64_t polls_ = 0;
  struct Injection {
    std::int64_t at_poll;
    int key;
  };
  std::vector<Injection> injections_;
  std::function<int()> signal_check_;
  int taken_ = 0;  // the signal this keyboard's check has named
};

}  // namespace quillet::console
