/*
 * Checks field editing at two levels: the pure step functions on an EditState, and a real read on
 * a fake display and key source. edit_keys() feeds keys to the steps and returns an Edited; the
 * fixture's edit() places a field backed by a Variable, reads it and returns an Outcome. The large
 * key table goes through both, so the read has to agree with the steps. Each test gets fresh
 * console parts, but within a test insert mode, the bell count and the interrupt count carry over
 * from one edit to the next, which some tests rely on and others reset.
 */
#include "console/field_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console_fakes.h"
#include "platform/key_codes.h"
#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::console {
namespace {

using testing::ConsoleTest;
using testing::FakeKeys;

using namespace platform;  // the key codes

// Short names for the keys the field tests press.
constexpr int kEnter = kKeyEnter, kEsc = kKeyEsc, kBackspace = kKeyBackspace, kTab = kKeyTab;
constexpr int kHome = kKeyHome, kUp = kKeyUp, kPgUp = kKeyPgUp, kLeft = kKeyLeft;
constexpr int kRight = kKeyRight, kEnd = kKeyEnd, kDown = kKeyDown, kPgDn = kKeyPgDn;
constexpr int kIns = kKeyIns, kDel = kKeyDel, kCtrlLeft = kKeyCtrlLeft, kCtrlRight = kKeyCtrlRight;
constexpr int kCtrlEnd = kKeyCtrlEnd, kCtrlHome = kKeyCtrlHome, kF1 = kKeyF1, kF10 = kKeyF10;
constexpr int kShiftF1 = kKeyShiftF1, kAltF10 = kKeyAltF10;
constexpr int kCtrlU = kKeyCtrlU, kCtrlY = kKeyCtrlY, kCtrlT = kKeyCtrlT, kCtrlS = kKeyCtrlS;
constexpr int kCtrlX = kKeyCtrlX, kCtrlJ = kKeyCtrlJ, kCtrlE = kKeyCtrlE, kCtrlW = kKeyCtrlW;
constexpr int kCtrlR = kKeyCtrlR, kCtrlC = kKeyCtrlC, kCtrlV = kKeyCtrlV;
// Passed to edit() as the last key when the keys already hold the one that ends the read.
constexpr int kNoKey = -1;

// 37 characters of path and 40 blanks make 77, enough to run past the screen's right edge from
// column 5; kPfad below gets there with 28 and 49.
const std::string kFilesBbs = "f:\\kestrel\\software\\tools95\\files.bbs" + std::string(40, ' ');
const std::string kPfad = "f:\\kestrel\\software\\tools95\\" + std::string(49, ' ');

std::string pad77(std::string s) {
  s.resize(77, ' ');
  return s;
}

// The input screen's switches: bell, confirm, escape.
constexpr EditSwitches kInputScreen{.bell = true, .confirm = true, .escape = true};

// One field's edit as the pure step sees it: the keys until an exit, nothing painted.
struct Edited {
  std::string text;
  // Can equal the length: typing past the end with confirm off leaves a 77-character field at 77.
  int pos;
  std::optional<FieldExit> exit;
  int bells;
  // The state's own flag, not a comparison with the initial text: Ctrl-U leaves typed characters
  // in text yet ends with false.
  bool changed;
  std::size_t keys_left;
};

// Begins the edit, then makes one step per key until a step reports an exit or the keys run out.
// begin_edit can itself ring the bell and exit, as it does for an empty field, and then no key is
// used.
Edited edit_keys(const std::string& initial, const std::vector<int>& keys,
                 const EditSwitches& switches = kInputScreen) {
  EditState state;
  state.text = initial;
  EditStep step = begin_edit(state, switches);
  int bells = step.bell ? 1 : 0;
  std::size_t next = 0;
  // A pending delete is finished before the next key is taken, by a step without a key, so a
  // Backspace given as the last key still removes its character. The step has to clear the flag or
  // the loop would not end.
  while (!step.exit && (state.pending_delete || next < keys.size())) {
    step = state.pending_delete ? edit_step(state, std::nullopt, switches)
                                : edit_step(state, keys[next++], switches);
    if (step.bell) ++bells;
    EXPECT_LE(step.paint_to, state.text.size());
  }
  // The rule behind the padding in the expected texts: what an insert pushes off the end is lost,
  // and what a delete frees at the end becomes a blank.
  EXPECT_EQ(state.text.size(), initial.size()) << "the field's length changed";
  return {state.text, state.pos, step.exit, bells, state.changed, keys.size() - next};
}

TEST(EditStep, EachExitKeyEndsTheEditWithItsExit) {
  using E = FieldExit;
  const struct {
    int key;
    FieldExit exit;
  } cases[] = {
      {kEnter, E::kNext},        {kDown, E::kNextNoWrap},  {kCtrlX, E::kNextNoWrap},
      {kCtrlJ, E::kNextNoWrap},  {kUp, E::kPrevious},      {kCtrlE, E::kPrevious},
      {kCtrlHome, E::kFirst},    {kCtrlEnd, E::kLast},     {kPgUp, E::kEnd},
      {kPgDn, E::kEnd},          {kCtrlW, E::kEnd},        {kCtrlR, E::kEnd},
      {kCtrlC, E::kEnd},         {kEsc, E::kCancel},       {kCtrlU, E::kUndo},
      {kKeyAltC, E::kInterrupt}, {kKeyAltD, E::kDebugger},
  };
  for (const auto& c : cases) {
    // The y must be left over. Even for Esc and Ctrl-U the x is still in the text, since putting
    // an old value back is the work of the read and not of the step.
    const Edited out = edit_keys(kFilesBbs, {'x', c.key, 'y'});
    EXPECT_EQ(out.exit, c.exit) << c.key;
    EXPECT_EQ(out.text, "x" + kFilesBbs.substr(1)) << c.key;
    EXPECT_EQ(out.keys_left, 1u) << c.key;  // the exit key is the last one taken
  }
}

TEST(EditStep, StepsNameTheCellsToPaintAndTheScoreboard) {
  EditState state;
  state.text = "abcd";
  ASSERT_FALSE(begin_edit(state, kInputScreen).exit);
  EditStep step = edit_step(state, 'x', kInputScreen);  // overwrite: one cell
  // The range is half open: 0 to 1 is the single cell that x replaced.
  EXPECT_EQ(step.paint_from, 0u);
  EXPECT_EQ(step.paint_to, 1u);
  step = edit_step(state, kIns, kInputScreen);
  EXPECT_TRUE(step.insert_toggled);
  EXPECT_EQ(step.paint_from, step.paint_to);   // nothing to paint
  step = edit_step(state, 'y', kInputScreen);  // insert: the rest of the field moves
  EXPECT_EQ(step.paint_from, 1u);
  EXPECT_EQ(step.paint_to, 4u);
  // The d fell off: xbcd with y put in at 1 would be five characters long.
  EXPECT_EQ(state.text, "xybc");
  step = edit_step(state, kBackspace, kInputScreen);  // the delete waits for the cursor
  EXPECT_TRUE(state.pending_delete);
  EXPECT_EQ(step.paint_from, step.paint_to);
  // A step without a key carries out the delete: y goes, bc moves left and a blank fills the last
  // cell, so cells 1 to 3 are painted.
  step = edit_step(state, std::nullopt, kInputScreen);
  EXPECT_FALSE(state.pending_delete);
  EXPECT_EQ(state.text, "xbc ");
  EXPECT_EQ(step.paint_from, 1u);
  EXPECT_EQ(step.paint_to, 4u);
}

// A memory variable as field entry sees it, counting the stores.
struct Variable {
  values::Value value;
  int stores = 0;
  // The callbacks hold a pointer to this Variable, so it must stay alive and in place for as long
  // as the field may be read.
  FieldTarget target(std::string name) {
    return {[this] { return value; },
            [this](const values::Value& v) {
              value = v;
              // Counted even when the value is the same as before, so a needless store shows up.
              ++stores;
            },
            std::move(name)};
  }
};

class FieldEntryTest : public ConsoleTest {
 protected:
  void SetUp() override {
    // The base goes first because it creates the parts that settings() reaches into.
    ConsoleTest::SetUp();
    // The input screen's settings.
    auto& s = settings();
    s.escape = true;
    s.scoreboard = false;
    s.bell = true;
    s.intensity = false;
    s.confirm = true;
  }

