// DOS name matching: a pattern and a name (split at the first zero byte) in FCB form, and the DOS
// view of a host name. A name DOS can see must survive the trip to "NAME.EXT" and back, match
// itself and match "*.*".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/wildcard.h"

namespace p = quillet::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string_view pattern = input.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? "" : input.substr(zero + 1);

  p::FcbName pattern_fcb;
  p::FcbName name_fcb;
  const bool pattern_ok = p::to_fcb(pattern, &pattern_fcb);
  const bool name_ok = p::to_fcb(name, &name_fcb);
  if (pattern_ok && name_ok) {
    (void)p::fcb_matches(pattern_fcb, name_fcb);
    if (!p::has_wildcards(pattern) && !p::fcb_matches(pattern_fcb, pattern_fcb)) std::abort();
  }
  (void)p::fcb_to_name(pattern_fcb);

  p::FcbName all;
  if (!p::to_fcb("*.*", &all)) std::abort();
  for (const std::string_view host : {pattern, name}) {
    p::FcbName visible;
    if (!p::visible_name(host, &visible)) continue;
    p::FcbName again;
    if (!p::to_fcb(p::fcb_to_name(visible), &again) || again != visible) std::abort();
    if (!p::fcb_matches(visible, visible) || !p::fcb_matches(all, visible)) std::abort();
  }
  return 0;
}
