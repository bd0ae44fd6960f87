// Memory variables: named values, private to the procedure that created them by their first
// assignment and visible to the procedures it calls. A name is resolved once to a slot; reads
// and assignments then go by slot, with no string look-up and, while a text fits the slot's
// storage, no allocation.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "values/runtime.h"
#include "values/value.h"

namespace quillet::values {

// Names are held in upper case, significant to their first 10 characters.
inline constexpr std::size_t kNameSignificance = 10;
std::string normal_name(std::string_view name);

class Variables {
 public:
  using Slot = int;
  // Fixed at start, far above what the procedures use; a full table is a fatal stop.
  static constexpr int kDefaultCapacity = 2048;

  // A full table is a fatal stop, answered by `stop`.
  explicit Variables(FatalStop& stop, int capacity = kDefaultCapacity);

  // Finds or reserves the slot of a name; a reserved slot holds no value until assigned.
  // A full table stops the program with "out of memory (mv)".
  Slot slot(std::string_view name);
  // The value of a name, nullptr when there is no such variable or it holds no value.
  const Value* find(std::string_view name) const;
  bool has_value(Slot s) const;
  // Raises undefined identifier (state 7) with the name when the slot holds no value.
  const Value& get(Slot s) const;
  // The variable takes the value's kind and attributes. A first assignment makes the variable
  // private to the running procedure; a later one keeps its owner.
  void assign(Slot s, const Value& v);
  void assign(Slot s, Value&& v);
  void assign_text(Slot s, std::string_view t);
  const std::string& name(Slot s) const;

  // Procedure lifetime: the variables created while a procedure runs end when it returns.
  void push_procedure();
  void pop_procedure();
  // Releases every variable of every procedure; slots stay resolved.
  void release_all();

 private:
  struct Entry {
    std::string name;
    Value value;
    bool set = false;
  };
  Entry& entry_for_assignment(Slot s);

  FatalStop& stop_;
  int capacity_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, Slot> index_;
  std::vector<Slot> created_;             // slots given a value, in order of creation
  std::vector<std::size_t> frame_start_;  // created_.size() at each procedure's start
};

}  // namespace quillet::values
