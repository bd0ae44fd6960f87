/*
 * Checks what a run tells the user: the one-line summary, the JSON report of a run or a batch, the
 * replacement of a report file, and the progress line. The summary and JSON tests fill RunFacts by
 * hand, with file names in code page 437 that must come out in UTF-8. The progress test moves the
 * clock itself and reads the drawn bytes back through a pipe.
 */
#include "cli/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/process.h"

namespace quillet::cli {
namespace {

using quillet::testing::TempDir;

// Names and line numbers both come from the index: facts_with_missing(2) lists M0.ZIP at 0 and
// M1.ZIP at 1.
RunFacts facts_with_missing(int missing) {
  RunFacts f;
  f.files_listed = 6;
  f.list_lines = 9;
  for (int i = 0; i < missing; ++i) f.not_found.push_back({"M" + std::to_string(i) + ".ZIP", i});
  return f;
}

TEST(Summary, CountsAndAtMostFiveNames) {
  RunFacts one = facts_with_missing(0);
  one.not_found.push_back({"MISSING.ZIP", 7});
  RunFacts single;
  single.files_listed = 1;
  single.list_lines = 1;
  single.left_out = 2;
  RunFacts replaced = facts_with_missing(0);
  replaced.not_in_code_page = 2;
  // Copied from single, so file, line and character each have a count of 1 and take the singular.
  RunFacts replaced_one = single;
  replaced_one.not_in_code_page = 1;
  const struct {
    RunFacts facts;
    const char* line;
  } cases[] = {
      {one, "FILES.LST: 6 files listed, 1 not found (MISSING.ZIP), 9 list lines, 0 left out"},
      {facts_with_missing(0), "FILES.LST: 6 files listed, 0 not found, 9 list lines, 0 left out"},
      {facts_with_missing(5),
       "FILES.LST: 6 files listed, 5 not found (M0.ZIP, M1.ZIP, M2.ZIP, "
       "M3.ZIP, M4.ZIP), 9 list lines, 0 left out"},
      {facts_with_missing(8),
       "FILES.LST: 6 files listed, 8 not found (M0.ZIP, M1.ZIP, M2.ZIP, "
       "M3.ZIP, M4.ZIP and 3 more), 9 list lines, 0 left out"},
      {single, "FILES.LST: 1 file listed, 0 not found, 1 list line, 2 left out"},
      {replaced,
       "FILES.LST: 6 files listed, 0 not found, 9 list lines, 0 left out, 2 characters not in "
       "code page 437"},
      {replaced_one,
       "FILES.LST: 1 file listed, 0 not found, 1 list line, 2 left out, 1 character not in code "
       "page 437"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_line("FILES.LST", c.facts), c.line);
  RunFacts cp437 = facts_with_missing(0);
  cp437.not_found.push_back({"CAF\x90.ZIP", 3});  // É
  // Byte 90 must become the two UTF-8 bytes C3 89.
  EXPECT_NE(summary_line("x", cp437).find("(CAF\xc3\x89.ZIP)"), std::string::npos);
}

TEST(Report, JsonWithNamesAsTheScreenShowsThem) {
  RunFacts f;
  f.list = "f:\\t\x82l\xe9\\files.bbs";  // "é" and "Θ" in code page 437
  f.dir = "f:\\t\x82l\xe9\\";
  f.output = "/srv/lists/FILES.LST";
  f.started = true;
  f.exit_code = 0;
  f.list_lines = 9;
  f.files_listed = 6;
  f.left_out = 1;
  // Bytes 01 and FF are a control code and invalid UTF-8 when passed through raw; the report must
  // give the characters the screen draws for them.
  f.not_found = {{"MISSING.ZIP", 5}, {"\x01\xff.TXT", 8}};
  f.seconds = 0.25;
  f.date = "file";
  f.encoding = "utf-8";
  f.not_in_code_page = 3;
  const auto j = nlohmann::json::parse(report_json(f));  // throws on invalid UTF-8
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["list"], "f:\\t\xc3\xa9l\xce\x98\\files.bbs");
  EXPECT_EQ(j["dir"], "f:\\t\xc3\xa9l\xce\x98\\");
  EXPECT_EQ(j["output"], "/srv/lists/FILES.LST");
  EXPECT_EQ(j["exit_code"], 0);
  EXPECT_EQ(j["message"], "");
  EXPECT_EQ(j["list_lines"], 9);
  EXPECT_EQ(j["files_listed"], 6);
  EXPECT_EQ(j["left_out"], 1);
  ASSERT_EQ(j["not_found"].size(), 2u);
  EXPECT_EQ(j["not_found"][0]["name"], "MISSING.ZIP");
  EXPECT_EQ(j["not_found"][0]["line"], 5);
  EXPECT_EQ(j["not_found"][1]["name"], "\xe2\x98\xba\xc2\xa0.TXT");  // ☺ and the no-break space
  EXPECT_DOUBLE_EQ(j["seconds"].get<double>(), 0.25);
  EXPECT_EQ(j["date"], "file");
  EXPECT_EQ(j["encoding"], "utf-8");
  EXPECT_EQ(j["not_in_code_page"], 3);
  RunFacts back;
  ASSERT_TRUE(facts_from_json(report_json(f), &back));
  EXPECT_EQ(back.date, "file");
  EXPECT_EQ(back.encoding, "utf-8");
  EXPECT_EQ(back.not_in_code_page, 3);

  // The first area has started set and the second is a default RunFacts; "ran" tells them apart.
  const auto b = nlohmann::json::parse(batch_report_json("m.toml", {f, RunFacts{}}, 3, 1.5));
  EXPECT_EQ(b["manifest"], "m.toml");
  EXPECT_EQ(b["exit_code"], 3);
  ASSERT_EQ(b["areas"].size(), 2u);
  EXPECT_EQ(b["areas"][0]["ran"], true);
  EXPECT_EQ(b["areas"][1]["ran"], false);
}

TEST(Report, ReplacedWholeOrNotAtAll) {
  TempDir d;
  d.write("r.json", "old");
  EXPECT_EQ(write_whole_file(d.file("r.json"), "new\n"), "");
  EXPECT_EQ(d.read("r.json"), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);  // no temp
  EXPECT_EQ(write_whole_file(d.file("no/r.json"), "x"),
            d.file("no/r.json") + ": No such file or directory");
  struct stat st {};
  ASSERT_EQ(::stat(d.file("r.json").c_str(), &st), 0);
  // umask can only be read by setting it, so it is zeroed and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mode of an ordinary new file, 0644 with a mask of 022; a tighter mode kept from a
  // temporary file would show here.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(Progress, RedrawnAtMostTenTimesASecondAndErased) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    // Switched off, it must write nothing: the pipe's whole contents are compared below.
    ProgressLine off(fds[1], false);
    off.imported(1, 2);
    off.finish();
    EXPECT_EQ(off.draws(), 0);
  }
  std::int64_t now_ns = 5'000'000'000;
  ProgressLine p(fds[1], true, [&] { return now_ns; });
  for (int i = 0; i < 1000; ++i) {
    p.imported(i * 1048576ull, 2000 * 1048576ull);
    now_ns += 99'000;  // a thousand updates within 99 ms
  }
  EXPECT_EQ(p.draws(), 1);
  EXPECT_TRUE(p.shown());
  // The loop ended 99 ms after the first draw; this makes it 100 ms, so the next update may draw.
  now_ns += 1'000'000;
  p.listed(5, 10);
  EXPECT_EQ(p.draws(), 2);
  p.finish();
  EXPECT_FALSE(p.shown());
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // End of file comes only because the write end was closed first.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  // Of the thousand updates just the first, at 0 bytes, was drawn.
  EXPECT_EQ(out,
            "\rquillet: imported 0.0 of 2000.0 MB\x1b[K"
            "\rquillet: listed 5 of 10 records\x1b[K"
            "\r\x1b[K");
}

}  // namespace
}  // namespace quillet::cli
