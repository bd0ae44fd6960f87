/*
 * Cuts the name and description blocks out of a list line and looks the name up, with `plain`
 * gating both the lookup and the test of its answer.
 */
#include "app/list_line.h"

#include "listing/listing.h"
#include "lookup/lookup.h"

namespace quillet::app {

std::string_view listed_name(std::string_view alles) {
  return listing::listed_name(alles);
}

std::string_view description_block(std::string_view alles, int n) {
  return listing::description_block(alles, n);
}

values::Value ListedFileLookup::find(std::string_view such, bool plain) {
  if (!plain) return values::Value::character("");
  params_[0].set_text(such);
  return lookup_.FILE_FIND(params_);
}

bool listed_file_found(const values::Value& file, std::string_view datei, bool plain) {
  // An answer that is not a character value counts as not found.
  return plain && file.is_character() && listing::found_name_matches(file.text(), datei);
}

}  // namespace quillet::app
