// The check of a file area: every kind of finding at known lines of one fixture, the text and
// JSON reports compared whole, a clean area, the smaller rules as tables, and the conversion of
// the same fixture showing in its listing what the findings say.
#include "app/check.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/dir_index.h"
#include "platform/dos_error.h"
#include "support/app_fixture.h"

namespace quillet::testing {
namespace {

using app::CheckKind;
using Op = platform::FaultyFiles::Op;

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// A list line: the name in columns 1 to 12, the description from column 14.
std::string entry(const std::string& name, const std::string& description) {
  return pad(name, 12) + " " + description;
}

// `text` with every "{D}" replaced by `dir`.
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("{D}"); at != std::string::npos; at = text.find("{D}", at)) {
    text.replace(at, 3, dir);
    at += dir.size();
  }
  return text;
}

// Lines of a listing: each padded to 75 characters, CR LF between them, none after the last.
std::string listing_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "\r\n";
    out += pad(line, 75);
  }
  return out;
}

class Check : public AppTest {
 public:
  std::string area() const { return dir_.path() + "/area/"; }
  std::string list() const { return area() + "files.bbs"; }

  void make_files(std::initializer_list<const char*> names) const {
    std::filesystem::create_directories(area());
    for (const char* name : names) dir_.write(std::string("area/") + name, "0123456789");
    platform::forget_directory_indexes();  // the directory changed within the millisecond
  }
  void make_list(const std::string& bytes) const {
    std::filesystem::create_directories(area());
    dir_.write("area/files.bbs", bytes);
    platform::forget_directory_indexes();
  }
  app::CheckResult check(const std::string& output = "") const {
    return app::check_area({list(), area(), output});
  }
  // The kind and line of each finding, in order.
  std::vector<std::pair<std::int64_t, std::string>> kinds(const app::CheckResult& r) const {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& f : r.findings) out.emplace_back(f.line, app::check_kind_name(f.kind));
    return out;
  }
  // The conversion of the same list and directory, as typed into the two fields.
  std::string convert() {
    AppKeys keys("\x19" + list() + "\r\x19" + area() + "\r");
    EXPECT_EQ(run(keys), 0);
    return dir_.read("FILES.LST");
  }
};

// Every kind of finding, at the line given beside it.
std::string every_kind_list() {
  const std::string crlf = "\r\n";
  return entry("", "Tools of the month") + crlf +                       // 1 orphan
         entry("ALPHA.ZIP", "Alpha archiver 2.1") + crlf +              // 2
         entry("MISSING.ZIP", "Listed here but not on disk") + crlf +   // 3 not-found
         entry("alpha.zip", "Alpha once more, in lower case") + crlf +  // 4 duplicate
         entry("GAMMA.EXE", "") + crlf +                                // 5 left-out
         entry("", "Text under a line that is left out") + crlf +       // 6 orphan
         entry("BETA.TXT", std::string(250, 'b')) + crlf +              // 7 cut
         "my-long-archive-name-2024.zip Long Linux name" + crlf +       // 8 long-name
         entry("..\\UP.TXT", "Outside the area") + crlf +               // 9 not-looked-up
         entry("DELTA.DOC", std::string(43, 'd') + "\xC3\xA9 and na\xC3\xAFve") + crlf +  // 10
         entry("EPSILON.ZIP", "Ends in a lone carriage return") + "\r" +  // 11 line-ends
         entry("ZETA.ZIP", "Last line before the end byte") + crlf +      // 12
         "\x1A" + entry("ETA.ZIP", "never read") + crlf;                  // 13 line-ends
}

void make_every_kind_area(const Check& t) {
  t.make_files({"ALPHA.ZIP", "GAMMA.EXE", "BETA.TXT", "DELTA.DOC", "EPSILON.ZIP", "ZETA.ZIP",
                "NEW.ZIP", "my-long-archive-name-2024.zip", "Readme.txt", "README.TXT"});
  std::filesystem::create_directories(t.area() + "sub-directory");
  t.make_list(every_kind_list());
}

