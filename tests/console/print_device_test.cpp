/*
 * Drives the print device against an in-memory file layer and compares the bytes that arrive, the
 * sizes of the pieces they came in and the head position afterwards. A test opens a listing
 * through the fixture, writes values at a row and column, and reads the file back by its handle.
 * The fake stops object answers the retry question when a write fails. Redirection leaves the head
 * where it was, so loops over several cases reset the printer first.
 */
#include "console/print_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "support/fakes.h"
#include "values/runtime.h"

namespace quillet::console {
namespace {

using platform::Handle;

// Records every create, write and close (a discarded listing is closed too); can fail or
// shorten the nth write.
class RecordingFiles : public platform::ListingFiles {
 public:
  int create_listing(std::string_view dos_name, Handle* out) override {
    if (create_error != 0) return create_error;
    *out = next_handle_++;
    names[*out] = std::string(dos_name);
    contents[*out].clear();
    return platform::kOk;
  }
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    ++writes;
    pieces.push_back(n);
    std::size_t take = n;
    int err = platform::kOk;
    // The count went up before this test, so the first write is number 1 and a value of 0 in
    // either field never matches.
    if (writes == fail_write) {
      take = 0;
      err = fail_code;
    } else if (writes == short_write) {
      // A short write still returns kOk, so only the count in written tells the caller that half
      // is missing.
      take = n / 2;
    }
    contents[h].append(static_cast<const char*>(buf), take);
    *written = take;
    return err;
  }
  int close(Handle h) override {
    closed.push_back(h);
    return platform::kOk;
  }
  bool is_char_device(Handle) override { return char_device; }
  int commit_listing(Handle) override { return platform::kOk; }
  int discard_listing(Handle h) override { return close(h); }

  std::map<Handle, std::string> names, contents;
  std::vector<Handle> closed;
  std::vector<std::size_t> pieces;
  int writes = 0;
  int fail_write = 0, fail_code = 0, short_write = 0, create_error = 0;
  bool char_device = false;

 private:
  Handle next_handle_ = 5;
};

class PrintDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { rt_.printer_answer = true; }
  PrintDevice& printer() { return printer_; }
  values::RunState& run_state() { return state_; }
  // Redirects to a fresh file and returns its handle.
  Handle open_listing(std::string_view name = "FILES.LST") {
    printer().redirect(name);
    // Handles rise with each create, so the largest key in the map belongs to the file just
    // opened. The create must have succeeded.
    return fs_.names.rbegin()->first;
  }
  std::string bytes(Handle h) { return fs_.contents[h]; }

  RecordingFiles fs_;
  quillet::testing::FakeStops rt_;
  values::RunState state_;
  int polls = 0;
  // Declared last because members are built in order and the printer is given the ones above it.
  PrintDevice printer_{fs_, rt_, rt_, state_, [this] { ++polls; }};
};

