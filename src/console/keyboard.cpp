#include "console/keyboard.h"

#include "platform/exit_codes.h"
#include "platform/signals.h"
#include "values/runtime.h"

namespace quillet::console {
namespace {

using platform::kKeyAltC;
using platform::kKeyAltD;
using platform::kKeyCtrlS;

bool is_idle_interrupt(int key) {
  return key == kKeyAltC || key == kKeyCtrlS || key == kKeyAltD;
}

// While a field is edited, Alt-C and Alt-D are exits of the edit; Ctrl-S is cursor left.
bool is_editing_interrupt(int key) {
  return key == kKeyAltC || key == kKeyAltD;
}

}  // namespace

int last_key_code(int key) {
  struct Entry {
    int key, last;
  };
  using namespace platform;
  static constexpr Entry kTable[] = {
      {kKeyHome, kKeyCtrlA},
      {kKeyUp, kKeyCtrlE},
      {kKeyPgUp, kKeyCtrlR},
      {kKeyLeft, kKeyCtrlS},
      {kKeyRight, kKeyCtrlD},
      {kKeyEnd, kKeyCtrlF},
      {kKeyDown, kKeyCtrlX},
      {kKeyPgDn, kKeyCtrlC},
      {kKeyIns, kKeyCtrlV},
      {kKeyDel, kKeyCtrlG},
      {kKeyCtrlLeft, kKeyCtrlZ},
      {kKeyCtrlRight, kKeyCtrlB},
      {kKeyCtrlEnd, kKeyCtrlW},
      {kKeyCtrlPgDn, kKeyCtrlCaret},
      {kKeyCtrlHome, kKeyCtrlRightBracket},
      {kKeyCtrlPgUp, kKeyCtrlUnderscore},
  };
  if (key == kKeyF1) return kKeyCtrlBackslash;
  // F2..F10 -> -1..-9; Shift-, Ctrl- and Alt-F1..F10 -> -10..-39.
  if (key > kKeyF1 && key <= kKeyF10) return kKeyF1 - key;
  if (key >= kKeyShiftF1 && key <= kKeyAltF10) return (kKeyShiftF1 - 10) - key;
  for (const auto& e : kTable) {
    if (e.key == key) return e.last;
  }
  return key;
}

Keyboard::Keyboard(platform::KeySource* source, KeyboardEvents& events)
    : source_(source), events_(events) {}

void Keyboard::push_back(int key) {
  queue_[tail_] = key;
  tail_ = (tail_ + 1) % kSlots;
}

bool Keyboard::push_front(int key) {
  if (queue_full()) return false;
  head_ = (head_ + kSlots - 1) % kSlots;
  queue_[head_] = key;
  return true;
}

int Keyboard::pop_front() {
  const int key = queue_[head_];
  head_ = (head_ + 1) % kSlots;
  return key;
}

bool Keyboard::fill(Context context) {
  if (!source_) return false;
  bool moved = false;
  // While the run is busy (the idle context: polls and the questions' waits), a terminal's
  // keys are typed ahead into the 16-key queue: a key that finds it full is dropped, and an
  // interrupt key throws away the keys queued before it, so Alt-C still acts after any number
  // of keys typed ahead. Field entry takes its keys one by one as they come, so a path pasted
  // into a field loses none. Keys from a pipe are a script's answers: those beyond the queue's
  // room stay in the source, so none is ever dropped.
  const bool terminal = source_->discards_typeahead();
  const bool typed_ahead = terminal && context == Context::kIdle;
  while (typed_ahead || !queue_full()) {
    const auto key = source_->poll_key();
    if (!key) break;
    if (*key == platform::kKeyTerminated) {
      terminated(false);
      break;  // the run is quitting already: no key comes any more
    }
    const bool interrupt =
        context == Context::kIdle ? is_idle_interrupt(*key) : is_editing_interrupt(*key);
    if (interrupt && terminal) clear_queue();
    if (queue_full()) continue;  // a key typed ahead that finds no room
    push_back(*key);
    moved = true;
  }
  return moved;
}

bool Keyboard::deliver_injections() {
  bool delivered = false;
  for (auto it = injections_.begin(); it != injections_.end();) {
    if (it->at_poll <= polls_ && push_front(it->key)) {
      it = injections_.erase(it);
      delivered = true;
    } else {
      ++it;
    }
  }
  return delivered;
}

int Keyboard::take_signal() {
  const int sig = signal_check_ ? signal_check_() : events_.take_signal();
  if (sig != 0) taken_ = sig;
  return sig;
}

void Keyboard::check_signal() {
  // Taken once: a poll made while quitting must not start a second quit.
  if (const int sig = take_signal(); sig != 0) events_.terminate(sig);
}

void Keyboard::terminated(bool waiting) {
  int sig = take_signal();
  if (sig == 0) {
    const int earlier = taken_ != 0 ? taken_ : events_.signal_taken();
    // Quitting already, for this signal: a poll goes on without keys, while a wait for a key
    // (a question met while the tables close) does not hold a run that is being ended.
    if (earlier != 0 && !waiting) return;
    sig = earlier != 0 ? earlier : 15;  // a check that cannot name it: SIGTERM
  }
  events_.terminate(sig);
  throw values::ProgramExit{
      platform::exit_for_signal(sig)};  // terminate() never returns; this keeps it so
}

void Keyboard::poll() {
  ++polls_;
  check_signal();
  const bool injected = !injections_.empty() && deliver_injections();
  const bool full = queue_full();
  const bool moved = fill(Context::kIdle);
  if (!moved && !full && !injected) return;  // the keyboard holds no key: nothing happens
  if (queue_empty() || !is_idle_interrupt(queue_[head_])) return;
  act_on_interrupt(pop_front());
}

int Keyboard::take_key(Context context) {
  while (true) {
    check_signal();
    if (queue_empty()) fill(context);
    if (!queue_empty()) return pop_front();
    const auto key = source_ ? source_->wait_key() : std::nullopt;
    if (key && *key == platform::kKeyTerminated) terminated(true);
    if (key) return *key;
    events_.input_ended();
    throw values::ProgramExit{
        platform::Exit::kInputEnded};  // input_ended() never returns; this keeps it so
  }
}

int Keyboard::wait_key() {
  const int key = take_key(Context::kIdle);
  if (is_idle_interrupt(key)) {
    act_on_interrupt(key);
    // The continue question or the pause took keys of their own; the wait reports its own.
    last_key_ = last_key_code(key);
    return 0;
  }
  last_key_ = last_key_code(key);
  return last_key_;
}

int Keyboard::read_edit_key() {
  const int key = take_key(Context::kEditing);
  last_key_ = last_key_code(key);
  return key;
}

void Keyboard::act_on_interrupt(int key) {
  if (key == kKeyAltC) {
    events_.interrupt();
  } else if (key == kKeyCtrlS) {
    // Pause: the run waits for one more key, which only acts when it is itself Alt-C or Alt-D.
    discard_typeahead();
    const int next = take_key(Context::kIdle);
    last_key_ = last_key_code(next);
    if (next == kKeyAltC) events_.interrupt();
  }
  // Alt-D calls the debugger, and there is none.
}

void Keyboard::discard_typeahead() {
  if (!source_ || !source_->discards_typeahead()) return;
  clear_queue();
  while (const auto key = source_->poll_key()) {
    if (*key == platform::kKeyTerminated) break;  // reported again at the next poll
  }
}

void Keyboard::inject_at_poll(int n, int key) {
  injections_.push_back({n, key});
}

void Keyboard::reset() {
  clear_queue();
  injections_.clear();
  last_key_ = 0;
  polls_ = 0;
}

}  // namespace quillet::console