const char* const kEveryKindText =
    "{D}/area/files.bbs:1: orphan-continuation: a continuation line with no listed file line "
    "above it: the listing shows its text at its top, under no file (move it under its file, or "
    "give it a file name)\n"
    "{D}/area/files.bbs:3: not-found: MISSING.ZIP is not in {D}/area/: the listing shows "
    "NotFound for its size (add the file, or correct or remove the line)\n"
    "{D}/area/files.bbs:4: duplicate: alpha.zip is listed again (first at line 2): the listing "
    "shows it twice (remove one of the lines)\n"
    "{D}/area/files.bbs:5: left-out: GAMMA.EXE has no description in columns 14 to 57: the "
    "listing leaves the line out (start the description in column 14)\n"
    "{D}/area/files.bbs:6: orphan-continuation: a continuation line with no listed file line "
    "above it: the listing shows its text under alpha.zip, the last file listed above (move it "
    "under its file, or give it a file name)\n"
    "{D}/area/files.bbs:7: cut: the line is 263 characters long: the listing keeps the first "
    "254 and loses the other 9 (shorten the description)\n"
    "{D}/area/files.bbs:8: not-found: my-long-arch is not in {D}/area/: the listing shows "
    "NotFound for its size (add the file, or correct or remove the line)\n"
    "{D}/area/files.bbs:8: long-name: the name runs into column 13: the listing shows "
    "\"my-long-arch\" as the name, drops the \"i\" of column 13 and begins the description with "
    "\"ve-name-2024.zip Lon\"... (a name is at most 12 characters in columns 1 to 12, the "
    "description starts in column 14)\n"
    "{D}/area/files.bbs:9: not-looked-up: the name holds \"\\\": a name that could leave the "
    "directory is not looked up, so the listing shows NotFound for it (list the file by its "
    "name alone, in the list of its own area)\n"
    "{D}/area/files.bbs:10: encoding: the description holds 2 UTF-8 characters: the board "
    "shows code page 437, so each appears as two to four other characters, and 1 of them is "
    "split between two listing lines by a 44-character block boundary (save the list in code "
    "page 437)\n"
    "{D}/area/files.bbs:11: line-ends: this line ends in CR, line 1 in CR LF: both end a line "
    "here, but other tools may join or split such lines (give every line the same line end)\n"
    "{D}/area/files.bbs:13: line-ends: a 0x1A byte here ends the data: nothing after it reaches "
    "the listing (remove the 0x1A)\n"
    "{D}/area/files.bbs: not-listed: NEW.ZIP is in the directory, but no line of the list names "
    "it: the listing never mentions it (add a line for it)\n"
    "{D}/area/files.bbs: not-listed: README.TXT is in the directory, but no line of the list "
    "names it: the listing never mentions it (add a line for it)\n"
    "{D}/area/files.bbs: invisible: Readme.txt differs from README.TXT only in letter case: the "
    "board sees README.TXT alone (rename one of them)\n"
    "{D}/area/files.bbs: invisible: my-long-archive-name-2024.zip is no 8.3 name, so the board "
    "cannot see it and no line can list it (rename it to an 8.3 name)\n"
    "{D}/area/files.bbs: 16 findings: not-found 2, not-listed 2, invisible 2, duplicate 1, "
    "left-out 1, orphan-continuation 2, cut 1, long-name 1, not-looked-up 1, line-ends 2, "
    "encoding 1\n";

TEST_F(Check, EveryKindAtItsLineInText) {
  make_every_kind_area(*this);
  const app::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), app::kCheckFindings);
  EXPECT_EQ(app::check_text(r), with_dir(kEveryKindText, dir_.path()));
}