TEST_F(PrintDeviceTest, TwoRecordListingByteForByte) {
  const Handle h = open_listing();
  PrintDevice& p = printer();
  // Each description is padded to 44 characters (here 29 + 15), so a field that starts at column
  // 31 ends with the head at column 75.
  const std::string feld2_1 = "First line of the description" + std::string(15, ' ');
  const std::string feld3_1 = "continued on a second line" + std::string(18, ' ');
  const std::string feld2_2 = "Only one line" + std::string(31, ' ');
  auto date_parts = [&](std::int64_t row) {
    p.at_write(row, 22, "03");
    p.at_write(row, 24, "-");
    p.at_write(row, 25, "15");
    p.at_write(row, 27, "-");
    p.at_write(row, 28, "97");
  };
  p.at_write(0, 0, "ALPHA.ZIP   ");
  p.at_write(0, 13, "     512");
  date_parts(0);
  p.at_write(0, 31, feld2_1);
  p.at_write(1, 31, feld3_1);
  p.at_write(2, 0, "BETA.TXT    ");
  p.at_write(2, 13, "NotFound");
  date_parts(2);
  p.at_write(2, 31, feld2_2);

  const std::string want =
      "ALPHA.ZIP         512 03-15-97 First line of the description               \r\n"
      "                               continued on a second line                  \r\n"
      "BETA.TXT     NotFound 03-15-97 Only one line                               ";
  // Three rows of 75 characters and two line ends of 2 bytes: 225 + 4 = 229.
  EXPECT_EQ(bytes(h).size(), 229u);
  EXPECT_EQ(bytes(h), want);
  EXPECT_EQ(p.prow(), 2);
  EXPECT_EQ(p.pcol(), 75);
  for (std::size_t n : fs_.pieces) EXPECT_LE(n, 64u);
  // The continuation's line end, 31 blanks and 44 characters go over as 64 + 13 bytes.
  EXPECT_NE(std::find(fs_.pieces.begin(), fs_.pieces.end(), 64u), fs_.pieces.end());
  p.shut_down();
  EXPECT_EQ(bytes(h), want);  // nothing added at the end
  EXPECT_EQ(fs_.closed, std::vector<Handle>{h});
}

TEST_F(PrintDeviceTest, HeadMovementRules) {
  struct Step {
    std::int64_t row, col;
    std::string_view value;
  };
  // In the margin case the page eject brings the head back to column 0, two margin blanks follow,
  // and the goal 1 + 2 = 3 needs one more, which gives three blanks before the b. In the CR LF
  // case the five characters count as five columns and leave the row at 0, so column 7 takes two
  // blanks.
  const struct {
    const char* what;
    std::int64_t margin;
    std::vector<Step> steps;
    std::string_view want;
    std::int64_t prow, pcol;
  } cases[] = {
      {"rows down: CR LF each, then blanks from column 0",
       0,
       {{3, 2, "x"}},
       "\r\n\r\n\r\n  x",
       3,
       3},
      {"row above: FF CR, then line ends from row 0",
       0,
       {{2, 1, "a"}, {1, 3, "b"}},
       "\r\n\r\n a\x0c\r\r\n   b",
       1,
       4},
      {"row above with a margin: FF CR and margin blanks, goal column counts the margin",
       2,
       {{1, 0, "a"}, {0, 1, "b"}},
       "\r\n  a\x0c\r   b",
       0,
       4},
      {"column left: a lone CR, then blanks",
       0,
       {{0, 10, "abc"}, {0, 3, "d"}},
       "          abc\r   d",
       0,
       4},
      {"same position: nothing between",
       0,
       {{0, 3, "ab"}, {0, 5, "cd"}, {0, 7, ""}},
       "   abcd",
       0,
       7},
      {"value holding CR LF goes out unchanged and counts whole",
       0,
       {{0, 0, "a\r\nb\x1a"}, {0, 7, "c"}},
       "a\r\nb\x1a  c",
       0,
       8},
      {"negative targets count as 0", 0, {{0, 4, "x"}, {-1, -5, "y"}}, "    x\ry", 0, 1},
  };
  for (const auto& c : cases) {
    printer().reset();
    const Handle h = open_listing();
    printer().set_margin(c.margin);
    for (const Step& s : c.steps) printer().at_write(s.row, s.col, s.value);
    EXPECT_EQ(bytes(h), c.want) << c.what;
    EXPECT_EQ(printer().prow(), c.prow) << c.what;
    EXPECT_EQ(printer().pcol(), c.pcol) << c.what;
  }
}

