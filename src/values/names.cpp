/*
 * Resolves a name to a copy of its value; a field hides a variable of the same name.
 */
#include "values/names.h"

#include "values/runtime.h"
#include "values/variables.h"

namespace quillet::values {

Value read_name(FieldReader* fields, const Variables& variables, std::string_view name) {
  Value out;
  if (fields != nullptr && fields->read_field(name, &out)) return out;
  if (const Value* v = variables.find(name)) return *v;
  raise(kUndefinedName, "_1", {Value::character(normal_name(name))});
}

}  // namespace quillet::values