  // The field's 77 characters as shown: 75 on its row from column 5, 2 on the next.
  static std::string shown(const platform::ScreenImage& image, int row) {
    std::string s;
    for (int c = 5; c < 80; ++c) s += static_cast<char>(image.at(row, c).ch);
    for (int c = 5; c < 7; ++c) s += static_cast<char>(image.at(row + 1, c).ch);
    return s;
  }
  std::string shown(int row) { return shown(screen().image(), row); }

  struct Outcome {
    std::string stored;
    std::string shown;
    std::pair<int, int> cursor;  // when the last key was asked for
    std::string shown_then;      // the field when the last key was asked for
    // The display's running total, so it covers this edit alone only if the test zeroed
    // display.bells beforehand.
    int bells;
    int stores;
  };

  // Places one field at (row, 5) holding `initial`, reads it with `keys` then `last`.
  Outcome edit(int row, const std::string& initial, std::vector<int> keys, int last) {
    Variable var{values::Value::character(std::string_view(initial))};
    if (last != kNoKey) keys.push_back(last);
    // With instant off each key is fetched by wait_key(), which records the cursor and the screen
    // just before handing the key over; cursor and shown_then come from those records.
    FakeKeys source(keys, false);
    use_keys(&source);
    screen().position(row, 5);
    fields().place(var.target("FILES_BBS"));
    fields().read();
    EXPECT_EQ(source.left(), 0u) << "the read ended before its last key";
    EXPECT_EQ(screen().image().cursor_row, 23);
    EXPECT_EQ(screen().image().cursor_col, 0);
    // The field refers to var and the keyboard to source, both local, so both ties are cut before
    // returning.
    fields().clear_fields();
    keyboard().set_source(nullptr);
    const auto cursor = source.cursors.empty() ? std::make_pair(-1, -1) : source.cursors.back();
    const std::string then = source.screens.empty() ? "" : shown(source.screens.back(), row);
    return {std::string(var.value.text()), shown(row), cursor, then, display.bells, var.stores};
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
  // Characters 75 and 76 take columns 5 and 6 of row 12, so column 7 is the first one after the
  // field, and the cursor stops there.
  EXPECT_EQ(screen().image().at(12, 7).ch, '#');
  EXPECT_EQ(screen().image().cursor_row, 12);
  EXPECT_EQ(screen().image().cursor_col, 7);
  fields().clear_fields();
  EXPECT_EQ(fields().pending(), 0u);
  EXPECT_EQ(shown(11), kFilesBbs);  // clearing the fields leaves the screen alone
}

TEST_F(FieldEntryTest, NothingIsPlacedWhileTheDeviceIsThePrinter) {
  Variable var{values::Value::character(std::string_view(kFilesBbs))};
  settings().device = values::Device::kPrinter;
  screen().position(11, 5);
  fields().place(var.target("FILES_BBS"));
  // The field is dropped, not kept for later: a following read would have nothing to edit.
  EXPECT_EQ(fields().pending(), 0u);
  EXPECT_EQ(screen().image().at(11, 5).ch, ' ');
}

// Each row is one field's edit: the keys up to the exit, the text, the position and the exit
// the pure step gives. The same keys are then typed into a real read of the field at row 11,
// which must store, show and place the cursor to match.
TEST_F(FieldEntryTest, KeysGiveTextPositionAndExit) {
  // Keys typed at the last position replace one another there, so of a, b and c only c remains.
  const std::string typed_past_end = kFilesBbs.substr(0, 76) + "c";
  const std::string lead_blanks = pad77("   abc def");
  // Words start at 0, 3 and 7 and the text ends at 9. Word right goes to 3, 7, then 76; word left
  // from 9 goes to 7, 3, then 0. Ctrl-T removes up to the start of the next word: from 1 it takes
  // the b and the blank after it, and from the blank at 2 just that blank.
  const std::string words = pad77("ab cd  ef");
  // With no text to find the end of, End goes straight to 76. A field with only its first
  // character filled does the same, while kPfad stops at 28 first.
  const std::string blank(77, ' ');
  using E = FieldExit;
  const struct {
    const char* what;
    // Some rows build their text in place, which binds a temporary to this reference; brace
    // initialisation of the named array keeps it alive as long as the array.
    const std::string& initial;
    std::vector<int> keys;
    std::string text;
    int pos;
    FieldExit exit;
    int bells = 0;
    bool changed = true;
    EditSwitches switches = kInputScreen;
  } cases[] = {
      {"enter first", kFilesBbs, {kEnter}, kFilesBbs, 0, E::kNext, 0, false},
      {"overwrite at 0", kFilesBbs, {'x', kEnter}, "x" + kFilesBbs.substr(1), 1, E::kNext},
      {"insert at 0", kFilesBbs, {kIns, 'x', kEnter}, "x" + kFilesBbs.substr(0, 76), 1, E::kNext},
      {"del at 0", kFilesBbs, {kDel, kEnter}, kFilesBbs.substr(1) + " ", 0, E::kNext},
      {"ctrl-g deletes too",
       kFilesBbs,
       {kKeyCtrlG, kEnter},
       kFilesBbs.substr(1) + " ",
       0,
       E::kNext},
      {"backspace at 0", kFilesBbs, {kBackspace, kEnter}, kFilesBbs, 0, E::kNext, 0, false},
      {"backspace inside",
       kFilesBbs,
       {kRight, kRight, kBackspace, kEnter},
       "f\\kestrel\\software\\tools95\\files.bbs" + std::string(41, ' '),
       1,
       E::kNext},
      {"left at 0", kFilesBbs, {kLeft, kEnter}, kFilesBbs, 0, E::kNext, 0, false},
      {"ctrl-s is cursor left",
       kFilesBbs,
       {kRight, kRight, kCtrlS, kEnter},
       kFilesBbs,
       1,
       E::kNext,
       0,
       false},
      {"right stops on the last position",
       kFilesBbs,
       {kEnd, kEnd, kRight, kEnter},
       kFilesBbs,
       76,
       E::kNext,
       0,
       false},
      {"typing past the end",
       kFilesBbs,
       {kEnd, kEnd, 'a', 'b', 'c', kEnter},
       typed_past_end,
       76,
       E::kNext,
       3},
      {"typing past the end leaves with confirm off",
       kFilesBbs,
       {kEnd, kEnd, 'z'},
       kFilesBbs.substr(0, 76) + "z",
       77,
       E::kNext,
       1,
       true,
       {.bell = true, .confirm = false, .escape = true}},
      {"the bell switch off keeps the end quiet",
       kFilesBbs,
       {kEnd, kEnd, 'a', 'b', kEnter},
       kFilesBbs.substr(0, 76) + "b",
       76,
       E::kNext,
       0,
       true,
       {.bell = false, .confirm = true, .escape = true}},
      {"esc after editing", kFilesBbs, {'x', 'y', kEsc}, "xy" + kFilesBbs.substr(2), 2, E::kCancel},
      {"esc with the escape switch off is ignored",
       kFilesBbs,
       {'x', kEsc, 'y', kEnter},
       "xy" + kFilesBbs.substr(2),
       2,
       E::kNext,
       0,
       true,
       {.bell = true, .confirm = true, .escape = false}},
      {"ctrl-u undoes the changes",
       kFilesBbs,
       {'x', 'y', kCtrlU},
       "xy" + kFilesBbs.substr(2),
       2,
       E::kUndo,
       0,
       false},
      {"ctrl-y", kFilesBbs, {kRight, kRight, kCtrlY, kEnter}, pad77("f:"), 2, E::kNext},
      {"function keys swallowed",
       kFilesBbs,
       {kF1, kF10, kShiftF1, kAltF10, kTab, kKeyCtrlB, kKeyCtrlPgUp, kKeyCtrlPgDn, kEnter},
       kFilesBbs,
       0,
       E::kNext,
       0,
       false},
      {"f-key then typing", kFilesBbs, {kF1, 'x', kEnter}, "x" + kFilesBbs.substr(1), 1, E::kNext},
      {"character 255 and 127 are typed",
       kFilesBbs,
       {255, 127, kEnter},
       "\xff\x7f" + kFilesBbs.substr(2),
       2,
       E::kNext},
      {"an empty field ends before the first key", "", {}, "", 0, E::kNext, 1, false},
      {"end", kPfad, {kEnd, kEnter}, kPfad, 28, E::kNext, 0, false},
      {"end end", kPfad, {kEnd, kEnd, kEnter}, kPfad, 76, E::kNext, 0, false},
      {"end end end", kPfad, {kEnd, kEnd, kEnd, kEnter}, kPfad, 28, E::kNext, 0, false},
      {"end, only the first is non-blank",
       pad77("x"),
       {kEnd, kEnter},
       pad77("x"),
       76,
       E::kNext,
       0,
       false},
      {"end on a blank field", blank, {kEnd, kEnter}, blank, 76, E::kNext, 0, false},
      {"home", lead_blanks, {kEnd, kHome, kEnter}, lead_blanks, 0, E::kNext, 0, false},
      {"home home skips the leading blanks",
       lead_blanks,
       {kEnd, kHome, kHome, kEnter},
       lead_blanks,
       3,
       E::kNext,
       0,
       false},
      {"a third home acts as a first",
       lead_blanks,
       {kEnd, kHome, kHome, kHome, kEnter},
       lead_blanks,
       0,
       E::kNext,
       0,
       false},
      {"home home on a non-blank",
       kPfad,
       {kEnd, kHome, kHome, kEnter},
       kPfad,
       0,
       E::kNext,
       0,
       false},
      {"an ignored key between the presses",
       kPfad,
       {kEnd, kF1, kEnd, kEnter},
       kPfad,
       28,
       E::kNext,
       0,
       false},
      {"word right", words, {kCtrlRight, kEnter}, words, 3, E::kNext, 0, false},
      {"word right twice", words, {kCtrlRight, kKeyCtrlF, kEnter}, words, 7, E::kNext, 0, false},
      {"word right past the last word",
       words,
       {kCtrlRight, kCtrlRight, kCtrlRight, kEnter},
       words,
       76,
       E::kNext,
       0,
       false},
      {"word left from the end of text",
       words,
       {kEnd, kCtrlLeft, kEnter},
       words,
       7,
       E::kNext,
       0,
       false},
      {"word left twice",
       words,
       {kEnd, kCtrlLeft, kKeyCtrlA, kEnter},
       words,
       3,
       E::kNext,
       0,
       false},
      {"word left to 0",
       words,
       {kEnd, kCtrlLeft, kCtrlLeft, kCtrlLeft, kCtrlLeft, kEnter},
       words,
       0,
       E::kNext,
       0,
       false},
      {"delete word at 0", words, {kCtrlT, kEnter}, pad77("cd  ef"), 0, E::kNext},
      {"delete word from its middle",
       words,
       {kRight, kCtrlT, kEnter},
       pad77("acd  ef"),
       1,
       E::kNext},
      {"delete word on a blank",
       words,
       {kRight, kRight, kCtrlT, kEnter},
       pad77("abcd  ef"),
       2,
       E::kNext},
      {"delete the last word",
       words,
       {kCtrlRight, kCtrlRight, kCtrlT, kEnter},
       pad77("ab cd  "),
       7,
       E::kNext},
  };
  for (const auto& c : cases) {
    const Edited out = edit_keys(c.initial, c.keys, c.switches);
    EXPECT_EQ(out.text, c.text) << c.what;
    EXPECT_EQ(out.pos, c.pos) << c.what;
    EXPECT_EQ(out.exit, c.exit) << c.what;
    EXPECT_EQ(out.bells, c.bells) << c.what;
    EXPECT_EQ(out.changed, c.changed) << c.what;
    EXPECT_EQ(out.keys_left, 0u) << c.what;
    if (c.initial.empty()) continue;  // no key is asked for; see FieldLengthStopsAtAZeroByte...

    // The read: Esc puts the saved value back; Ctrl-U shows the variable again and edits it
    // anew from position 0, where Enter then ends the read.
    auto& set = settings();
    set.bell = c.switches.bell;
    set.confirm = c.switches.confirm;
    set.escape = c.switches.escape;
    display.bells = 0;
    // Insert mode outlives a read, so the row that pressed Ins would otherwise make later rows
    // insert where they expect to overwrite.
    fields().reset();
    const bool undo = c.exit == E::kUndo;
    const Outcome read = edit(11, c.initial, c.keys, undo ? kEnter : kNoKey);
    const bool restored = undo || c.exit == E::kCancel;
    EXPECT_EQ(read.stored, restored ? c.initial : c.text) << c.what;
    EXPECT_EQ(read.stored.size(), c.initial.size()) << c.what;
    // After Esc the variable has its old value again while the screen keeps the edited text, so
    // shown and stored differ there.
    EXPECT_EQ(read.shown, undo ? c.initial : c.text) << c.what;
    // The cursor when the last key was asked for; typing past the end asks at the last position.
    const int at = undo ? 0 : std::min(c.pos, static_cast<int>(c.initial.size()) - 1);
    // 75 cells fit on the first row: position 28 is at (11, 33) and position 76 at (12, 6). The
    // row that ends at 77 asked for its last key at 76, hence the limit above.
    EXPECT_EQ(read.cursor, std::make_pair(11 + at / 75, 5 + at % 75)) << c.what;
    // While it is edited the field shows each change at once: when the key that ends the row is
    // asked for, the screen already holds the row's text (a typed last key changes it after).
    if (edit_action(c.keys.back()) != EditAction::kType) {
      EXPECT_EQ(read.shown_then, undo ? c.initial : c.text) << c.what;
    }
    EXPECT_EQ(read.bells, c.bells) << c.what;
    // A changed text is stored once at the exit and Esc then stores the saved value over it, so x,
    // y, Esc makes two stores. Ctrl-U drops the edit unstored, and the Enter after it finds
    // nothing changed.
    const int stores = undo ? 0 : (c.changed ? 1 : 0) + (c.exit == E::kCancel ? 1 : 0);
    EXPECT_EQ(read.stores, stores) << c.what;
  }
}

TEST_F(FieldEntryTest, EnterFirstStoresNothing) {
  // None of these keys changes the text: at position 0 Backspace and Left have nowhere to go, and
  // F1 is swallowed. Enter then has nothing to store.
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
  // Down stored the x and made that text the saved value, so Esc takes back just the y, which had
  // overwritten the x at position 0.
  EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1));
  EXPECT_EQ(out.shown, "y" + kFilesBbs.substr(1));
}

