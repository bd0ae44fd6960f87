/*
 * Builds a directory with a list file that provokes the different kinds of check findings, and
 * holds the exact output expected for it as text, as JSON and as the finished listing.
 * make_every_kind_area() writes the files; every_kind_text(), every_kind_json() and
 * every_kind_listing() return what belongs to them, with paths filled in by replaced(). These four
 * describe the same sixteen list lines, so a change to one line or file has to be carried through
 * all of them and through the counts in every_kind_counts().
 */
#include "support/check_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/check.h"

namespace quillet::testing {
namespace {

// Cuts as well as fills: a text longer than `n` loses its end. list_entry() therefore cannot make
// a name that runs past column 12, and listing_of() cannot make a row wider than 75.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The temporary stream closes at the end of the statement, so the bytes are written out by the
// time the call returns. An existing file of that name is replaced.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

// Names the kinds in the order of cli::CheckKind, whatever the order of the arguments, and gives 0
// to a kind that was not passed. With {{"cut", 1}} the result holds "cut 1" and every other kind
// with 0, joined by ", ".
std::string check_counts(std::initializer_list<std::pair<std::string_view, int>> counts) {
  // The loop below looks up known kinds only, so a misspelled name would drop out unnoticed; here
  // it fails the test. ADD_FAILURE does not return, so the string is still built.
  for (const auto& [name, count] : counts) {
    if (!cli::check_kind_named(name)) ADD_FAILURE() << name << " is no kind of finding";
  }
  std::string out;
  for (std::size_t k = 0; k < cli::kCheckKindCount; ++k) {
    const std::string_view name = cli::check_kind_name(static_cast<cli::CheckKind>(k));
    // Stays 0 when the caller did not name this kind; if a name was passed twice, the last count
    // wins.
    int n = 0;
    for (const auto& [named, count] : counts) {
      if (named == name) n = count;
    }
    out += (k == 0 ? "" : ", ") + std::string(name) + " " + std::to_string(n);
  }
  return out;
}

// The counts add up to 19, the total written out in every_kind_text(), and are repeated by hand in
// the "counts" object of every_kind_json().
std::string every_kind_counts() {
  return check_counts({{"not-found", 2},
                       {"directory", 1},
                       {"not-listed", 2},
                       {"invisible", 2},
                       {"duplicate", 1},
                       {"left-out", 1},
                       {"orphan-continuation", 2},
                       {"cut", 1},
                       {"lost-text", 1},
                       {"long-name", 1},
                       {"not-looked-up", 1},
                       {"line-ends", 2},
                       {"encoding", 1},
                       {"control", 1}});
}

// The name fills columns 1 to 12, column 13 is blank and the description starts in column 14. An
// empty name gives twelve blanks, which makes the line a continuation line.
std::string list_entry(const std::string& name, const std::string& description) {
  return pad(name, 12) + " " + description;
}

// Replaces each occurrence from left to right. `placeholder` must not be empty: find() would match
// it at every position and the loop would not end.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), value);
    // Going on behind the inserted value keeps a value that contains the placeholder from being
    // replaced again without end.
    at += value.size();
  }
  return text;
}

// The rows are joined by CR LF, with none after the last one. Each is padded to 75 characters: 31
// before the description and 44 for a block of it.
std::string listing_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // Even an empty line adds 75 blanks, so `out` is empty for the first line alone and no
    // separator gets lost.
    if (!out.empty()) out += "\r\n";
    out += pad(line, 75);
  }
  return out;
}

