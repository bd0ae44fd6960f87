// Field entry: pending fields placed on the screen, read with the editing keys, cleared.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/settings.h"
#include "values/value.h"

namespace quillet::console {

class Keyboard;
class Screen;

// The variable a field edits, reached through its getter and setter.
struct FieldTarget {
  std::function<values::Value()> get;
  std::function<void(const values::Value&)> set;
  std::string name;
};

// How an edit of one field ends: where the read goes next.
enum class FieldExit {
  kNext,        // the next field; after the last, the read ends
  kNextNoWrap,  // the next field; the last stays
  kPrevious,    // the field before; the first stays
  kFirst,       // the first field
  kLast,        // the last field
  kEnd,         // the read ends
  kCancel,      // the field's variable gets its saved value back and the read ends
  kUndo,        // the same field again, from its variable
  kInterrupt,   // the interrupt question, then the same field again
  kDebugger,    // the same field again
};

// What a key does while a field is edited.
enum class EditAction {
  kIgnore,
  kType,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kDeleteLeft,
  kDelete,
  kDeleteWord,
  kBlankToEnd,
  kInsert,
  kUndo,
  kCancel,
  kNext,
  kNextNoWrap,
  kPrevious,
  kFirst,
  kLast,
  kEndRead,
  kInterrupt,
  kDebugger,
};

// The editing context's key table.
EditAction edit_action(int key);

// The switches an edit looks at.
struct EditSwitches {
  bool bell = true;      // the end of the field rings
  bool confirm = false;  // typing past the end stays in the field
  bool escape = true;    // Esc cancels
};

// One field's edit in progress. Insert mode and the saved value outlive a single edit: insert
// mode lasts across fields and reads, the saved value across the edits of one field that an
// interrupt or Alt-D restarts.
struct EditState {
  std::string text;  // the edit buffer; its length is fixed while the field is edited
  int pos = 0;
  bool insert = false;
  values::Value saved;  // the variable's value when the field was entered; Esc puts it back
  bool first_key = true;
  // kIgnore stands for "no action yet": neither Home nor End nor typing looks back on it.
  EditAction latest = EditAction::kIgnore;
  EditAction previous = EditAction::kIgnore;
  bool pending_delete = false;  // delete left carries out delete at the new position
  bool changed = false;         // the text was changed (and not undone)
};

// What one step of an edit did; the caller paints and rings.
struct EditStep {
  std::optional<FieldExit> exit;  // set when the edit of this field is over
  std::size_t paint_from = 0;     // the positions [paint_from, paint_to) of the text changed
  std::size_t paint_to = 0;
  bool bell = false;
  bool insert_toggled = false;  // insert mode changed: the scoreboard shows it
};

// Starts an edit of `state.text` at position 0. An empty field ends at once, with the bell.
EditStep begin_edit(EditState& state, const EditSwitches& switches);
// Applies `key`, or with none the delete that the last key left pending (the caller passes
// none exactly while `state.pending_delete` is set), then the end-of-field rule.
EditStep edit_step(EditState& state, std::optional<int> key, const EditSwitches& switches);

class FieldEntry {
 public:
  // A field shows at most one screen's worth of its variable.
  static constexpr std::size_t kMaxFieldLength = 80 * 25;

  // Fields are shown on `screen` and edited with the keys of `keyboard` (its Alt-C included).
  FieldEntry(Screen& screen, Keyboard& keyboard, const values::Settings& settings)
      : screen_(screen), keyboard_(keyboard), settings_(settings) {}

  // @ ... GET: a pending field at the cursor, shown at once. Nothing while the device is the
  // printer.
  void place(FieldTarget target, std::string_view picture = {});
  // READ: edits the pending fields in turn; they stay pending afterwards.
  void read();
  // CLEAR GETS: forgets the pending fields; the screen is left alone.
  void clear_fields() { fields_.clear(); }

  std::size_t pending() const { return fields_.size(); }
  bool insert_mode() const { return state_.insert; }
  bool updated() const { return updated_; }
  // Insert mode off, no fields (tests).
  void reset();

 private:
  struct Field {
    int row;
    int col;
    FieldTarget target;
    std::string picture;
  };

  void format(const Field& field);
  std::pair<int, int> cell_of(const Field& field, std::size_t pos) const;
  void show(const Field& field, std::size_t from, std::uint8_t attr);
  void show_from_variable(const Field& field);
  // Edits the text until an exit: paints what each step changed and reads the keys.
  FieldExit edit(const Field& field);
  void paint(const Field& field, const EditStep& step);

  Screen& screen_;
  Keyboard& keyboard_;
  const values::Settings& settings_;
  std::vector<Field> fields_;
  EditState state_;
  bool updated_ = false;
  std::uint8_t edit_attr_ = 0x07;
};

}  // namespace quillet::console
