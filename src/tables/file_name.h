// Completion of a file name a procedure supplies (often a blank-padded fixed-width value) into
// the name handed to DOS: drive, directory part as written, an 8.3 window, and the operation's
// default extension when the name has none.
#pragma once

#include <string>
#include <string_view>

namespace quillet::tables {

struct CompletedName {
  std::string name;
  bool has_drive_or_directory = false;
};

// `default_ext` is appended as written (".DBF", ".TXT", ".PRN"; empty for the existence test).
// The default directory and the search path are empty for the whole run, so a name without
// drive or directory stays relative to the current directory.
CompletedName complete_file_name(std::string_view supplied, std::string_view default_ext);

}  // namespace quillet::tables
