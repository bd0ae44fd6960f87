// `quillet check LIST DIR [--json]` and `quillet batch MANIFEST --check [--json]`: the check of
// one file area, or of every area of a manifest, on standard output; nothing written elsewhere.
#pragma once

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/command_line.h"

namespace quillet::cli {

struct CheckOptions {
  std::string list;  // as given (UTF-8), like ConvertOptions
  std::string dir;
  bool json = false;
  std::optional<ListEncoding> encoding;
  // --only and --ignore: kind names (each known, checked by the parse); the report shows the
  // kinds of `only` (every kind when empty) but those of `ignore`.
  std::vector<std::string> only;
  std::vector<std::string> ignore;
};

// The command: its options, help and exit table, and its run.
extern const CommandEntry<CheckOptions> kCheckCommand;

// Returns the exit code: 0 no findings, 5 findings, 3 the list not found, 4 the directory or
// the list unreadable, 64 a usage error.
int run_check(const CheckOptions& options);

// Every area of the manifest checked in turn; the highest of their exit codes.
int run_batch_check(const BatchOptions& options);

}  // namespace quillet::cli
