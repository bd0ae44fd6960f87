// Lists and expected listings written as the lines they hold, and the keys that type the two
// fields.
#pragma once

#include <cstddef>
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

// A text blanked out or cut to n characters, as the columns of lists and listings are.
inline std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// A list line: the name in columns 1 to 12, a blank, the description from column 14, then its
// line end.
inline std::string list_line(const std::string& name, const std::string& description,
                             const std::string& end = "\r\n") {
  return pad(name, 12) + " " + description + end;
}

// The keys of a headless run: each field blanked with Ctrl-Y, typed and accepted with Enter.
inline std::string typed(const std::string& list, const std::string& dir) {
  return "\x19" + list + "\r\x19" + dir + "\r";
}

}  // namespace quillet::testing
