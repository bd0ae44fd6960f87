/*
 * Keeps a list of pending fields, each tied to a variable by get and set functions, and lets the
 * user edit them in turn. place() paints a field and queues it, read() walks the queue, reset()
 * empties it. The editing rules sit in begin_edit() and edit_step(), which touch neither screen
 * nor keyboard: they change an EditState and return an EditStep telling what to repaint, whether
 * to ring and how the field ends. One buffer, state_.text, serves placing, showing and editing, so
 * format() must load a field's value before show() or edit() uses it.
 */
#include "console/field_entry.h"

#include <algorithm>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/key_codes.h"
#include "values/runtime.h"

namespace quillet::console {
namespace {

constexpr int kRows = Screen::kRows;
constexpr int kCols = Screen::kCols;

// Where the cursor rests after a read: the row above the last, which the screens leave free.
constexpr int kAfterReadRow = 23;

}  // namespace

EditAction edit_action(int key) {
  using A = EditAction;
  struct Entry {
    int key;
    EditAction action;
  };
  using namespace platform;
  static constexpr Entry kTable[] = {
      {kKeyEnter, A::kNext},
      {kKeyEsc, A::kCancel},
      {kKeyLeft, A::kLeft},
      {kKeyCtrlS, A::kLeft},
      {kKeyRight, A::kRight},
      {kKeyCtrlD, A::kRight},
      {kKeyHome, A::kHome},
      {kKeyEnd, A::kEnd},
      {kKeyCtrlLeft, A::kWordLeft},
      {kKeyCtrlA, A::kWordLeft},
      {kKeyCtrlRight, A::kWordRight},
      {kKeyCtrlF, A::kWordRight},
      {kKeyBackspace, A::kDeleteLeft},
      {kKeyDel, A::kDelete},
      {kKeyCtrlG, A::kDelete},
      {kKeyCtrlT, A::kDeleteWord},
      {kKeyCtrlY, A::kBlankToEnd},
      {kKeyIns, A::kInsert},
      {kKeyCtrlV, A::kInsert},
      {kKeyCtrlU, A::kUndo},
      {kKeyUp, A::kPrevious},
      {kKeyCtrlE, A::kPrevious},
      {kKeyDown, A::kNextNoWrap},
      {kKeyCtrlX, A::kNextNoWrap},
      {kKeyCtrlJ, A::kNextNoWrap},
      {kKeyCtrlHome, A::kFirst},
      {kKeyCtrlEnd, A::kLast},
      {kKeyPgUp, A::kEndRead},
      {kKeyPgDn, A::kEndRead},
      {kKeyCtrlW, A::kEndRead},
      {kKeyCtrlR, A::kEndRead},
      {kKeyCtrlC, A::kEndRead},
      {kKeyAltC, A::kInterrupt},
      {kKeyAltD, A::kDebugger},
  };
  // Tested before the table, so a table entry with a code from 32 to 255 would never be reached.
  if (key >= 32 && key <= 255) return A::kType;  // 127 included
  for (const auto& e : kTable) {
    if (e.key == key) return e.action;
  }
  return A::kIgnore;  // Tab, Ctrl-B, the F-keys and every other code
}

namespace {

// The actions that end the edit of a field, and how.
std::optional<FieldExit> exit_of(EditAction action) {
  using A = EditAction;
  using E = FieldExit;
  static constexpr struct {
    EditAction action;
    FieldExit exit;
  } kExits[] = {
      {A::kUndo, E::kUndo},           {A::kCancel, E::kCancel},
      {A::kNext, E::kNext},           {A::kNextNoWrap, E::kNextNoWrap},
      {A::kPrevious, E::kPrevious},   {A::kFirst, E::kFirst},
      {A::kLast, E::kLast},           {A::kEndRead, E::kEnd},
      {A::kInterrupt, E::kInterrupt}, {A::kDebugger, E::kDebugger},
  };
  for (const auto& e : kExits) {
    if (e.action == action) return e.exit;
  }
  return std::nullopt;
}

// The end-of-field rule, before each key: past the end the bell rings, then the edit either
// ends or stays on the last position. Also keeps the position from running off the start.
void settle(EditState& s, const EditSwitches& switches, EditStep& step) {
  const int len = static_cast<int>(s.text.size());
  // Left or Backspace on the first position arrives here with -1. Dropping the pending delete
  // keeps that Backspace from removing the character under the cursor.
  if (s.pos < 0) {
    s.pos = 0;
    s.pending_delete = false;
  }
  if (s.pos >= len) {
    if (switches.bell) step.bell = true;
    // At the start of an edit only an empty text gets here, and the field is left at once, so
    // edit_step() is not run on an empty buffer. Later only typing in the last cell brings the
    // position to len: with confirm off that goes on to the next field, with confirm on the cursor
    // stays on the last cell.
    if (s.first_key || (!switches.confirm && s.latest == EditAction::kType)) {
      step.exit = FieldExit::kNext;
      return;
    }
    s.pos = len - 1;
    s.pending_delete = false;
  }
}

// Inserting and deleting shift all that follows the cursor, so the repaint runs from there to the
// end of the text.
void mark_rest(const EditState& s, EditStep& step) {
  step.paint_from = static_cast<std::size_t>(s.pos);
  step.paint_to = s.text.size();
}

}  // namespace

// Expects the text to be loaded already. The insert flag is deliberately not among the values set
// here: it carries over from field to field until it is toggled or reset() is called.
EditStep begin_edit(EditState& state, const EditSwitches& switches) {
  state.pos = 0;
  state.first_key = true;
  state.latest = state.previous = EditAction::kIgnore;
  state.pending_delete = false;
  state.changed = false;
  EditStep step;
  settle(state, switches, step);
  return step;
}

// Expects a text that is not empty and a position inside it, as settle() leaves them. The length
// of the text is the same after every step, since whatever is removed is made up with blanks at
// the end.
EditStep edit_step(EditState& s, std::optional<int> key, const EditSwitches& switches) {
  EditStep step;
  std::string& buf = s.text;
  const int len = static_cast<int>(buf.size());
  int& pos = s.pos;
  // Stops on the last position when no further word follows. In "AB CD" it goes from 0 over the
  // word to 2, then over the blank to 3.
  auto word_right = [&] {
    while (pos < len - 1 && buf[pos] != ' ') ++pos;
    while (pos < len - 1 && buf[pos] == ' ') ++pos;
  };

  // No key means that the delete left pending by the step before is carried out now. Backspace at
  // 3 in "ABCDE" first moves to 2; this step then makes the text "ABDE ".
  if (!key) {
    s.pending_delete = false;
    buf.erase(static_cast<std::size_t>(pos), 1);
    buf.push_back(' ');
    mark_rest(s, step);
    s.changed = true;
    settle(s, switches, step);
    return step;
  }

  const EditAction action = edit_action(*key);
  // Recorded for ignored keys too, so Home, Tab, Home does not count as Home pressed twice.
  s.previous = s.latest;
  s.latest = action;
  // An ignored key is taken and leaves the first-key flag alone; so is Esc with escape off.
  if (action == EditAction::kIgnore || (action == EditAction::kCancel && !switches.escape)) {
    settle(s, switches, step);
    return step;
  }
  s.first_key = false;
  // With the flag cleared, read() does not store the buffer, and the variable keeps the value it
  // had.
  if (action == EditAction::kUndo) s.changed = false;
  if (const auto exit = exit_of(action)) {
    step.exit = exit;
    return step;
  }

  switch (action) {
    case EditAction::kType: {
      const char c = static_cast<char>(*key);
      if (s.insert) {
        // The last character makes room first, so the length holds: X typed at 1 in "ABCDE" gives
        // "AXBCD".
        buf.pop_back();
        buf.insert(static_cast<std::size_t>(pos), 1, c);
        mark_rest(s, step);
      } else {
        buf[pos] = c;
        step.paint_from = static_cast<std::size_t>(pos);
        step.paint_to = step.paint_from + 1;
      }
      // May now equal len; settle() below decides whether the field ends.
      ++pos;
      s.changed = true;
      break;
    }
    case EditAction::kLeft:
      --pos;
      break;
    case EditAction::kRight:
      // Held at the last cell, so unlike typing, moving right neither rings the bell nor leaves
      // the field.
      if (pos < len - 1) ++pos;
      break;
    case EditAction::kHome:
      pos = 0;
      // A second Home in a row goes on to the first non-blank character, when the text starts with
      // a blank.
      if (s.previous == EditAction::kHome && buf[pos] == ' ') {
        word_right();
        s.previous = s.latest = EditAction::kIgnore;  // a third press acts as a first one
      }
      break;
    case EditAction::kEnd: {
      // A second End in a row goes to the last position, whatever the text holds.
      if (s.previous == EditAction::kEnd) {
        pos = len - 1;
        s.previous = s.latest = EditAction::kIgnore;
        break;
      }
      int p = len - 1;
      while (p > 0 && buf[p] == ' ') --p;
      // The cursor goes just behind the text: "AB   " gives p = 1 and position 2. A field full to
      // its end keeps it on the last cell, and a blank one sends it there as well.
      pos = p == 0 ? len - 1 : std::min(p + 1, len - 1);
      break;
    }
    case EditAction::kWordLeft:
      // The first step back leaves the start of the current word, so that repeated presses go on
      // to earlier words: in "AB CD" position 3 goes to 0.
      if (pos > 0) --pos;
      while (pos > 0 && buf[pos] == ' ') --pos;
      while (pos > 0 && buf[pos - 1] != ' ') --pos;
      break;
    case EditAction::kWordRight:
      word_right();
      break;
    case EditAction::kDeleteLeft:
      --pos;
      s.pending_delete = true;
      break;
    case EditAction::kDelete:
      s.pending_delete = true;
      break;
    case EditAction::kDeleteWord: {
      // Takes the rest of the word and the blanks behind it: at 0 in "AB CD" e becomes 3 and the
      // text "CD   ".
      int e = pos;
      while (e < len && buf[e] != ' ') ++e;
      while (e < len && buf[e] == ' ') ++e;
      buf.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(e - pos));
      buf.append(static_cast<std::size_t>(e - pos), ' ');
      mark_rest(s, step);
      s.changed = true;
      break;
    }
    case EditAction::kBlankToEnd:
      buf.replace(static_cast<std::size_t>(pos), std::string::npos,
                  static_cast<std::size_t>(len - pos), ' ');
      mark_rest(s, step);
      s.changed = true;
      break;
    case EditAction::kInsert:
      s.insert = !s.insert;
      step.insert_toggled = true;
      break;
    default:  // the exits, taken above
      break;
  }
  settle(s, switches, step);
  return step;
}

