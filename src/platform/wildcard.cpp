/*
 * Turns names into FCB form and back, and compares them in that form. to_fcb() expands "*" while
 * it fills the fields, so fcb_matches() has only "?" to handle. visible_name() is the stricter way
 * in, for host names: it refuses what does not fit where to_fcb() cuts it.
 */
#include "platform/wildcard.h"

#include <cstring>

#include "platform/cp437.h"

namespace quillet::platform {
namespace {

// Fills one FCB field from `text` (stopping at the end or a "."), returns the characters used.
std::size_t fill_field(std::string_view text, char* field, std::size_t width) {
  std::size_t used = 0;
  std::size_t pos = 0;
  bool star = false;
  while (used < text.size() && text[used] != '.') {
    const char c = text[used++];
    if (star || pos >= width) continue;  // DOS drops characters beyond the field
    if (c == '*') {
      while (pos < width) field[pos++] = '?';
      star = true;
    } else {
      field[pos++] = dos_upper(c);
    }
  }
  return used;
}

}  // namespace

bool valid_83_char(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr() also finds the closing zero of its string, so a zero byte has to be ruled out
  // separately.
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool to_fcb(std::string_view component, FcbName* out) {
  out->fill(' ');
  std::size_t used = fill_field(component, out->data(), 8);
  if (used == component.size()) return true;
  std::string_view ext = component.substr(used + 1);
  used = fill_field(ext, out->data() + 8, 3);
  // fill_field() stops only at a dot or the end, so anything left over starts with a second dot:
  // for "A.B.C" it uses 1 of the 3 characters "B.C".
  return used == ext.size();
}

bool fcb_matches(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool has_wildcards(std::string_view component) {
  // Every lookup asks this of its name: the library's byte search beats a loop here.
  return component.find('*') != std::string_view::npos ||
         component.find('?') != std::string_view::npos;
}

bool visible_name(std::string_view host_name, FcbName* out) {
  std::string dos;
  if (!utf8_to_cp437(host_name, &dos)) return false;
  const std::size_t dot = dos.find('.');
  const std::size_t base_len = dot == std::string::npos ? dos.size() : dot;
  const std::size_t ext_len = dot == std::string::npos ? 0 : dos.size() - dot - 1;
  // A leading dot gives a base of length 0, which refuses ".", ".." and names like ".profile".
  if (base_len < 1 || base_len > 8) return false;
  if (dot != std::string::npos && (ext_len < 1 || ext_len > 3)) return false;
  out->fill(' ');
  for (std::size_t i = 0; i < dos.size(); ++i) {
    // Only the first dot is skipped. A second one can pass the length checks, as in "a.b.c", and
    // is then refused by valid_83_char().
    if (i == dot) continue;
    const char c = dos_upper(dos[i]);
    if (!valid_83_char(static_cast<unsigned char>(c))) return false;
    (*out)[i < dot ? i : 8 + (i - dot - 1)] = c;
  }
  return true;
}

std::size_t fcb_to_name(const FcbName& fcb, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < 8 && fcb[i] != ' '; ++i) out[n++] = fcb[i];
  if (fcb[8] != ' ') {
    out[n++] = '.';
    for (std::size_t i = 8; i < 11 && fcb[i] != ' '; ++i) out[n++] = fcb[i];
  }
  return n;
}

std::string fcb_to_name(const FcbName& fcb) {
  char name[kLongestFcbName];
  return std::string(name, fcb_to_name(fcb, name));
}

}  // namespace quillet::platform
