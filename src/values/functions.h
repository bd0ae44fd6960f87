// The functions of the procedures: SUBSTR, TRIM, STR, DATE, DTOC and CHR. Each checks its
// operand kinds first and raises type mismatch (state 1, as a function error) on a wrong one.
// The *_view and *_into forms do the same work without a new value, for the per-line path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "values/date.h"
#include "values/settings.h"
#include "values/value.h"

namespace quillet::values {

// The part of `s` that SUBSTR(s, start, count) gives (a view into `s`).
std::string_view substr_view(std::string_view s, std::int64_t start, std::int64_t count);
Value SUBSTR(const Value& s, const Value& start, const Value& count);

// `s` without its trailing blanks (code 32 only; tabs and the rest stay).
std::string_view trim_view(std::string_view s);
Value TRIM(const Value& s);

// A whole number right-aligned in `width`, or `width` asterisks when it does not fit.
void str_into(std::int32_t n, int width, std::string* out);
// A real with `decimals` decimals right-aligned in `width`, asterisks when it does not fit.
void str_into(double d, int width, int decimals, std::string* out);
Value STR(const Value& n);

// The eight characters of a date under a date format code 1..6 (10 with the century switch).
void dtoc_into(std::int32_t days, int code, bool century, std::string* out);
// Under the settings' date format code and century switch.
Value DTOC(const Value& d, const Settings& settings);

// One character whose code is the number modulo 256.
Value CHR(const Value& n);
Value CHR(std::int32_t n);

// The whole-number part of a numeric value, as the functions take their counts.
std::int64_t whole_part(const Value& n);

}  // namespace quillet::values
