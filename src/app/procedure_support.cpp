/*
 * Acts on the session's screen, fields and settings for the main procedure; reset_format touches
 * nothing.
 */
#include "app/procedure_support.h"

#include "app/session.h"

namespace quillet::app {

void clear_screen_and_fields(Session& s) {
  s.screen().clear();
  s.fields().clear_fields();
}

void place_field(Session& s, int row, int col, values::Variables::Slot slot,
                 std::string_view name) {
  // The target built below carries no coordinates, so the position is set first.
  s.screen().position(row, col);
  auto& vars = s.variables();
  s.fields().place(console::FieldTarget{
      [&vars, slot] { return vars.get(slot); },
      [&vars, slot](const values::Value& v) { vars.assign(slot, v); }, std::string(name)});
}

void reset_format() {}

void close_alternate(Session& s) {
  s.settings().alternate = false;
}

}  // namespace quillet::app
