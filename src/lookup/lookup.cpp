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

// The find data block the family shares, zero-filled at start-up.
platform::FindRecord& shared_record() {
  static platform::FindRecord rec;
  return rec;
}

bool unreadable_directory = false;

constexpr std::uint8_t kAllAttributes = 0x3F;
constexpr std::uint32_t kLargestWhole = 0x7FFFFFFF;

Value found_name(const platform::FindRecord& rec) {
  return values::return_text(std::string_view(rec.name, sizeof rec.name - 1));
}

}  // namespace

Value FILE_FIND(std::span<const Value> params) {
  std::uint8_t mask = kAllAttributes;
  const int count = values::param_count(params);
  if (count == 2 && values::param_kind(params, 1) == ParamKind::kCharacter &&
      values::param_kind(params, 2) == ParamKind::kNumeric) {
    mask = static_cast<std::uint8_t>(values::param_whole(params, 2) & kAllAttributes);
  } else if (!(count == 1 && values::param_kind(params, 1) == ParamKind::kCharacter)) {
    return values::return_logical(false);
  }
  platform::FindRecord& rec = shared_record();
  const int code = platform::files().find_first(values::param_c_text(params, 1), mask, &rec);
  if (code == platform::kAccessDenied) unreadable_directory = true;
  if (code != platform::kOk) {
    // The match fields keep the last success; the failed search is over, so FILE_NEXT finds
    // nothing more instead of going on with an older one.
    rec.state.reset();
    return values::return_text("");
  }
  return found_name(rec);
}

Value FILE_NEXT(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  platform::FindRecord& rec = shared_record();
  if (!rec.state || platform::files().find_next(&rec) != platform::kOk) {
    return values::return_text("");
  }
  return found_name(rec);
}

Value FILE_SIZE(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const std::uint64_t size = shared_record().size;
  if (size <= kLargestWhole) return values::return_whole(static_cast<std::int32_t>(size));
  return Value::real(static_cast<double>(size), 10, 0);
}

Value FILE_ATTR(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  return values::return_whole(shared_record().attr);
}

Value FILE_TIME(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const unsigned word = shared_record().time;
  char text[9];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", (word >> 11) & 0x1F, (word >> 5) & 0x3F,
                (word & 0x1F) * 2);
  return values::return_text(text);
}

Value FILE_DATE(std::span<const Value> params) {
  if (values::param_count(params) != 0) return values::return_logical(false);
  const unsigned word = shared_record().date;
  if (word == 0) return Value::date(0);
  return Value::date(values::days_from_civil(1980 + static_cast<int>(word >> 9),
                                             static_cast<int>((word >> 5) & 0x0F),
                                             static_cast<int>(word & 0x1F)));
}

bool FILE(const Value& name) {
  if (!name.is_character()) values::raise(values::kTypeMismatch, "FILE(_1)", {name}, true);
  const tables::CompletedName completed = tables::complete_file_name(name.text(), "");
  // Mask 0: normal files only. With the search path empty there is no second try elsewhere.
  platform::FindRecord own;
  return platform::files().find_first(completed.name, 0, &own) == platform::kOk;
}

bool take_unreadable_directory() {
  const bool seen = unreadable_directory;
  unreadable_directory = false;
  return seen;
}

void reset_search_record() {
  shared_record() = platform::FindRecord{};
  unreadable_directory = false;
}

}  // namespace quillet::lookup
