// Whole runs of the built binary, headless: keys in on a pipe, the final screen on standard
// output, FILES.LST compared byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/listing.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

constexpr char kCtrlY = '\x19';

using Env = std::vector<std::pair<std::string, std::string>>;

// Without `args` the program asks for its two names, and `keys` is all it gets as keyboard input.
// When the keys are used up the input ends, so a test has to supply an answer for each question it
// expects.
RunResult run_keys(const TempDir& work, const std::string& keys, const Env& env = {},
                   const std::vector<std::string>& args = {}) {
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = keys;
  options.env = env;
  options.args = args;
  return run_quillet(options);
}

// resize_file() extends the file without writing data, so on common Linux file systems even the 3
// GB file below takes no real space or time.
void make_file(const TempDir& dir, const std::string& name, std::uintmax_t size) {
  dir.write(name, "");
  std::filesystem::resize_file(dir.file(name), size);
}

TEST(NotFound, DefaultsOnAMachineWithoutTheDefaultDirectory) {
  TempDir work;
  // Each Enter accepts one default, first the list and then the directory. Drive F is not mapped
  // in this run, so the default list cannot exist.
  const RunResult r = run_keys(work, "\r\r");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  const auto rows = r.screen_rows();
  EXPECT_EQ(rows[1], " quillet V1.2  converter  files.bbs -> files.lst (TriBBS V10.x/11.x)");
  EXPECT_EQ(rows[6], "               Internet:");
  EXPECT_EQ(rows[10], "     File: f:\\kestrel\\software\\tools95\\files.bbs");
  EXPECT_EQ(rows[11], "     not found !");
  EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "no work file may be created";
}

TEST(NotFound, TypedNameIsShownAsTyped) {
  TempDir work;
  const std::string list = work.path() + "/nosuch.bbs";
  const RunResult r = run_keys(work, typed(list, "/tmp/"));
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.screen_rows()[10], "     File: " + list);
}

