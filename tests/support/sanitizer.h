// Whether this build runs under AddressSanitizer, whose allocator aborts where a lowered memory
// limit would make a plain allocation fail.
#pragma once

namespace quillet::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace quillet::testing
