/*
 * Cuts, trims and formats values as text. The forms that take Value operands check their kinds,
 * then pass the raw contents to helpers that return a view into the source or overwrite a string
 * of the caller, whose storage can thus be reused. Real counts pass through whole_part, which
 * bounds them before substr_view calculates with them. Numbers are padded to their width by
 * right_align, which shows asterisks instead of cutting digits off.
 */
#include "values/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "values/runtime.h"
#include "values/settings.h"

namespace quillet::values {
namespace {

// With width 5, "42" gets three leading blanks; with width 1 it becomes "*". A width of 0 or less
// counts as 0 and leaves the result empty.
void right_align(std::string_view digits, int width, std::string* out) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  if (digits.size() > w) {
    out->assign(w, '*');
    return;
  }
  out->assign(w - digits.size(), ' ');
  out->append(digits);
}

// Appends exactly two characters and drops hundreds, so 7 gives "07" and 124 gives "24". n must
// not be negative, or the characters would fall below "0".
void two_digits(int n, std::string* out) {
  out->push_back(static_cast<char>('0' + n / 10 % 10));
  out->push_back(static_cast<char>('0' + n % 10));
}

}  // namespace

std::int64_t whole_part(const Value& n) {
  if (n.kind() == Kind::kWhole) return n.whole_value();
  if (n.kind() != Kind::kReal) return 0;
  // Truncation goes toward zero: -2.7 gives -2. The range tests below are negated so that NaN, for
  // which every comparison is false, takes the lower bound and never reaches the cast.
  const double d = std::trunc(n.real_value());
  // Far beyond any text length either way; keeps the conversion defined.
  if (!(d > -1e15)) return -1000000000000000;
  if (!(d < 1e15)) return 1000000000000000;
  return static_cast<std::int64_t>(d);
}

// A negative start counts from the end, and 0 acts like 1. For "ABCDE", start -2 and count 5 give
// offset 3 and, after limiting the count to what is left, "DE". A start past the end gives an
// empty view, one before the beginning takes the text from its first character.
std::string_view substr_view(std::string_view s, std::int64_t start, std::int64_t count) {
  const auto len = static_cast<std::int64_t>(s.size());
  std::int64_t offset = 0;
  if (start >= 1) {
    offset = std::min(start - 1, len);
  } else if (start < 0) {
    offset = -start < len ? len + start : 0;
  }
  const std::int64_t n = count <= 0 ? 0 : std::min(count, len - offset);
  return s.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

Value SUBSTR(const Value& s, const Value& start, const Value& count) {
  if (!s.is_character() || !start.is_numeric() || !count.is_numeric()) {
    raise(kTypeMismatch, "SUBSTR(_1, _2, _3)", {s, start, count}, true);
  }
  return Value::character(substr_view(s.text(), whole_part(start), whole_part(count)));
}

std::string_view trim_view(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  // For an all-blank or empty text the result is an empty view that still points into s.
  return end == std::string_view::npos ? s.substr(0, 0) : s.substr(0, end + 1);
}

Value TRIM(const Value& s) {
  if (!s.is_character()) raise(kTypeMismatch, "TRIM(_1)", {s}, true);
  return Value::character(trim_view(s.text()));
}

void str_into(std::int32_t n, int width, std::string* out) {
  // The longest 32-bit number, -2147483648, takes 11 characters and the closing zero, so the
  // buffer always suffices.
  char digits[16];
  const int len = std::snprintf(digits, sizeof digits, "%d", n);
  right_align(std::string_view(digits, static_cast<std::size_t>(len)), width, out);
}

void str_into(double d, int width, int decimals, std::string* out) {
  char digits[400];
  // A negative precision would make snprintf fall back to 6 decimals, hence the 0. It returns the
  // length it needed, not the length written, so a result of sizeof digits or more means cut-off
  // text: 1e308 with 100 decimals needs 410 characters and becomes asterisks.
  const int len = std::snprintf(digits, sizeof digits, "%.*f", decimals < 0 ? 0 : decimals, d);
  if (len < 0 || static_cast<std::size_t>(len) >= sizeof digits) {
    out->assign(width > 0 ? static_cast<std::size_t>(width) : 0, '*');
    return;
  }
  right_align(std::string_view(digits, static_cast<std::size_t>(len)), width, out);
}

Value STR(const Value& n) {
  std::string text;
  // The width travels with the value: a whole 42 of width 10 gives eight blanks and "42".
  if (n.kind() == Kind::kWhole) {
    str_into(n.whole_value(), n.width(), &text);
  } else if (n.kind() == Kind::kReal) {
    str_into(n.real_value(), n.width(), n.decimals(), &text);
  } else {
    raise(kTypeMismatch, "STR(_1)", {n}, true);
  }
  return Value::character(std::move(text));
}

// 15 March 2024 under code 2 gives "24.03.15", or "2024.03.15" with century. An empty or invalid
// date keeps its separators and length, with blanks for the parts.
void dtoc_into(std::int32_t days, int code, bool century, std::string* out) {
  // Which part stands first, second and third, and the separator, per format code.
  enum Part { kMonth, kDay, kYear };
  struct Format {
    Part parts[3];
    char separator;
  };
  static constexpr Format kFormats[] = {
      {{kMonth, kDay, kYear}, '/'},  // 1
      {{kYear, kMonth, kDay}, '.'},  // 2
      {{kDay, kMonth, kYear}, '/'},  // 3
      {{kDay, kMonth, kYear}, '/'},  // 4
      {{kDay, kMonth, kYear}, '.'},  // 5
      {{kDay, kMonth, kYear}, '-'},  // 6
  };
  // A code outside 1 to 6 uses the layout of code 1.
  const Format& f = kFormats[(code >= 1 && code <= 6) ? code - 1 : 0];
  int y = 0, m = 0, d = 0;
  const bool valid = civil_from_days(days, &y, &m, &d);
  out->clear();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) out->push_back(f.separator);
    const Part p = f.parts[i];
    const bool wide = p == kYear && century;
    if (!valid) {
      out->append(wide ? 4 : 2, ' ');
    } else if (p == kYear) {
      if (wide) two_digits(y / 100, out);
      two_digits(y % 100, out);
    } else {
      two_digits(p == kMonth ? m : d, out);
    }
  }
}

Value DTOC(const Value& d, const Settings& settings) {
  if (d.kind() != Kind::kDate) raise(kTypeMismatch, "DTOC(_1)", {d}, true);
  std::string text;
  dtoc_into(d.days(), settings.date_format, settings.century, &text);
  return Value::character(std::move(text));
}

Value CHR(std::int32_t n) {
  // Going through unsigned makes negative numbers wrap as well: 321 gives code 65 and -1 gives
  // 255. The explicit length of 1 keeps a character of code 0 as a one-byte text.
  const char c = static_cast<char>(static_cast<std::uint32_t>(n) & 0xFF);
  return Value::character(std::string_view(&c, 1));
}

Value CHR(const Value& n) {
  if (!n.is_numeric()) raise(kTypeMismatch, "CHR(_1)", {n}, true);
  return CHR(static_cast<std::int32_t>(whole_part(n) & 0xFF));
}

}  // namespace quillet::values
