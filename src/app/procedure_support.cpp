#include "app/procedure_support.h"

#include "console/field_entry.h"
#include "console/screen.h"
#include "values/settings.h"

namespace quillet::app {

void clear_screen_and_fields() {
  console::screen().clear();
  console::fields().clear_fields();
}

void place_field(int row, int col, values::Variables::Slot slot, std::string_view name) {
  console::screen().position(row, col);
  auto& vars = values::variables();
  console::fields().place(console::FieldTarget{
      [&vars, slot] { return vars.get(slot); },
      [&vars, slot](const values::Value& v) { vars.assign(slot, v); }, std::string(name)});
}

void reset_format() {}

void close_alternate() {
  values::settings().alternate = false;
}

}  // namespace quillet::app
