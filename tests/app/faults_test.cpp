// Faults in the middle of a whole run: what the operator sees on row 0, the exit code, and the
// bytes left on disk.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "console/keyboard.h"
#include "platform/dos_error.h"
#include "platform/key_codes.h"
#include "support/app_fixture.h"
#include "support/listing.h"

namespace quillet::testing {
namespace {

using platform::kKeyAltC;
using Op = platform::FaultyFiles::Op;

class Faults : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    dir_.write("files.bbs", list_line("ALPHA.ZIP", pad("First block", 44) + "second block") +
                                list_line("BETA.TXT", "Only one line") +
                                list_line("GAMMA.EXE", "third"));
    dir_.write("ALPHA.ZIP", std::string(512, 'a'));
  }

  // The listing of an undisturbed run, for comparison.
  std::string clean_listing() {
    AppKeys keys(typed_paths());
    EXPECT_EQ(run(keys), 0);
    std::string listing = dir_.read("FILES.LST");
    EXPECT_FALSE(listing.empty());
    std::filesystem::remove(dir_.file("FILES.LST"));
    reset_program();
    return listing;
  }

  // Whether row 0 showed a text beginning with `prefix` at some point of the run.
  bool shown(const std::string& prefix) const {
    for (const auto& text : display_.row0_shown) {
      if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // A closed table: header count and length agree and the file ends in 0x1A.
  void expect_complete_table(const std::string& name, std::size_t header_len,
                             std::size_t record_len, std::uint32_t records) {
    const std::string bytes = dir_.read(name);
    ASSERT_EQ(bytes.size(), header_len + record_len * records + 1) << name;
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), 0x1A) << name;
    const std::uint32_t count =
        static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
        static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned char>(bytes[7]) << 24;
    EXPECT_EQ(count, records) << name;
  }
};

TEST_F(Faults, ListingThatCannotBeCreatedAsksRetryAndNEndsWithCompleteTables) {
  faults_.inject({.op = Op::kCreate,
                  .call = 1,
                  .dos_code = platform::kAccessDenied,
                  .from_then_on = true,
                  .file = "FILES.LST"});
  use_faults();
  AppKeys keys(typed_paths() + "xq\rn");  // keys other than Y and N are ignored
  EXPECT_EQ(run(keys), 4);
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_EQ(at(0, 0, 47), "Proc QUILLET line 149, open error FILES.LST (5)");
  EXPECT_EQ(at(0, 65, 12), "Retry? (Y/N)");
  expect_complete_table("FILES.DBF", 66, 255, 3);
  expect_complete_table("FILES2.DBF", 290, 285, 3);
  EXPECT_FALSE(dir_.exists("FILES.LST"));
}

TEST_F(Faults, ListingCreatedOnRetryIsIdenticalToAnUndisturbedRun) {
  const std::string expected = clean_listing();
  faults_.inject(
      {.op = Op::kCreate, .call = 1, .dos_code = platform::kAccessDenied, .file = "FILES.LST"});
  use_faults();
  AppKeys keys(typed_paths() + "y");
  EXPECT_EQ(run(keys), 0);
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_TRUE(shown("Proc QUILLET line 149, open error FILES.LST (5)"));
  EXPECT_EQ(dir_.read("FILES.LST"), expected);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(10), "     Please let the program [ asctobin.exe /all ] run still");
}

TEST_F(Faults, FailedListingWriteIsRetriedAndTheListingStaysWhole) {
  const std::string expected = clean_listing();
  faults_.inject(
      {.op = Op::kWrite, .call = 1, .dos_code = platform::kWriteFault, .file = "FILES.LST"});
  use_faults();
  AppKeys keys(typed_paths() + "y");
  EXPECT_EQ(run(keys), 0);
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_TRUE(shown("Proc QUILLET line 161, printer not ready"));
  // After Y the device is the printer again, so the rest of the listing reaches the file.
  EXPECT_EQ(dir_.read("FILES.LST"), expected);
}