void FieldEntry::place(FieldTarget target, std::string_view picture) {
  if (settings_.device == values::Device::kPrinter) return;
  if (!target.get || !target.set) {
    values::raise(values::kUndefinedIdentifier, "GET", {values::Value::character(target.name)});
  }
  auto& scr = screen_;
  const bool delimiters = settings_.delimiters;
  Field field{scr.image().cursor_row, scr.image().cursor_col + (delimiters ? 1 : 0),
              std::move(target), std::string(picture)};
  // Keeps the width in cell_of() at 1 or more, so its division cannot be by zero. A left delimiter
  // in column 79 would otherwise put the field in column 80.
  field.col = std::min(field.col, kCols - 1);
  if (fields_.size() == fields_.capacity()) fields_.reserve(fields_.size() + 16);
  fields_.push_back(std::move(field));
  const Field& f = fields_.back();
  if (delimiters) scr.write(std::string_view(&settings_.delimiter_left, 1));
  format(f);
  const bool intensity = settings_.intensity;
  show(f, 0, intensity ? scr.unselected_attribute() : scr.attribute());
  if (intensity) scr.set_attribute(scr.standard_attribute());
  // The position one past the text gives the cell for the right delimiter, wrapped like the text
  // itself.
  const auto [row, col] = cell_of(f, state_.text.size());
  scr.place_cursor(std::min(row, kRows - 1), col);
  if (delimiters) scr.write(std::string_view(&settings_.delimiter_right, 1));
}

