#include "tables/file_name.h"

namespace quillet::tables {
namespace {

// DOS keeps names within 63 characters (the 64-byte path buffer less its zero byte).
constexpr std::size_t kMaxName = 63;

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

CompletedName complete_file_name(std::string_view supplied, std::string_view default_ext) {
  std::string_view text = supplied.substr(0, supplied.find('\0'));
  text = text.substr(0, kMaxName);
  while (!text.empty() &&
         (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n')) {
    text.remove_prefix(1);
  }
  CompletedName out;
  std::size_t head = 0;  // drive and directory part
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') head = 2;
  const std::size_t sep = text.find_last_of("\\/");
  if (sep != std::string_view::npos && sep + 1 > head) head = sep + 1;
  out.has_drive_or_directory = head > 0;
  out.name.assign(text.substr(0, head));

  std::string_view rest = text.substr(head);
  const std::size_t base = std::min(rest.find('.'), std::min<std::size_t>(rest.size(), 8));
  out.name.append(rest.substr(0, base));
  if (base < rest.size() && rest[base] == '.') {
    out.name.append(rest.substr(base, 4));  // the "." and at most three characters
  } else {
    out.name.append(default_ext);
  }
  return out;
}

}  // namespace quillet::tables
