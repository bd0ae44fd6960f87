// One line of the list as the import phase takes it: the name in columns 1 to 12, six
// description blocks of 44 characters from column 14 on, and the disk lookup of the name. The
// procedure and the check (check.h) cut and look up through these same helpers, so the check
// can never tell a different story from the conversion.
#pragma once

#include <array>
#include <string_view>

#include "listing/listing.h"
#include "lookup/lookup.h"
#include "values/value.h"

namespace quillet::app {

// The widths of a list line, as the listing model takes them (listing/listing.h).
using listing::block_start;
using listing::kBlockWidth;
using listing::kDescriptionBlocks;
using listing::kListLineWidth;
using listing::kNameWidth;

// VAR_DATEI: SUBSTR(VAR_ALLES, 1, 12), the name blank-padded.
std::string_view listed_name(std::string_view alles);
// VAR_BEZ_n: SUBSTR(VAR_ALLES, block_start(n), 44); the sixth block holds the 21 characters of
// columns 234 to 254.
std::string_view description_block(std::string_view alles, int n);

// The lookup of one listed name (lines 117 and 118). It keeps its parameter, so a lookup per
// list line allocates nothing.
class ListedFileLookup {
 public:
  explicit ListedFileLookup(lookup::Lookup& lookup) : lookup_(lookup) {}
  // VAR_FILE: the name FILE_FIND gives for the search text `such` (directory and trimmed
  // name), or "" when the name may not be looked up (not `plain`, see listed_name_is_plain).
  values::Value find(std::string_view such, bool plain);

 private:
  lookup::Lookup& lookup_;
  std::array<values::Value, 1> params_;
};

// The test of line 118: whether the name the lookup gave (VAR_FILE) is the file the trimmed
// listed name `datei` means, so that its size is taken.
bool listed_file_found(const values::Value& file, std::string_view datei, bool plain);

}  // namespace quillet::app
