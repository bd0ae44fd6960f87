// One file area holding every kind of finding of `quillet check` at known lines, with the text
// report, the JSON findings and the listing a conversion of it gives, written out whole. The
// check's unit tests and the whole runs of the binary share it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::testing {

// A list line: the name in columns 1 to 12, the description from column 14.
std::string list_entry(const std::string& name, const std::string& description);

// Writes the list `files.bbs` and the files of the area into the host directory `area`
// (created; it must end in "/").
void make_every_kind_area(const std::string& area);

// The text report of the area: its list's host path is `list_path`, its directory was given as
// `dir`.
std::string every_kind_text(const std::string& list_path, const std::string& dir);

// The JSON object of the area as `check --json` gives it (without the document around it): the
// list given as `list`, found at `list_path`, the directory given as `dir`.
std::string every_kind_json(const std::string& list, const std::string& list_path,
                            const std::string& dir);

// The listing a conversion of the area writes on the date `mmddyy`.
std::string every_kind_listing(const std::string& mmddyy);

// The counts part of a check's summary line: every kind of finding in its order, with its count
// in `counts`, 0 for a kind not named there ("not-found 2, directory 0, ..."). A name that is
// no kind fails the test.
std::string check_counts(std::initializer_list<std::pair<std::string_view, int>> counts = {});

// The counts part of the every-kind area's summary line (19 findings).
std::string every_kind_counts();

// `text` with every `placeholder` replaced by `value`.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value);

// Lines of a listing: each padded to 75 characters, CR LF between them, none after the last.
std::string listing_of(const std::vector<std::string>& lines);

}  // namespace quillet::testing
