// Text substitution of "&name" references. The first line of the input is the value of FUZZ,
// the rest the literal; the fixed variables include one that refers to itself and a pair that
// refer to each other, so a rescan must end by its limits. Neither form may grow a text past the
// longest character value, and the form that does not rescan must never make more text than
// the literal plus one value per reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "values/substitution.h"
#include "values/value.h"
#include "values/variables.h"

namespace v = quillet::values;

namespace {

void define(std::string_view name, const v::Value& value) {
  v::Variables& vars = v::variables();
  vars.assign(vars.slot(name), value);
}

void define_fixed() {
  define("FILES_BBS", v::Value::character("C:\\BBS\\FILES.BBS"));
  define("X", v::Value::character("<&x>"));  // refers to itself
  define("PING", v::Value::character("&PONG."));
  define("PONG", v::Value::character("&ping"));
  define("EMPTY", v::Value::character(""));
  define("AMP", v::Value::character("&"));
  define("N", v::Value::whole(42));  // not character: stands as written
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool defined = (define_fixed(), true);
  (void)defined;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string_view fuzz_value = input.substr(0, eol);
  const std::string_view literal = eol == std::string_view::npos ? "" : input.substr(eol + 1);
  define("FUZZ", v::Value::character(fuzz_value));

  const std::string rescanned = v::substitute(literal);
  if (rescanned.size() > std::max(literal.size(), v::kMaxTextLength)) std::abort();

  std::string once;
  v::substitute_into(literal, false, &once);
  if (once.size() > std::max(literal.size(), v::kMaxTextLength)) std::abort();
  if (once != v::substitute_once(literal)) std::abort();
  return 0;
}
