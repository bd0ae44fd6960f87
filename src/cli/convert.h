// `quillet convert`: one conversion for scripts, without a screen or keys.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/report.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"

namespace quillet::cli {

struct ConvertOptions {
  std::string list;  // as given (UTF-8); field_value() turns it into the field's text
  std::string dir;
  std::string output = "FILES.LST";  // a host path, "-" for standard output
  std::string work_dir;              // "" = $TMPDIR, else /tmp
  std::string report;                // "" = no report
  bool quiet = false;
  ListingChoices choices;
  // --max-not-found: the share of looked-up names (percent) that may be NotFound; none: the
  // listing is refused only when every one is.
  std::optional<double> max_not_found;
  bool backup = false;  // keep the listing it replaces as OUTPUT~
};

// The command: its options, help and exit table, and its run.
extern const CommandEntry<ConvertOptions> kConvertCommand;

// Runs one conversion as the command line asks; returns the exit code. `layer` (tests) goes
// over the host file tables of the run.
int run_convert(const ConvertOptions& options, platform::FileLayer* layer = nullptr);

// What a conversion warns about before it starts, each a line for standard error: a drive
// letter of the list without a mapping (the screen run shows no sign of it; the list is simply
// not found). `list` is a field value (code page 437). A directory of files on such a drive
// refuses the run (missing_files_directory); one that cannot be read is said by the conversion
// itself, through its notice sink.
std::vector<std::string> conversion_warnings(const std::string& list,
                                             const platform::DriveMap& drives);

}  // namespace quillet::cli
