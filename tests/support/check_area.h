// One file area holding every kind of finding of `quillet check` at known lines, with the text
// report, the JSON findings and the listing a conversion of it gives, written out whole. The
// check's unit tests and the whole runs of the binary share it.
#pragma once

#include <string>
#include <vector>

namespace quillet::testing {

// A list line: the name in columns 1 to 12, the description from column 14.
std::string list_entry(const std::string& name, const std::string& description);

// Writes the list `files.bbs` and the files of the area into the host directory `area`
// (created; it must end in "/").
void make_every_kind_area(const std::string& area);

// The text report of the area, with its list at `area` + "files.bbs".
std::string every_kind_text(const std::string& area);

// The JSON object of the area as `check --json` gives it (without the document around it).
std::string every_kind_json(const std::string& area);

// The listing a conversion of the area writes on the date `mmddyy`.
std::string every_kind_listing(const std::string& mmddyy);

// `text` with every "{A}" replaced by `area`.
std::string with_area(std::string text, const std::string& area);

// Lines of a listing: each padded to 75 characters, CR LF between them, none after the last.
std::string listing_of(const std::vector<std::string>& lines);

}  // namespace quillet::testing
