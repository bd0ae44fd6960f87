// Field entry: pending fields placed on the screen, read with the editing keys, cleared.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace quillet::console {

// The variable a field edits, reached through its getter and setter.
struct FieldTarget {
  std::function<values::Value()> get;
  std::function<void(const values::Value&)> set;
  std::string name;
};

// How an edit of one field ends (the exits of the read).
enum class FieldExit {
  kNext,        // Enter; typing past the end with confirm off
  kNextNoWrap,  // Down, Ctrl-X, Ctrl-J
  kPrevious,    // Up, Ctrl-E
  kFirst,       // Ctrl-Home
  kLast,        // Ctrl-End
  kEnd,         // PgUp, PgDn, Ctrl-W, Ctrl-R, Ctrl-C
  kCancel,      // Esc with the escape switch on
  kUndo,        // Ctrl-U
  kInterrupt,   // Alt-C
  kDebugger,    // Alt-D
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

class FieldEntry {
 public:
  // (rows x columns) + 16: the one edit buffer of the process.
  static constexpr std::size_t kBufferSize = 80 * 25 + 16;
  static constexpr std::size_t kMaxFieldLength = 80 * 25;

  // @ ... GET: a pending field at the cursor, shown at once. Nothing while the device is the
  // printer.
  void place(FieldTarget target, std::string_view picture = {});
  // READ: edits the pending fields in turn; they stay pending afterwards.
  void read();
  // CLEAR GETS: forgets the pending fields; the screen is left alone.
  void clear_fields() { fields_.clear(); }

  std::size_t pending() const { return fields_.size(); }
  bool insert_mode() const { return insert_; }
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
  // Edits the buffer until an exit key; `changed` tells whether the text was changed.
  FieldExit edit(const Field& field, bool& changed);

  std::vector<Field> fields_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t length_ = 0;
  bool insert_ = false;
  bool updated_ = false;
  std::uint8_t edit_attr_ = 0x07;
};

FieldEntry& fields();

}  // namespace quillet::console
