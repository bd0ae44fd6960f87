#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "console_fakes.h"
#include "platform/key_codes.h"
#include "platform/signals.h"
#include "values/runtime.h"

namespace quillet::console {
namespace {

using testing::ConsoleTest;
using testing::FakeKeys;

using namespace platform;  // the key codes

constexpr int kF2 = kKeyF1 + 1;

TEST(LastKeyCode, CursorAndFunctionKeysBecomeTheirSmallCodes) {
  const struct {
    int key, last;
  } cases[] = {
      {kKeyF1, 28},
      {kF2, -1},
      {kKeyF10, -9},
      {kKeyShiftF1, -10},
      {kKeyAltF10, -39},
      {kKeyHome, 1},
      {kKeyUp, 5},
      {kKeyPgUp, 18},
      {kKeyLeft, 19},
      {kKeyRight, 4},
      {kKeyEnd, 6},
      {kKeyDown, 24},
      {kKeyPgDn, 3},
      {kKeyIns, 22},
      {kKeyDel, 7},
      {kKeyCtrlLeft, 26},
      {kKeyCtrlRight, 2},
      {kKeyCtrlEnd, 23},
      {kKeyCtrlPgDn, 30},
      {kKeyCtrlHome, 29},
      {kKeyCtrlPgUp, 31},
      {'y', 'y'},
      {kKeyEsc, kKeyEsc},
      {kKeyAltC, kKeyAltC},
      {kKeyExtended + 69, kKeyExtended + 69},  // a code past F10 (scan 69) is not in the table
  };
  for (const auto& c : cases) EXPECT_EQ(last_key_code(c.key), c.last) << c.key;
}

class KeyboardTest : public ConsoleTest {};

TEST_F(KeyboardTest, QueueTakesSixteenKeysAndTheRestWaitInTheSource) {
  std::vector<int> forty;
  for (int i = 0; i < 40; ++i) forty.push_back('A' + i);
  FakeKeys keys(forty);
  use_keys(&keys);
  keyboard().poll();
  EXPECT_EQ(keys.left(), 24u);
  std::vector<int> got;
  for (int i = 0; i < 40; ++i) got.push_back(keyboard().read_edit_key());
  EXPECT_EQ(got, forty);
}

TEST_F(KeyboardTest, PollActsOnAnInterruptKeyAtTheFrontOnly) {
  const struct {
    std::vector<int> keys;
    bool terminal;
    int interrupts;
    int next;  // the key read afterwards
  } cases[] = {
      {{kKeyAltC, 'a'}, false, 1, 'a'},
      {{'a', kKeyAltC}, false, 0, 'a'},           // on a pipe it waits its turn
      {{'a', 'b', kKeyAltC, 'c'}, true, 1, 'c'},  // on a terminal it overtakes the keys before it
      {{kKeyAltD, 'a'}, false, 0, 'a'},           // taken, and there is no debugger
  };
  for (const auto& c : cases) {
    rt.interrupts = 0;
    keyboard().reset();
    FakeKeys keys(c.keys, true, c.terminal);
    use_keys(&keys);
    keyboard().poll();
    EXPECT_EQ(rt.interrupts, c.interrupts) << c.keys[0] << " " << c.terminal;
    EXPECT_EQ(keyboard().read_edit_key(), c.next) << c.keys[0] << " " << c.terminal;
  }
}

// On a terminal the keyboard behaves as a PC keyboard does: keys that find the 16-key queue
// full are dropped, and an interrupt key that arrives throws away the keys queued before it
// and acts, however many keys were typed ahead. A pipe's keys all wait their turn.
TEST_F(KeyboardTest, InterruptKeyActsAfterAnyNumberOfKeysTypedAheadOnATerminal) {
  for (const int interrupt : {kKeyAltC, kKeyCtrlS}) {
    for (const int ahead : {15, 16, 40}) {
      SCOPED_TRACE(std::to_string(interrupt) + " after " + std::to_string(ahead));
      rt.interrupts = 0;
      keyboard().reset();
      std::vector<int> typed;
      for (int i = 0; i < ahead; ++i) typed.push_back('a' + i % 26);
      typed.push_back(interrupt);
      typed.push_back('!');
      FakeKeys terminal(typed, true, true);
      if (interrupt == kKeyCtrlS) {
        terminal.later(kKeyAltC);  // the key that ends the pause, acted on as Alt-C
        terminal.later('?');
      }
      keyboard().set_source(&terminal);
      keyboard().poll();
      EXPECT_EQ(rt.interrupts, 1);
      // Ctrl-S throws away what waited after it too, as every pause does on a terminal.
      EXPECT_EQ(keyboard().read_edit_key(), interrupt == kKeyCtrlS ? '?' : '!');
      EXPECT_EQ(terminal.left(), 0u) << "every key was taken from the terminal";
    }
  }
  // Keys typed ahead beyond the queue are dropped on a terminal, kept on a pipe.
  for (const bool is_terminal : {true, false}) {
    keyboard().reset();
    std::vector<int> forty;
    for (int i = 0; i < 40; ++i) forty.push_back('A' + i);
    FakeKeys keys(forty, true, is_terminal);
    keys.later('#');
    keyboard().set_source(&keys);
    keyboard().poll();
    std::vector<int> got;
    for (int i = 0; i < (is_terminal ? 17 : 41); ++i) got.push_back(keyboard().read_edit_key());
    std::vector<int> expected(forty.begin(), forty.begin() + (is_terminal ? 16 : 40));
    expected.push_back('#');
    EXPECT_EQ(got, expected) << is_terminal;
  }
}

TEST_F(KeyboardTest, CtrlSPausesForOneKeyThatActsOnlyAsAnInterruptKey) {
  {
    FakeKeys pipe({kKeyCtrlS, 'x', 'y'});  // a script's keys are never thrown away
    use_keys(&pipe);
    keyboard().poll();
    EXPECT_EQ(rt.interrupts, 0);
    EXPECT_EQ(keyboard().read_edit_key(), 'y');
  }
  {
    keyboard().reset();
    FakeKeys term({kKeyCtrlS, 'x', 'y'}, true, true);
    term.later(kKeyAltC);
    term.later('z');
    use_keys(&term);
    keyboard().poll();
    EXPECT_EQ(rt.interrupts, 1);
    EXPECT_EQ(keyboard().read_edit_key(), 'z');
  }
}

TEST_F(KeyboardTest, WaitKeyGivesLastKeyCodesAndActsOnInterruptKeys) {
  FakeKeys keys({'y', kF2, kKeyHome, kKeyAltC, 'n'});
  use_keys(&keys);
  EXPECT_EQ(keyboard().wait_key(), 'y');
  EXPECT_EQ(keyboard().wait_key(), -1);
  EXPECT_EQ(keyboard().wait_key(), 1);
  EXPECT_EQ(keyboard().wait_key(), 0);
  EXPECT_EQ(keyboard().last_key(), kKeyAltC);
  EXPECT_EQ(rt.interrupts, 1);
  EXPECT_EQ(keyboard().wait_key(), 'n');
}

TEST_F(KeyboardTest, WaitKeyLeavesTheInterruptKeyAsTheLastKey) {
  // The continue question reads its own answer; the wait still reports the interrupt key, so
  // a "y" that lets the run go on does not also answer the retry question that was waiting.
  rt.on_interrupt = [this] { keyboard().read_edit_key(); };
  const struct {
    std::vector<int> keys;
    int last;
  } cases[] = {
      {{kKeyAltC, 'y'}, kKeyAltC},
      {{kKeyCtrlS, 'y'}, kKeyCtrlS},  // the key that ends the pause is taken, not reported
      {{kKeyCtrlS, kKeyAltC, 'y'}, kKeyCtrlS},
  };
  for (const auto& c : cases) {
    keyboard().reset();
    FakeKeys keys(c.keys);
    use_keys(&keys);
    EXPECT_EQ(keyboard().wait_key(), 0) << c.keys[0];
    EXPECT_EQ(keyboard().last_key(), c.last) << c.keys[0];
    EXPECT_EQ(keys.left(), 0u) << c.keys[0];
  }
  rt.on_interrupt = nullptr;
}

TEST_F(KeyboardTest, EditingContextHandsInterruptKeysToTheField) {
  FakeKeys keys({kKeyAltC, kKeyCtrlS, kKeyF1});
  use_keys(&keys);
  EXPECT_EQ(keyboard().read_edit_key(), kKeyAltC);
  EXPECT_EQ(keyboard().read_edit_key(), kKeyCtrlS);
  EXPECT_EQ(keyboard().read_edit_key(), kKeyF1);
  EXPECT_EQ(keyboard().last_key(), 28);
  EXPECT_EQ(rt.interrupts, 0);
}

TEST_F(KeyboardTest, DiscardingTypeAheadAppliesToATerminalOnly) {
  for (bool terminal : {false, true}) {
    keyboard().reset();
    FakeKeys keys({'a', 'b'}, true, terminal);
    keys.later('c');
    use_keys(&keys);
    keyboard().poll();
    keyboard().discard_typeahead();
    EXPECT_EQ(keyboard().read_edit_key(), terminal ? 'c' : 'a') << terminal;
  }
}

TEST_F(KeyboardTest, EndOfKeyInputRunsTheHookThenEndsWithCodeTwo) {
  FakeKeys keys({});
  use_keys(&keys);
  try {
    keyboard().wait_key();
    FAIL() << "returned without a key";
  } catch (const values::ProgramExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  const int before = rt.input_ends;
  EXPECT_THROW(keyboard().read_edit_key(), values::ProgramExit);
  const int calls = rt.input_ends - before;
  EXPECT_EQ(calls, 1);
  keyboard().set_source(nullptr);
  EXPECT_THROW(keyboard().wait_key(), values::ProgramExit);
  EXPECT_EQ(rt.input_ends - before, 2);
}

TEST_F(KeyboardTest, InjectedKeyArrivesAtTheChosenPoll) {
  FakeKeys keys({'a'});
  use_keys(&keys);
  keyboard().inject_at_poll(3, kKeyAltC);
  keyboard().poll();
  keyboard().poll();
  EXPECT_EQ(rt.interrupts, 0);
  keyboard().poll();  // ahead of the 'a' already waiting
  EXPECT_EQ(rt.interrupts, 1);
  EXPECT_EQ(keyboard().read_edit_key(), 'a');
}

TEST_F(KeyboardTest, TerminationSignalQuitsAtThePollAndInAWait) {
  int pending = 0;
  keyboard().set_signal_check([&] { return pending; });
  FakeKeys keys({'a'}, false);
  keys.later(platform::kKeyTerminated);
  use_keys(&keys);
  keyboard().poll();
  EXPECT_EQ(keyboard().read_edit_key(), 'a');
  pending = 1;  // SIGHUP
  try {
    keyboard().poll();
    FAIL() << "poll went on";
  } catch (const values::ProgramExit& e) {
    EXPECT_EQ(e.code, 129);
  }
  pending = 15;
  try {
    keyboard().read_edit_key();
    FAIL() << "wait went on";
  } catch (const values::ProgramExit& e) {
    EXPECT_EQ(e.code, 143);
  }
}

}  // namespace
}  // namespace quillet::console
