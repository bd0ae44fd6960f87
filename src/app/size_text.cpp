// The leaf rules of a list line live in the listing model, where every command takes them from.
#include <string>
#include <string_view>

#include "app/app.h"
#include "listing/listing.h"

namespace quillet::app {

std::string size_text(std::uint64_t size) {
  return listing::size_text(size);
}

std::string search_text(std::string_view directory, std::string_view name) {
  return listing::search_text(directory, name);
}

bool listed_name_is_plain(std::string_view name) {
  return listing::listed_name_is_plain(name);
}

}  // namespace quillet::app
