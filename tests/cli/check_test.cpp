// The check of a file area: every kind of finding at known lines of one fixture, the text and
// JSON reports compared whole, a clean area, the smaller rules as tables, and the conversion of
// the same fixture showing in its listing what the findings say.
#include "cli/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/dir_index.h"
#include "platform/dos_error.h"
#include "support/app_fixture.h"
#include "support/check_area.h"
#include "support/fakes.h"

namespace quillet::testing {
namespace {

using cli::CheckKind;
using Op = platform::FaultyFiles::Op;

// A list line, as the fixture writes them.
std::string entry(const std::string& name, const std::string& description) {
  return list_entry(name, description);
}

class Check : public AppTest {
 public:
  std::string area() const { return dir_.path() + "/area/"; }
  std::string list() const { return area() + "files.bbs"; }

  void make_files(std::initializer_list<const char*> names) {
    std::filesystem::create_directories(area());
    for (const char* name : names) dir_.write(std::string("area/") + name, "0123456789");
    host_.forget_directory_indexes();  // the directory changed within the millisecond
  }
  void make_list(const std::string& bytes) {
    std::filesystem::create_directories(area());
    dir_.write("area/files.bbs", bytes);
    host_.forget_directory_indexes();
  }
  // The check on the fixture's host files (through faults_ after use_faults()).
  cli::CheckResult check_area(const cli::CheckArea& a) {
    platform::FileSystem& files = use_faults_ ? static_cast<platform::FileSystem&>(faults_) : host_;
    return cli::check_area(a, cli::CheckIo{files, drives_, dir_fd_, stops_});
  }
  cli::CheckResult check(const std::string& output = "") {
    return check_area({list(), area(), output, ""});
  }
  FakeStops stops_;
  // The kind and line of each finding, in order.
  std::vector<std::pair<std::int64_t, std::string>> kinds(const cli::CheckResult& r) const {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& f : r.findings) out.emplace_back(f.line, cli::check_kind_name(f.kind));
    return out;
  }
  // The conversion of the same list and directory, as typed into the two fields.
  std::string convert() {
    AppKeys keys("\x19" + list() + "\r\x19" + area() + "\r");
    EXPECT_EQ(run(keys), 0);
    return dir_.read("FILES.LST");
  }
};

TEST_F(Check, EveryKindAtItsLineInText) {
  make_every_kind_area(area());
  const cli::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), cli::kCheckFindings);
  EXPECT_EQ(cli::check_text(r), every_kind_text(list(), area()));
}

TEST_F(Check, EveryKindAtItsLineInJson) {
  make_every_kind_area(area());
  const cli::CheckResult r = check();
  // Compared as documents (key order included), so the layout of the literal does not matter.
  const auto want = nlohmann::ordered_json::parse(every_kind_json(list(), list(), area()));
  EXPECT_EQ(cli::check_json({list(), area(), "", ""}, r).dump(2), want.dump(2));
}

// The listing of the same area shows what each finding says, at the same place.
TEST_F(Check, TheConversionShowsWhatTheFindingsSay) {
  make_every_kind_area(area());
  EXPECT_EQ(convert(), every_kind_listing(today_mmddyy()));
}

TEST_F(Check, CleanAreaGivesOnlyTheCounts) {
  make_files({"ALPHA.ZIP", "BETA.TXT", "lower.arj"});
  make_list(entry("ALPHA.ZIP", "Alpha") + "\r\n" + entry("", "continued") + "\r\n" +
            entry("beta.txt", "Beta, listed in lower case") + "\r\n" +
            entry("LOWER.ARJ", "on disk in lower case") + "\r\n\x1A");
  const cli::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), cli::kCheckClean);
  EXPECT_EQ(cli::check_text(r), list() + ": 0 findings: " + check_counts() + "\n");
}