TEST_F(FieldEntryTest, ExitsThatEndTheRead) {
  for (int key : {kEnter, kPgUp, kPgDn, kCtrlW, kCtrlR, kCtrlC}) {
    const Outcome out = edit(11, kFilesBbs, {'x'}, key);
    EXPECT_EQ(out.stored, "x" + kFilesBbs.substr(1)) << key;
  }
}

TEST_F(FieldEntryTest, InsertModeLastsAcrossFieldsReadsAndClears) {
  Outcome out = edit(11, kFilesBbs, {kCtrlV}, kEnter);
  EXPECT_TRUE(fields().insert_mode());
  out = edit(14, kPfad, {'x'}, kEnter);
  // edit() cleared the fields in between, yet x is inserted: the path moves right by one and the
  // blank at 76 is lost.
  EXPECT_EQ(out.stored, "x" + kPfad.substr(0, 76));
  // Insert on the last position: nothing before it moves.
  out = edit(14, kPfad, {kEnd, kEnd, 'a', 'b'}, kEnter);
  EXPECT_EQ(out.stored, kPfad.substr(0, 76) + "b");
  out = edit(14, kPfad, {kIns, 'x'}, kEnter);
  EXPECT_FALSE(fields().insert_mode());
  // Ins switched the mode off first, so x overwrites and the rest keeps its columns.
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
  // Still the two Alt-C presses: Alt-D does not count as an interrupt, though it too returns to
  // the field with its first saved value.
  EXPECT_EQ(rt.interrupts, 2);
  EXPECT_EQ(out.stored, kFilesBbs);
}

