#include "tables/file_name.h"

#include "platform/dos_name.h"

namespace quillet::tables {
namespace {

// DOS keeps names within 63 characters (the 64-byte path buffer less its zero byte).
constexpr std::size_t kMaxName = 63;

}  // namespace

CompletedName complete_file_name(std::string_view supplied, std::string_view default_ext) {
  std::string_view text = supplied.substr(0, supplied.find('\0'));
  text = text.substr(0, kMaxName);
  while (!text.empty() &&
         (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n')) {
    text.remove_prefix(1);
  }
  CompletedName out;
  const platform::DosNameParts parts = platform::split_dos_name(text);
  out.has_drive_or_directory = !parts.head.empty();
  out.name.assign(parts.head);
  // The 8.3 window: at most eight characters of the base; the extension only right after them.
  out.name.append(parts.base.substr(0, 8));
  if (parts.base.size() <= 8 && !parts.extension.empty()) {
    out.name.append(parts.extension.substr(0, 4));  // the "." and at most three characters
  } else {
    out.name.append(default_ext);
  }
  return out;
}

}  // namespace quillet::tables