void make_every_kind_area(const std::string& area) {
  std::filesystem::create_directories(area + "sub-directory");
  std::filesystem::create_directories(area + "OLD");
  // NEW.ZIP and README.TXT are in no list line and become the "not-listed" findings; Readme.txt
  // and the long name become the "invisible" ones. Readme.txt and README.TXT are two files only on
  // a file system that tells letter case apart; elsewhere the second would overwrite the first and
  // a finding would be missing.
  for (const char* name :
       {"ALPHA.ZIP", "GAMMA.EXE", "BETA.TXT", "DELTA.DOC", "EPSILON.ZIP", "ZETA.ZIP", "NEW.ZIP",
        "THETA.ZIP", "my-long-archive-name-2024.zip", "Readme.txt", "README.TXT"}) {
    // Ten bytes each, which is the 10 in the size column of every_kind_listing().
    write_file(area + name, "0123456789");
  }
  const std::string crlf = "\r\n";
  const auto& e = list_entry;
  write_file(area + "files.bbs",
             e("", "Tools of the month") + crlf +                           // 1 orphan
                 e("ALPHA.ZIP", "Alpha archiver 2.1") + crlf +              // 2
                 e("MISSING.ZIP", "Listed here but not on disk") + crlf +   // 3 not-found
                 e("alpha.zip", "Alpha once more, in lower case") + crlf +  // 4 duplicate
                 e("GAMMA.EXE", "") + crlf +                                // 5 left-out
                 e("", "Text under a line that is left out") + crlf +       // 6 orphan
                 e("BETA.TXT", std::string(250, 'b')) + crlf +              // 7 cut
                 "my-long-archive-name-2024.zip Long Linux name" + crlf +   // 8 long-name
                 e("..\\UP.TXT", "Outside the area") + crlf +               // 9 not-looked-up
                 e("DELTA.DOC", std::string(43, 'd') + "\xC3\xA9 and na\xC3\xAFve") +  // 10
                 crlf +                                                                //   encoding
                 e("OLD", "Old versions") + crlf +                            // 11 directory
                 "            and more" + crlf +                              // 12 lost-text
                 e("THETA.ZIP", "Tab\tinside") + crlf +                       // 13 control
                 e("EPSILON.ZIP", "Ends in a lone carriage return") + "\r" +  // 14 line-ends
                 e("ZETA.ZIP", "Last line before the end byte") + crlf +      // 15
                 "\x1A" + e("ETA.ZIP", "never read") + crlf);                 // 16 line-ends
}

std::string every_kind_text(const std::string& list_path, const std::string& dir) {
  // {L} is filled in first and {D} afterwards over the result, so a list path that itself held
  // "{D}" would be changed as well.
  return replaced(
      replaced(
          "{L}:1: orphan-continuation: a continuation line with no listed file line above "
          "it: the listing shows its text at its top, under no file (move it under its file, or "
          "give "
          "it a file name)\n"
          "{L}:3: not-found: MISSING.ZIP is not in {D}: the listing shows NotFound for its "
          "size (add the file, or correct or remove the line)\n"
          "{L}:4: duplicate: alpha.zip is listed again (first at line 2): the listing shows "
          "it twice (remove one of the lines)\n"
          "{L}:5: left-out: GAMMA.EXE has no description in columns 14 to 57: the listing "
          "leaves the line out (start the description in column 14)\n"
          "{L}:6: orphan-continuation: a continuation line with no listed file line above "
          "it: the listing shows its text under alpha.zip, the last file listed above (move it "
          "under "
          "its file, or give it a file name)\n"
          "{L}:7: cut: the line is 263 characters long: the listing keeps the first 254 and "
          "loses the other 9 (shorten the description)\n"
          "{L}:8: not-found: my-long-arch is no name a DOS file can have (it has more than 8 "
          "characters before the dot): the listing shows NotFound for its size (give the file's "
          "DOS name; a heading goes in the description, with columns 1 to 12 blank)\n"
          "{L}:8: long-name: the name runs into column 13: the listing shows "
          "\"my-long-arch\" as the name, drops the \"i\" of column 13 and begins the description "
          "with \"ve-name-2024.zip Long Linux name\" (a name is at most 12 characters in columns "
          "1 to 12, the description starts in column 14)\n"
          "{L}:9: not-looked-up: the name holds \"\\\": a name that could leave the "
          "directory is not looked up, so the listing shows NotFound for it (list the file by its "
          "name alone, in the list of its own area)\n"
          "{L}:10: encoding: the description holds 2 UTF-8 characters: the board shows "
          "code page 437, so each appears as two to four other characters, and 1 of them is split "
          "between two listing lines by a 44-character block boundary (save the list in code page "
          "437)\n"
          "{L}:11: directory: OLD is a directory in {D}, not a file: the listing shows it with "
          "size 0, as if it were an empty file (list the files in it instead, in an area of their "
          "own)\n"
          "{L}:12: lost-text: the text begins in column 13, which no row shows: the listing drops "
          "its \"a\" and goes on with \"nd more\" (start the text in column 14)\n"
          "{L}:13: control: the description holds a tab in column 17: the listing passes it on as "
          "it is, and the board shows a symbol there or moves the text on (write a blank or a "
          "printable character instead)\n"
          "{L}:14: line-ends: this line ends in CR, line 1 in CR LF: both end a line here, "
          "but other tools may join or split such lines (give every line the same line end)\n"
          "{L}:16: line-ends: a 0x1A byte here ends the data: nothing after it reaches the "
          "listing (remove the 0x1A)\n"
          "{L}: not-listed: NEW.ZIP is in the directory, but no line of the list names it: "
          "the listing never mentions it (add a line for it)\n"
          "{L}: not-listed: README.TXT is in the directory, but no line of the list names "
          "it: the listing never mentions it (add a line for it)\n"
          "{L}: invisible: Readme.txt differs from README.TXT only in letter case: the "
          "board sees README.TXT alone (rename one of them)\n"
          "{L}: invisible: my-long-archive-name-2024.zip is no 8.3 name, so the board "
          "cannot see it and no line can list it (rename it to an 8.3 name)\n"
          "{L}: 19 findings: " +
              every_kind_counts() + "\n",
          "{L}", list_path),
      "{D}", dir);
}

