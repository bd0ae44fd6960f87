/*
 * Keeps variables in a table of entries that is indexed by name and addressed by slot number.
 * Resolving a name adds an entry without a value. The first assignment sets it and records the
 * slot in a creation list, and each procedure start remembers the length of that list. A
 * procedure's end unwinds the list to that length, clearing values but keeping entries, so slots
 * held by callers stay valid.
 */
#include "values/variables.h"

#include <utility>

#include "platform/dos_case.h"
#include "values/runtime.h"

namespace quillet::values {

// Names that differ only after the tenth character become one variable: "customer_name" and
// "customer_number" both give the key of "customer_n".
std::string normal_name(std::string_view name) {
  std::string out(name.substr(0, kNameSignificance));
  for (char& c : out) c = platform::dos_upper(c);
  return out;
}

// The storage is reserved whole, so a reference from get() stays good while names are added.
Variables::Variables(FatalStop& stop, int capacity) : stop_(stop), capacity_(capacity) {
  entries_.reserve(static_cast<std::size_t>(capacity));
}

Variables::Slot Variables::slot(std::string_view name) {
  std::string key = normal_name(name);
  if (auto it = index_.find(key); it != index_.end()) return it->second;
  // Known names have returned above, so a full table stops only a new name.
  if (static_cast<int>(entries_.size()) >= capacity_) stop_.fatal("out of memory (mv)");
  const Slot s = static_cast<Slot>(entries_.size());
  entries_.push_back(Entry{key, Value{}, false});
  index_.emplace(std::move(key), s);
  return s;
}

const Value* Variables::find(std::string_view name) const {
  auto it = index_.find(normal_name(name));
  if (it == index_.end()) return nullptr;
  const Entry& e = entries_[static_cast<std::size_t>(it->second)];
  return e.set ? &e.value : nullptr;
}

bool Variables::has_value(Slot s) const {
  return entries_[static_cast<std::size_t>(s)].set;
}

const Value& Variables::get(Slot s) const {
  const Entry& e = entries_[static_cast<std::size_t>(s)];
  if (!e.set) raise(kUndefinedName, "_1", {Value::character(e.name)});
  return e.value;
}

const std::string& Variables::name(Slot s) const {
  return entries_[static_cast<std::size_t>(s)].name;
}

// The slot is recorded only while unset. Recording it again on reassignment in a called procedure
// would let that procedure's end clear its caller's variable.
Variables::Entry& Variables::entry_for_assignment(Slot s) {
  Entry& e = entries_[static_cast<std::size_t>(s)];
  if (!e.set) {
    e.set = true;
    created_.push_back(s);
  }
  return e;
}

// Copy assignment of the value keeps the slot's text buffer when the new text fits it.
void Variables::assign(Slot s, const Value& v) {
  entry_for_assignment(s).value = v;
}
// A moved-in text that fits is copied instead, so the slot keeps its buffer for the next line.
void Variables::assign(Slot s, Value&& v) {
  Value& target = entry_for_assignment(s).value;
  if (v.is_character() && v.text().size() <= target.mutable_text().capacity()) {
    target = v;
  } else {
    target = std::move(v);
  }
}
void Variables::assign_text(Slot s, std::string_view t) {
  entry_for_assignment(s).value.set_text(t);
}

void Variables::push_procedure() {
  frame_start_.push_back(created_.size());
}

void Variables::pop_procedure() {
  // With no procedure open the start is 0, so everything is released. With a start of 2 and five
  // slots created, the last three are cleared.
  const std::size_t start = frame_start_.empty() ? 0 : frame_start_.back();
  if (!frame_start_.empty()) frame_start_.pop_back();
  while (created_.size() > start) {
    Entry& e = entries_[static_cast<std::size_t>(created_.back())];
    e.set = false;
    e.value = Value{};
    created_.pop_back();
  }
}

void Variables::release_all() {
  for (Slot s : created_) {
    Entry& e = entries_[static_cast<std::size_t>(s)];
    e.set = false;
    e.value = Value{};
  }
  created_.clear();
  // The open procedures stay counted, so later pops still match their pushes. An old start of 5
  // would keep the next pop from clearing variables created since.
  frame_start_.assign(frame_start_.size(), 0);
}

}  // namespace quillet::values
