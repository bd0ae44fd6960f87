// Expected listings written as the lines they hold.
#pragma once

#include <initializer_list>
#include <string>

namespace quillet::testing {

// FILES.LST from its lines: CR LF between them and none after the last, as the print device
// ends one line and starts the next.
inline std::string listing_of(std::initializer_list<std::string> lines) {
  std::string out;
  bool first = true;
  for (const std::string& line : lines) {
    if (!first) out += "\r\n";
    out += line;
    first = false;
  }
  return out;
}

}  // namespace quillet::testing