// The same 19 findings in the same order as in every_kind_text(), with the line, kind and name as
// separate fields. `line` is null for findings about the directory, and `name` is null where no
// file name belongs to the finding, as for a continuation line or the end byte.
std::string every_kind_json(const std::string& list, const std::string& list_path,
                            const std::string& dir) {
  // The raw string needs its own delimiter, because many messages end in a parenthesis followed by
  // a quote, which would close a plain raw string. Backslashes in it reach the output as JSON
  // escapes. {l} and {L} are different placeholders, as the search respects letter case. The three
  // values go in unescaped, so they must hold no quote or backslash.
  return replaced(replaced(replaced(R"json({
  "list": "{l}",
  "list_path": "{L}",
  "dir": "{D}",
  "findings": [
    {"line": 1, "kind": "orphan-continuation", "name": null, "message": "a continuation line with no listed file line above it: the listing shows its text at its top, under no file (move it under its file, or give it a file name)"},
    {"line": 3, "kind": "not-found", "name": "MISSING.ZIP", "message": "MISSING.ZIP is not in {D}: the listing shows NotFound for its size (add the file, or correct or remove the line)"},
    {"line": 4, "kind": "duplicate", "name": "alpha.zip", "message": "alpha.zip is listed again (first at line 2): the listing shows it twice (remove one of the lines)"},
    {"line": 5, "kind": "left-out", "name": "GAMMA.EXE", "message": "GAMMA.EXE has no description in columns 14 to 57: the listing leaves the line out (start the description in column 14)"},
    {"line": 6, "kind": "orphan-continuation", "name": null, "message": "a continuation line with no listed file line above it: the listing shows its text under alpha.zip, the last file listed above (move it under its file, or give it a file name)"},
    {"line": 7, "kind": "cut", "name": "BETA.TXT", "message": "the line is 263 characters long: the listing keeps the first 254 and loses the other 9 (shorten the description)"},
    {"line": 8, "kind": "not-found", "name": "my-long-arch", "message": "my-long-arch is no name a DOS file can have (it has more than 8 characters before the dot): the listing shows NotFound for its size (give the file's DOS name; a heading goes in the description, with columns 1 to 12 blank)"},
    {"line": 8, "kind": "long-name", "name": "my-long-arch", "message": "the name runs into column 13: the listing shows \"my-long-arch\" as the name, drops the \"i\" of column 13 and begins the description with \"ve-name-2024.zip Long Linux name\" (a name is at most 12 characters in columns 1 to 12, the description starts in column 14)"},
    {"line": 9, "kind": "not-looked-up", "name": "..\\UP.TXT", "message": "the name holds \"\\\": a name that could leave the directory is not looked up, so the listing shows NotFound for it (list the file by its name alone, in the list of its own area)"},
    {"line": 10, "kind": "encoding", "name": "DELTA.DOC", "message": "the description holds 2 UTF-8 characters: the board shows code page 437, so each appears as two to four other characters, and 1 of them is split between two listing lines by a 44-character block boundary (save the list in code page 437)"},
    {"line": 11, "kind": "directory", "name": "OLD", "message": "OLD is a directory in {D}, not a file: the listing shows it with size 0, as if it were an empty file (list the files in it instead, in an area of their own)"},
    {"line": 12, "kind": "lost-text", "name": null, "message": "the text begins in column 13, which no row shows: the listing drops its \"a\" and goes on with \"nd more\" (start the text in column 14)"},
    {"line": 13, "kind": "control", "name": "THETA.ZIP", "message": "the description holds a tab in column 17: the listing passes it on as it is, and the board shows a symbol there or moves the text on (write a blank or a printable character instead)"},
    {"line": 14, "kind": "line-ends", "name": "EPSILON.ZIP", "message": "this line ends in CR, line 1 in CR LF: both end a line here, but other tools may join or split such lines (give every line the same line end)"},
    {"line": 16, "kind": "line-ends", "name": null, "message": "a 0x1A byte here ends the data: nothing after it reaches the listing (remove the 0x1A)"},
    {"line": null, "kind": "not-listed", "name": "NEW.ZIP", "message": "NEW.ZIP is in the directory, but no line of the list names it: the listing never mentions it (add a line for it)"},
    {"line": null, "kind": "not-listed", "name": "README.TXT", "message": "README.TXT is in the directory, but no line of the list names it: the listing never mentions it (add a line for it)"},
    {"line": null, "kind": "invisible", "name": "Readme.txt", "message": "Readme.txt differs from README.TXT only in letter case: the board sees README.TXT alone (rename one of them)"},
    {"line": null, "kind": "invisible", "name": "my-long-archive-name-2024.zip", "message": "my-long-archive-name-2024.zip is no 8.3 name, so the board cannot see it and no line can list it (rename it to an 8.3 name)"}
  ],
  "counts": {"not-found": 2, "directory": 1, "not-listed": 2, "invisible": 2, "duplicate": 1, "left-out": 1, "orphan-continuation": 2, "cut": 1, "lost-text": 1, "long-name": 1, "not-looked-up": 1, "line-ends": 2, "encoding": 1, "control": 1},
  "exit_code": 5
})json",
                                    "{l}", list),
                           "{L}", list_path),
                  "{D}", dir);
}

