// Text substitution of "&name" references inside a character literal, each time the literal is
// evaluated. Only memory variables holding character values are inserted; any other "&" and
// name stand as written, so a substitution never fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::values {

class Variables;

// A substitution makes at most this many replacements and inserts nothing that would take its
// result past the longest character value; the rest of the text then stands as written. So a
// value that refers back to itself ("&x" in X) ends, and quickly.
inline constexpr int kMaxReplacements = 4096;
inline constexpr std::size_t kMaxTextLength = 65535;

// The rescanning form: an inserted value is itself scanned, so a reference inside it is
// replaced in turn.
std::string substitute(const Variables& variables, std::string_view literal);
// Inserts each variable's value as data, without scanning it again: for values that came from
// outside the program (the list file), whose "&" must not reach other variables.
std::string substitute_once(const Variables& variables, std::string_view literal);

// Both forms into a caller's buffer, which keeps its storage from one call to the next.
void substitute_into(const Variables& variables, std::string_view literal, bool rescan,
                     std::string* out);

}  // namespace quillet::values