TEST_F(Check, EveryKindAtItsLineInJson) {
  make_every_kind_area(*this);
  const app::CheckResult r = check();
  const std::string expected = R"json({
  "list": "{D}/area/files.bbs",
  "list_path": "{D}/area/files.bbs",
  "dir": "{D}/area/",
  "exit_code": 5,
  "findings": [
    {"line": 1, "kind": "orphan-continuation", "name": null, "message": "a continuation line with no listed file line above it: the listing shows its text at its top, under no file (move it under its file, or give it a file name)"},
    {"line": 3, "kind": "not-found", "name": "MISSING.ZIP", "message": "MISSING.ZIP is not in {D}/area/: the listing shows NotFound for its size (add the file, or correct or remove the line)"},
    {"line": 4, "kind": "duplicate", "name": "alpha.zip", "message": "alpha.zip is listed again (first at line 2): the listing shows it twice (remove one of the lines)"},
    {"line": 5, "kind": "left-out", "name": "GAMMA.EXE", "message": "GAMMA.EXE has no description in columns 14 to 57: the listing leaves the line out (start the description in column 14)"},
    {"line": 6, "kind": "orphan-continuation", "name": null, "message": "a continuation line with no listed file line above it: the listing shows its text under alpha.zip, the last file listed above (move it under its file, or give it a file name)"},
    {"line": 7, "kind": "cut", "name": "BETA.TXT", "message": "the line is 263 characters long: the listing keeps the first 254 and loses the other 9 (shorten the description)"},
    {"line": 8, "kind": "not-found", "name": "my-long-arch", "message": "my-long-arch is not in {D}/area/: the listing shows NotFound for its size (add the file, or correct or remove the line)"},
    {"line": 8, "kind": "long-name", "name": "my-long-arch", "message": "the name runs into column 13: the listing shows \"my-long-arch\" as the name, drops the \"i\" of column 13 and begins the description with \"ve-name-2024.zip Lon\"... (a name is at most 12 characters in columns 1 to 12, the description starts in column 14)"},
    {"line": 9, "kind": "not-looked-up", "name": "..\\UP.TXT", "message": "the name holds \"\\\": a name that could leave the directory is not looked up, so the listing shows NotFound for it (list the file by its name alone, in the list of its own area)"},
    {"line": 10, "kind": "encoding", "name": "DELTA.DOC", "message": "the description holds 2 UTF-8 characters: the board shows code page 437, so each appears as two to four other characters, and 1 of them is split between two listing lines by a 44-character block boundary (save the list in code page 437)"},
    {"line": 11, "kind": "line-ends", "name": "EPSILON.ZIP", "message": "this line ends in CR, line 1 in CR LF: both end a line here, but other tools may join or split such lines (give every line the same line end)"},
    {"line": 13, "kind": "line-ends", "name": null, "message": "a 0x1A byte here ends the data: nothing after it reaches the listing (remove the 0x1A)"},
    {"line": null, "kind": "not-listed", "name": "NEW.ZIP", "message": "NEW.ZIP is in the directory, but no line of the list names it: the listing never mentions it (add a line for it)"},
    {"line": null, "kind": "not-listed", "name": "README.TXT", "message": "README.TXT is in the directory, but no line of the list names it: the listing never mentions it (add a line for it)"},
    {"line": null, "kind": "invisible", "name": "Readme.txt", "message": "Readme.txt differs from README.TXT only in letter case: the board sees README.TXT alone (rename one of them)"},
    {"line": null, "kind": "invisible", "name": "my-long-archive-name-2024.zip", "message": "my-long-archive-name-2024.zip is no 8.3 name, so the board cannot see it and no line can list it (rename it to an 8.3 name)"}
  ],
  "counts": {"not-found": 2, "not-listed": 2, "invisible": 2, "duplicate": 1, "left-out": 1, "orphan-continuation": 2, "cut": 1, "long-name": 1, "not-looked-up": 1, "line-ends": 2, "encoding": 1}
})json";
  // Compared as documents (key order included), so the layout of the literal does not matter.
  const auto want = nlohmann::ordered_json::parse(with_dir(expected, dir_.path()));
  const auto got = app::check_json({list(), area(), ""}, r);
  EXPECT_EQ(got.dump(2), want.dump(2));
}

