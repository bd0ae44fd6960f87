#include "console/field_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console_fakes.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::console {
namespace {

using testing::ConsoleTest;
using testing::FakeKeys;

// Key codes as the keyboard delivers them.
constexpr int kEnter = 13, kEsc = 27, kBackspace = 8, kCtrlU = 21, kCtrlY = 25, kCtrlT = 20;
constexpr int kCtrlS = 19, kCtrlX = 24, kCtrlJ = 10, kCtrlE = 5, kCtrlW = 23, kCtrlR = 18;
constexpr int kCtrlC = 3, kCtrlV = 22, kTab = 9;
constexpr int kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333, kEnd = 335;
constexpr int kDown = 336, kPgDn = 337, kIns = 338, kDel = 339, kCtrlLeft = 371;
constexpr int kCtrlRight = 372, kCtrlEnd = 373, kCtrlHome = 375;
constexpr int kF1 = 315, kF10 = 324, kShiftF1 = 340, kAltF10 = 369;
constexpr int kNoKey = -1;

const std::string kFilesBbs = "f:\\kestrel\\software\\tools95\\files.bbs" + std::string(40, ' ');
const std::string kPfad = "f:\\kestrel\\software\\tools95\\" + std::string(49, ' ');

std::string pad77(std::string s) {
  s.resize(77, ' ');
  return s;
}

// A memory variable as field entry sees it, counting the stores.
struct Variable {
  values::Value value;
  int stores = 0;
  FieldTarget target(std::string name) {
    return {[this] { return value; },
            [this](const values::Value& v) {
              value = v;
              ++stores;
            },
            std::move(name)};
  }
};

class FieldEntryTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // The input screen's settings.
    auto& s = values::settings();
    s.escape = true;
    s.scoreboard = false;
    s.bell = true;
    s.intensity = false;
    s.confirm = true;
  }

  // The field's 77 characters as shown: 75 on its row from column 5, 2 on the next.
  std::string shown(int row) const {
    std::string s;
    for (int c = 5; c < 80; ++c) s += static_cast<char>(screen().image().at(row, c).ch);
    for (int c = 5; c < 7; ++c) s += static_cast<char>(screen().image().at(row + 1, c).ch);
    return s;
  }

  struct Outcome {
    std::string stored;
    std::string shown;
    std::pair<int, int> cursor;  // when the last key was asked for
    int bells;
    int stores;
  };

  // Places one field at (row, 5) holding `initial`, reads it with `keys` then `last`.
  Outcome edit(int row, const std::string& initial, std::vector<int> keys, int last) {
    Variable var{values::Value::character(std::string_view(initial))};
    if (last != kNoKey) keys.push_back(last);
    FakeKeys source(keys, false);
    keyboard().set_source(&source);
    screen().position(row, 5);
    fields().place(var.target("FILES_BBS"));
    fields().read();
    EXPECT_EQ(source.left(), 0u) << "the read ended before its last key";
    EXPECT_EQ(screen().image().cursor_row, 23);
    EXPECT_EQ(screen().image().cursor_col, 0);
    fields().clear_fields();
    keyboard().set_source(nullptr);
    const auto cursor = source.cursors.empty() ? std::make_pair(-1, -1) : source.cursors.back();
    return {std::string(var.value.text()), shown(row), cursor, display.bells, var.stores};
  }
};

TEST_F(FieldEntryTest, PlacingShowsTheFieldWithContinuationAtItsColumn) {
  Variable var{values::Value::character(std::string_view(kFilesBbs))};
  screen().position(12, 0);
  screen().write(std::string(80, '#'));
  screen().position(11, 5);
  fields().place(var.target("FILES_BBS"));
  EXPECT_EQ(fields().pending(), 1u);
  EXPECT_EQ(shown(11), kFilesBbs);
  EXPECT_EQ(screen().image().at(12, 4).ch, '#');  // the continuation row keeps its start
  EXPECT_EQ(screen().image().at(12, 7).ch, '#');
  EXPECT_EQ(screen().image().cursor_row, 12);
  EXPECT_EQ(screen().image().cursor_col, 7);
  fields().clear_fields();
  EXPECT_EQ(fields().pending(), 0u);
  EXPECT_EQ(shown(11), kFilesBbs);  // clearing the fields leaves the screen alone
}

