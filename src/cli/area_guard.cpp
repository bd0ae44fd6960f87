/*
 * Words the refusals for a missing directory and for too many missing files, and reads the
 * percentage that sets the limit. The directory check asks the host file system, while the share
 * check works on counts alone. Both answer by value, with an empty string or nullopt for no
 * objection, and keep nothing between calls.
 */
#include "cli/area_guard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/dos_path.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

// "50", "33": a share in percent, with as few decimals as show that it is more than `limit`
// ("20.04" against 20, never "20").
std::string percent_text(double share, double limit) {
  char text[32];
  // Each pass adds a decimal until the text, read back, exceeds the limit: 20.04 against 20 gives
  // "20", "20.0", then "20.04". An exact text or six decimals also end the loop.
  for (int decimals = 0;; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, share);
    const double shown = std::strtod(text, nullptr);
    if (shown > limit || shown == share || decimals == 6) return text;
  }
}

std::string limit_text(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", percent);
  return text;
}

}  // namespace

std::string missing_files_directory(std::string_view dir, int at_fd,
                                    const platform::DriveMap& drives, const std::string& base_dir) {
  const std::string_view trimmed = values::trim_view(dir);
  const std::string shown = platform::cp437_to_utf8(trimmed);
  platform::DosName name;
  if (platform::parse_dos_name(trimmed, drives, &name) != platform::kOk) {
    const std::string_view drive = platform::split_dos_name(trimmed).drive;
    if (drive.empty()) return shown + ": not found";
    // Clearing bit 0x20 makes an ASCII letter upper case, so f: asks for QUILLET_DRIVE_F.
    const char letter = static_cast<char>(drive[0] & ~0x20);
    return shown + ": not found (drive " + letter + ": has no mapping; set QUILLET_DRIVE_" +
           letter + " to its host directory)";
  }
  std::string host;
  struct stat st {};
  // Access denied on the way is a directory that is there but cannot be read.
  if (platform::resolve_directory(at_fd, name, &host, &st) != platform::kPathNotFound) return {};
  std::string path = name.root;
  for (const std::string& d : name.dirs) {
    path = platform::join_host_path(path, platform::cp437_to_utf8(d));
  }
  std::filesystem::path full(path);
  if (full.is_relative()) {
    std::error_code ec;
    const std::filesystem::path base =
        base_dir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(base_dir);
    full = base / full;
  }
  // Purely textual, so it works on a path that does not exist: /srv/bbs/a/../up/ becomes
  // /srv/bbs/up/, and the next line drops the slash but keeps a bare root.
  std::string text = full.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return shown + ": not found (" + text + ")";
}

std::optional<Refusal> not_found_refusal(const LookupTally& tally, const NotFoundLimit& limit,
                                         std::string_view dir_shown) {
  // No lookups means nothing to judge, and leaving here keeps the division below from a zero
  // count.
  if (tally.looked_up <= 0 || tally.not_found <= 0) return std::nullopt;
  const std::string dir(dir_shown.empty() ? std::string_view(".") : dir_shown);
  // Tested before the share: with every file missing, a limit of 99 still gets this message, and
  // only 100 lets it through.
  if (tally.not_found >= tally.looked_up) {
    if (limit && *limit >= 100) return std::nullopt;
    const std::string files =
        tally.looked_up == 1
            ? std::string("the one listed file is not there")
            : "none of the " + std::to_string(tally.looked_up) + " listed files is there";
    return Refusal{dir + ": " + files + " (not mounted?); --max-not-found 100 allows it",
                   "no listed file is there"};
  }
  if (!limit) return std::nullopt;
  // More than the limit's share: not_found / looked_up > limit / 100, without a division.
  const long double missing = static_cast<long double>(tally.not_found) * 100;
  // A share equal to the limit passes: 1 of 4 under 25 compares 100 with 100. But 1 of 3 under 33
  // compares 100 with 99 and is refused, shown as 33.3%.
  if (missing <= static_cast<long double>(*limit) * tally.looked_up) return std::nullopt;
  const double share = static_cast<double>(missing / tally.looked_up);
  const std::string limit_shown = limit_text(*limit);
  return Refusal{
      dir + ": " + std::to_string(tally.not_found) + " of the " + std::to_string(tally.looked_up) +
          " listed files " + (tally.not_found == 1 ? "is" : "are") + " not there (" +
          percent_text(share, *limit) + "%, more than --max-not-found " + limit_shown + " allows)",
      percent_text(share, *limit) + "% not found, more than " + limit_shown + "%"};
}

// strtod alone would take signs, exponents, hex and nan, so the characters are checked first.
// `percent` is written only on success.
bool parse_percent(std::string_view text, double* percent) {
  std::size_t digits = 0, dots = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && dots == 0) {
      ++dots;
    } else {
      return false;
    }
  }
  // Turns away "" and "."; "5." and ".5" pass.
  if (digits == 0 || digits > 20) return false;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (value < 0 || value > 100) return false;
  *percent = value;
  return true;
}

}  // namespace quillet::cli