TEST_F(FieldEntryTest, ExitsMoveBetweenSeveralFields) {
  // Enter and Down differ on the last field: Enter ends the read, Down stays. In the fourth row
  // the second Down therefore enters TWO again, b is typed there and PgDn ends the read.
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
    use_keys(&source);
    // Fields stay placed after a read, so the previous row's pair has to go before this row places
    // its own.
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
  settings().intensity = true;
  // As attribute bytes, with the background in the high half, w/n is 07, gr+/b is 1E (yellow on
  // blue) and the fifth pair, r/w, is 74, used for a field that is not being edited.
  screen().set_colour("w/n,gr+/b,n,n,r/w");
  Variable var{values::Value::character(std::string_view("abc"))};
  FakeKeys source({}, false);
  use_keys(&source);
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
  settings().delimiters = true;
  settings().scoreboard = true;
  settings().delimiter_left = '[';
  settings().delimiter_right = ']';
  Variable var{values::Value::character(std::string_view("abc"))};
  FakeKeys source({kIns}, false);
  use_keys(&source);
  screen().position(3, 10);
  fields().place(var.target("V"));
  std::string row3;
  // The delimiters take a cell each: the left one is at 10, abc at 11 to 13 and the right one at
  // 14, so the text starts one column right of where the cursor was put.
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
  // The field is still placed, so it can be read again without place(). Insert mode is still on
  // from the first read, so this Ins turns it off and the board goes blank.
  fields().read();
  read_board();
  EXPECT_EQ(board, "   ");
}

