// The function-call interface: what a function sees of its parameters and how it hands back
// its result. Functions take their parameters as a span of values, counted from 1 here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "values/value.h"

namespace quillet::values {

enum class ParamKind { kNone, kCharacter, kNumeric, kLogical, kDate };

int param_count(std::span<const Value> params);
// kNone when `i` is beyond the count.
ParamKind param_kind(std::span<const Value> params, int i);
// The characters of a character parameter (the caller checks the kind first; empty otherwise).
std::string_view param_text(std::span<const Value> params, int i);
// The same text as a function reading it up to its zero byte sees it.
std::string_view param_c_text(std::span<const Value> params, int i);
// A numeric parameter as a 16-bit signed number: the low 16 bits of a whole number, the
// whole-number part of a real; 0 for any other kind or a missing parameter.
std::int16_t param_whole(std::span<const Value> params, int i);

// A new character value holding `text` up to its first zero byte.
Value return_text(std::string_view text);
Value return_whole(std::int32_t n);  // display width 10
Value return_logical(bool b);
// A date from 8 characters of year (4), month (2) and day (2), each character counting as its
// code minus that of "0"; all parts 0, or parts that are no valid date, give the empty date.
Value return_date_from_text(std::string_view text);
// What the caller receives: a function that returns nothing leaves logical false.
Value call_result(Value v);

}  // namespace quillet::values