TEST_F(FieldEntryTest, NothingIsPlacedWhileTheDeviceIsThePrinter) {
  Variable var{values::Value::character(std::string_view(kFilesBbs))};
  values::settings().device = values::Device::kPrinter;
  screen().position(11, 5);
  fields().place(var.target("FILES_BBS"));
  EXPECT_EQ(fields().pending(), 0u);
  EXPECT_EQ(screen().image().at(11, 5).ch, ' ');
}

TEST_F(FieldEntryTest, KeySequencesOnTheListField) {
  const std::string typed_past_end = kFilesBbs.substr(0, 76) + "c";
  const struct {
    const char* what;
    std::vector<int> keys;
    int last;
    std::string stored;
    std::string shown;
    std::pair<int, int> cursor;
    int bells;
  } cases[] = {
      {"enter first", {}, kEnter, kFilesBbs, kFilesBbs, {11, 5}, 0},
      {"overwrite at 0",
       {'x'},
       kEnter,
       "x" + kFilesBbs.substr(1),
       "x" + kFilesBbs.substr(1),
       {11, 6},
       0},
      {"insert at 0",
       {kIns, 'x'},
       kEnter,
       "x" + kFilesBbs.substr(0, 76),
       "x" + kFilesBbs.substr(0, 76),
       {11, 6},
       0},
      {"del at 0",
       {kDel},
       kEnter,
       kFilesBbs.substr(1) + " ",
       kFilesBbs.substr(1) + " ",
       {11, 5},
       0},
      {"ctrl-g deletes too",
       {7},
       kEnter,
       kFilesBbs.substr(1) + " ",
       kFilesBbs.substr(1) + " ",
       {11, 5},
       0},
      {"backspace at 0", {kBackspace}, kEnter, kFilesBbs, kFilesBbs, {11, 5}, 0},
      {"backspace inside",
       {kRight, kRight, kBackspace},
       kEnter,
       "f\\kestrel\\software\\tools95\\files.bbs" + std::string(41, ' '),
       "f\\kestrel\\software\\tools95\\files.bbs" + std::string(41, ' '),
       {11, 6},
       0},
      {"left at 0", {kLeft}, kEnter, kFilesBbs, kFilesBbs, {11, 5}, 0},
      {"ctrl-s is cursor left", {kRight, kRight, kCtrlS}, kEnter, kFilesBbs, kFilesBbs, {11, 6}, 0},
      {"right stops on the last position",
       {kEnd, kEnd, kRight},
       kEnter,
       kFilesBbs,
       kFilesBbs,
       {12, 6},
       0},
      {"typing past the end",
       {kEnd, kEnd, 'a', 'b', 'c'},
       kEnter,
       typed_past_end,
       typed_past_end,
       {12, 6},
       3},
      {"esc after editing", {'x', 'y'}, kEsc, kFilesBbs, "xy" + kFilesBbs.substr(2), {11, 7}, 0},
      {"ctrl-u after editing", {'x', 'y', kCtrlU}, kEnter, kFilesBbs, kFilesBbs, {11, 5}, 0},
      {"ctrl-y", {kRight, kRight, kCtrlY}, kEnter, pad77("f:"), pad77("f:"), {11, 7}, 0},
      {"function keys swallowed",
       {kF1, kF10, kShiftF1, kAltF10, kTab, 2, 388, 374},
       kEnter,
       kFilesBbs,
       kFilesBbs,
       {11, 5},
       0},
      {"f-key then typing",
       {kF1, 'x'},
       kEnter,
       "x" + kFilesBbs.substr(1),
       "x" + kFilesBbs.substr(1),
       {11, 6},
       0},
      {"character 255 and 127 are typed",
       {255, 127},
       kEnter,
       "\xff\x7f" + kFilesBbs.substr(2),
       "\xff\x7f" + kFilesBbs.substr(2),
       {11, 7},
       0},
  };
  for (const auto& c : cases) {
    display.bells = 0;
    fields().reset();
    const Outcome out = edit(11, kFilesBbs, c.keys, c.last);
    EXPECT_EQ(out.stored, c.stored) << c.what;
    EXPECT_EQ(out.stored.size(), 77u) << c.what;
    EXPECT_EQ(out.shown, c.shown) << c.what;
    EXPECT_EQ(out.cursor, c.cursor) << c.what;
    EXPECT_EQ(out.bells, c.bells) << c.what;
  }
}