TEST_F(Faults, FailedListingWriteAnsweredNEndsTheRun) {
  faults_.inject({.op = Op::kWrite,
                  .call = 1,
                  .dos_code = platform::kWriteFault,
                  .from_then_on = true,
                  .file = "FILES.LST"});
  use_faults();
  AppKeys keys(typed_paths() + "n");
  EXPECT_EQ(run(keys), 4);
  EXPECT_EQ(at(0, 0, 40), "Proc QUILLET line 161, printer not ready");
  EXPECT_EQ(at(0, 65, 12), "Retry? (Y/N)");
  EXPECT_EQ(dir_.read("FILES.LST"), "");
  expect_complete_table("FILES.DBF", 66, 255, 3);
  expect_complete_table("FILES2.DBF", 290, 285, 3);
}

// Every end before the closing screen leaves the previous FILES.LST byte for byte, and no
// unfinished listing beside it: a write answered N, Alt-C answered N.
TEST_F(Faults, EarlyEndsLeaveThePreviousListingByteForByte) {
  const std::string previous = std::string("the previous listing\r\n\x1a\0end", 27);
  for (const bool by_alt_c : {false, true}) {
    SCOPED_TRACE(by_alt_c ? "Alt-C" : "printer not ready");
    reset_program();
    faults_.clear();
    dir_.write("FILES.LST", previous);
    AppKeys keys(typed_paths() + "n");
    if (by_alt_c) {
      keys.trigger(kKeyAltC, 160, 195);
    } else {
      faults_.inject({.op = Op::kWrite,
                      .call = 2,  // after one piece went out
                      .dos_code = platform::kWriteFault,
                      .from_then_on = true,
                      .file = "FILES.LST"});
      use_faults();
    }
    EXPECT_EQ(run(keys), 4);
    EXPECT_EQ(dir_.read("FILES.LST"), previous);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.ZIP", "FILES.DBF", "FILES.LST", "FILES2.DBF",
                                               "files.bbs"}));
  }
}

// A record write of FILES.DBF that is cut short by 100 bytes asks "disk full"; T goes on with
// the missing bytes left out, any other key ends the run.
TEST_F(Faults, ShortRecordWriteAsksWhetherToGoOn) {
  for (const char* answer : {"t", "x"}) {
    SCOPED_TRACE(answer);
    reset_program();
    faults_.clear();
    display_.row0_shown.clear();
    std::filesystem::remove(dir_.file("FILES.LST"));
    faults_.inject(
        {.op = Op::kWrite, .call = 1, .file = "FILES.DBF", .write_size = 255, .missing = 100});
    use_faults();
    AppKeys keys(typed_paths() + answer);
    EXPECT_EQ(run(keys), std::string(answer) == "t" ? 0 : 4);
    EXPECT_EQ(faults_.faults(), 1);
    ASSERT_FALSE(display_.row0_shown.empty());
    EXPECT_EQ(display_.row0_shown.back(),
              "proc QUILLET line 105, disk full" + std::string(29, ' ') + "  Continue?");
    EXPECT_EQ(row(0), "") << "the continue question clears row 0 either way";
    if (std::string(answer) == "t") {
      EXPECT_EQ(row(10), "     Please let the program [ asctobin.exe /all ] run still");
    } else {
      EXPECT_TRUE(dir_.exists("FILES.DBF"));
      EXPECT_FALSE(dir_.exists("FILES.LST"));
    }
  }
}

