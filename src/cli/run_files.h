// The files of one run (the list, the listing, the report, a batch's manifest) and whether two
// of them are one file, asked before anything runs so that no run destroys its own input.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/dos_path.h"

namespace quillet::cli {

struct RunFile {
  std::string what;      // how a message names it: "the list l.bbs", "the report r.json"
  std::string resolved;  // absolute host path, links followed; "" when it names no file
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool dos_name = false;  // a list: DOS finds its last part without regard to case
};

// A host path (the listing, the report, the manifest), taken against `at_fd`.
RunFile host_run_file(std::string what, int at_fd, const std::string& host_path);

// A list, resolved the way the run will: drive letters, "\" and DOS's case rules, against
// `at_fd`.
RunFile list_run_file(std::string what, int at_fd, const platform::DriveMap& drives,
                      const std::string& cp437_value);

// Whether the two are one file: the same device and inode where both exist, else the same
// resolved path (the last part of a list not there yet without regard to case).
bool same_run_file(const RunFile& a, const RunFile& b);

// "WHAT is WHAT", naming both, when they are one file; "" when not.
std::string clash(const RunFile& a, const RunFile& b);

}  // namespace quillet::cli
