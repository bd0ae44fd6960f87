// The listing model: one list line in, its rows out, with the directory search record carried
// from line to line.
#include <algorithm>
#include <string>
#include <string_view>

#include "listing/listing.h"
#include "platform/dos_error.h"
#include "values/functions.h"

namespace quillet::listing {
namespace {

// Every attribute eligible: hidden and system files and directories are found as well (the
// lookup of the procedure searches with one parameter).
constexpr std::uint8_t kAllAttributes = 0x3F;

constexpr std::string_view kRowBreak = "\r\n";

std::string_view up_to_zero(std::string_view text) {
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

}  // namespace

ListingModel::ListingModel(platform::FileSearch& files, std::string_view directory,
                           const platform::CalendarDate& today)
    : files_(files),
      directory_(values::trim_view(directory)),
      date_(date_text(today)),
      alles_(static_cast<std::size_t>(kListLineWidth), ' '),
      such_prefix_(search_text(directory_, "")) {}

void ListingModel::look_up(std::string_view datei) {
  // Every line is searched as the procedure searches it, a blank name too (the directory
  // alone, which matches nothing): a search that fails keeps the match of the last one that
  // succeeded, and a blank name then takes that match's size.
  such_.assign(such_prefix_);  // the search text without an allocation per line
  such_.append(datei);
  const int code = files_.find_first(up_to_zero(such_), kAllAttributes, &record_);
  if (code == platform::kAccessDenied) unreadable_directory_ = true;
  std::string_view found;
  if (code != platform::kOk) {
    // The search is over: a later continuation of it would find nothing.
    record_.state.reset();
  } else {
    found = up_to_zero(std::string_view(record_.name, sizeof record_.name - 1));
  }
  line_.found = {};
  line_.directory = false;
  if (found_name_matches(found, datei)) {
    if (!datei.empty()) {
      line_.found = found;
      line_.directory = (record_.attr & platform::kAttrDirectory) != 0;
    }
    line_.size = size_text(record_.size);
    line_.lookup = datei.empty() ? Lookup::kNoName : Lookup::kFound;
  } else {
    line_.size = kNotFoundText;
    line_.lookup = Lookup::kNotFound;
  }
}

const ListedLine& ListingModel::next(std::string_view alles) {
  alles = alles.substr(0, std::min(alles.size(), static_cast<std::size_t>(kListLineWidth)));
  std::copy(alles.begin(), alles.end(), alles_.begin());
  std::fill(alles_.begin() + static_cast<std::ptrdiff_t>(alles.size()), alles_.end(), ' ');

  line_.name = listed_name(alles_);
  for (int n = 1; n <= kDescriptionBlocks; ++n) {
    line_.blocks[static_cast<std::size_t>(n - 1)] = description_block(alles_, n);
  }
  const std::string_view datei = values::trim_view(line_.name);
  const bool plain = listed_name_is_plain(datei) &&
                     !(options_.list_from_utf8 && datei.find('?') != std::string_view::npos);
  if (plain) {
    look_up(datei);
  } else {
    line_.found = {};
    line_.directory = false;
    line_.size = kNotFoundText;
    line_.lookup = Lookup::kNotLookedUp;
  }

  // The first blank block ends the chain of rows; a blank first block leaves the line out.
  line_.rows = 0;
  while (line_.rows < kDescriptionBlocks &&
         !blank(line_.blocks[static_cast<std::size_t>(line_.rows)])) {
    ++line_.rows;
  }

  ++counts_.lines;
  counts_.rows += line_.rows;
  if (line_.has_name()) {
    if (line_.left_out()) ++counts_.left_out;
    if (!line_.left_out()) ++counts_.files_listed;
    if (line_.shown_not_found()) ++counts_.not_found;
    if (line_.looked_up()) ++counts_.looked_up;
    if (line_.looked_up() && line_.lookup == Lookup::kNotFound) ++counts_.looked_up_not_found;
  } else if (line_.continuation()) {
    ++counts_.continuations;
  }
  return line_;
}

void ListingModel::append_rows(std::string* out) {
  const std::int64_t rows_before = counts_.rows - line_.rows;
  for (int r = 0; r < line_.rows; ++r) {
    if (rows_before + r > 0) out->append(kRowBreak);
    if (r == 0 && line_.has_name()) {
      out->append(line_.name);
      out->push_back(' ');
      out->append(line_.size);
      out->push_back(' ');
      if (options_.date_from_files && line_.lookup == Lookup::kFound && record_.date != 0) {
        file_date_ = platform::listing_date_text(platform::date_of_dos_word(record_.date));
        out->append(file_date_);
      } else {
        out->append(date_);
      }
      out->push_back(' ');
    } else {
      out->append(static_cast<std::size_t>(kBlockColumn), ' ');
    }
    const std::string_view block = line_.blocks[static_cast<std::size_t>(r)];
    out->append(block);
    out->append(static_cast<std::size_t>(kBlockWidth) - block.size(), ' ');
  }
}

bool ListingModel::take_unreadable_directory() {
  const bool seen = unreadable_directory_;
  unreadable_directory_ = false;
  return seen;
}

}  // namespace quillet::listing
