// `quillet convert` and `quillet batch`: conversions for scripts, without a screen or keys.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/report.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"

namespace quillet::cli {

// Runs one conversion as the command line asks; returns the exit code. `layer` (tests) goes
// over the host file tables of the run.
int run_convert(const ConvertOptions& options, platform::FileLayer* layer = nullptr);

// Runs every area of a manifest; returns 0 when all completed, else the highest exit code.
int run_batch(const BatchOptions& options, platform::FileLayer* layer = nullptr);

// What a conversion warns about before it starts, each a line for standard error: a drive
// letter of the list without a mapping (the screen run shows no sign of it; the list is simply
// not found). `list` is a field value (code page 437). A directory of files on such a drive
// refuses the run (missing_files_directory); one that cannot be read is said by the conversion
// itself, through its notice sink.
std::vector<std::string> conversion_warnings(const std::string& list,
                                             const platform::DriveMap& drives);

}  // namespace quillet::cli
