// Whole runs of `convert`, `batch` and `check` with the listing options: the date column from
// the files (--date file) and lists written in UTF-8 (--encoding utf-8), from the command line
// and from a manifest's areas and [defaults].
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/check_area.h"
#include "support/listing.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

// Both the working directory and TMPDIR are the test's own directory, so the relative names in
// args, the outputs and the reports all resolve inside it, and d.read can pick them up by the same
// names.
RunResult run_in(const TempDir& d, const std::vector<std::string>& args) {
  RunOptions o;
  o.cwd = d.path();
  o.args = args;
  o.env = {{"TMPDIR", d.path()}};
  return run_quillet(o);
}

// Noon of a local date: the file's date whatever the time zone.
std::time_t local_noon(int year, int month, int day) {
  // The fields count from different bases: tm_year from 1900 and tm_mon from 0, while tm_mday
  // starts at 1. So 1994, 3, 7 is stored as 94, 2, 7.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value makes mktime work out for itself whether summer time holds on that date. A
  // fixed 0 or 1 could move the result by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Returns void because ASSERT_EQ needs it. A failure here ends only this helper; the calling test
// is marked as failed but runs on.
void set_mtime(const std::string& path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string mm_dd_yy(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // Eight characters and the terminating null. With a smaller array strftime returns 0 and leaves
  // the contents unspecified.
  char text[9];
  std::strftime(text, sizeof text, "%m-%d-%y", &tm);
  return text;
}

// Builds one expected row: name in 12 columns, size set right in 8, date in 8 and text in 44, with
// single blanks between, 75 columns in all. The size may have at most 8 characters, because 8 -
// size.size() is unsigned and would wrap; "NotFound" fits exactly and gets no blanks in front.
std::string row(const std::string& name, const std::string& size, const std::string& date,
                const std::string& block) {
  return pad(name, 12) + " " + pad(std::string(8 - size.size(), ' ') + size, 8) + " " + date + " " +
         pad(block, 44);
}

// The 31 blanks are the columns before a row's text: 12 + 1 + 8 + 1 + 8 + 1. Change them together
// with row, or the expected text no longer lines up.
std::string continuation(const std::string& block) {
  return std::string(31, ' ') + pad(block, 44);
}

TEST(ListingOptions, DateColumnFromEachFoundFile) {
  TempDir d;
  d.write("files/OLD.ZIP", "1");
  d.write("files/LAST.ZIP", "22");
  d.write("files/EARLY.ZIP", "333");
  d.write("files/LATE.ZIP", "4444");
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // tm_mon counts from 0, so read as a month from 1 to 12 it already means last month: in March it
  // is 2, February. Only January, 0, needs the step back to December of the year before. Day 15
  // exists in every month.
  const bool january = today.tm_mon == 0;
  const std::time_t last_month =
      local_noon(today.tm_year + 1900 - (january ? 1 : 0), january ? 12 : today.tm_mon, 15);
  set_mtime(d.file("files/OLD.ZIP"), local_noon(1994, 3, 7));
  set_mtime(d.file("files/LAST.ZIP"), last_month);
  set_mtime(d.file("files/EARLY.ZIP"), local_noon(1975, 6, 1));
  set_mtime(d.file("files/LATE.ZIP"), local_noon(2110, 1, 1));
  // Each file has a different length, 1 to 4 bytes, so the size column shows which file a row was
  // taken from. GONE.ZIP is listed but never written, which gives the row that has no file to take
  // a date from.
  d.write("files.bbs", list_line("OLD.ZIP", "from 1994") + list_line("LAST.ZIP", "last month") +
                           list_line("EARLY.ZIP", "before 1980") +
                           list_line("LATE.ZIP", "after 2107") +
                           list_line("GONE.ZIP", "not there") + list_line("", "more of GONE"));

  RunResult r = run_in(d, {"convert", "files.bbs", "files/", "--date", "file", "-o", "file.lst"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string run_date = mm_dd_yy(std::time(nullptr));
  EXPECT_EQ(d.read("file.lst"),
            listing_of({
                row("OLD.ZIP", "1", "03-07-94", "from 1994"),
                row("LAST.ZIP", "2", mm_dd_yy(last_month), "last month"),
                row("EARLY.ZIP", "3", "01-01-80", "before 1980"),    // DOS keeps no earlier date
                row("LATE.ZIP", "4", "12-31-07", "after 2107"),      // nor a later one
                row("GONE.ZIP", "NotFound", run_date, "not there"),  // the run's date
                continuation("more of GONE"),
            }));

  // --date run is the screen's listing, byte for byte.
  r = run_in(d, {"convert", "files.bbs", "files/", "--date", "run", "-o", "run.lst"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // With no arguments the program asks its questions, and typed supplies the answers on standard
  // input. This run writes FILES.LST, so it leaves run.lst alone and the two can be compared.
  RunOptions screen;
  screen.cwd = d.path();
  screen.stdin_bytes = typed("files.bbs", "files/");
  ASSERT_EQ(run_quillet(screen).exit_code, 0);
  EXPECT_EQ(d.read("run.lst"), d.read("FILES.LST"));
}

TEST(ListingOptions, Utf8ListIsConvertedAsTheBoardShowsIt) {
  TempDir d;
  d.write("files/CAFE.ZIP", "12345");
  // A decoy: "EURO€.ZIP" turns into "EURO?.ZIP", and "?" is the DOS wildcard for one character,
  // which would match this file. The row expected below is NotFound all the same.
  d.write("files/EUROX.ZIP", "1");
  // A byte order mark; "é" in column 57, the last of the first block; box drawing; a euro
  // sign and a smiley that become "?"; a name holding "€"; a Latin-1 "é" (no UTF-8) kept.
  d.write("utf8.bbs", "\xEF\xBB\xBF" +
                          list_line("CAFE.ZIP", std::string(43, 'x') + "\u00e9Ende \u2554\u2550") +
                          "EURO\u20ac.ZIP    5 \u20ac \u263a\r\n" +  // 12 columns once converted
                          list_line("", "caf\xE9 latin-1"));
  // The same list as a sysop would have saved it in code page 437.
  d.write("cp437.bbs", list_line("CAFE.ZIP", std::string(43, 'x') + "\x82"
                                                                    "Ende \xC9\xCD") +
                           list_line("EURO?.ZIP", "5 ? ?") + list_line("", "caf\xE9 latin-1"));
  const RunResult r = run_in(d, {"convert", "utf8.bbs", "files/", "--encoding", "utf-8", "-o",
                                 "utf8.lst", "--report", "r.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The three characters counted are the euro sign in the name and the euro sign and smiley in the
  // text. "é" and the box drawing have codes in the code page, and the lone 0xE9 byte is kept, so
  // none of them counts. Replacing characters does not change the exit code.
  EXPECT_EQ(r.err,
            "utf8.lst: 2 files listed, 1 not found (EURO?.ZIP), 3 list lines, 0 left out, "
            "3 characters not in code page 437\n");
  const std::string run_date = mm_dd_yy(std::time(nullptr));
  // The 43 x's and "é" fill the 44 columns only if "é" is already the single byte 0x82 when the
  // text is split. This row therefore fixes the order: convert first, split afterwards.
  EXPECT_EQ(d.read("utf8.lst"), listing_of({
                                    row("CAFE.ZIP", "5", run_date, std::string(43, 'x') + "\x82"),
                                    continuation("Ende \xC9\xCD"),
                                    row("EURO?.ZIP", "NotFound", run_date, "5 ? ?"),
                                    continuation("caf\xE9 latin-1"),
                                }));
  RunOptions screen;
  screen.cwd = d.path();
  screen.stdin_bytes = typed("cp437.bbs", "files/");
  ASSERT_EQ(run_quillet(screen).exit_code, 0);
  EXPECT_EQ(d.read("utf8.lst"), d.read("FILES.LST"));
  const auto j = nlohmann::json::parse(d.read("r.json"));
  EXPECT_EQ(j["encoding"], "utf-8");
  // No --date was given, so this also pins the default that the report names.
  EXPECT_EQ(j["date"], "run");
  EXPECT_EQ(j["not_in_code_page"], 3);

  // Read as it stands, such a line splits the "\u00e9" between two rows.
  d.write("raw.bbs", list_line("CAFE.ZIP", std::string(43, 'x') + "\u00e9Ende"));
  // Without --encoding the two bytes of "é" count as two columns: 0xC3 is the 44th and ends the
  // first row, 0xA9 starts the next.
  ASSERT_EQ(run_in(d, {"convert", "raw.bbs", "files/", "-q", "-o", "raw.lst"}).exit_code, 0);
  EXPECT_EQ(d.read("raw.lst"),
            listing_of({row("CAFE.ZIP", "5", run_date, std::string(43, 'x') + "\xC3"),
                        continuation("\xA9"
                                     "Ende")}));
}

TEST(ListingOptions, CheckReportsTheCharactersThatBecomeQuestionMarks) {
  TempDir d;
  d.write("files/CAFE.ZIP", "1");
  d.write("utf8.bbs", list_line("CAFE.ZIP", "caf\u00e9 5 \u20ac \u263a") +
                          "EURO\u20ac.ZIP    the euro\r\n" + list_line("", "\u00e9 only"));
  const RunResult r = run_in(d, {"check", "utf8.bbs", "files/", "--encoding", "utf-8"});
  EXPECT_EQ(r.exit_code, 5) << r.err;
  const std::string encoding_message =
      " not in code page 437 (or shown there as a control character, like \u263a): the listing "
      "shows \"?\" for each (write them with characters code page 437 has)\n";
  // The list as the findings name it.
  const std::string p = r.out.substr(0, r.out.find(":1:"));
  EXPECT_EQ(p.substr(p.size() - 8), "utf8.bbs");
  EXPECT_EQ(r.out,
            p + ":1: encoding: the line holds 2 characters" + encoding_message + p +
                ":2: not-looked-up: the name holds \"?\": in a list read as UTF-8 it may "
                "stand for a character code page 437 lacks, so it is not looked up and the "
                "listing shows NotFound for it (name the file in code page 437 characters, here "
                "and on disk)\n" +
                p + ":2: encoding: the line holds 1 character" + encoding_message + p +
                ": 3 findings: " + check_counts({{"not-looked-up", 1}, {"encoding", 2}}) + "\n");
}

TEST(ListingOptions, ManifestAreasAndDefaultsUnderTheCommandLine) {
  TempDir d;
  d.write("one/OLD.ZIP", "1");
  set_mtime(d.file("one/OLD.ZIP"), local_noon(1994, 3, 7));
  d.write("one/files.bbs", list_line("OLD.ZIP", "caf\u00e9 \u20ac"));
  d.write("two/OLD.ZIP", "1");
  // The same old date as area one's file, so that the run's date in two.lst can only come from the
  // area's own key winning over [defaults].
  set_mtime(d.file("two/OLD.ZIP"), local_noon(1994, 3, 7));
  d.write("two/files.bbs", list_line("OLD.ZIP", "caf\x82"));
  d.write("areas.toml",
          "[defaults]\n"
          "date = 'file'\n"
          "encoding = 'utf-8'\n"
          "\n"
          "[[area]]\n"  // takes both from [defaults]
          "name = 'one'\n"
          "list = 'one/files.bbs'\n"
          "dir = 'one/'\n"
          "output = 'one.lst'\n"
          "\n"
          "[[area]]\n"  // its own keys over [defaults]
          "name = 'two'\n"
          "list = 'two/files.bbs'\n"
          "dir = 'two/'\n"
          "output = 'two.lst'\n"
          "date = 'run'\n"
          "encoding = 'cp437'\n");
  RunResult r = run_in(d, {"batch", "areas.toml", "--report", "r.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string run_date = mm_dd_yy(std::time(nullptr));
  // A listing of a single row is compared with the bare row: no line end follows the last row.
  EXPECT_EQ(d.read("one.lst"), row("OLD.ZIP", "1", "03-07-94", "caf\x82 ?"));
  EXPECT_EQ(d.read("two.lst"), row("OLD.ZIP", "1", run_date, "caf\x82"));
  EXPECT_NE(r.err.find("one: 1 file listed, 0 not found, 1 list line, 0 left out, 1 character "
                       "not in code page 437\n"),
            std::string::npos)
      << r.err;
  auto j = nlohmann::json::parse(d.read("r.json"));
  ASSERT_EQ(j["areas"].size(), 2u);
  EXPECT_EQ(j["areas"][0]["date"], "file");
  EXPECT_EQ(j["areas"][0]["encoding"], "utf-8");
  EXPECT_EQ(j["areas"][0]["not_in_code_page"], 1);
  EXPECT_EQ(j["areas"][1]["date"], "run");
  EXPECT_EQ(j["areas"][1]["encoding"], "cp437");

  // The command line over both.
  r = run_in(d, {"batch", "areas.toml", "-q", "--date", "run", "--encoding", "utf-8"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(d.read("one.lst"), row("OLD.ZIP", "1", run_date, "caf\x82 ?"));
  // Area two's 0x82 is no UTF-8: kept as it is.
  EXPECT_EQ(d.read("two.lst"), row("OLD.ZIP", "1", run_date, "caf\x82"));

  // batch --check reads each area as its conversion does.
  r = run_in(d, {"batch", "areas.toml", "--check"});
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_NE(r.out.find("one/files.bbs:1: encoding: the line holds 1 character not in code page"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("two/files.bbs:1: encoding"), std::string::npos) << r.out;
}

TEST(ListingOptions, ManifestGuardAndBackupKeys) {
  TempDir d;
  d.write("one/files.bbs", list_line("GONE.ZIP", "missing"));  // every listed file missing
  d.write("one.lst", "one's previous listing");
  d.write("two/A.ZIP", "1");
  d.write("two/files.bbs", list_line("A.ZIP", "there"));
  d.write("two.lst", "two's previous listing");
  d.write("areas.toml",
          "[defaults]\n"
          "backup = true\n"
          "\n"
          "[[area]]\n"
          "name = 'one'\n"
          "list = 'one/files.bbs'\n"
          "dir = 'one/'\n"
          "output = 'one.lst'\n"
          "max_not_found = 100\n"  // an area of missing files, on purpose
          "\n"
          "[[area]]\n"
          "name = 'two'\n"
          "list = 'two/files.bbs'\n"
          "dir = 'two/'\n"
          "output = 'two.lst'\n"
          "backup = false\n");
  RunResult r = run_in(d, {"batch", "areas.toml", "-q"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(d.read("one.lst~"), "one's previous listing");  // from [defaults]
  // Five blanks: four fill the name to 12 columns and one separates it from the size.
  EXPECT_NE(d.read("one.lst").find("GONE.ZIP     NotFound"), std::string::npos);
  EXPECT_FALSE(d.exists("two.lst~"));  // the area's own key over [defaults]
  EXPECT_NE(d.read("two.lst").find("A.ZIP               1"), std::string::npos);

  // The command line over the area: --max-not-found 0 refuses area one, --backup keeps two's.
  d.write("one/files.bbs", list_line("GONE.ZIP", "still missing"));
  r = run_in(d, {"batch", "areas.toml", "-q", "--max-not-found", "0", "--backup"});
  EXPECT_EQ(r.exit_code, 4) << r.err;
  EXPECT_NE(d.read("one.lst").find("GONE.ZIP     NotFound"), std::string::npos);  // kept
  EXPECT_EQ(d.read("one.lst").find("still missing"), std::string::npos);
  // The first run left no such file, so this one made it. Area two was thus converted although
  // area one was refused and the exit code is 4.
  EXPECT_TRUE(d.exists("two.lst~"));
}

TEST(ListingOptions, OtherValuesAreUsageErrors) {
  TempDir d;
  d.write("a.toml", "[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.lst'\ndate = 'today'\n");
  const struct {
    std::vector<std::string> args;
    std::string error;  // the first line on standard error
  } cases[] = {
      {{"convert", "a.bbs", "a/", "--date", "today"}, "quillet: --date: today not in {run,file}"},
      {{"convert", "a.bbs", "a/", "--encoding", "latin-1"},
       "quillet: --encoding: latin-1 not in {cp437,utf-8}"},
      {{"check", "a.bbs", "a/", "--encoding", "UTF8"},
       "quillet: --encoding: UTF8 not in {cp437,utf-8}"},
      {{"check", "a.bbs", "a/", "--date", "file"}, "quillet: The following argument"},
      {{"batch", "a.toml", "--check", "--date", "file"},
       "quillet: --check converts nothing, so it takes no --date"},
      {{"batch", "a.toml", "--check", "--add"},
       "quillet: --check converts nothing, so it takes no --add"},
      {{"add", "a.bbs", "a/", "--encoding", "utf8"},
       "quillet: --encoding: utf8 not in {cp437,utf-8}"},
      {{"batch", "a.toml"}, "quillet: a.toml line 5: date must be \"run\" or \"file\""},
  };
  for (const auto& c : cases) {
    const RunResult r = run_in(d, c.args);
    EXPECT_EQ(r.exit_code, 64) << c.error;
    // Only the start is compared, as more text may follow. If the output is shorter than expected,
    // substr returns what there is and the comparison fails.
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << r.err;
  }
}

}  // namespace
}  // namespace quillet::testing
