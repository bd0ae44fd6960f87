// Completion of a supplied file name into the name handed to DOS, compared with the rule taken
// a piece at a time: the first 63 characters before any zero byte, leading white space skipped,
// drive and directory part as written, an 8-character base window, a "." with at most three
// characters, and otherwise the operation's default extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tables/file_name.h"

namespace {

quillet::tables::CompletedName expected(std::string_view supplied, std::string_view ext) {
  std::string text(supplied.substr(0, supplied.find('\0')).substr(0, 63));
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  text.erase(0, first == std::string::npos ? text.size() : first);

  std::size_t head = 0;
  const bool drive = text.size() >= 2 && text[1] == ':' &&
                     ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (drive) head = 2;
  for (std::size_t i = head; i < text.size(); ++i) {
    if (text[i] == '\\' || text[i] == '/') head = i + 1;
  }
  quillet::tables::CompletedName out;
  out.has_drive_or_directory = head > 0;
  out.name = text.substr(0, head);
  std::size_t at = head;
  while (at < text.size() && text[at] != '.' && at - head < 8) out.name += text[at++];
  if (at < text.size() && text[at] == '.') {
    out.name += text.substr(at, 4);
  } else {
    out.name += ext;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view supplied(reinterpret_cast<const char*>(data), size);
  for (const std::string_view ext : {".DBF", ".TXT", ""}) {
    const quillet::tables::CompletedName done = quillet::tables::complete_file_name(supplied, ext);
    const quillet::tables::CompletedName want = expected(supplied, ext);
    if (done.name != want.name || done.has_drive_or_directory != want.has_drive_or_directory) {
      std::abort();
    }
  }
  return 0;
}