void FieldEntry::format(const Field& field) {
  const values::Value value = field.target.get();
  if (!value.is_character()) {
    values::raise(values::kTypeMismatch, "GET", {values::Value::character(field.target.name)});
  }
  const std::string_view text = value.text();
  // The length counts up to the first zero byte, as the edit buffer is a C string.
  const std::size_t zero = text.find('\0');
  // Without a zero byte find() returns npos, the largest value, which then drops out of the
  // minimum.
  state_.text.assign(text.substr(0, std::min({text.size(), zero, kMaxFieldLength})));
}

// A long field wraps to its own first column, not to column 0: from column 70 the width is 10, and
// position 12 falls in column 72 of the next row.
std::pair<int, int> FieldEntry::cell_of(const Field& field, std::size_t pos) const {
  const int width = kCols - field.col;
  const int p = static_cast<int>(pos);
  return {field.row + p / width, field.col + p % width};
}

void FieldEntry::show(const Field& field, std::size_t from, std::uint8_t attr) {
  auto& scr = screen_;
  for (std::size_t p = from; p < state_.text.size(); ++p) {
    const auto [row, col] = cell_of(field, p);
    if (row >= kRows) break;  // past the bottom row the rest is not shown
    scr.put(row, col, static_cast<std::uint8_t>(state_.text[p]), attr);
  }
}