// Handed on one by one, the findings are those collected, in the same order, and the list's
// path comes first.
TEST_F(Check, FindingsHandedOnInOrder) {
  make_every_kind_area(area());
  struct Recorder : cli::CheckSink {
    void begin(const std::string& path) override { events.push_back("begin " + path); }
    void finding(const cli::CheckFinding& f) override {
      events.push_back(cli::check_text_line("", f));
    }
    std::vector<std::string> events;
  } recorder;
  const cli::CheckResult handed = cli::check_area({list(), area(), "", ""}, recorder);
  EXPECT_TRUE(handed.findings.empty());
  const cli::CheckResult collected = check();
  std::vector<std::string> want = {"begin " + list()};
  for (const auto& f : collected.findings) want.push_back(cli::check_text_line("", f));
  EXPECT_EQ(recorder.events, want);
  EXPECT_EQ(handed.counts, collected.counts);
  EXPECT_EQ(handed.finding_count(), 19);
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
      // Line ends and more 0x1A bytes after it are the usual end of a DOS file too.
      {a + "\r\n" + b + "\r\n" + c + "\r\n\x1A\r\n", {}},
      {a + "\r\n" + b + "\r\n" + c + "\r\n\x1A\x1A\x1A\n", {}},
      {a + "\r\n" + b + "\r\n" + c + "\r\n\x1A\r\nD.ZIP", {{4, "line-ends"}}},
      // One line-end finding per list, at the first line that differs from line 1.
      {a + "\r" + b + "\r\n" + c + "\r\n", {{2, "line-ends"}}},
      {a + "\r\n" + b + "\r\n" + c + "\r", {{3, "line-ends"}}},
      {a + "\r" + b + "\r" + c + "\r", {}},
      {a + "\n" + b + "\n" + c + "\n", {}},
      {a + "\r\n" + b + "\n" + c + "\r\n", {{2, "line-ends"}}},
      // NULs between CR and LF leave the pair one line end.
      {a + std::string("\r\0\0\n", 4) + b + std::string("\r\0\n", 3) + c + "\r\n", {}},
      // Every later line of a name is a duplicate; left-out lines show nothing twice.
      {a + "\r\n" + b + "\r\n" + entry("a.zip", "again") + "\r\n" + entry("A.ZIP", "and again") +
           "\r\n" + c + "\r\n",
       {{3, "duplicate"}, {4, "duplicate"}}},
      {entry("A.ZIP", "") + "\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n", {{1, "left-out"}}},
      // Names of no file count their lines as the files' names do.
      {a + "\r\n" + entry("X.ZIP", "x") + "\r\n" + entry("a.zip", "again") + "\r\n" +
           entry("x.zip", "x again") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{2, "not-found"}, {3, "duplicate"}, {4, "not-found"}, {4, "duplicate"}}},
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
      // Blanks and tabs beyond column 254 are no loss a reader would see; a letter after them is.
      {entry("A.ZIP", std::string(241, 'x') + "   \t \t") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      {entry("A.ZIP", std::string(241, 'x') + "  \t y") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "cut"}}},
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
      // One line's findings come in the order of the kinds.
      {a + "\r\n" + entry("B.ZIP", "caf\xC3\xA9") + "\r" + c + "\r\n",
       {{2, "line-ends"}, {2, "encoding"}}},
      {a + "\r\n" + b + "\r\n" + entry("C.ZIP", "caf\xC3\xA9") + "\x1A" + "never read",
       {{3, "line-ends"}, {3, "encoding"}}},
      // Text the listing never shows: after a blank block, on a continuation line whose
      // columns 14 to 57 are blank, in column 13 of a continuation line.
      {entry("A.ZIP",
             "first block" + std::string(33, ' ') + std::string(44, ' ') + "third block is lost") +
           "\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "lost-text"}}},
      {a + "\r\n" + std::string(58, ' ') + "text from column 59 is lost\r\n" + b + "\r\n" + c +
           "\r\n",
       {{2, "lost-text"}}},
      {a + "\r\n" + std::string(12, ' ') + "and more text\r\n" + b + "\r\n" + c + "\r\n",
       {{2, "lost-text"}}},
      // Blanks and tabs after the gap are nothing a reader would miss.
      {entry("A.ZIP", "a" + std::string(87, ' ') + "\t \t") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      {a + "\r\n" + std::string(12, ' ') + "\tmore\r\n" + b + "\r\n" + c + "\r\n", {}},
      // Control characters reach the listing raw; lost, they give way to the loss.
      {entry("A.ZIP", "a\tb") + "\r\n" + entry("B.ZIP", "bell \x07 and \x7F") + "\r\n" + c + "\r\n",
       {{1, "control"}, {2, "control"}}},
      {entry("A.ZIP", "a" + std::string(87, ' ') + "x\ty caf\xC3\xA9") + "\r\n" + b + "\r\n" + c +
           "\r\n",
       {{1, "lost-text"}}},
      // A UTF-8 byte order mark before the first name: one encoding finding says why that
      // name shows NotFound; the file it meant is still never mentioned.
      {"\xEF\xBB\xBF" + a + "\r\n" + b + "\r\n" + c + "\r\n", {{1, "encoding"}, {4, "not-listed"}}},
      {"\xEF\xBB\xBF" + entry("A.ZIP", "caf\xC3\xA9") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "encoding"}, {4, "not-listed"}}},
      // UTF-8 in a description: one finding per line, however many sequences.
      {entry("A.ZIP", "caf\xC3\xA9 \xE2\x82\xAC") + "\r\n" + b + "\r\n" + c + "\r\n",
       {{1, "encoding"}}},
      // The same bytes in code page 437 are no UTF-8.
      {entry("A.ZIP", "caf\x82 \x9B") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      // Box drawing holds pairs that would be valid UTF-8 (CD BB, C4 BF) among bytes that are
      // not: a line is UTF-8 only when every byte above 0x7F belongs to a sequence.
      {entry("A.ZIP", "\xC9\xCD\xCD\xBB boxed \xC8\xCD\xCD\xBC") + "\r\n" + b + "\r\n" + c + "\r\n",
       {}},
      {entry("A.ZIP", "\xFE new \xDA\xC4\xBF") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      {entry("A.ZIP", "\xDA\xC4\xBF caf\xC3\xA9") + "\r\n" + b + "\r\n" + c + "\r\n", {}},
      // UTF-8 on a line the listing leaves out reaches no listing.
      {entry("A.ZIP", "") + std::string(44, ' ') + "caf\xC3\xA9\r\n" + a + "\r\n" + b + "\r\n" + c +
           "\r\n",
       {{1, "left-out"}}},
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
  const cli::CheckResult r = check();
  ASSERT_EQ(kinds(r), (std::vector<std::pair<std::int64_t, std::string>>{
                          {1, "encoding"}, {2, "duplicate"}, {2, "encoding"}}));
  EXPECT_NE(r.findings[0].message.find("holds 2 UTF-8 characters"), std::string::npos);
  EXPECT_NE(r.findings[0].message.find("and 2 of them are split"), std::string::npos);
  EXPECT_NE(r.findings[2].message.find("holds 1 UTF-8 character:"), std::string::npos);
  EXPECT_NE(r.findings[2].message.find("and 0 of them are split"), std::string::npos);
}

// Control characters and bytes above 0x7F are looked for a word of eight bytes at a time:
// one at either end of a description of any length is found, and printable text alone gives
// nothing.
TEST_F(Check, ControlAndUtf8FoundAtEveryLengthAndEnd) {
  make_files({"A.ZIP"});
  for (std::size_t length = 1; length <= 20; ++length) {
    const std::string plain(length, '~');
    make_list(entry("A.ZIP", plain) + "\r\n");
    EXPECT_EQ(kinds(check()), (std::vector<std::pair<std::int64_t, std::string>>{}))
        << "length " << length;
    for (const char c : {'\x07', '\x1F', '\x7F'}) {
      for (const std::size_t at : {std::size_t{0}, length - 1}) {
        std::string d = plain;
        d[at] = c;
        make_list(entry("A.ZIP", d) + "\r\n");
        EXPECT_EQ(kinds(check()),
                  (std::vector<std::pair<std::int64_t, std::string>>{{1, "control"}}))
            << "byte " << static_cast<int>(c) << " at " << at << " of " << length;
      }
    }
    for (const bool at_end : {false, true}) {
      const std::string d = at_end ? plain + "\xC3\xA9" : "\xC3\xA9" + plain;
      make_list(entry("A.ZIP", d) + "\r\n");
      EXPECT_EQ(kinds(check()),
                (std::vector<std::pair<std::int64_t, std::string>>{{1, "encoding"}}))
          << (at_end ? "at the end of " : "at the start of ") << length;
    }
  }
}

// Lost text is named with where it starts and why no row shows it.
TEST_F(Check, LostTextAndControlMessages) {
  make_files({"A.ZIP"});
  make_list(entry("A.ZIP", "first block" + std::string(77, ' ') + "third block is lost") + "\r\n" +
            std::string(58, ' ') + "text from column 59 is lost\r\n" +
            entry("", "bell \x07 and \x7F") + "\r\n");
  const cli::CheckResult r = check();
  ASSERT_EQ(kinds(r), (std::vector<std::pair<std::int64_t, std::string>>{
                          {1, "lost-text"}, {2, "lost-text"}, {3, "control"}}));
  EXPECT_EQ(r.findings[0].message,
            "columns 58 to 101 are blank, which ends the description there: the listing loses "
            "the text from column 102 on, \"third block is lost\" (close the gap, or put the text "
            "on a continuation line)");
  EXPECT_EQ(r.findings[1].message,
            "columns 14 to 57 are blank, so the listing leaves this continuation line out and "
            "loses its text from column 59 on, \"text from column 59\"... (start the text in "
            "column 14)");
  EXPECT_EQ(r.findings[2].message,
            "the description holds 2 control characters, the first the control character 0x07 "
            "in column 19: the listing passes them on as they are, and the board shows symbols "
            "there or moves the text on (write blanks or printable characters instead)");
}

// The messages that quote the list: a name no DOS file can have says so instead of asking for
// the file, the long-name quote is the description as the listing shows it, a tab is "\t",
// and a byte order mark is named.
TEST_F(Check, MessagesSayWhatTheListingShows) {
  make_files({"A.ZIP"});
  const struct {
    std::string line;
    CheckKind kind;
    std::string message;
  } cases[] = {
      {"------------ Games", CheckKind::kNotFound,
       "------------ is no name a DOS file can have (it has more than 8 characters before the "
       "dot): the listing shows NotFound for its size (give the file's DOS name; a heading goes "
       "in the description, with columns 1 to 12 blank)"},
      {entry("ARCHIVE.ZIPX", "x"), CheckKind::kNotFound,
       "ARCHIVE.ZIPX is no name a DOS file can have (it has more than 3 characters after the "
       "dot): the listing shows NotFound for its size (give the file's DOS name; a heading goes "
       "in the description, with columns 1 to 12 blank)"},
      {entry("A.B.ZIP", "x"), CheckKind::kNotFound,
       "A.B.ZIP is no name a DOS file can have (it holds a second dot): the listing shows "
       "NotFound for its size (give the file's DOS name; a heading goes in the description, "
       "with columns 1 to 12 blank)"},
      {entry("C++.ZIP", "x"), CheckKind::kNotFound,
       "C++.ZIP is no name a DOS file can have (it holds \"+\", which DOS does not allow in a "
       "name): the listing shows NotFound for its size (give the file's DOS name; a heading goes "
       "in the description, with columns 1 to 12 blank)"},
      {entry("NOPE.ZIP", "x"), CheckKind::kNotFound,
       "NOPE.ZIP is not in " + area() +
           ": the listing shows NotFound for its size (add the file, or correct or remove the "
           "line)"},
      // A nine-character base: the listing begins the description with the blank of column 14.
      {"ABCDEFGHI.ZIP desc", CheckKind::kLongName,
       "the name runs into column 13: the listing shows \"ABCDEFGHI.ZI\" as the name, drops the "
       "\"P\" of column 13 and begins the description with \" desc\" (a name is at most 12 "
       "characters in columns 1 to 12, the description starts in column 14)"},
      {"A.ZIP\tB.ZIP  Tab", CheckKind::kLongName,
       "the name holds a tab: the listing shows \"A.ZIP\\tB.ZIP\" as the name and begins the "
       "description with \"Tab\" (a name is at most 12 characters in columns 1 to 12, the "
       "description starts in column 14)"},
      {"\xEF\xBB\xBF" + entry("A.ZIP", "a"), CheckKind::kEncoding,
       "the list starts with a UTF-8 byte order mark (EF BB BF): the listing shows it as "
       "\"\u2229\u2557\u2510\" before the first name, so \u2229\u2557\u2510A.ZIP shows NotFound "
       "for its "
       "size (save the list in code page 437, without the byte order mark)"},
  };
  for (const auto& c : cases) {
    make_list(c.line + "\r\n");
    const cli::CheckResult r = check();
    const auto it = std::find_if(r.findings.begin(), r.findings.end(),
                                 [&](const cli::CheckFinding& f) { return f.kind == c.kind; });
    ASSERT_NE(it, r.findings.end()) << c.line;
    EXPECT_EQ(it->message, c.message) << c.line;
  }
}

// Read as UTF-8, a line the listing leaves out reports no characters that became "?".
TEST_F(Check, ReadAsUtf8ALeftOutLineShowsNoReplacedCharacter) {
  make_files({"A.ZIP", "B.ZIP"});
  make_list(entry("A.ZIP", std::string(44, ' ') + "5 \xE2\x82\xAC") + "\r\n" +
            entry("A.ZIP", "5 \xE2\x82\xAC") + "\r\n" + entry("B.ZIP", "b") + "\r\n");
  cli::CheckArea a{list(), area(), "", ""};
  a.list_from_utf8 = true;
  EXPECT_EQ(kinds(check_area(a)),
            (std::vector<std::pair<std::int64_t, std::string>>{{1, "left-out"}, {2, "encoding"}}));
}

// A listed name that is a directory, or a link to one, is listed with size 0.
TEST_F(Check, ADirectoryIsNoFileToList) {
  make_files({"A.ZIP"});
  std::filesystem::create_directories(area() + "OLD");
  std::filesystem::create_directory_symlink("OLD", area() + "NEWER");
  make_list(entry("A.ZIP", "a") + "\r\n" + entry("OLD", "old versions") + "\r\n" +
            entry("newer", "a link to them") + "\r\n");
  const cli::CheckResult r = check();
  EXPECT_EQ(kinds(r), (std::vector<std::pair<std::int64_t, std::string>>{{2, "directory"},
                                                                         {3, "directory"}}));
  EXPECT_NE(convert().find("newer               0 "), std::string::npos);
}

// Each later line of a name says how often the listing shows it by then.
TEST_F(Check, ADuplicateSaysHowOftenTheListingShowsTheName) {
  make_files({"A.ZIP"});
  make_list(entry("A.ZIP", "one") + "\r\n" + entry("a.zip", "two") + "\r\n" +
            entry("A.ZIP", "three") + "\r\n");
  const cli::CheckResult r = check();
  ASSERT_EQ(kinds(r), (std::vector<std::pair<std::int64_t, std::string>>{{2, "duplicate"},
                                                                         {3, "duplicate"}}));
  EXPECT_EQ(r.findings[0].message,
            "a.zip is listed again (first at line 1): the listing shows it twice (remove one of "
            "the lines)");
  EXPECT_EQ(r.findings[1].message,
            "A.ZIP is listed again (first at line 1): the listing shows it 3 times (keep one of "
            "the lines)");
}

// The list itself, the area's listing and subdirectories are no files to list.
TEST_F(Check, FilesOfTheAreaItselfAreNotCounted) {
  make_files({"A.ZIP", "FILES.LST", "B.ZIP"});
  std::filesystem::create_directories(area() + "SUB");
  std::filesystem::create_directories(area() + "long-directory-name");
  make_list(entry("A.ZIP", "a") + "\r\n");
  const cli::CheckResult all = check();
  ASSERT_EQ(all.findings.size(), 2u);
  EXPECT_EQ(all.findings[0].name, "B.ZIP");
  EXPECT_EQ(all.findings[1].name, "FILES.LST");
  const cli::CheckResult with_output = check(area() + "FILES.LST");
  ASSERT_EQ(with_output.findings.size(), 1u);
  EXPECT_EQ(with_output.findings[0].name, "B.ZIP");
  EXPECT_EQ(with_output.findings[0].kind, CheckKind::kNotListed);
}

// Names in the reports are UTF-8, whatever code page 437 bytes the list holds.
TEST_F(Check, NamesFromCodePage437BecomeUtf8) {
  make_files({"A.ZIP"});
  make_list(entry("A.ZIP", "a") + "\r\n" + entry("CAF\x90.ZIP", "accented name") + "\r\n");
  const cli::CheckResult r = check();
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].name, "CAF\xC3\x89.ZIP");  // 0x90 is É
  const auto j = cli::check_json({list(), area(), "", ""}, r);
  EXPECT_EQ(j["findings"][0]["name"], "CAF\xC3\x89.ZIP");
  EXPECT_EQ(j["findings"][0]["message"].get<std::string>().rfind("CAF\xC3\x89.ZIP is not in", 0),
            0u);
}

