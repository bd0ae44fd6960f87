#include "console/field_entry.h"

#include <algorithm>
#include <cstring>

#include "console/keyboard.h"
#include "console/screen.h"
#include "values/runtime.h"
#include "values/settings.h"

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
  static constexpr Entry kTable[] = {
      {13, A::kNext},           {27, A::kCancel},      {331, A::kLeft},
      {19, A::kLeft},           {333, A::kRight},      {4, A::kRight},
      {327, A::kHome},          {335, A::kEnd},        {371, A::kWordLeft},
      {1, A::kWordLeft},        {372, A::kWordRight},  {6, A::kWordRight},
      {8, A::kDeleteLeft},      {339, A::kDelete},     {7, A::kDelete},
      {20, A::kDeleteWord},     {25, A::kBlankToEnd},  {338, A::kInsert},
      {22, A::kInsert},         {21, A::kUndo},        {328, A::kPrevious},
      {5, A::kPrevious},        {336, A::kNextNoWrap}, {24, A::kNextNoWrap},
      {10, A::kNextNoWrap},     {375, A::kFirst},      {373, A::kLast},
      {329, A::kEndRead},       {337, A::kEndRead},    {23, A::kEndRead},
      {18, A::kEndRead},        {3, A::kEndRead},      {kKeyAltC, A::kInterrupt},
      {kKeyAltD, A::kDebugger},
  };
  if (key >= 32 && key <= 255) return A::kType;  // 127 included
  for (const auto& e : kTable) {
    if (e.key == key) return e.action;
  }
  return A::kIgnore;  // Tab, Ctrl-B, the F-keys and every other code
}

void FieldEntry::place(FieldTarget target, std::string_view picture) {
  if (values::settings().device == values::Device::kPrinter) return;
  if (!target.get || !target.set) {
    values::raise(values::kUndefinedIdentifier, "GET", {values::Value::character(target.name)});
  }
  auto& scr = screen();
  const bool delimiters = values::settings().delimiters;
  Field field{scr.image().cursor_row, scr.image().cursor_col + (delimiters ? 1 : 0),
              std::move(target), std::string(picture)};
  field.col = std::min(field.col, kCols - 1);
  if (fields_.size() == fields_.capacity()) fields_.reserve(fields_.size() + 16);
  fields_.push_back(std::move(field));
  const Field& f = fields_.back();
  if (delimiters) scr.write(std::string_view(&values::settings().delimiter_left, 1));
  format(f);
  const bool intensity = values::settings().intensity;
  show(f, 0, intensity ? scr.unselected_attribute() : scr.attribute());
  if (intensity) scr.set_attribute(scr.standard_attribute());
  const auto [row, col] = cell_of(f, length_);
  scr.place_cursor(std::min(row, kRows - 1), col);
  if (delimiters) scr.write(std::string_view(&values::settings().delimiter_right, 1));
}

void FieldEntry::format(const Field& field) {
  const values::Value value = field.target.get();
  if (!value.is_character()) {
    values::raise(values::kTypeMismatch, "GET", {values::Value::character(field.target.name)});
  }
  const std::string_view text = value.text();
  // The length counts up to the first zero byte, as the edit buffer is a C string.
  const std::size_t zero = text.find('\0');
  length_ = std::min({text.size(), zero, kMaxFieldLength});
  std::memcpy(buffer_.data(), text.data(), length_);
  buffer_[length_] = '\0';
}

std::pair<int, int> FieldEntry::cell_of(const Field& field, std::size_t pos) const {
  const int width = kCols - field.col;
  const int p = static_cast<int>(pos);
  return {field.row + p / width, field.col + p % width};
}

void FieldEntry::show(const Field& field, std::size_t from, std::uint8_t attr) {
  auto& scr = screen();
  for (std::size_t p = from; p < length_; ++p) {
    const auto [row, col] = cell_of(field, p);
    if (row >= kRows) break;  // past the bottom row the rest is not shown
    scr.put(row, col, static_cast<std::uint8_t>(buffer_[p]), attr);
  }
}

void FieldEntry::show_from_variable(const Field& field) {
  auto& scr = screen();
  format(field);
  const bool intensity = values::settings().intensity;
  show(field, 0, intensity ? scr.unselected_attribute() : scr.attribute());
  if (intensity) scr.set_attribute(scr.standard_attribute());
  scr.present();
}

void FieldEntry::read() {
  auto& scr = screen();
  std::size_t current = 0;
  updated_ = false;
  bool enter = true;
  values::Value saved;
  while (current < fields_.size()) {
    const Field& field = fields_[current];
    if (enter) saved = field.target.get();
    enter = true;
    format(field);
    edit_attr_ = values::settings().intensity ? scr.enhanced_attribute() : scr.attribute();
    show(field, 0, edit_attr_);
    bool changed = false;
    const FieldExit exit = edit(field, changed);
    if (changed) {
      field.target.set(values::Value::character(std::string_view(buffer_.data(), length_)));
      updated_ = true;
    }
    show_from_variable(field);
    const std::size_t last = fields_.size() - 1;
    switch (exit) {
      case FieldExit::kNext:
        ++current;
        break;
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
        field.target.set(saved);
        current = fields_.size();
        break;
      case FieldExit::kUndo:
        break;
      case FieldExit::kInterrupt:
        values::runtime().interrupt();
        enter = false;
        break;
      case FieldExit::kDebugger:
        enter = false;
        break;
    }
  }
  scr.place_cursor(kAfterReadRow, 0);
}