// A list that cannot be read to its end (the fault seam stands in for EIO) is the open error
// of line 53: N ends the run, Y empties FILES.DBF and imports the whole list again.
TEST_F(Faults, ReadFailureOfTheListIsTheLine53OpenErrorWithRetry) {
  const std::string expected = clean_listing();
  const std::string list = dir_.path() + "/files.bbs";
  const std::string message = "Proc QUILLET line 53, open error " + list + " (30)";
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    reset_program();
    faults_.clear();
    display_.row0_shown.clear();
    faults_.inject(
        {.op = Op::kRead, .call = 1, .dos_code = platform::kReadFault, .file = "files.bbs"});
    use_faults();
    AppKeys keys(typed_paths() + answer);
    const int code = run(keys);
    EXPECT_EQ(faults_.faults(), 1);
    EXPECT_TRUE(shown(message));
    if (std::string(answer) == "n") {
      EXPECT_EQ(code, 4);
      EXPECT_EQ(at(0, 0, 33), "Proc QUILLET line 53, open error ");
      EXPECT_EQ(at(0, 65, 12), "Retry? (Y/N)");
      expect_complete_table("FILES.DBF", 66, 255, 0);
      EXPECT_FALSE(dir_.exists("FILES.LST"));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(dir_.read("FILES.LST"), expected);
      EXPECT_FALSE(dir_.exists("FILES.DBF"));
    }
  }
}

// A record of a work table that cannot be read is no blank record: the open error of the
// table with Retry, as for the list; N ends the run, Y reads it again.
TEST_F(Faults, ARecordThatCannotBeReadIsAnOpenErrorWithRetry) {
  const std::string expected = clean_listing();
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    reset_program();
    faults_.clear();
    display_.row0_shown.clear();
    // Reads 1 and 2 of FILES2.DBF are its header and descriptors; 3 is the first record.
    faults_.inject(
        {.op = Op::kRead, .call = 3, .dos_code = platform::kReadFault, .file = "FILES2.DBF"});
    use_faults();
    AppKeys keys(typed_paths() + answer);
    const int code = run(keys);
    EXPECT_EQ(faults_.faults(), 1);
    EXPECT_TRUE(shown("Proc QUILLET line 143, open error FILES2.DBF (30)"));
    if (std::string(answer) == "n") {
      EXPECT_EQ(code, 4);
      EXPECT_EQ(at(0, 65, 12), "Retry? (Y/N)");
      EXPECT_FALSE(dir_.exists("FILES.LST"));
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(dir_.read("FILES.LST"), expected);
    }
  }
}

TEST_F(Faults, FilesDbfNotCreatedGivesTheLine50OpenError) {
  faults_.inject(
      {.op = Op::kCreate, .call = 1, .dos_code = platform::kAccessDenied, .file = "FILES.DBF"});
  use_faults();
  AppKeys keys(typed_paths() + "n");
  EXPECT_EQ(run(keys), 4);
  EXPECT_EQ(faults_.faults(), 1);
  EXPECT_EQ(at(0, 0, 46), "Proc QUILLET line 50, open error FILES.DBF (2)");
  EXPECT_EQ(at(0, 65, 12), "Retry? (Y/N)");
  EXPECT_FALSE(dir_.exists("FILES.LST"));
}

TEST_F(Faults, AltCInTheListingLoopPausesAndTGoesOn) {
  const std::string expected = clean_listing();
  AppKeys keys(typed_paths() + "t");
  keys.trigger(kKeyAltC, 159, 195);
  EXPECT_EQ(run(keys), 0);
  EXPECT_GE(keys.triggered_at_line, 159);
  EXPECT_TRUE(shown("proc QUILLET line " + std::to_string(keys.triggered_at_line) + ", paused..."));
  EXPECT_EQ(dir_.read("FILES.LST"), expected);
  EXPECT_EQ(row(0), "");
}

TEST_F(Faults, AltCInTheListingLoopAnsweredNoLeavesCompleteFiles) {
  AppKeys keys(typed_paths() + "n");
  keys.trigger(kKeyAltC, 159, 195);
  EXPECT_EQ(run(keys), 4);
  EXPECT_GE(keys.triggered_at_line, 159);
  EXPECT_EQ(row(0), "");
  expect_complete_table("FILES.DBF", 66, 255, 3);
  expect_complete_table("FILES2.DBF", 290, 285, 3);
  // The listing was not complete, so none is left: only the three files and the two tables.
  EXPECT_FALSE(dir_.exists("FILES.LST"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 4u) << "files.bbs, ALPHA.ZIP, FILES.DBF, FILES2.DBF";
}

}  // namespace
}  // namespace quillet::testing
