// The listing: the rules by which a list and the directory of its files become the rows of
// FILES.LST, written once, as plain steps, for every command that needs them. A list line is
// cut into its name (columns 1 to 12) and six 44-character description blocks (from column 14,
// the sixth cut at column 254); its name is looked up in the directory's 8.3 view with one
// search record carried from line to line, as the screen procedure's directory search carries
// it; and it gives rows:
//   - none when its first block is blank (the line is left out, whatever its later blocks say);
//   - a first row: name, size text, date and first block; or, for a blank name, 31 blanks and
//     the first block, continuing the entry above;
//   - one row for each further block, up to the first blank block (it ends the chain).
// Every row is 75 characters; rows are separated by CR LF, with none after the last.
//
// The model knows no work table, screen, key or run state, and keeps nothing of a line once
// the next one comes: memory stays the same however long the list.
//
//   ListingModel model(files, directory, today);
//   while (reader.read_line()) {
//     const ListedLine& line = model.next(reader.record().substr(1));
//     model.append_rows(&out);     // the line's rows, with the CR LF before each but the first
//   }
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/host_files.h"

namespace quillet::listing {

// The characters of a list line the import keeps (the width of FELD in FILES.DBF).
inline constexpr int kListLineWidth = 254;
inline constexpr int kNameWidth = 12;
inline constexpr int kDescriptionBlocks = 6;
inline constexpr int kBlockWidth = 44;
inline constexpr int kSizeWidth = 8;
// Every row of the listing, and the column (counted from 0) where its description block starts.
inline constexpr int kRowWidth = 75;
inline constexpr int kBlockColumn = 31;

// The column (counted from 1) where description block `n` (1 to 6) starts: 14, 58, ... 234.
constexpr int block_start(int n) {
  return 14 + kBlockWidth * (n - 1);
}

// Columns 1 to 12 of a list line, blank-padded as far as the line goes.
std::string_view listed_name(std::string_view alles);
// Description block `n` (1 to 6): 44 characters from block_start(n), as far as the line goes;
// the sixth holds at most the 21 characters of columns 234 to 254.
std::string_view description_block(std::string_view alles, int n);
// Whether a name or block holds blanks only (a tab is no blank).
bool blank(std::string_view text);

// The size text of a found file: right-aligned in 8; sizes above 99,999,999 bytes in
// kilobytes ("K"), megabytes ("M") or gigabytes ("G"), rounded up, so no digit is ever cut.
std::string size_text(std::uint64_t size);
inline constexpr std::string_view kNotFoundText = "NotFound";

// The directory as typed joined with a listed name: a "\" goes between them unless the
// directory is empty or already ends in "\", "/" or ":".
std::string search_text(std::string_view directory, std::string_view name);
// Whether a listed name may be looked up: names that would leave the typed directory ("..",
// ".", anything holding "\", "/" or ":") are not.
bool listed_name_is_plain(std::string_view name);
// Whether the name a search found is the file the trimmed listed name means: the listed name
// is a leading part of the found one, without regard to letter case (DOS names are
// case-insensitive); an empty listed name always matches.
bool found_name_matches(std::string_view found, std::string_view listed);

// "MM-DD-YY": the date on every first row, the date of the run.
std::string date_text(const platform::CalendarDate& today);

// What the lookup of a line's name came to.
enum class Lookup {
  kFound,        // the search found the listed file: its size is shown
  kNotFound,     // searched, and no file of that name is there: NotFound
  kNotLookedUp,  // a name that could leave the directory: never searched, NotFound
  kNoName,       // a blank name: the search of the directory alone, size never shown
};

// One list line as the listing takes it. The views stay valid until the model's next line.
struct ListedLine {
  std::string_view name;                                    // columns 1 to 12
  std::array<std::string_view, kDescriptionBlocks> blocks;  // 44 characters each (the sixth 21)
  // The size text the procedure gives this line: the found file's, or NotFound. A blank name
  // gets the size of whatever the carried search record last matched (never shown).
  std::string size;
  std::string_view found;  // the name the search found (kFound), else ""
  // What was found is a directory, or a link to one: the size shown is 0, as for an empty file.
  bool directory = false;
  Lookup lookup = Lookup::kNoName;
  int rows = 0;  // rows the line gives: 0 when left out, else 1 to 6

  bool has_name() const { return lookup != Lookup::kNoName; }
  bool left_out() const { return rows == 0; }
  // A line with a blank name whose rows continue the entry above.
  bool continuation() const { return !has_name() && rows > 0; }
  // A named line whose lookup ran and that the listing shows (what an empty mount tells by).
  bool looked_up() const {
    return rows > 0 && (lookup == Lookup::kFound || lookup == Lookup::kNotFound);
  }
  // A listed entry whose size reads NotFound (looked up or not).
  bool shown_not_found() const { return rows > 0 && has_name() && lookup != Lookup::kFound; }
};

// What the listing of a list came to, so far.
struct ListingCounts {
  std::int64_t lines = 0;                // list lines read
  std::int64_t rows = 0;                 // rows of the listing
  std::int64_t files_listed = 0;         // entries with a name
  std::int64_t not_found = 0;            // of these, those whose size reads NotFound
  std::int64_t left_out = 0;             // named lines whose first block is blank
  std::int64_t continuations = 0;        // blank-name lines that give rows
  std::int64_t looked_up = 0;            // listed names whose lookup ran
  std::int64_t looked_up_not_found = 0;  // of these, those not found
};

class ListingModel {
 public:
  // `files` searches the directory; `directory` is the directory of the files as the lookup
  // takes it (the typed field, trailing blanks are dropped); `today` dates every first row.
  ListingModel(platform::FileSearch& files, std::string_view directory,
               const platform::CalendarDate& today);

  // What a command may ask beyond the procedure's listing.
  struct Options {
    // A name holding "?" is never looked up: in a list read as UTF-8 it stands for a
    // character code page 437 lacks, not for a wildcard.
    bool list_from_utf8 = false;
    // A first row shows the found file's own date instead of the run's (the run's for a file
    // not found).
    bool date_from_files = false;
  };
  void set_options(const Options& options) { options_ = options; }

  // The next list line: its first 254 characters (shorter lines are padded with blanks).
  const ListedLine& next(std::string_view alles);
  // Appends the rows of the last line to `out`: each row 75 characters, a CR LF before each row
  // but the listing's very first.
  void append_rows(std::string* out);

  const ListingCounts& counts() const { return counts_; }
  // The search record as the last line's lookup left it (the carried record).
  const platform::FindRecord& record() const { return record_; }
  // Whether a search since the last call found the directory present but unreadable (access
  // denied): every file there comes out NotFound. Reading it clears it.
  bool take_unreadable_directory();

 private:
  void look_up(std::string_view datei);

  platform::FileSearch& files_;
  Options options_;
  std::string file_date_;    // the found file's date, with date_from_files
  std::string directory_;    // trimmed
  std::string date_;         // "MM-DD-YY"
  std::string alles_;        // the current line, 254 characters
  std::string such_prefix_;  // the directory as every search text begins, its "\" added
  std::string such_;         // the search text, reused from line to line
  // The search record carried from one line to the next: a failed search keeps the match of
  // the last one that succeeded (zeros before the first).
  platform::FindRecord record_;
  bool unreadable_directory_ = false;
  ListedLine line_;
  ListingCounts counts_;
};

}  // namespace quillet::listing