// Loads the value afresh, so the screen shows what the variable holds and not what was left in the
// edit buffer.
void FieldEntry::show_from_variable(const Field& field) {
  auto& scr = screen_;
  format(field);
  const bool intensity = settings_.intensity;
  show(field, 0, intensity ? scr.unselected_attribute() : scr.attribute());
  if (intensity) scr.set_attribute(scr.standard_attribute());
  scr.present();
}

void FieldEntry::read() {
  auto& scr = screen_;
  std::size_t current = 0;
  updated_ = false;
  bool enter = true;
  while (current < fields_.size()) {
    const Field& field = fields_[current];
    // The value that Esc puts back. It is not taken again after an interrupt or debugger key, so
    // Esc still returns to the value from before the field was entered.
    if (enter) state_.saved = field.target.get();
    enter = true;
    format(field);
    edit_attr_ = settings_.intensity ? scr.enhanced_attribute() : scr.attribute();
    show(field, 0, edit_attr_);
    const FieldExit exit = edit(field);
    if (state_.changed) {
      field.target.set(values::Value::character(std::string_view(state_.text)));
      updated_ = true;
    }
    show_from_variable(field);
    const std::size_t last = fields_.size() - 1;
    switch (exit) {
      case FieldExit::kNext:
        ++current;
        break;
      // Unlike kNext, which ends the read after the last field, this stays on the last field and
      // edits it again.
      case FieldExit::kNextNoWrap:
        current = std::min(current + 1, last);
        break;
      case FieldExit::kPrevious:
        if (current > 0) --current;
        break;
      case FieldExit::kFirst:
        current = 0;
        break;
      case FieldExit::kLast:
        current = last;
        break;
      case FieldExit::kEnd:
        current = fields_.size();
        break;
      case FieldExit::kCancel:
        field.target.set(state_.saved);
        current = fields_.size();
        break;
      // The same field is entered again, and format() reloads the variable's value over the
      // dropped edits.
      case FieldExit::kUndo:
        break;
      case FieldExit::kInterrupt:
        keyboard_.interrupt();
        enter = false;
        break;
      case FieldExit::kDebugger:
        enter = false;
        break;
    }
  }
  scr.place_cursor(kAfterReadRow, 0);
}

FieldExit FieldEntry::edit(const Field& field) {
  auto& scr = screen_;
  const auto& set = settings_;
  const EditSwitches switches{set.bell, set.confirm, set.escape};
  EditStep step = begin_edit(state_, switches);
  while (true) {
    // Painted before the exit is looked at, so the last character typed and its bell still come
    // out when the step ends the field.
    paint(field, step);
    if (step.exit) return *step.exit;
    // The cursor is shown before each step, so a pending delete shows it at its new position
    // before the text closes up.
    const auto [row, col] = cell_of(field, static_cast<std::size_t>(state_.pos));
    scr.place_cursor(std::min(row, kRows - 1), col);
    step = state_.pending_delete ? edit_step(state_, std::nullopt, switches)
                                 : edit_step(state_, keyboard_.read_edit_key(), switches);
  }
}

void FieldEntry::paint(const Field& field, const EditStep& step) {
  auto& scr = screen_;
  for (std::size_t p = step.paint_from; p < step.paint_to; ++p) {
    const auto [row, col] = cell_of(field, p);
    if (row >= kRows) break;  // past the bottom row the rest is not shown
    scr.put(row, col, static_cast<std::uint8_t>(state_.text[p]), edit_attr_);
  }
  if (step.insert_toggled && settings_.scoreboard) {
    const std::uint8_t attr = scr.standard_attribute();
    // Three blanks wipe the sign when insert goes off.
    const char* text = state_.insert ? "Ins" : "   ";
    for (int i = 0; i < 3; ++i) scr.put(0, 60 + i, static_cast<std::uint8_t>(text[i]), attr);
  }
  if (step.bell) scr.bell();
}

// Clears the insert flag and the saved value along with the fields; read() itself leaves the
// fields queued.
void FieldEntry::reset() {
  fields_.clear();
  state_ = EditState{};
  updated_ = false;
}

}  // namespace quillet::console