TEST_F(PrintDeviceTest, LineOutputAndSeparatePositionAndWrite) {
  const Handle h = open_listing();
  PrintDevice& p = printer();
  p.line_value("abc");
  EXPECT_EQ(p.pcol(), 0);  // line output leaves PCOL alone
  p.set_margin(2);
  p.new_line();
  EXPECT_EQ(p.prow(), 1);
  EXPECT_EQ(p.pcol(), 2);
  // The new line already put out the two margin blanks; column 3 plus the margin is 5, so three
  // more follow.
  p.position(1, 3);
  p.write("Z");
  p.set_margin(-4);
  EXPECT_EQ(p.margin(), 0);
  // 65539 keeps only its low 16 bits, which are 3, while the negative margin above became 0.
  p.set_margin(65536 + 3);
  EXPECT_EQ(p.margin(), 3);              // 16 bits
  EXPECT_EQ(bytes(h), "abc\r\n     Z");  // the goal column counts the margin
}

TEST_F(PrintDeviceTest, PiecesOfAtMost64Bytes) {
  const Handle h = open_listing();
  printer().at_write(0, 0, std::string(200, 'v'));
  // 200 = 3 * 64 + 8: the remainder goes out in the same call and does not wait for more output to
  // fill a piece.
  EXPECT_EQ(fs_.pieces, (std::vector<std::size_t>{64, 64, 64, 8}));
  fs_.pieces.clear();
  printer().at_write(0, 300, std::string(30, 'w'));  // 100 blanks and the value together
  // The head is at 200, so 100 blanks and 30 characters make 130 = 64 + 64 + 2.
  EXPECT_EQ(fs_.pieces, (std::vector<std::size_t>{64, 64, 2}));
  EXPECT_EQ(bytes(h), std::string(200, 'v') + std::string(100, ' ') + std::string(30, 'w'));
  EXPECT_EQ(polls, 7);  // the keyboard is polled before each hand-over
}

TEST_F(PrintDeviceTest, CharacterDeviceGetsOneBytePerWrite) {
  fs_.char_device = true;
  const Handle h = open_listing("PRN");
  printer().at_write(1, 2, "ab");
  EXPECT_EQ(bytes(h), "\r\n  ab");
  // Two bytes of line end, two blanks and two characters make six writes, each with its own poll.
  EXPECT_EQ(fs_.pieces, (std::vector<std::size_t>(6, 1)));
  EXPECT_EQ(polls, 6);
}

TEST_F(PrintDeviceTest, FailedOrShortWriteRetriedGivesIdenticalBytes) {
  // With the five blanks this is 79 bytes, due as pieces of 64 and 15. The short case loses half
  // of the first piece, 32 bytes, and the failing case the whole second write.
  const std::string value = std::string(70, 'q') + "tail";
  const std::string want = std::string(5, ' ') + value;
  for (const bool short_one : {false, true}) {
    printer().reset();
    fs_.writes = 0;
    fs_.pieces.clear();
    rt_.printer_errors = 0;
    if (short_one) {
      fs_.short_write = 1;  // half the piece, and no error: counts as a failed write
      fs_.fail_write = 0;
    } else {
      fs_.fail_write = 2;
      fs_.fail_code = platform::kWriteFault;
      fs_.short_write = 0;
    }
    bool flag_seen = false;
    rt_.during_printer_error = [&] {
      flag_seen = printer().in_error();
      printer().at_write(9, 9, "handler output");  // dropped, never reaches the file
    };
    const Handle h = open_listing();
    printer().at_write(0, 5, value);
    // Equal bytes show that the retry goes on after the part already taken: sending the first
    // piece whole again would repeat 32 bytes in the short case.
    EXPECT_EQ(bytes(h), want) << short_one;
    EXPECT_EQ(rt_.printer_errors, 1);
    EXPECT_TRUE(flag_seen);
    EXPECT_FALSE(printer().in_error());
    // A short write brings no error code of its own, so the device reports it as a full disk.
    EXPECT_EQ(printer().last_write_error(),
              short_one ? platform::kDiskFull : platform::kWriteFault);
    for (std::size_t n : fs_.pieces) EXPECT_LE(n, 64u);
  }
  rt_.during_printer_error = nullptr;
}