TEST_F(FieldEntryTest, EnterFirstStoresNothing) {
  const Outcome out = edit(11, kFilesBbs, {kBackspace, kLeft, kF1}, kEnter);
  EXPECT_EQ(out.stores, 0);
}

TEST_F(FieldEntryTest, ExitsThatEnterTheSingleFieldAgain) {
  // With one field these store the text and start again at position 0; the next Enter ends.
  for (int key : {kDown, kCtrlX, kCtrlJ, kUp, kCtrlE, kCtrlHome, kCtrlEnd}) {
    const Outcome out = edit(11, kFilesBbs, {'x', key}, kEnter);
    EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1)) << key;
    EXPECT_EQ(out.cursor, std::make_pair(11, 5)) << key;
  }
  // Entering again takes a new saved value: Esc now goes back to the stored text.
  const Outcome out = edit(11, kFilesBbs, {'x', kDown, 'y'}, kEsc);
  EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1));
  EXPECT_EQ(out.shown, "y" + kFilesBbs.substr(1));
}

TEST_F(FieldEntryTest, ExitsThatEndTheRead) {
  for (int key : {kEnter, kPgUp, kPgDn, kCtrlW, kCtrlR, kCtrlC}) {
    const Outcome out = edit(11, kFilesBbs, {'x'}, key);
    EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1)) << key;
  }
}

TEST_F(FieldEntryTest, EscWithTheEscapeSwitchOffIsIgnored) {
  values::settings().escape = false;
  const Outcome out = edit(11, kFilesBbs, {'x', kEsc, 'y'}, kEnter);
  EXPECT_EQ(out.stored, "xy" + kFilesBbs.substr(2));
}

TEST_F(FieldEntryTest, TypingPastTheEndLeavesTheFieldWhenConfirmIsOff) {
  values::settings().confirm = false;
  const Outcome out = edit(11, kFilesBbs, {kEnd, kEnd, 'z'}, kNoKey);
  EXPECT_EQ(out.stored, kFilesBbs.substr(0, 76) + "z");
  EXPECT_EQ(out.bells, 1);
}

TEST_F(FieldEntryTest, BellSwitchOffKeepsTheEndOfFieldQuiet) {
  values::settings().bell = false;
  const Outcome out = edit(11, kFilesBbs, {kEnd, kEnd, 'a', 'b'}, kEnter);
  EXPECT_EQ(out.stored, kFilesBbs.substr(0, 76) + "b");
  EXPECT_EQ(out.bells, 0);
}

TEST_F(FieldEntryTest, EndAndHomePresses) {
  const std::string lead_blanks = pad77("   abc def");
  const std::string first_only = pad77("x");
  const struct {
    const char* what;
    const std::string& initial;
    std::vector<int> keys;
    std::pair<int, int> cursor;  // PFAD's field at row 14
  } cases[] = {
      {"end", kPfad, {kEnd}, {14, 33}},
      {"end end", kPfad, {kEnd, kEnd}, {15, 6}},
      {"end end end", kPfad, {kEnd, kEnd, kEnd}, {14, 33}},
      {"end, only the first is non-blank", first_only, {kEnd}, {15, 6}},
      {"end on a blank field", std::string(77, ' '), {kEnd}, {15, 6}},
      {"home", lead_blanks, {kEnd, kHome}, {14, 5}},
      {"home home skips the leading blanks", lead_blanks, {kEnd, kHome, kHome}, {14, 8}},
      {"a third home acts as a first", lead_blanks, {kEnd, kHome, kHome, kHome}, {14, 5}},
      {"home home on a non-blank", kPfad, {kEnd, kHome, kHome}, {14, 5}},
      {"an ignored key between the presses", kPfad, {kEnd, kF1, kEnd}, {14, 33}},
  };
  for (const auto& c : cases) {
    const Outcome out = edit(14, c.initial, c.keys, kEnter);
    EXPECT_EQ(out.cursor, c.cursor) << c.what;
    EXPECT_EQ(out.stored, c.initial) << c.what;
  }
}