FieldExit FieldEntry::edit(const Field& field, bool& changed) {
  auto& scr = screen();
  const auto& set = values::settings();
  const int len = static_cast<int>(length_);
  char* const buf = buffer_.data();
  int pos = 0;
  bool first_key = true;
  // kIgnore stands for "no action yet": neither Home nor End nor typing looks back on it.
  EditAction latest = EditAction::kIgnore;
  EditAction previous = EditAction::kIgnore;
  bool pending_delete = false;  // delete left carries out delete at the new position
  changed = false;

  auto place_cursor = [&] {
    const auto [row, col] = cell_of(field, static_cast<std::size_t>(pos));
    scr.place_cursor(std::min(row, kRows - 1), col);
  };
  auto show_rest = [&] { show(field, static_cast<std::size_t>(pos), edit_attr_); };
  auto word_right = [&] {
    while (pos < len - 1 && buf[pos] != ' ') ++pos;
    while (pos < len - 1 && buf[pos] == ' ') ++pos;
  };

  while (true) {
    if (pos < 0) {
      pos = 0;
      pending_delete = false;
    }
    if (pos >= len) {
      // The end-of-field rule: the bell, then either leave or stay on the last position.
      if (set.bell) scr.bell();
      if (first_key || (!set.confirm && latest == EditAction::kType)) return FieldExit::kNext;
      pos = len - 1;
      pending_delete = false;
    }
    place_cursor();

    if (pending_delete) {
      pending_delete = false;
      std::memmove(buf + pos, buf + pos + 1, static_cast<std::size_t>(len - pos - 1));
      buf[len - 1] = ' ';
      show_rest();
      changed = true;
      continue;
    }

    const int key = keyboard().read_edit_key();
    const EditAction action = edit_action(key);
    previous = latest;
    latest = action;
    // An ignored key is taken and leaves the first-key flag alone; so is Esc with escape off.
    if (action == EditAction::kIgnore || (action == EditAction::kCancel && !set.escape)) continue;
    first_key = false;

    switch (action) {
      case EditAction::kType: {
        const char c = static_cast<char>(key);
        if (insert_) {
          std::memmove(buf + pos + 1, buf + pos, static_cast<std::size_t>(len - pos - 1));
          buf[pos] = c;
          show_rest();
        } else {
          buf[pos] = c;
          const auto [row, col] = cell_of(field, static_cast<std::size_t>(pos));
          if (row < kRows) scr.put(row, col, static_cast<std::uint8_t>(c), edit_attr_);
        }
        ++pos;
        changed = true;
        break;
      }
      case EditAction::kLeft:
        --pos;
        break;
      case EditAction::kRight:
        if (pos < len - 1) ++pos;
        break;
      case EditAction::kHome:
        pos = 0;
        if (previous == EditAction::kHome && buf[pos] == ' ') {
          word_right();
          previous = latest = EditAction::kIgnore;  // a third press acts as a first one
        }
        break;
      case EditAction::kEnd: {
        if (previous == EditAction::kEnd) {
          pos = len - 1;
          previous = latest = EditAction::kIgnore;
          break;
        }
        int p = len - 1;
        while (p > 0 && buf[p] == ' ') --p;
        pos = p == 0 ? len - 1 : std::min(p + 1, len - 1);
        break;
      }
      case EditAction::kWordLeft:
        if (pos > 0) --pos;
        while (pos > 0 && buf[pos] == ' ') --pos;
        while (pos > 0 && buf[pos - 1] != ' ') --pos;
        break;
      case EditAction::kWordRight:
        word_right();
        break;
      case EditAction::kDeleteLeft:
        --pos;
        pending_delete = true;
        break;
      case EditAction::kDelete:
        pending_delete = true;
        break;
      case EditAction::kDeleteWord: {
        int e = pos;
        while (e < len && buf[e] != ' ') ++e;
        while (e < len && buf[e] == ' ') ++e;
        std::memmove(buf + pos, buf + e, static_cast<std::size_t>(len - e));
        std::memset(buf + len - (e - pos), ' ', static_cast<std::size_t>(e - pos));
        show_rest();
        changed = true;
        break;
      }
      case EditAction::kBlankToEnd:
        std::memset(buf + pos, ' ', static_cast<std::size_t>(len - pos));
        show_rest();
        changed = true;
        break;
      case EditAction::kInsert:
        insert_ = !insert_;
        if (set.scoreboard) {
          const std::uint8_t attr = scr.standard_attribute();
          const char* text = insert_ ? "Ins" : "   ";
          for (int i = 0; i < 3; ++i) scr.put(0, 60 + i, static_cast<std::uint8_t>(text[i]), attr);
        }
        break;
      case EditAction::kUndo:
        changed = false;
        return FieldExit::kUndo;
      case EditAction::kCancel:
        return FieldExit::kCancel;
      case EditAction::kNext:
        return FieldExit::kNext;
      case EditAction::kNextNoWrap:
        return FieldExit::kNextNoWrap;
      case EditAction::kPrevious:
        return FieldExit::kPrevious;
      case EditAction::kFirst:
        return FieldExit::kFirst;
      case EditAction::kLast:
        return FieldExit::kLast;
      case EditAction::kEndRead:
        return FieldExit::kEnd;
      case EditAction::kInterrupt:
        return FieldExit::kInterrupt;
      case EditAction::kDebugger:
        return FieldExit::kDebugger;
      case EditAction::kIgnore:
        break;
    }
  }
}

void FieldEntry::reset() {
  fields_.clear();
  insert_ = false;
  updated_ = false;
}

namespace {
FieldEntry the_fields;
}

FieldEntry& fields() {
  return the_fields;
}

}  // namespace quillet::console
