#include <string>
#include <string_view>

#include "app/app.h"

namespace quillet::app {
namespace {

std::string right_aligned(std::string digits, std::size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

std::string size_text(std::uint64_t size) {
  // Eight characters hold 99,999,999 bytes; beyond that the size is given in larger units,
  // rounded up, rather than losing its leading digits.
  constexpr std::uint64_t kMaxDigits = 9'999'999;
  if (size <= 99'999'999) return right_aligned(std::to_string(size), 8);
  const struct {
    std::uint64_t unit;
    char suffix;
  } units[] = {{1024ULL, 'K'}, {1024ULL * 1024, 'M'}, {1024ULL * 1024 * 1024, 'G'}};
  for (const auto& u : units) {
    const std::uint64_t scaled = (size + u.unit - 1) / u.unit;
    if (scaled <= kMaxDigits || u.suffix == 'G') {
      return right_aligned(std::to_string(scaled) + u.suffix, 8);
    }
  }
  return "NotFound";  // unreachable: the last unit always answers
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
  return name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace quillet::app
