#include "app/list_line.h"

#include "lookup/lookup.h"
#include "platform/dos_case.h"
#include "values/functions.h"

namespace quillet::app {
namespace {

// The found name against the listed one: the listed name must be a leading part of the found
// one, without regard to letter case, since DOS names are case-insensitive; an empty listed
// name always matches.
bool found_name_matches(std::string_view found, std::string_view listed) {
  if (listed.size() > found.size()) return false;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (platform::dos_upper(found[i]) != platform::dos_upper(listed[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view listed_name(std::string_view alles) {
  return values::substr_view(alles, 1, kNameWidth);
}

std::string_view description_block(std::string_view alles, int n) {
  return values::substr_view(alles, block_start(n), kBlockWidth);
}

values::Value ListedFileLookup::find(std::string_view such, bool plain) {
  if (!plain) return values::Value::character("");
  params_[0].set_text(such);
  return lookup_.FILE_FIND(params_);
}

bool listed_file_found(const values::Value& file, std::string_view datei, bool plain) {
  return plain && file.is_character() && found_name_matches(file.text(), datei);
}

}  // namespace quillet::app
