/*
 * Lets a function read its parameters by position, counted from 1, and build the value it hands
 * back. The readers of a single parameter share one bounds-checked lookup, so a missing parameter
 * or one of another kind gives none, empty text or 0 instead of an error. The text readers return
 * views into the parameters, which must outlive them.
 */
#include "values/call.h"

#include <utility>

#include "values/date.h"
#include "values/functions.h"

namespace quillet::values {
namespace {

// Without the test for i < 1, an i of 0 would pass the size check and index before the start of
// the span.
const Value* param(std::span<const Value> params, int i) {
  if (i < 1 || static_cast<std::size_t>(i) > params.size()) return nullptr;
  return &params[static_cast<std::size_t>(i - 1)];
}

// With no zero byte, find gives npos and substr then keeps the whole text.
std::string_view up_to_zero(std::string_view t) {
  return t.substr(0, t.find('\0'));
}

}  // namespace

int param_count(std::span<const Value> params) {
  return static_cast<int>(params.size());
}

ParamKind param_kind(std::span<const Value> params, int i) {
  const Value* p = param(params, i);
  if (p == nullptr) return ParamKind::kNone;
  switch (p->kind()) {
    case Kind::kCharacter:
      return ParamKind::kCharacter;
    case Kind::kWhole:
    case Kind::kReal:
      return ParamKind::kNumeric;
    case Kind::kLogical:
      return ParamKind::kLogical;
    case Kind::kDate:
      return ParamKind::kDate;
    case Kind::kNone:
      break;
  }
  return ParamKind::kNone;
}

std::string_view param_text(std::span<const Value> params, int i) {
  const Value* p = param(params, i);
  return p != nullptr && p->is_character() ? p->text() : std::string_view{};
}

std::string_view param_c_text(std::span<const Value> params, int i) {
  return up_to_zero(param_text(params, i));
}

std::int16_t param_whole(std::span<const Value> params, int i) {
  const Value* p = param(params, i);
  if (p == nullptr || !p->is_numeric()) return 0;
  // The low 16 bits are read as signed: 40000 becomes -25536 and 65536 becomes 0.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(whole_part(*p) & 0xFFFF));
}

Value return_text(std::string_view text) {
  return Value::character(up_to_zero(text));
}
Value return_whole(std::int32_t n) {
  return Value::whole(n, 10);
}
Value return_logical(bool b) {
  return Value::logical(b);
}

Value return_date_from_text(std::string_view text) {
  if (text.size() < 8) return Value::date(0);
  auto digit = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) - '0'; };
  // The characters are not tested for being digits, only the resulting parts are checked by
  // days_from_civil. ":" counts 10, so "2023120:" is 10 December 2023.
  const int y = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
  const int m = digit(4) * 10 + digit(5);
  const int d = digit(6) * 10 + digit(7);
  return Value::date(days_from_civil(y, m, d));  // all parts 0 is no valid date either
}

Value call_result(Value v) {
  if (v.kind() == Kind::kNone) return Value::logical(false);
  return v;
}

}  // namespace quillet::values
