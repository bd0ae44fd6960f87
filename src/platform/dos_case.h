// Letter case the DOS way: only a to z fold; code page 437 letters above 0x7F keep their case.
#pragma once

#include <string_view>

namespace quillet::platform {

inline char dos_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same name for DOS: equal once a to z are folded.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
  }
  return true;
}

}  // namespace quillet::platform