TEST_F(FieldEntryTest, WordMovesAndDeleteWordRight) {
  const std::string words = pad77("ab cd  ef");
  const struct {
    const char* what;
    std::vector<int> keys;
    std::string stored;
    std::pair<int, int> cursor;
  } cases[] = {
      {"word right", {kCtrlRight}, words, {11, 8}},
      {"word right twice", {kCtrlRight, 6}, words, {11, 12}},
      {"word right past the last word", {kCtrlRight, kCtrlRight, kCtrlRight}, words, {12, 6}},
      {"word left from the end of text", {kEnd, kCtrlLeft}, words, {11, 12}},
      {"word left twice", {kEnd, kCtrlLeft, 1}, words, {11, 8}},
      {"word left to 0", {kEnd, kCtrlLeft, kCtrlLeft, kCtrlLeft, kCtrlLeft}, words, {11, 5}},
      {"delete word at 0", {kCtrlT}, pad77("cd  ef"), {11, 5}},
      {"delete word from its middle", {kRight, kCtrlT}, pad77("acd  ef"), {11, 6}},
      {"delete word on a blank", {kRight, kRight, kCtrlT}, pad77("abcd  ef"), {11, 7}},
      {"delete the last word", {kCtrlRight, kCtrlRight, kCtrlT}, pad77("ab cd  "), {11, 12}},
  };
  for (const auto& c : cases) {
    const Outcome out = edit(11, words, c.keys, kEnter);
    EXPECT_EQ(out.stored, c.stored) << c.what;
    EXPECT_EQ(out.shown, c.stored) << c.what;
    EXPECT_EQ(out.cursor, c.cursor) << c.what;
  }
}

TEST_F(FieldEntryTest, InsertModeLastsAcrossFieldsReadsAndClears) {
  Outcome out = edit(11, kFilesBbs, {kCtrlV}, kEnter);
  EXPECT_TRUE(fields().insert_mode());
  out = edit(14, kPfad, {'x'}, kEnter);
  EXPECT_EQ(out.stored, "x" + kPfad.substr(0, 76));
  // Insert on the last position: nothing before it moves.
  out = edit(14, kPfad, {kEnd, kEnd, 'a', 'b'}, kEnter);
  EXPECT_EQ(out.stored, kPfad.substr(0, 76) + "b");
  out = edit(14, kPfad, {kIns, 'x'}, kEnter);
  EXPECT_FALSE(fields().insert_mode());
  EXPECT_EQ(out.stored, "x" + kPfad.substr(1));
}

TEST_F(FieldEntryTest, AltCInterruptsAndEditsTheSameFieldAgain) {
  Outcome out = edit(11, kFilesBbs, {'x', kKeyAltC}, kEnter);
  EXPECT_EQ(rt.interrupts, 1);
  EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1));
  EXPECT_EQ(out.cursor, std::make_pair(11, 5));
  // Editing again keeps the saved value from when the field was entered.
  out = edit(11, kFilesBbs, {'x', kKeyAltC, 'y'}, kEsc);
  EXPECT_EQ(out.stored, kFilesBbs);
  out = edit(11, kFilesBbs, {'x', kKeyAltD}, kEsc);
  EXPECT_EQ(rt.interrupts, 2);
  EXPECT_EQ(out.stored, kFilesBbs);
}

