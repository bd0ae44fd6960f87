// The operators of the procedures: "+", "=", "<>" and ".NOT.". A kind mismatch raises type
// mismatch (state 1) as an operator error, carrying the operator model and its operands.
#pragma once

#include <string_view>

#include "values/value.h"

namespace quillet::values {

// Character "=" under the exact switch (`exact`, the settings' switch as it stands now). Exact off:
// the right operand must be a leading part of the left one (so anything "=" the empty text). Exact
// on: equal apart from trailing blanks of the longer one. Bytes compare as they are, no case
// folding.
bool char_equal(std::string_view l, std::string_view r, bool exact);

// "+": texts joined; numbers summed (two whole numbers stay whole unless the sum leaves the
// signed 32-bit range, then it is a real).
Value plus(const Value& l, const Value& r);
// "=" and "<>" as booleans, for the hot path; "<>" is always the opposite of "=".
bool is_equal(const Value& l, const Value& r, bool exact);
bool is_not_equal(const Value& l, const Value& r, bool exact);
// The same as logical values.
Value equal(const Value& l, const Value& r, bool exact);
Value not_equal(const Value& l, const Value& r, bool exact);
// ".NOT.": the opposite of a logical value.
Value logical_not(const Value& v);

}  // namespace quillet::values
