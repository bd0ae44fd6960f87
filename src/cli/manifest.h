// The manifest of `quillet batch`: one TOML table per file area, with an optional [drives]
// table that maps drive letters for this manifest only. The whole manifest is checked before
// any area runs; every problem is named by its manifest line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace quillet::cli {

struct ManifestArea {
  int line = 0;        // the line of its [[area]] header
  std::string name;    // as written (UTF-8); "" when not given
  std::string list;    // the list field's value, code page 437, relative to the base directory
  std::string dir;     // the directory field's value, likewise
  std::string output;  // absolute host path of the listing (a directory given as output ends
                       // in its FILES.LST)
  // The area's date and encoding: its own keys, else those of [defaults]; std::nullopt where
  // neither says (the command line, then the default, decides).
  ListingChoices choices;
  // The area's max_not_found (percent, as --max-not-found), else that of [defaults].
  std::optional<double> max_not_found;
  // The area's backup (as --backup), else that of [defaults].
  std::optional<bool> backup;
  // Whether the area's new files are added to its list before it is converted (as batch
  // --add): its own key, else that of [defaults].
  std::optional<bool> add;
};

struct Manifest {
  std::string path;      // as given on the command line
  std::string base_dir;  // absolute host directory holding the manifest
  // Drive letter (upper case) -> absolute host directory, from [drives] only; the letters it
  // does not name still come from QUILLET_DRIVE_X.
  std::map<char, std::string> drives;
  // From [defaults], already in every area's choices and max_not_found.
  ListingChoices defaults;
  std::optional<double> default_max_not_found;
  std::optional<bool> default_backup;
  std::optional<bool> default_add;
  std::vector<ManifestArea> areas;
};

// Reads and checks `path`. False with "PATH line N: reason" in *error on any problem: a TOML
// syntax error, an unknown key, a missing list, dir or output, an empty list or output, a NUL in
// any path, a drive letter named twice in [drives], an output of "-", two areas with the same
// output after resolving, an output that is the manifest or one of the lists (compared as files:
// device and inode where both exist, else resolved paths), a value that would not fit its field,
// a date, encoding, max_not_found, backup or add of another type or value than those the command
// line takes.
bool load_manifest(const std::string& path, Manifest* out, std::string* error);

// Where a listing given as the host path `output` goes: relative to `base_dir`; an existing
// directory means its FILES.LST.
std::string listing_path(const std::string& output, const std::string& base_dir);

}  // namespace quillet::cli
