// `quillet batch`: every file area of a TOML manifest converted as `convert` converts one, or
// with --check checked as `check` checks one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/host_files.h"

namespace quillet::cli {

struct BatchOptions {
  std::string manifest;
  int jobs = 1;
  std::string work_dir;
  std::string report;
  bool quiet = false;
  std::optional<double> max_not_found;  // for every area, as for convert
  bool backup = false;                  // likewise
  bool add = false;                     // add every area's new files before converting it
  bool check = false;                   // check every area instead of converting it
  bool json = false;                    // with `check`: the report as one JSON document
  ListingChoices choices;               // over every area's own
  // With `check`, as for CheckOptions.
  std::vector<std::string> only;
  std::vector<std::string> ignore;
};

// The command: its options, help and exit table, and its run (the conversions, or the checks).
extern const CommandEntry<BatchOptions> kBatchCommand;

// Runs every area of a manifest; returns 0 when all completed, else the highest exit code.
// `layer` (tests) goes over the host file tables of the run.
int run_batch(const BatchOptions& options, platform::FileLayer* layer = nullptr);

}  // namespace quillet::cli
