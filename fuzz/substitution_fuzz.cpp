// Text substitution of "&name" references. The first line of the input is the value of FUZZ,
// the rest the literal. Both forms are compared with the rule applied step by step to a plain
// table of the same variables: a name of letters, digits and "_" after the "&", its first 10
// characters looked up without regard to case, a "." right after it going with it, only
// character values inserted; the rescanning form scans the inserted value again, the other goes
// on after it. The fixed variables include one that refers to itself and a pair that refer to
// each other, so the rescan must end by its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "values/runtime.h"
#include "values/substitution.h"
#include "values/value.h"
#include "values/variables.h"

namespace v = quillet::values;

namespace {

struct Stop final : v::FatalStop {
  [[noreturn]] void fatal(std::string_view) override { std::abort(); }
};

// The variables of the fuzzing process.
v::Variables& variables() {
  static Stop stop;
  static v::Variables vars(stop);
  return vars;
}

// The character variables by their upper-case, 10-character names.
std::map<std::string, std::string>& character_values() {
  static std::map<std::string, std::string> values;
  return values;
}

std::string key_of(std::string_view name) {
  std::string key(name.substr(0, 10));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return key;
}

void define(std::string_view name, std::string_view text) {
  v::Variables& vars = variables();
  vars.assign(vars.slot(name), v::Value::character(text));
  character_values()[key_of(name)] = std::string(text);
}

void define_fixed() {
  define("FILES_BBS", "C:\\BBS\\FILES.BBS");
  define("x", "<&x>");  // refers to itself
  define("PING", "&PONG.");
  define("PONG", "&ping");
  define("EMPTY", "");
  define("AMP", "&");
  define("LongName10", "[ten]");  // reached by any longer name with these ten characters
  define("_9", "&_");
  v::Variables& vars = variables();
  vars.assign(vars.slot("N"), v::Value::whole(42));  // not character: stands as written
}

bool name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool name_char(char c) {
  return name_start(c) || (c >= '0' && c <= '9');
}

std::string expected(std::string_view literal, bool rescan) {
  std::string t(literal);
  int replacements = 0;
  std::size_t at = 0;
  while (at < t.size()) {
    if (t[at] != '&') {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < t.size() && name_char(t[end])) ++end;
    if (end == at + 1 || !name_start(t[at + 1])) {
      ++at;
      continue;
    }
    const auto found =
        character_values().find(key_of(std::string_view(t).substr(at + 1, end - at - 1)));
    if (found == character_values().end()) {
      at = end;
      continue;
    }
    if (end < t.size() && t[end] == '.') ++end;
    const std::string& value = found->second;
    // The documented cut-off: the rest stands as written.
    if (replacements == v::kMaxReplacements ||
        t.size() - (end - at) + value.size() > v::kMaxTextLength) {
      break;
    }
    t.replace(at, end - at, value);
    ++replacements;
    if (!rescan) at += value.size();
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool defined = (define_fixed(), true);
  (void)defined;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string_view fuzz_value = input.substr(0, eol);
  const std::string_view literal = eol == std::string_view::npos ? "" : input.substr(eol + 1);
  define("FUZZ", fuzz_value);

  const std::string rescanned = v::substitute(variables(), literal);
  if (rescanned.size() > std::max(literal.size(), v::kMaxTextLength)) std::abort();
  if (rescanned != expected(literal, true)) std::abort();

  std::string once;
  v::substitute_into(variables(), literal, false, &once);
  if (once != v::substitute_once(variables(), literal)) std::abort();
  if (once != expected(literal, false)) std::abort();
  return 0;
}
