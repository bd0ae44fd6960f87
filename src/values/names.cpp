#include "values/names.h"

#include "values/runtime.h"
#include "values/variables.h"

namespace quillet::values {
namespace {
FieldReader* field_reader = nullptr;
}

void set_field_reader(FieldReader* reader) {
  field_reader = reader;
}

Value read_name(std::string_view name) {
  Value out;
  if (field_reader != nullptr && field_reader->read_field(name, &out)) return out;
  if (const Value* v = variables().find(name)) return *v;
  raise(kUndefinedName, "_1", {Value::character(normal_name(name))});
}

}  // namespace quillet::values
