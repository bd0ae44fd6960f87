// The file lookup of the procedures: the directory search family (FILE_FIND starts a search,
// FILE_NEXT continues it, FILE_SIZE, FILE_ATTR, FILE_TIME and FILE_DATE read the match it left
// in the one shared search record) and the existence test FILE, which searches in a record of
// its own. All of them search through the file functions of the base directory.
#pragma once

#include <span>

#include "platform/host_files.h"
#include "values/value.h"

namespace quillet::lookup {

// The function-call interface: parameters as values, one value back. A call that does not fit
// a function's parameter forms returns logical false and leaves the shared record unchanged.
class Lookup {
 public:
  explicit Lookup(platform::FileSearch& files) : files_(files) {}

  // (text) or (text, numeric mask): the upper-case 8.3 name of the first match, or "" when
  // nothing matches. The mask is the parameter's 16-bit whole-number part AND 0x3F; one
  // parameter means 0x3F. The text is searched exactly as given (up to a zero byte).
  values::Value FILE_FIND(std::span<const values::Value> params);
  // (): the next match of the search FILE_FIND last started, or "".
  values::Value FILE_NEXT(std::span<const values::Value> params);
  // (): the size of the last match as a whole number of width 10. Sizes of 2 GiB and more do not
  // fit a whole number; they come back as a real of the exact size, width 10 and no decimals,
  // so they never wrap or turn negative.
  values::Value FILE_SIZE(std::span<const values::Value> params);
  // (): the attribute byte of the last match, width 10.
  values::Value FILE_ATTR(std::span<const values::Value> params);
  // (): "hh:mm:ss" of the last match's DOS time word ("00:00:00" before any match).
  values::Value FILE_TIME(std::span<const values::Value> params);
  // (): the last match's DOS date word as a date; the empty date for a zero or invalid word.
  values::Value FILE_DATE(std::span<const values::Value> params);

  // Existence test: true when a normal file (no directory, hidden or system file) matches the
  // completed name. Raises type mismatch when `name` is not character.
  bool FILE(const values::Value& name);

  // Whether a FILE_FIND since the last call found its directory present but unreadable (access
  // denied): every file there comes out as not found, which the run can tell the operator about.
  // Reading it clears it.
  bool take_unreadable_directory();

  // The DOS date word of the match the shared record holds (0 before any match).
  std::uint16_t match_date_word() const { return shared_.date; }
  // Zeroes the shared record, as at start-up (tests).
  void reset_search_record() {
    shared_ = platform::FindRecord{};
    unreadable_directory_ = false;
  }

 private:
  platform::FileSearch& files_;
  platform::FindRecord shared_;  // the find data block the family shares, zero-filled at start
  bool unreadable_directory_ = false;
};

}  // namespace quillet::lookup