// The listing of the same area shows what each finding says, at the same place.
TEST_F(Check, TheConversionShowsWhatTheFindingsSay) {
  make_every_kind_area(*this);
  const std::string d = today_mmddyy();
  const std::string cont(31, ' ');
  const std::string b(44, 'b');
  EXPECT_EQ(convert(),
            listing_of({
                cont + "Tools of the month",                           // 1: at the top, no file
                "ALPHA.ZIP          10 " + d + " Alpha archiver 2.1",  // 2
                "MISSING.ZIP  NotFound " + d + " Listed here but not on disk",     // 3
                "alpha.zip          10 " + d + " Alpha once more, in lower case",  // 4: twice
                // 5: GAMMA.EXE left out
                cont + "Text under a line that is left out",  // 6: under alpha.zip
                "BETA.TXT           10 " + d + " " + b,       // 7: 254 characters kept
                cont + b, cont + b, cont + b, cont + b, cont + std::string(21, 'b'),
                "my-long-arch NotFound " + d + " ve-name-2024.zip Long Linux name",  // 8
                "..\\UP.TXT    NotFound " + d + " Outside the area",                 // 9
                "DELTA.DOC          10 " + d + " " + std::string(43, 'd') + "\xC3",  // 10: split
                cont + "\xA9 and na\xC3\xAFve",
                "EPSILON.ZIP        10 " + d + " Ends in a lone carriage return",  // 11
                "ZETA.ZIP           10 " + d + " Last line before the end byte",   // 12
                // 13: ETA.ZIP after the 0x1A never read; NEW.ZIP, README.TXT never mentioned
            }));
}

TEST_F(Check, CleanAreaGivesOnlyTheCounts) {
  make_files({"ALPHA.ZIP", "BETA.TXT", "lower.arj"});
  make_list(entry("ALPHA.ZIP", "Alpha") + "\r\n" + entry("", "continued") + "\r\n" +
            entry("beta.txt", "Beta, listed in lower case") + "\r\n" +
            entry("LOWER.ARJ", "on disk in lower case") + "\r\n\x1A");
  const app::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), app::kCheckClean);
  EXPECT_EQ(app::check_text(r),
            list() +
                ": 0 findings: not-found 0, not-listed 0, invisible 0, duplicate 0, left-out 0, "
                "orphan-continuation 0, cut 0, long-name 0, not-looked-up 0, line-ends 0, "
                "encoding 0\n");
}

