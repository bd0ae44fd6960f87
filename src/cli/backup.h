// The file a run replaces whole, kept as FILE~ when the sysop asks for it (--backup), and the
// temporary names such a run gives the files it puts in place by a rename.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace quillet::app {

// A name of its own in `dir` for a file this run puts in place by a rename, of the form a
// later run takes for its leftover (".quillet-PID-N.lst").
std::string temporary_name(const std::string& dir);

// Keeps `target` (a host path; `old` its stat) as TARGET~, replaced whole: a hard link to it
// (or, where the file system makes none, a copy with its permission bits and, for root, its
// owner) under a temporary name beside it, then renamed over any TARGET~ there was, never
// written through. Made just before the new file is renamed over `target`. "" or what failed,
// naming the backup: "cannot keep the previous WHAT as TARGET~: reason".
std::string keep_backup(const std::string& target, const struct stat& old, std::string_view what);

}  // namespace quillet::app