// Each file row has 22 characters before `d` and one blank after it, so `d` must be 8 characters
// long: 22 + 8 + 1 = 31 puts the description right above the continuation text. A longer value
// would push a full 44-character block past 75, where listing_of() cuts it.
std::string every_kind_listing(const std::string& d) {
  // As wide as everything in front of a description, so continuation text stands in the same
  // column.
  const std::string cont(31, ' ');
  const std::string b(44, 'b');
  return listing_of({
      cont + "Tools of the month",                                                 // 1: at the top
      "ALPHA.ZIP          10 " + d + " Alpha archiver 2.1",                        // 2
      "MISSING.ZIP  NotFound " + d + " Listed here but not on disk",               // 3: NotFound
      "alpha.zip          10 " + d + " Alpha once more, in lower case",            // 4: twice
      /* 5: GAMMA.EXE is left out */ cont + "Text under a line that is left out",  // 6
      "BETA.TXT           10 " + d + " " + b,                                      // 7: 254 kept
      cont + b,
      cont + b,
      cont + b,
      cont + b,
      cont + std::string(21, 'b'),
      "my-long-arch NotFound " + d + " ve-name-2024.zip Long Linux name",  // 8: cut name
      "..\\UP.TXT    NotFound " + d + " Outside the area",                 // 9: not looked up
      "DELTA.DOC          10 " + d + " " + std::string(43, 'd') + "\xC3",  // 10: é split
      cont + "\xA9 and na\xC3\xAFve",                                      //
      "OLD                 0 " + d + " Old versions",                      // 11: a directory
      cont + "nd more",                                                    // 12: column 13 lost
      "THETA.ZIP          10 " + d + " Tab\tinside",                       // 13: the tab raw
      "EPSILON.ZIP        10 " + d + " Ends in a lone carriage return",    // 14
      "ZETA.ZIP           10 " + d + " Last line before the end byte",     // 15
      // 16: nothing after the 0x1A; NEW.ZIP and README.TXT never mentioned
  });
}

}  // namespace quillet::testing
