/*
 * Runs directory searches and reports on their matches. FILE_FIND fills shared_, FILE_NEXT moves
 * it on, and the size, attribute, time and date methods decode fields of that same record without
 * a new search, so their answers change with each new match. FILE works in a local record and can
 * be called between FILE_FIND and FILE_NEXT without disturbing them.
 */
#include "lookup/lookup.h"

#include <cstdio>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/host_files.h"
#include "tables/file_name.h"
#include "values/call.h"
#include "values/date.h"
#include "values/runtime.h"

namespace quillet::lookup {
namespace {

using values::ParamKind;
using values::Value;

constexpr std::uint8_t kAllAttributes = 0x3F;
constexpr std::uint32_t kLargestWhole = 0x7FFFFFFF;

Value found_name(const platform::FindRecord& rec) {
  return values::return_text(std::string_view(rec.name, sizeof rec.name - 1));
}

}  // namespace

Value Lookup::FILE_FIND(std::span<const Value> params) {
  std::uint8_t mask = kAllAttributes;
  const int count = values::param_count(params);
  if (count == 2 && values::param_kind(params, 1) == ParamKind::kCharacter &&
      values::param_kind(params, 2) == ParamKind::kNumeric) {
    // Bits above 0x3F are dropped, so a parameter of 0x110 searches with 0x10.
    mask = static_cast<std::uint8_t>(values::param_whole(params, 2) & kAllAttributes);
  } else if (!(count == 1 && values::param_kind(params, 1) == ParamKind::kCharacter)) {
    return values::return_logical(false);
  }
  platform::FindRecord& rec = shared_;
  const int code = files_.find_first(values::param_c_text(params, 1), mask, &rec);
  // The flag stays set through later successful searches until take_unreadable_directory or a
  // reset clears it.
  if (code == platform::kAccessDenied) unreadable_directory_ = true;
  if (code != platform::kOk) {
    // The match fields keep the last success; the failed search is over, so FILE_NEXT finds
    // nothing more instead of going on with an older one.
    rec.state.reset();
    return values::return_text("");
  }
  return found_name(rec);
}

Value Lookup::FILE_NEXT(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  platform::FindRecord& rec = shared_;
  // The state is tested first, so find_next is not called before a successful FILE_FIND or after a
  // failed one.
  if (!rec.state || files_.find_next(&rec) != platform::kOk) {
    return values::return_text("");
  }
  return found_name(rec);
}

Value Lookup::FILE_SIZE(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const std::uint64_t size = shared_.size;
  // 2147483647 still goes back as a whole number; 2147483648 takes the real branch, where a double
  // is exact up to 2^53.
  if (size <= kLargestWhole) return values::return_whole(static_cast<std::int32_t>(size));
  return Value::real(static_cast<double>(size), 10, 0);
}

Value Lookup::FILE_ATTR(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  return values::return_whole(shared_.attr);
}

Value Lookup::FILE_TIME(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const unsigned word = shared_.time;
  char text[9];
  // Five bits of hours, six of minutes and five of two-second units: 0x7BCF gives 15:30:30. Even
  // the largest fields, 31:63:62, fill just the eight characters before the terminator.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", (word >> 11) & 0x1F, (word >> 5) & 0x3F,
                (word & 0x1F) * 2);
  return values::return_text(text);
}

Value Lookup::FILE_DATE(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const unsigned word = shared_.date;
  // A zero word would otherwise decode to month 0 and day 0 of 1980. A set word such as 0x5C6F
  // gives 2026, month 3, day 15.
  if (word == 0) return Value::date(0);
  return Value::date(values::days_from_civil(1980 + static_cast<int>(word >> 9),
                                             static_cast<int>((word >> 5) & 0x0F),
                                             static_cast<int>(word & 0x1F)));
}

bool Lookup::FILE(const Value& name) {
  if (!name.is_character()) values::raise(values::kTypeMismatch, "FILE(_1)", {name}, true);
  const tables::CompletedName completed = tables::complete_file_name(name.text(), "");
  // Mask 0: normal files only. With the search path empty there is no second try elsewhere.
  platform::FindRecord own;
  return files_.find_first(completed.name, 0, &own) == platform::kOk;
}

bool Lookup::take_unreadable_directory() {
  const bool seen = unreadable_directory_;
  unreadable_directory_ = false;
  return seen;
}

}  // namespace quillet::lookup
