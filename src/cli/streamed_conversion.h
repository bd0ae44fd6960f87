// The conversion of the commands (`convert`, each area of `batch`): the list read once, each
// line turned into its rows by the listing model (listing/listing.h), the rows written to the
// listing as they come. No work table, no screen, no keys: the same listing bytes as the screen
// procedure, with the procedure's existence test, its naming of the list and of the directory,
// and its order of failures (a list that cannot be read to its end is told before a listing
// that cannot be made).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/host_files.h"
#include "platform/listing_replacement.h"

namespace quillet::cli {

struct StreamJob {
  std::string list;  // the list field's value (code page 437), as typed
  std::string dir;   // the directory field's value, likewise
  platform::CalendarDate today;
  listing::ListingModel::Options options;
  // Each list line, once its rows are written: its number (from 1) and what the model made of
  // it.
  std::function<void(std::int64_t, const listing::ListedLine&)> line_done;
};

enum class StreamEnd {
  kDone,               // every line written; the listing is open in `listing`, not yet committed
  kListNotFound,       // the existence test found no list
  kListUnreadable,     // the list could not be opened, or not read to its end
  kListingNotCreated,  // the listing could not be made
  kListingNotWritten,  // a write of the listing failed
  kSignal,             // a termination signal ended the run
};

struct StreamResult {
  StreamEnd end = StreamEnd::kDone;
  int dos_code = 0;       // the DOS code of the call that failed
  int signal = 0;         // kSignal: the signal
  std::string list_name;  // the list's DOS name as it is opened (completed)
  // The directory of the files as the lookup takes it, without trailing blanks.
  std::string directory;
  listing::ListingCounts counts;
  bool unreadable_directory = false;  // it was there but could not be read: all NotFound
  platform::Handle listing = -1;      // kDone: the listing, for the caller to commit and close
};

// Runs the conversion on `files` (the list, the directory of files, the listing's writes); the
// listing is created as "FILES.LST" through `listing`. Every end but kDone leaves no listing
// behind.
StreamResult stream_conversion(platform::FileSystem& files, platform::ListingFiles& listing,
                               const StreamJob& job);

}  // namespace quillet::cli
