// `quillet add LIST DIR`: the new uploads of a file area into its list. The files to add are
// exactly those the check calls not-listed; each gets a named line and continuation lines from
// the description inside its archive (FILE_ID.DIZ, DESC.SDI), or the default text, laid out so
// that each line is one listing row. The list is replaced whole, as a listing is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "uploads/uploads.h"

namespace quillet::app {

// Returns the exit code: 0 done (or nothing to add), 1 another run holds the list's directory,
// 3 the list or the directory not found, 4 ended early, 64 a usage error, 128+N a signal.
int run_add(const AddOptions& options);

// One file found to add, with its lines (code page 437, without line ends).
struct AddedFile {
  std::string name;  // the DOS name, as the 8.3 view shows it
  std::vector<std::string> lines;
  uploads::DizMember description = uploads::DizMember::kNone;  // kNone: the default text
  std::string warning;  // why its archive could not be read, "" when it could
};

// A file of the directory that cannot be added, and why.
struct NotAddable {
  std::string name;  // the host name (UTF-8)
  std::string reason;
};

struct AddFacts {
  std::vector<AddedFile> added;
  std::vector<NotAddable> not_addable;
  bool dry_run = false;
};

// The bytes of a list with `lines` after its last line: before the 0x1A that ends its data
// (the import reads nothing after it), in the form of the list's first line end (CR LF, LF
// or CR; CR LF for a list without one); a last line without a line end gets one first.
std::string list_with_lines(std::string_view list, const std::vector<std::string>& lines);

// "files.bbs: 3 files added (2 with FILE_ID.DIZ, 1 without), 1 not addable (Long Name
// File.zip: no 8.3 name)", and the archives that could not be read. `label` leads the line.
std::string add_summary(const std::string& label, const AddFacts& facts);

}  // namespace quillet::app