TEST_F(FieldEntryTest, ReadWithNoFieldsOnlyMovesTheCursor) {
  screen().position(5, 5);
  fields().read();
  // The same place where edit() finds the cursor after a read that had a field.
  EXPECT_EQ(screen().image().cursor_row, 23);
  EXPECT_EQ(screen().image().cursor_col, 0);
}

TEST_F(FieldEntryTest, FieldLengthStopsAtAZeroByteAndAnEmptyFieldEndsAtOnce) {
  // The explicit length carries the zero byte and cd into the value; from a plain literal the view
  // would end at ab.
  Variable var{values::Value::character(std::string_view("ab\0cd", 5))};
  FakeKeys source({'x', kEnter}, false);
  use_keys(&source);
  screen().position(2, 2);
  fields().place(var.target("V"));
  fields().read();
  // The field is two characters long, so x replaces a and only those two are stored: the zero byte
  // and cd are gone.
  EXPECT_EQ(var.value.text(), "xb");

  Variable empty{values::Value::character(std::string_view(""))};
  FakeKeys none({}, false);
  use_keys(&none);
  fields().clear_fields();
  fields().place(empty.target("E"));
  fields().read();  // no key is asked for: the first-key rule leaves at once
  EXPECT_EQ(empty.stores, 0);
  // The first read typed within its field and rang nothing, so this one bell is the empty field's,
  // the same one that edit_keys() counts from begin_edit.
  EXPECT_EQ(display.bells, 1);
}

}  // namespace
}  // namespace quillet::console
