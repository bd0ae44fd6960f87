// The leaf rules of a list line: the cut into name and blocks, the size text, the search text,
// which names are looked up and when a found name is the listed one, and the date text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "listing/listing.h"
#include "platform/byte_words.h"
#include "platform/dos_case.h"
#include "values/date.h"
#include "values/functions.h"

namespace quillet::listing {
namespace {

std::string right_aligned(std::string digits, std::size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string_view listed_name(std::string_view alles) {
  return values::substr_view(alles, 1, kNameWidth);
}

std::string_view description_block(std::string_view alles, int n) {
  return values::substr_view(alles, block_start(n), kBlockWidth);
}

bool blank(std::string_view text) {
  // Asked of every block of every line: eight characters at a time.
  constexpr std::uint64_t kBlanks = platform::kEachByte * ' ';
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    if (platform::word_at(text, i) != kBlanks) return false;
  }
  for (; i < text.size(); ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

std::string size_text(std::uint64_t size) {
  // Eight characters hold 99,999,999 bytes; beyond that the size is given in larger units,
  // rounded up, rather than losing its leading digits.
  constexpr std::uint64_t kMaxDigits = 9'999'999;
  if (size <= 99'999'999) {
    // Nearly every found file: its digits written from the right into eight blanks.
    char text[kSizeWidth];
    std::memset(text, ' ', sizeof text);
    std::size_t at = sizeof text;
    do {
      text[--at] = static_cast<char>('0' + size % 10);
      size /= 10;
    } while (size != 0);
    return std::string(text, sizeof text);
  }
  const struct {
    std::uint64_t unit;
    char suffix;
  } units[] = {{1024ULL, 'K'}, {1024ULL * 1024, 'M'}, {1024ULL * 1024 * 1024, 'G'}};
  for (const auto& u : units) {
    const std::uint64_t scaled = (size + u.unit - 1) / u.unit;
    if (scaled <= kMaxDigits || u.suffix == 'G') {
      return right_aligned(std::to_string(scaled) + u.suffix, kSizeWidth);
    }
  }
  return std::string(kNotFoundText);  // unreachable: the last unit always answers
}

std::string search_text(std::string_view directory, std::string_view name) {
  std::string text(directory);
  if (!text.empty()) {
    const char last = text.back();
    if (last != '\\' && last != '/' && last != ':') text += '\\';
  }
  text.append(name);
  return text;
}

bool listed_name_is_plain(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

bool found_name_matches(std::string_view found, std::string_view listed) {
  if (listed.size() > found.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Most listed names are written as the search gives them: equal bytes need no case.
    if (found[i] != listed[i] && platform::dos_upper(found[i]) != platform::dos_upper(listed[i])) {
      return false;
    }
  }
  return true;
}

std::string date_text(const platform::CalendarDate& today) {
  // DTOC under date format 1 ("MM/DD/YY"), its three parts joined by hyphens.
  std::string datum;
  values::dtoc_into(values::days_from_civil(today.year, today.month, today.day), 1, false, &datum);
  return std::string(values::substr_view(datum, 1, 2)) + "-" +
         std::string(values::substr_view(datum, 4, 2)) + "-" +
         std::string(values::substr_view(datum, 7, 2));
}

}  // namespace quillet::listing
