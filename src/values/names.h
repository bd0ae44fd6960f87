// Reading a name as an operand: a field of the table in the current work area first, then a
// memory variable. The tables folder sits above this one and hands its field look-up in here.
#pragma once

#include <string_view>

#include "values/value.h"

namespace quillet::values {

class FieldReader {
 public:
  virtual ~FieldReader() = default;
  // True and the field's value (full width, trailing blanks kept) when the table open in the
  // current work area has a field of that name.
  virtual bool read_field(std::string_view name, Value* out) = 0;
};

class Variables;

// The value of a name; raises undefined identifier (state 7) with the name when it is neither
// a field of the current table nor a variable holding a value. `fields` nullptr: no tables, so
// every name is a memory variable.
Value read_name(FieldReader* fields, const Variables& variables, std::string_view name);

}  // namespace quillet::values