TEST_F(PrintDeviceTest, DeclinedRetryDropsThePendingBytesAsIfWritten) {
  fs_.fail_write = 1;
  fs_.fail_code = platform::kGeneralFailure;
  rt_.printer_answer = false;
  const Handle h = open_listing();
  // Two blanks and 100 characters are due. The first piece of 64 fails with nothing taken, and the
  // refusal drops the other 38 bytes as well, so there is no second write.
  printer().at_write(0, 2, std::string(100, 'x'));
  EXPECT_EQ(bytes(h), "");  // the rest of the failed write went nowhere
  EXPECT_EQ(fs_.writes, 1);
  // The head still moves over the dropped bytes, 2 + 100 = 102, so column 103 below needs one
  // blank.
  EXPECT_EQ(printer().pcol(), 102);
  printer().at_write(0, 103, "ok");
  EXPECT_EQ(bytes(h), " ok");
  EXPECT_EQ(rt_.printer_errors, 1);
}

TEST_F(PrintDeviceTest, RedirectingAgainClosesTheFirstFileWithNoByteAdded) {
  const Handle first = open_listing("FIRST.PRN");
  printer().at_write(0, 1, "one");
  const Handle second = open_listing("SECOND.PRN");
  EXPECT_EQ(fs_.closed, std::vector<Handle>{first});
  EXPECT_EQ(bytes(first), " one");
  // The head is not reset by a redirection.
  EXPECT_EQ(printer().pcol(), 4);
  printer().at_write(0, 5, "two");
  EXPECT_EQ(bytes(second), " two");
  EXPECT_EQ(fs_.names[second], "SECOND.PRN");
  EXPECT_EQ(run_state().last_file_name, "SECOND.PRN");

  printer().redirect("");  // back to the standard printer: nothing is created
  EXPECT_FALSE(printer().redirected());
  EXPECT_EQ(fs_.closed, (std::vector<Handle>{first, second}));
  const int writes = fs_.writes;
  printer().at_write(1, 0, "discarded");
  EXPECT_EQ(fs_.writes, writes);
  // The head moves even when no file takes the bytes.
  EXPECT_EQ(printer().prow(), 1);
}

TEST_F(PrintDeviceTest, FailedCreateRaisesOpenErrorAndKeepsTheStandardPrinter) {
  fs_.create_error = platform::kAccessDenied;
  try {
    printer().redirect("FILES.LST");
    FAIL() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kOpenError);
    EXPECT_EQ(e.model(), "SET");
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "FILES.LST");
  }
  EXPECT_EQ(run_state().last_dos_error, platform::kAccessDenied);
  // The name is recorded although the create failed.
  EXPECT_EQ(run_state().last_file_name, "FILES.LST");
  EXPECT_FALSE(printer().redirected());
  printer().at_write(0, 0, "x");
  EXPECT_EQ(fs_.writes, 0);
  fs_.create_error = 0;
  printer().redirect("FILES.LST");  // the retry runs the redirection again
  EXPECT_TRUE(printer().redirected());
  // A redirection that succeeds clears the stored error.
  EXPECT_EQ(run_state().last_dos_error, 0);
}

TEST_F(PrintDeviceTest, HeadIsWideEnoughForLongListings) {
  const Handle h = open_listing();
  printer().at_write(70000, 0, "x");
  printer().at_write(70001, 0, "y");
  const std::string out = bytes(h);
  // 70,000 line ends, the x, one more line end and the y: 140,000 + 1 + 2 + 1 = 140,004 bytes.
  EXPECT_EQ(out.size(), 70001u * 2 + 2);
  EXPECT_EQ(out.find('\x0c'), std::string::npos);  // no page eject past row 65,535
  EXPECT_EQ(out.substr(out.size() - 4), "x\r\ny");
  EXPECT_EQ(printer().prow(), 70001);
}

}  // namespace
}  // namespace quillet::console
