// `quillet check LIST DIR [--json]` and `quillet batch MANIFEST --check [--json]`: the check of
// one file area, or of every area of a manifest, on standard output; nothing written elsewhere.
#pragma once

#include "cli/command_line.h"

namespace quillet::cli {

// Returns the exit code: 0 no findings, 5 findings, 3 the list not found, 4 the directory or
// the list unreadable, 64 a usage error.
int run_check(const CheckOptions& options);

// Every area of the manifest checked in turn; the highest of their exit codes.
int run_batch_check(const BatchOptions& options);

}  // namespace quillet::cli
