/*
 * Replaces "&name" references by the text of the variables they name, editing the output buffer in
 * place from left to right. The two forms that return a string share one loop and differ in
 * whether scanning resumes at the inserted value or behind it.
 */
#include "values/substitution.h"

#include "values/value.h"
#include "values/variables.h"

namespace quillet::values {
namespace {

bool name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool name_char(char c) {
  return name_start(c) || (c >= '0' && c <= '9');
}

}  // namespace

void substitute_into(const Variables& vars, std::string_view literal, bool rescan,
                     std::string* out) {
  std::string& t = *out;
  t.assign(literal.data(), literal.size());
  int replacements = 0;
  std::size_t pos = 0;
  while ((pos = t.find('&', pos)) != std::string::npos) {
    const std::size_t name_begin = pos + 1;
    if (name_begin >= t.size() || !name_start(t[name_begin])) {
      pos = name_begin;
      continue;
    }
    // The name runs as far as it can: with x holding "log", "&x1" looks up x1, while "&x.1" gives
    // "log1".
    std::size_t name_end = name_begin;
    while (name_end < t.size() && name_char(t[name_end])) ++name_end;
    const Value* v = vars.find(std::string_view(t).substr(name_begin, name_end - name_begin));
    if (v == nullptr || !v->is_character()) {
      pos = name_end;
      continue;
    }
    // A "." right after the name ends the reference and goes with it.
    const std::size_t ref_end = name_end < t.size() && t[name_end] == '.' ? name_end + 1 : name_end;
    const std::string_view value = v->text();
    // The size test counts the text without the reference plus the value. Stopping here keeps the
    // replacements already made.
    if (replacements == kMaxReplacements ||
        t.size() - (ref_end - pos) + value.size() > kMaxTextLength) {
      break;
    }
    t.replace(pos, ref_end - pos, value.data(), value.size());
    ++replacements;
    // When rescanning, pos stays at the start of the value: with x holding "&y" and y holding "1",
    // "&x" ends as "1", otherwise as "&y".
    if (!rescan) pos += value.size();
  }
}

std::string substitute(const Variables& variables, std::string_view literal) {
  std::string out;
  substitute_into(variables, literal, true, &out);
  return out;
}

std::string substitute_once(const Variables& variables, std::string_view literal) {
  std::string out;
  substitute_into(variables, literal, false, &out);
  return out;
}

}  // namespace quillet::values
