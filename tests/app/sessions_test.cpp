// Two sessions in one process share nothing: each converts its own list with its own work and
// base directories, one after the other and on two threads at once, and each listing is byte
// for byte the listing a run of the program on its own makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "app/session.h"
#include "support/listing.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

// A board's directory: the list files.bbs and, under files/, the listed files. The two boards
// differ in every name, size and description, and their lists are long enough that two runs
// at once overlap.
struct Board {
  Board(const std::string& tag, int lines) {
    std::string list;
    for (int i = 0; i < lines; ++i) {
      const std::string name = tag + std::to_string(i) + (i % 3 == 0 ? ".ZIP" : ".TXT");
      list += pad(name, 12) + " " + pad(tag + " file number " + std::to_string(i), 44);
      if (i % 4 == 0) list += "a second block for " + name;
      list += "\r\n";
      if (i % 5 != 0) base.write("files/" + name, std::string(static_cast<std::size_t>(i), 'x'));
    }
    base.write("files.bbs", list);
  }
  TempDir base;  // the list, the files, FILES.LST
  TempDir work;  // the work tables
};

// The listing the program makes when run on its own in the board's directory, the names typed
// relative to it.
std::string single_run_listing(const Board& b) {
  RunOptions o;
  o.cwd = b.base.path();
  o.stdin_bytes =
      "\x19"
      "files.bbs\r\x19"
      "files\r";
  const RunResult r = run_quillet(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return b.base.read("FILES.LST");
}

// One session with no display and no keys: the two fields preset as typed, the names relative
// to the session's base directory, while the process's current directory is somewhere else.
app::SessionResult convert(const Board& b) {
  app::SessionConfig config;
  config.work_dir_fd = b.work.fd();
  config.base_dir_fd = b.base.fd();
  config.list_file = "files.bbs";
  config.files_dir = "files";
  app::Session session(config);
  return session.run();
}

void expect_converted(const Board& b, const app::SessionResult& r, const std::string& listing,
                      int lines) {
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.row0_message, "");
  EXPECT_EQ(r.list_records, static_cast<std::uint32_t>(lines));
  EXPECT_GT(r.listing_rows, lines);
  EXPECT_EQ(b.base.read("FILES.LST"), listing);
  EXPECT_TRUE(std::filesystem::is_empty(b.work.path())) << "the work tables are erased";
  EXPECT_FALSE(b.base.exists("FILES.DBF"));
}

TEST(Sessions, TwoConversionsInOneProcessOneAfterTheOtherAndAtOnce) {
  constexpr int kLinesA = 1500, kLinesB = 1100;
  const Board a("ALPHA", kLinesA);
  const Board b("BETA", kLinesB);
  const std::string listing_a = single_run_listing(a);
  const std::string listing_b = single_run_listing(b);
  ASSERT_NE(listing_a, listing_b);
  std::filesystem::remove(a.base.file("FILES.LST"));
  std::filesystem::remove(b.base.file("FILES.LST"));
  const TempDir elsewhere;
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());

  const app::SessionResult first_a = convert(a);
  const app::SessionResult first_b = convert(b);
  expect_converted(a, first_a, listing_a, kLinesA);
  expect_converted(b, first_b, listing_b, kLinesB);

  std::filesystem::remove(a.base.file("FILES.LST"));
  std::filesystem::remove(b.base.file("FILES.LST"));
  app::SessionResult at_once_a, at_once_b;
  std::thread ta([&] { at_once_a = convert(a); });
  std::thread tb([&] { at_once_b = convert(b); });
  ta.join();
  tb.join();
  expect_converted(a, at_once_a, listing_a, kLinesA);
  expect_converted(b, at_once_b, listing_b, kLinesB);

  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing lands in the current one";
  std::filesystem::current_path(old_cwd);
}

// A list that is not there: the run ends on the not-found screen with exit code 3, and the
// result names no host error for a search that found nothing.
TEST(Sessions, MissingListEndsOnTheNotFoundScreen) {
  const TempDir dir;
  app::SessionConfig config;
  config.work_dir_fd = dir.fd();
  config.base_dir_fd = dir.fd();
  config.list_file = "nosuch.bbs";
  config.files_dir = "";
  app::Session session(config);
  const app::SessionResult r = session.run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.list_records, 0u);
  EXPECT_FALSE(dir.exists("FILES.LST"));
}

// What the listing shows is counted as it is written: the summary line of a run on a terminal.
TEST(Sessions, CountsWhatTheListingShows) {
  const TempDir dir;
  std::string list;
  for (const char* name : {"A.ZIP", "M1.ZIP", "M2.ZIP", "M3.ZIP", "M4.ZIP", "M5.ZIP", "M6.ZIP"})
    list += list_line(name, std::string("about ") + name);
  list += list_line("", "goes on about M6") + list_line("BLANK.TXT", "") + list_line("", "");
  dir.write("files.bbs", list);
  dir.write("A.ZIP", "a");
  app::SessionConfig config;
  config.work_dir_fd = dir.fd();
  config.base_dir_fd = dir.fd();
  config.list_file = "files.bbs";
  config.files_dir = "";
  app::Session session(config);
  const app::SessionResult r = session.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.list_records, 10u);
  EXPECT_EQ(r.files_listed, 7);
  EXPECT_EQ(r.not_found, 6);
  EXPECT_EQ(r.first_not_found,
            (std::vector<std::string>{"M1.ZIP", "M2.ZIP", "M3.ZIP", "M4.ZIP", "M5.ZIP"}));
  EXPECT_EQ(r.left_out, 1) << "the blank line is no entry and left out of nothing";
}

// A listing that cannot be created asks the retry question; with no keys left the run ends with
// the key input, and the result keeps the message row 0 showed and the host's reason.
TEST(Sessions, RefusedListingLeavesTheMessageAndTheHostsReason) {
  const Board b("GAMMA", 3);
  std::filesystem::create_directory(b.base.file("FILES.LST"));  // a directory: no file there
  const app::SessionResult r = convert(b);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.row0_message, "Proc QUILLET line 149, open error FILES.LST (5)");
  EXPECT_EQ(r.host_errno, EISDIR);
}

}  // namespace
}  // namespace quillet::testing
