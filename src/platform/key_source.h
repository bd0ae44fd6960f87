// Where key presses come from: the terminal in raw mode, or a pipe or file of scripted keys.
// Keys arrive already decoded into DOS key codes (an extended key is 256 + its scan code).
#pragma once

#include <optional>

namespace quillet::platform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key if one is waiting now; never blocks. Must be cheap: it is called at every
  // keyboard poll, so an implementation looks at the device at most about once a millisecond
  // (but always on the very first call) and not at all once the input has ended.
  virtual std::optional<int> poll_key() = 0;
  // Waits for the next key; std::nullopt when the input has ended and no key will come.
  virtual std::optional<int> wait_key() = 0;
  // Whether keys typed ahead may be discarded (a terminal); keys on a pipe are a script's
  // answers in order and are never thrown away.
  virtual bool discards_typeahead() const = 0;
};

}  // namespace quillet::platform
