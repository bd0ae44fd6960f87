// The one rule that cuts a DOS name into its parts, shared by name completion, the work tables'
// further names, the directory search and the mapping of names to host paths.
#pragma once

#include <string_view>

namespace quillet::platform {

// The parts of a DOS name as written, each a view into it: "C:\DOS\EDIT.COM" has the drive
// "C:", the directory part "\DOS\", the base "EDIT" and the extension ".COM".
struct DosNameParts {
  std::string_view drive;      // a letter (either case) and ":" at the start, or empty
  std::string_view directory;  // after the drive, up to and including the last "\" or "/"
  std::string_view base;       // the last component up to its first "."
  std::string_view extension;  // from that "." on, empty without one
  std::string_view head;       // drive and directory part together: where the name lives
  std::string_view last;       // the last component: base and extension together
};

inline bool is_dos_separator(char c) {
  return c == '\\' || c == '/';
}

inline DosNameParts split_dos_name(std::string_view name) {
  DosNameParts parts;
  std::size_t drive = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    drive = 2;
  }
  std::size_t head = drive;
  for (std::size_t i = name.size(); i > drive; --i) {
    if (is_dos_separator(name[i - 1])) {
      head = i;
      break;
    }
  }
  parts.drive = name.substr(0, drive);
  parts.directory = name.substr(drive, head - drive);
  parts.head = name.substr(0, head);
  parts.last = name.substr(head);
  const std::size_t dot = parts.last.find('.');
  parts.base = parts.last.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string_view() : parts.last.substr(dot);
  return parts;
}

}  // namespace quillet::platform
