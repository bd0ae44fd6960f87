/*
 * Adds, compares and negates values. Each operator checks its operands' kinds first and otherwise
 * raises an error carrying the operands and a pattern in which _1 and _2 mark their places. The
 * equality operators share one comparison, which relies on that check having been made; the exact
 * switch matters to it for text only.
 */
#include "values/operators.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "values/runtime.h"

namespace quillet::values {
namespace {

[[noreturn]] void mismatch(std::string model, const Value& l, const Value& r) {
  raise(kTypeMismatch, std::move(model), {l, r}, true);
}

// Whole and real count as the one numeric kind.
bool same_kind(const Value& l, const Value& r) {
  return l.kind() == r.kind() || (l.is_numeric() && r.is_numeric());
}

// Switches on the left kind alone, so same_kind must hold for the pair. A whole and a real compare
// as doubles, which represent every 32-bit integer exactly. Two none values are equal.
bool equal_same_kind(const Value& l, const Value& r, bool exact) {
  switch (l.kind()) {
    case Kind::kCharacter:
      return char_equal(l.text(), r.text(), exact);
    case Kind::kWhole:
    case Kind::kReal:
      if (l.kind() == Kind::kWhole && r.kind() == Kind::kWhole) {
        return l.whole_value() == r.whole_value();
      }
      return l.number() == r.number();
    case Kind::kDate:
      return l.days() == r.days();
    case Kind::kLogical:
      return l.logical_value() == r.logical_value();
    case Kind::kNone:
      return true;
  }
  return false;
}

}  // namespace

// Exact off, "ABC" equals "AB" but "AB" does not equal "ABC", so swapping the operands can change
// the answer. Exact on, "AB" equals "AB" with trailing blanks.
bool char_equal(std::string_view l, std::string_view r, bool exact) {
  const std::size_t m = std::min(l.size(), r.size());
  if (m != 0 && std::memcmp(l.data(), r.data(), m) != 0) return false;
  if (!exact) return l.size() >= r.size();
  // Only the longer text has anything beyond the common length m; with equal lengths the rest is
  // empty and the search finds nothing, which counts as equal.
  const std::string_view rest = l.size() > m ? l.substr(m) : r.substr(m);
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

Value plus(const Value& l, const Value& r) {
  if (l.is_character() && r.is_character()) {
    std::string joined;
    joined.reserve(l.text().size() + r.text().size());
    joined.append(l.text()).append(r.text());
    return Value::character(std::move(joined));
  }
  if (l.is_numeric() && r.is_numeric()) {
    if (l.kind() == Kind::kWhole && r.kind() == Kind::kWhole) {
      // Adding in 64 bits keeps the sum from overflowing before the range test: 2147483647 + 1
      // becomes the real 2147483648 with width 10 and no decimals.
      const std::int64_t sum = std::int64_t{l.whole_value()} + r.whole_value();
      // A sum has no display width of its own; it carries that of a literal.
      if (sum >= std::numeric_limits<std::int32_t>::min() &&
          sum <= std::numeric_limits<std::int32_t>::max()) {
        return Value::whole(static_cast<std::int32_t>(sum));
      }
      return Value::real(static_cast<double>(sum), 10, 0);
    }
    // The sum takes the larger width and the larger number of decimals, each possibly from a
    // different operand.
    return Value::real(l.number() + r.number(), std::max(l.width(), r.width()),
                       std::max(l.decimals(), r.decimals()));
  }
  mismatch("_1 + _2", l, r);
}

bool is_equal(const Value& l, const Value& r, bool exact) {
  if (!same_kind(l, r)) mismatch("_1 = _2", l, r);
  return equal_same_kind(l, r, exact);
}

bool is_not_equal(const Value& l, const Value& r, bool exact) {
  if (!same_kind(l, r)) mismatch("_1 <> _2", l, r);
  return !equal_same_kind(l, r, exact);
}

Value equal(const Value& l, const Value& r, bool exact) {
  return Value::logical(is_equal(l, r, exact));
}
Value not_equal(const Value& l, const Value& r, bool exact) {
  return Value::logical(is_not_equal(l, r, exact));
}

Value logical_not(const Value& v) {
  if (v.kind() != Kind::kLogical) raise(kTypeMismatch, ".NOT. _1", {v}, true);
  return Value::logical(!v.logical_value());
}

}  // namespace quillet::values