// The listing example of the print device: two records, 229 bytes.
TEST(Conversion, TwoRecordExampleByteForByte) {
  TempDir work;
  // Descriptions are split into blocks of 44 characters. The first text is padded to exactly 44,
  // so the second one starts the next block and gets a continuation line of its own.
  work.write("files/files.bbs", list_line("ALPHA.ZIP", pad("First line of the description", 44) +
                                                           "continued on a second line") +
                                    list_line("BETA.TXT", "Only one line"));
  make_file(work, "files/ALPHA.ZIP", 512);
  const RunResult r = run_keys(work, typed(work.file("files/files.bbs"), work.path() + "/files/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "a run without a terminal gives no summary line";
  const std::string d = today_mmddyy();
  const std::string expected = listing_of({
      "ALPHA.ZIP         512 " + d + " " + pad("First line of the description", 44),
      std::string(31, ' ') + pad("continued on a second line", 44),
      "BETA.TXT     NotFound " + d + " " + pad("Only one line", 44),
  });
  const std::string listing = work.read("FILES.LST");
  // Each line is 31 + 44 = 75 characters. Three of them make 225, and the two CR LF pairs between
  // them give 229; the last line has no line end.
  EXPECT_EQ(listing.size(), 229u);
  EXPECT_EQ(listing, expected);
  // The work tables are removed after a successful run. Runs that are stopped leave them behind,
  // as the signal and full-device tests expect.
  EXPECT_FALSE(work.exists("FILES.DBF"));
  EXPECT_FALSE(work.exists("FILES2.DBF"));
  EXPECT_FALSE(work.exists("$$TEMP.DBF"));
  const auto rows = r.screen_rows();
  EXPECT_EQ(rows[10], "     Please let the program [ asctobin.exe /all ] run still");
  EXPECT_EQ(rows[11], "     about the files.lst-Files in the TriBBS path!");
}

TEST(Conversion, ContinuationChainsAndLeftOutRecords) {
  TempDir work;
  const std::string b1 = pad("block one", 44), b2 = pad("block two", 44);
  // A.ZIP shows that the chain stops at the first blank block, so "block three" is never printed.
  // "goes on" has no name and so gets no size or date; with B.ZIP left out it lands below A.ZIP.
  // C.ZIP fills five blocks of 44 and a last one of 21, 241 characters in all, so its final "xyz"
  // is cut.
  work.write("files.bbs",
             // FELD3 blank, FELD4 set: no continuation line at all.
             list_line("A.ZIP", b1 + std::string(44, ' ') + "block three") +
                 // FELD2 blank but FELD3 set: the record is left out.
                 list_line("B.ZIP", std::string(44, ' ') + "hidden") +
                 // a continuation line of the list: blank name.
                 list_line("", "goes on") +
                 // every block set: five continuation lines.
                 list_line("C.ZIP", b1 + b2 + b1 + b2 + b1 + "last 21 characters!!!xyz"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string d = today_mmddyy();
  // Covers the columns before the description: 12 for the name, 8 for the size, 8 for the date and
  // a blank after each, 31 in all.
  const std::string cont(31, ' ');
  const std::string expected = listing_of({
      "A.ZIP        NotFound " + d + " " + b1,
      std::string(12, ' ') + std::string(19, ' ') + pad("goes on", 44),
      "C.ZIP        NotFound " + d + " " + b1,
      cont + b2,
      cont + b1,
      cont + b2,
      cont + b1,
      cont + pad("last 21 characters!!!", 44),
  });
  EXPECT_EQ(work.read("FILES.LST"), expected);
}

TEST(Conversion, EmptyListGivesEmptyListingAndCutsAnOldOne) {
  TempDir work;
  work.write("files.bbs", "");
  // The old text is longer than the new listing, so anything less than a full truncation would
  // leave part of it behind.
  work.write("FILES.LST", "old listing that must go");
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(work.exists("FILES.LST"));
  EXPECT_EQ(work.read("FILES.LST"), "");
}

// Sizes are never cut, names compare without regard to case, and a directory typed without
// its closing separator still finds the files.
TEST(Conversion, SizesCaseAndDirectoryWithoutSeparator) {
  TempDir work;
  // The size column holds 8 digits. 99999999 just fits and is printed as it is; larger sizes are
  // given in units of 1024 bytes, rounded up: 123456789 / 1024 is 120563.27 and prints as 120564K.
  // The 3 GB file also lies beyond the range of a signed 32-bit number.
  make_file(work, "files/BIG.ISO", 123'456'789);
  make_file(work, "files/HUGE.IMG", 3'000'000'000ULL);
  make_file(work, "files/exact.zip", 99'999'999);
  make_file(work, "files/lower.arj", 7);
  work.write("files.bbs", list_line("BIG.ISO", "big") + list_line("HUGE.IMG", "huge") +
                              list_line("EXACT.ZIP", "exact") + list_line("lower.arj", "lower"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/files"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string d = today_mmddyy();
  // The names are printed as the list spells them, not as they are on disk: exact.zip appears as
  // EXACT.ZIP.
  EXPECT_EQ(work.read("FILES.LST"), listing_of({
                                        "BIG.ISO       120564K " + d + " " + pad("big", 44),
                                        "HUGE.IMG     2929688K " + d + " " + pad("huge", 44),
                                        "EXACT.ZIP    99999999 " + d + " " + pad("exact", 44),
                                        "lower.arj           7 " + d + " " + pad("lower", 44),
                                    }));
}

// The list file is outside input: its names never leave the typed directory and are never
// taken as "&" references.
TEST(Conversion, ListedNamesStayData) {
  TempDir work;
  // This file lies one level above the typed directory. If a listed name could climb out, its size
  // of 5 would be printed in place of NotFound.
  make_file(work, "S.TXT", 5);
  // Found with its 77 bytes only if "&pfad" is looked up literally as a file name, again without
  // regard to case.
  make_file(work, "files/&PFAD", 77);
  work.write("files/files.bbs", list_line("..\\S.TXT", "up") + list_line("../S.TXT", "up") +
                                    list_line("&pfad", "amp"));
  const RunResult r = run_keys(work, typed(work.file("files/files.bbs"), work.path() + "/files/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "a run without a terminal gives no summary line";
  const std::string d = today_mmddyy();
  EXPECT_EQ(work.read("FILES.LST"), listing_of({
                                        "..\\S.TXT     NotFound " + d + " " + pad("up", 44),
                                        "../S.TXT     NotFound " + d + " " + pad("up", 44),
                                        "&pfad              77 " + d + " " + pad("amp", 44),
                                    }));
}

TEST(Conversion, ShippedDemoRunsWithTheDefaults) {
  TempDir work;
  const RunResult r = run_keys(
      work, "\r\r", {{"QUILLET_DRIVE_F", std::string(QUILLET_SOURCE_DIR) + "/examples/drive-f"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string listing = work.read("FILES.LST");
  const std::string d = today_mmddyy();
  // The first 31 characters are all that comes before the description. The date is today's for
  // found and missing files alike. The later searches begin with CR LF, so each name has to stand
  // at the start of a line.
  EXPECT_EQ(listing.substr(0, 31), "ALPHA.ZIP       51234 " + d + " ");
  EXPECT_NE(listing.find("\r\nBETA.TXT         1830 " + d + " "), std::string::npos);
  EXPECT_NE(listing.find("\r\nMISSING.ZIP  NotFound " + d + " "), std::string::npos);
  EXPECT_NE(listing.find("\r\nlower.arj        9001 " + d + " "), std::string::npos);
  EXPECT_NE(listing.find("\r\nTOOLS.DOC       12288 " + d + " "), std::string::npos);
  EXPECT_EQ(r.screen_rows()[10], "     Please let the program [ asctobin.exe /all ] run still");
}

TEST(Keys, InputEndingInsideAFieldEndsWithCode2) {
  TempDir work;
  // Ctrl-Y and some text, but no Enter, so the input ends while the field is still open. The
  // escape stops at the slash, which is no hexadecimal digit.
  const RunResult r = run_keys(work, "\x19/tmp/x");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("keyboard input ended"), std::string::npos) << r.err;
}

// An Alt-C waiting at the head of the keys acts at the first keyboard poll, the one before the
// first screen clear: N ends the run there, before the banner is drawn, with row 0 cleared.
TEST(Keys, AltCThenNEndsAndAltCThenTGoesOn) {
  TempDir work;
  // The literal is split because c is a hexadecimal digit: written together, "\x1bc" would be read
  // as one escape instead of ESC followed by c.
  const RunResult stopped = run_keys(work,
                                     "\x1b"
                                     "cn");
  EXPECT_EQ(stopped.exit_code, 4);
  // Row 1 is where the banner would be, so an empty row 1 proves that it was not drawn.
  EXPECT_EQ(stopped.screen_rows()[0], "");
  EXPECT_EQ(stopped.screen_rows()[1], "");

  const RunResult going_on = run_keys(work,
                                      "\x1b"
                                      "ct\r\r");
  EXPECT_EQ(going_on.exit_code, 3);
  EXPECT_EQ(going_on.screen_rows()[11], "     not found !");
}

TEST(CommandLine, HelpAndVersionTouchNothing) {
  TempDir work;
  const RunResult help = run_keys(work, "", {}, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("QUILLET_DRIVE_X"), std::string::npos);
  const RunResult version = run_keys(work, "", {}, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // rfind() with position 0 can match only at the very start, which makes this a test for a
  // prefix.
  EXPECT_EQ(version.out.rfind("quillet ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

}  // namespace
}  // namespace quillet::testing

namespace quillet::testing {
namespace {

// Reads a table with an independent DBF reader; the number of records it sees.
int dbfread_records(const std::string& path) {
  // list() makes the reader go through every record, so a damaged one can fail the run instead of
  // just the header being read. Bytes it cannot decode are replaced, since the count matters here
  // and not the text.
  const std::string command =
      "/usr/bin/python3 -c \"import dbfread,sys; "
      "print(len(list(dbfread.DBF(sys.argv[1], char_decode_errors='replace'))))\" " +
      path;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, pipe) != nullptr;
  const int status = pclose(pipe);
  // A failed start, a non-zero exit status and missing output all give -1. No table has that many
  // records, so the comparison in the test fails.
  return got && status == 0 ? std::atoi(buf) : -1;
}

// The record count is stored at offsets 4 to 7, lowest byte first: E8 03 00 00 is 1000. The casts
// keep bytes from 80 hex up from being extended with sign bits, which would spoil the higher
// bytes. `bytes` must hold at least 8 bytes.
std::uint32_t header_count(const std::string& bytes) {
  return static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
         static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned char>(bytes[7]) << 24;
}

TEST(Signals, TermInTheMiddleOfALargeImportLeavesCompleteTables) {
  TempDir work;
  std::string list;
  for (int i = 0; i < 300'000; ++i) list += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
  work.write("files.bbs", list);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
  options.signal_number = SIGTERM;
  options.signal_when_file = "FILES.DBF";
  // At 255 bytes a record this is reached after about 3,900 of the 300,000 lines, so the signal
  // arrives while most of the import is still to come.
  options.signal_when_larger_than = 1'000'000;  // some thousands of records in
  const RunResult r = run_quillet(options);
  EXPECT_EQ(r.exit_code, 143) << r.err;
  const std::string table = work.read("FILES.DBF");
  ASSERT_GT(table.size(), 1'000'000u);
  const std::uint32_t records = header_count(table);
  // A header of 66 bytes, 255 for each record the header claims, and one end mark. The sum fits
  // only if the count was brought up to date and no record is half written.
  EXPECT_EQ(table.size(), 66 + 255ull * records + 1);
  EXPECT_EQ(table.back(), '\x1a');
  EXPECT_EQ(dbfread_records(work.file("FILES.DBF")), static_cast<int>(records));
  EXPECT_FALSE(work.exists("FILES.LST"));
}

TEST(Faults, ListingOnAFullDeviceAsksRetryAndNEnds) {
  TempDir work;
  work.write("files.bbs", list_line("A.ZIP", "one"));
  // Writes to /dev/full fail with "no space left on device", so the listing cannot be written
  // although opening it works. The "n" after the typed names answers the question that follows.
  std::filesystem::create_symlink("/dev/full", work.file("FILES.LST"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/") + "n");
  EXPECT_EQ(r.exit_code, 4) << r.err;
  const std::string row0 = r.screen_rows()[0];
  // The message is exactly 40 characters long, and the question starts at column 65 of the same
  // row.
  EXPECT_EQ(row0.substr(0, 40), "Proc QUILLET line 161, printer not ready");
  EXPECT_EQ(row0.substr(65), "Retry? (Y/N)");
  // The tables stay behind closed and complete, one record each.
  EXPECT_EQ(work.read("FILES.DBF").size(), 66u + 255 + 1);
  EXPECT_EQ(dbfread_records(work.file("FILES2.DBF")), 1);
}

}  // namespace
}  // namespace quillet::testing