// The rules about lines, each case a small list in an area holding A.ZIP, B.ZIP and C.ZIP.
TEST_F(Check, LineRules) {
  using Found = std::vector<std::pair<std::int64_t, std::string>>;
  const std::string a = entry("A.ZIP", "a"), b = entry("B.ZIP", "b"), c = entry("C.ZIP", "c");
  const struct {
    std::string list;
    Found found;
  } cases[] = {
      // 0x1A as the last byte of the file is the usual end mark; only data after it counts.
      {a + "\r\n" + b + "\r\n" + c + "\r\n\x1A", {}},
      {a + "\r\n" + b + "\r\n" + c, {}},
      {a + "\r\n" + b + "\x1A" + c + "\r\n", {{2, "line-ends"}, {3, "not-listed"}}},
      {a + "\r\n" + b + "\r\n" + c + "\r\n\x1A\r\n", {{4, "line-ends"}}},
      // One line-end finding per list, at the first line that differs from line 1.
      {a + "\r" + b + "\r\n" + c + "\r\n", {{2, "line-ends"}}},
      {a + "\r\n" + b + "\r\n" + c + "\r", {{3, "line-ends"}}},
      {a + "\r" + b + "\r" + c + "\r", {}},
      // NULs between CR and LF leave the pair one line end.
      {a + std::string("\r\0\0\n", 4) + b + std::string("\r\0\n", 3) + c + "\r\n", {}},
      // Every later line of a name is a duplicate; left-out lines show nothing twice.
      {a + "\r\n" + b + "\r\n" + entry("a.zip", "again") + "\r\n" + entry("A.ZIP", "and again") +
           "\r\n" + c + "\r\n",
       {{3, "duplicate"}, {4, "duplicate"}}},
      {entry("A.ZIP", "") + "\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n", {{1, "left-out"}}},
      // A name of exactly twelve characters with a blank in column 13 is whole; the blank and
      // the tab inside a name are not.
      {entry("A.ZIP", "a") + "\r\n" + "ABCDEFGH.ZIP x\r\n" + b + "\r\n" + c + "\r\n",
       {{2, "not-found"}}},
      {"A.ZIP B.ZIP  both\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "not-found"}, {1, "long-name"}, {4, "not-listed"}}},
      {"A.ZIP\ta\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "left-out"}, {1, "long-name"}, {4, "not-listed"}}},
      // A line of 254 characters is whole; one more is cut.
      {entry("A.ZIP", std::string(241, 'x')) + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      {entry("A.ZIP", std::string(242, 'x')) + "\r\n" + b + "\r\n" + c + "\r\n", {{1, "cut"}}},
      // Names that are not looked up, and the blank and the wildcard that are.
      {entry("A.ZIP", "a") + "\r\n" + entry(".", "dot") + "\r\n" + entry("..", "dots") + "\r\n" +
           entry("F:B.ZIP", "drive") + "\r\n" + entry("sub/C.ZIP", "slash") + "\r\n",
       {{2, "not-looked-up"},
        {3, "not-looked-up"},
        {4, "not-looked-up"},
        {5, "not-looked-up"},
        {6, "not-listed"},
        {6, "not-listed"}}},
      {a + "\r\n" + entry("*.ZIP", "every one") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{2, "not-found"}}},
      // A continuation needs a listed file line above it; blank lines do not break the chain.
      {a + "\r\n\r\n" + entry("", "more of a") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      // UTF-8 in a description: one finding per line, however many sequences.
      {entry("A.ZIP", "caf\xC3\xA9 \xE2\x82\xAC") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "encoding"}}},
      // The same bytes in code page 437 are no UTF-8.
      {entry("A.ZIP", "caf\x82 \x9B") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
  };
  make_files({"A.ZIP", "B.ZIP", "C.ZIP"});
  for (const auto& tc : cases) {
    make_list(tc.list);
    auto got = kinds(check());
    // Findings without a line are given last; here they stand at the line past the last.
    Found want = tc.found;
    for (auto& [line, kind] : want) {
      if (kind == "not-listed" || kind == "invisible") line = 0;
    }
    EXPECT_EQ(got, want) << ::testing::PrintToString(tc.list);
  }
}

TEST_F(Check, EncodingCountsTheSequencesABoundarySplits) {
  make_files({"A.ZIP"});
  // Block 1 is columns 14 to 57, block 2 starts at 58: a two-byte sequence at 57 and 58 and a
  // three-byte one at 101 to 103 are split; on the second line one at 56 and 57 is not.
  const std::string d = std::string(43, 'x') + "\xC3\xA9" + std::string(42, 'y') + "\xE2\x82\xAC";
  make_list(entry("A.ZIP", d) + "\r\n" + entry("A.ZIP", std::string(42, 'x') + "\xC3\xA9" + "z") +
            "\r\n");
  const app::CheckResult r = check();
  ASSERT_EQ(kinds(r), (std::vector<std::pair<std::int64_t, std::string>>{
                          {1, "encoding"}, {2, "duplicate"}, {2, "encoding"}}));
  EXPECT_NE(r.findings[0].message.find("holds 2 UTF-8 characters"), std::string::npos);
  EXPECT_NE(r.findings[0].message.find("and 2 of them are split"), std::string::npos);
  EXPECT_NE(r.findings[2].message.find("holds 1 UTF-8 character:"), std::string::npos);
  EXPECT_NE(r.findings[2].message.find("and 0 of them are split"), std::string::npos);
}

// The list itself, the area's listing and subdirectories are no files to list.
TEST_F(Check, FilesOfTheAreaItselfAreNotCounted) {
  make_files({"A.ZIP", "FILES.LST", "B.ZIP"});
  std::filesystem::create_directories(area() + "SUB");
  std::filesystem::create_directories(area() + "long-directory-name");
  make_list(entry("A.ZIP", "a") + "\r\n");
  const app::CheckResult all = check();
  ASSERT_EQ(all.findings.size(), 2u);
  EXPECT_EQ(all.findings[0].name, "B.ZIP");
  EXPECT_EQ(all.findings[1].name, "FILES.LST");
  const app::CheckResult with_output = check(area() + "FILES.LST");
  ASSERT_EQ(with_output.findings.size(), 1u);
  EXPECT_EQ(with_output.findings[0].name, "B.ZIP");
  EXPECT_EQ(with_output.findings[0].kind, CheckKind::kNotListed);
}

// Names in the reports are UTF-8, whatever code page 437 bytes the list holds.
TEST_F(Check, NamesFromCodePage437BecomeUtf8) {
  make_files({"A.ZIP"});
  make_list(entry("A.ZIP", "a") + "\r\n" + entry("CAF\x90.ZIP", "accented name") + "\r\n");
  const app::CheckResult r = check();
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].name, "CAF\xC3\x89.ZIP");  // 0x90 is É
  const auto j = app::check_json({list(), area(), ""}, r);
  EXPECT_EQ(j["findings"][0]["name"], "CAF\xC3\x89.ZIP");
  EXPECT_EQ(j["findings"][0]["message"].get<std::string>().rfind("CAF\xC3\x89.ZIP is not in", 0),
            0u);
}

