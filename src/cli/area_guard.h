// What stops a run without a screen from replacing a good listing with one of nothing but
// NotFound: a directory of files that is not there, and an area whose listed files are all (or
// too many of them) missing, which is what a file system that is not mounted looks like.
// `convert`, `batch` and `check` take these from here, so they refuse alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform {
class DriveMap;
}  // namespace quillet::platform

namespace quillet::cli {

// The directory the lookups of DIR search (DIR up to its last separator; "" the base directory,
// "X:" the drive's host directory) when it does not exist, is no directory or is on a drive
// without a mapping: "DIR: not found (HOST PATH)", UTF-8, naming the host path it would be
// (absolute, taken against `base_dir`, "" for the current directory). "" when it is there,
// readable or not: a directory that cannot be read is warned about by the conversion.
// `dir` is the field value (code page 437); `at_fd` the handle relative names are taken
// against (AT_FDCWD for the current directory).
std::string missing_files_directory(std::string_view dir, int at_fd,
                                    const platform::DriveMap& drives, const std::string& base_dir);

// How the lookups of one conversion came out. A looked-up name is a named line whose lookup
// ran and which the listing shows (not a left-out line, not a name never looked up).
struct LookupTally {
  std::int64_t looked_up = 0;
  std::int64_t not_found = 0;  // of those, the names whose size reads NotFound
};

// The share of looked-up names that may be NotFound, in percent (0 to 100, 100 = no limit);
// none given: only an area where every looked-up name is NotFound is refused.
using NotFoundLimit = std::optional<double>;

// A refusal: `message` for standard error and the report ("DIR: none of the 13278 listed files
// is there (not mounted?); --max-not-found 100 allows it"), `reason` short, for the summary line
// and the batch total ("no listed file is there").
struct Refusal {
  std::string message;
  std::string reason;
};

// Whether `tally` is refused under `limit`; `dir_shown` names the directory (UTF-8).
std::optional<Refusal> not_found_refusal(const LookupTally& tally, const NotFoundLimit& limit,
                                         std::string_view dir_shown);

// The value of --max-not-found: a decimal number from 0 to 100 ("12", "0.5", "99.95"); false
// for anything else (a sign, an exponent, "nan", out of range).
bool parse_percent(std::string_view text, double* percent);

}  // namespace quillet::cli
