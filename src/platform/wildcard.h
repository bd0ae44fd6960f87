// DOS name matching: names and patterns are compared in the 11-character, blank-padded FCB form
// (8 for the name, 3 for the extension), field by field, as DOS's directory search compares them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/dos_case.h"

namespace quillet::platform {

using FcbName = std::array<char, 11>;

// Expands one path component (a name or a pattern, code page 437 bytes) into FCB form: letters
// upper-cased, each field cut at its width, "*" filling the rest of its field with "?". False
// when the component holds a second ".", which DOS refuses as a name.
bool to_fcb(std::string_view component, FcbName* out);

// "?" matches any character, blank padding included; everything else must be equal.
bool fcb_matches(const FcbName& pattern, const FcbName& name);

bool has_wildcards(std::string_view component);

// Whether DOS allows the (upper-case) character in an 8.3 name: letters, digits,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes from 0x80 up.
bool valid_83_char(unsigned char c);

// The DOS view of a host name (UTF-8): true when it converts to code page 437 and, upper-cased,
// is a valid 8.3 name (base of 1 to 8, optionally "." and 1 to 3 more, of letters, digits,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and bytes from 0x80 up). Other names are invisible to DOS.
bool visible_name(std::string_view host_name, FcbName* out);

// "NAME.EXT" from FCB form: padding dropped, "." only when there is an extension.
std::string fcb_to_name(const FcbName& fcb);
// The same written to `out` (room for kLongestFcbName characters; no zero is added); returns
// its length. A search fills every find record this way.
inline constexpr std::size_t kLongestFcbName = 12;
std::size_t fcb_to_name(const FcbName& fcb, char* out);

}  // namespace quillet::platform