TEST_F(Check, ListOrDirectoryThatCannotBeRead) {
  make_files({"A.ZIP"});
  // No list: exit 3 with the list's path.
  app::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), app::kCheckListNotFound);
  EXPECT_EQ(r.error, list() + ": not found");
  EXPECT_TRUE(r.findings.empty());
  // A directory that does not exist: exit 4.
  make_list(entry("A.ZIP", "a") + "\r\n");
  r = app::check_area({list(), area() + "nosuch/", ""});
  EXPECT_EQ(r.exit_code(), app::kCheckUnreadable);
  EXPECT_EQ(r.error, area() + "nosuch/: the directory cannot be read (path not found)");
  // A list that exists but cannot be opened: exit 4.
  faults_.fail(Op::kOpen, 1, platform::kAccessDenied, false, {"files.bbs"});
  platform::set_files(&faults_);
  r = check();
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_EQ(r.exit_code(), app::kCheckUnreadable);
  EXPECT_EQ(r.error, list() + ": cannot be read (access denied)");
  const auto j = app::check_json({list(), area(), ""}, r);
  EXPECT_EQ(j["exit_code"], 4);
  EXPECT_EQ(j["message"], list() + ": cannot be read (access denied)");
}

// The check writes nothing: the area and the current directory are as they were, file for
// file, modification times included.
TEST_F(Check, WritesNothing) {
  make_every_kind_area(*this);
  auto snapshot = [this] {
    std::map<std::string, std::pair<std::string, std::int64_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      files[e.path().string()] = {
          e.is_regular_file() ? dir_.read(e.path().string().substr(dir_.path().size() + 1)) : "",
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    return files;
  };
  const auto before = snapshot();
  EXPECT_EQ(check().exit_code(), app::kCheckFindings);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace quillet::testing