TEST_F(FieldEntryTest, ExitsMoveBetweenSeveralFields) {
  const struct {
    const char* what;
    std::vector<int> keys;
    std::string first, second;
  } cases[] = {
      {"enter, enter", {'a', kEnter, 'b', kEnter}, "a1", "b2"},
      {"up returns to the first", {kEnter, 'b', kUp, 'a', kEnter, kEnter}, "a1", "b2"},
      {"up on the first stays", {kUp, 'a', kEnter, kEnter}, "a1", "22"},
      {"down on the last stays", {kDown, kDown, 'b', kPgDn}, "11", "b2"},
      {"ctrl-end, ctrl-home", {kCtrlEnd, 'b', kCtrlHome, 'a', kPgDn}, "a1", "b2"},
      {"esc undoes only the current field", {'a', kEnter, 'b', kEsc}, "a1", "22"},
      {"pgdn ends in the first field", {'a', kPgDn}, "a1", "22"},
  };
  for (const auto& c : cases) {
    Variable one{values::Value::character(std::string_view("11"))};
    Variable two{values::Value::character(std::string_view("22"))};
    FakeKeys source(c.keys, false);
    keyboard().set_source(&source);
    fields().clear_fields();
    screen().position(3, 10);
    fields().place(one.target("ONE"));
    screen().position(4, 10);
    fields().place(two.target("TWO"));
    fields().read();
    EXPECT_EQ(source.left(), 0u) << c.what;
    EXPECT_EQ(one.value.text(), c.first) << c.what;
    EXPECT_EQ(two.value.text(), c.second) << c.what;
    EXPECT_TRUE(fields().updated()) << c.what;
  }
}

TEST_F(FieldEntryTest, IntensityShowsTheEditedFieldEnhancedAndTheOthersUnselected) {
  values::settings().intensity = true;
  screen().set_colour("w/n,gr+/b,n,n,r/w");
  Variable var{values::Value::character(std::string_view("abc"))};
  FakeKeys source({}, false);
  keyboard().set_source(&source);
  screen().position(2, 2);
  fields().place(var.target("V"));
  EXPECT_EQ(screen().image().at(2, 2).attr, 0x74);  // unselected
  source.later(kEnter);
  fields().read();
  ASSERT_EQ(source.cursor_attrs.size(), 1u);
  EXPECT_EQ(source.cursor_attrs[0], 0x1E);  // enhanced while edited
  EXPECT_EQ(screen().image().at(2, 2).attr, 0x74);
  EXPECT_EQ(screen().attribute(), 0x07);  // the standard colour is selected again
}

TEST_F(FieldEntryTest, DelimitersFrameTheFieldAndScoreboardShowsInsertMode) {
  values::settings().delimiters = true;
  values::settings().scoreboard = true;
  values::settings().delimiter_left = '[';
  values::settings().delimiter_right = ']';
  Variable var{values::Value::character(std::string_view("abc"))};
  FakeKeys source({kIns}, false);
  keyboard().set_source(&source);
  screen().position(3, 10);
  fields().place(var.target("V"));
  std::string row3;
  for (int c = 10; c < 15; ++c) row3 += static_cast<char>(screen().image().at(3, c).ch);
  EXPECT_EQ(row3, "[abc]");
  std::string board;
  auto read_board = [&] {
    board.clear();
    for (int c = 60; c < 63; ++c) board += static_cast<char>(screen().image().at(0, c).ch);
  };
  source.later(kEnter);
  fields().read();
  read_board();
  EXPECT_EQ(board, "Ins");
  EXPECT_EQ(source.cursors.front(), std::make_pair(3, 11));  // editing starts inside
  source.later(kIns);
  source.later(kEnter);
  fields().read();
  read_board();
  EXPECT_EQ(board, "   ");
}

TEST_F(FieldEntryTest, ReadWithNoFieldsOnlyMovesTheCursor) {
  screen().position(5, 5);
  fields().read();
  EXPECT_EQ(screen().image().cursor_row, 23);
  EXPECT_EQ(screen().image().cursor_col, 0);
}

TEST_F(FieldEntryTest, FieldLengthStopsAtAZeroByteAndAnEmptyFieldEndsAtOnce) {
  Variable var{values::Value::character(std::string_view("ab\0cd", 5))};
  FakeKeys source({'x', kEnter}, false);
  keyboard().set_source(&source);
  screen().position(2, 2);
  fields().place(var.target("V"));
  fields().read();
  EXPECT_EQ(var.value.text(), "xb");

  Variable empty{values::Value::character(std::string_view(""))};
  FakeKeys none({}, false);
  keyboard().set_source(&none);
  fields().clear_fields();
  fields().place(empty.target("E"));
  fields().read();  // no key is asked for: the first-key rule leaves at once
  EXPECT_EQ(empty.stores, 0);
  EXPECT_EQ(display.bells, 1);
}

}  // namespace
}  // namespace quillet::console