TEST_F(Check, ListOrDirectoryThatCannotBeRead) {
  make_files({"A.ZIP"});
  // No list: exit 3 with the list's path.
  cli::CheckResult r = check();
  EXPECT_EQ(r.exit_code(), cli::kCheckListNotFound);
  EXPECT_EQ(r.error, list() + ": not found");
  EXPECT_TRUE(r.findings.empty());
  // A directory that does not exist: exit 3, as for the list, with the host path.
  make_list(entry("A.ZIP", "a") + "\r\n");
  r = check_area({list(), area() + "nosuch/", "", ""});
  EXPECT_EQ(r.exit_code(), cli::kCheckDirectoryNotFound);
  EXPECT_TRUE(r.directory_not_found);
  EXPECT_EQ(r.error, area() + "nosuch/: not found (" + area() + "nosuch)");
  // A list that exists but cannot be opened: exit 4.
  faults_.inject(
      {.op = Op::kOpen, .call = 1, .dos_code = platform::kAccessDenied, .file = "files.bbs"});
  use_faults();
  r = check();
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_EQ(r.exit_code(), cli::kCheckUnreadable);
  EXPECT_EQ(r.error, "cannot read " + list() + ": access denied");
  const auto j = cli::check_json({list(), area(), "", ""}, r);
  EXPECT_EQ(j["exit_code"], 4);
  EXPECT_EQ(j["message"], "cannot read " + list() + ": access denied");
  // A read that fails on the way is no list either: its findings so far are not reported.
  faults_.clear();
  faults_.inject(
      {.op = Op::kRead, .call = 1, .dos_code = platform::kReadFault, .file = "files.bbs"});
  r = check();
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_EQ(r.exit_code(), cli::kCheckUnreadable);
  EXPECT_EQ(r.error, "cannot read " + list() + ": read fault");
  EXPECT_TRUE(r.findings.empty());
}

// The check writes nothing: the area and the current directory are as they were, file for
// file, modification times included.
TEST_F(Check, WritesNothing) {
  make_every_kind_area(area());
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
  EXPECT_EQ(check().exit_code(), cli::kCheckFindings);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace quillet::testing
