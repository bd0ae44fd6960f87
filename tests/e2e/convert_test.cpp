// Whole runs of `quillet convert` and `quillet batch` on real directories: the listing against
// the screen run's, the outputs, every exit code, what is left behind, the summary, the report
// and the progress line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/listing.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

// A test area: the caller's current directory `work` (holding a user's own FILES.DBF), and
// `tmp`, the parent of the private work directory through TMPDIR.
struct Area {
  TempDir work;
  TempDir tmp;
  Area() { work.write("FILES.DBF", "a user's own upload, not a table\r\n"); }
  RunResult run(const std::vector<std::string>& args, Env env = {}) const {
    RunOptions o;
    o.cwd = work.path();
    o.args = args;
    env.push_back({"TMPDIR", tmp.path()});
    o.env = env;
    return run_quillet(o);
  }
  // Nothing of a run left: no private directory, the user's FILES.DBF as it was.
  void expect_clean(const std::string& where) const {
    EXPECT_TRUE(fs::is_empty(tmp.path())) << where;
    EXPECT_EQ(work.read("FILES.DBF"), "a user's own upload, not a table\r\n") << where;
    for (const std::string& name : entries(work.path())) {
      EXPECT_EQ(name.find("$$TEMP"), std::string::npos) << where;
      EXPECT_NE(name, "FILES2.DBF") << where;
      EXPECT_EQ(name.find(".quillet-"), std::string::npos) << where << ": " << name;
    }
  }
};

// The same list converted by the screen run (keys on a pipe) in a directory of its own.
std::string screen_listing(const std::string& list, const std::string& dir, const Env& env = {}) {
  TempDir d;
  RunOptions o;
  o.cwd = d.path();
  o.env = env;
  o.stdin_bytes = "\x19" + list + "\r\x19" + dir + "\r";
  const RunResult r = run_quillet(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return d.read("FILES.LST");
}

const std::string kDemoDrive = std::string(QUILLET_SOURCE_DIR) + "/examples/drive-f";

TEST(Convert, SameListingAsTheScreenRun) {
  Area a;
  // Continuation lines, a missing file, a lower-case name, a left-out line.
  a.work.write("area/FILES.BBS", list_line("ALPHA.ZIP", pad("Alpha", 44) + "and more") +
                                     list_line("", "continues alpha") +
                                     list_line("MISSING.ZIP", "not on disk") +
                                     list_line("lower.arj", "lower case") +
                                     list_line("BLANK.TXT", "") + list_line("GAMMA.EXE", "gamma"));
  a.work.write("area/ALPHA.ZIP", std::string(1234, 'a'));
  a.work.write("area/LOWER.ARJ", "x");
  a.work.write("area/GAMMA.EXE", "gg");
  const struct {
    std::string list, dir;
    Env env;
  } cases[] = {
      {"f:\\kestrel\\software\\tools95\\files.bbs",
       "f:\\kestrel\\software\\tools95\\",
       {{"QUILLET_DRIVE_F", kDemoDrive}}},
      {a.work.file("area/FILES.BBS"), a.work.path() + "/area/", {}},
  };
  for (const auto& c : cases) {
    const std::string expected = screen_listing(c.list, c.dir, c.env);
    ASSERT_GT(expected.size(), 75u) << c.list;
    const RunResult r = a.run({"convert", c.list, c.dir}, c.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "") << "standard output stays free";
    EXPECT_EQ(a.work.read("FILES.LST"), expected) << c.list;
    a.expect_clean(c.list);
  }
  // Relative names are taken against the current directory, as the screen run takes them.
  const RunResult r = a.run({"convert", "area/FILES.BBS", "area/"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("FILES.LST"),
            screen_listing(a.work.file("area/FILES.BBS"), a.work.path() + "/area/"));
}

TEST(Convert, AListNamedLikeAWorkTableIsTheUsersFile) {
  Area a;  // its current directory holds the user's FILES.DBF
  a.work.write("FILES.DBF", list_line("A.ZIP", "listed in a file called FILES.DBF"));
  a.work.write("A.ZIP", "a");
  TempDir copy;
  copy.write("list.txt", a.work.read("FILES.DBF"));
  const RunResult r = a.run({"convert", "FILES.DBF", "./"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("FILES.LST"), screen_listing(copy.file("list.txt"), a.work.path() + "/"));
  EXPECT_EQ(a.work.read("FILES.DBF"), list_line("A.ZIP", "listed in a file called FILES.DBF"));
  EXPECT_TRUE(fs::is_empty(a.tmp.path()));
}

TEST(Convert, OutputToAFileADirectoryOrStandardOutput) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one") + list_line("B.ZIP", "two"));
  a.work.write("A.ZIP", "12345");
  const std::string expected = screen_listing(a.work.file("files.bbs"), a.work.path() + "/");
  fs::create_directory(a.work.file("lists"));
  a.work.write("kept.lst", "old");
  ::chmod(a.work.file("kept.lst").c_str(), 0640);

  RunResult r = a.run({"convert", "files.bbs", "./", "-o", "lists/new.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("lists/new.lst"), expected);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(a.work.file("lists/new.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);  // a new file: 0666 less the umask

  r = a.run({"convert", "files.bbs", "./", "-o", "kept.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("kept.lst"), expected);
  ASSERT_EQ(::stat(a.work.file("kept.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode

  r = a.run({"convert", "files.bbs", "./", "-o", "lists"});  // a directory: its FILES.LST
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("lists/FILES.LST"), expected);

  r = a.run({"convert", "files.bbs", "./", "-o", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(a.work.exists("FILES.LST"));
  a.expect_clean("-o");
}

TEST(Convert, EveryExitCodeLeavesThePreviousListingAsItWas) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one"));
  a.work.write("A.ZIP", "a");
  a.work.write("FILES.LST", "the previous listing");
  fs::create_directories(a.work.file("blocked/FILES.LST"));  // a listing that cannot be made
  std::string big;
  for (int i = 0; i < 1'000'000; ++i) big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
  a.work.write("big.bbs", big);
  const std::string tmp = a.tmp.path();
  // Sent once the temporary listing beside FILES.LST has grown: the run is half way through
  // the list.
  bool sent = false;
  const auto term_in_import = [&](int pid, long long) {
    if (sent) return;
    for (const auto& e : fs::directory_iterator(a.work.path())) {
      std::error_code ec;
      if (e.path().filename().string().rfind(".quillet-", 0) == 0 &&
          fs::file_size(e.path(), ec) > 1'000'000 && !ec) {
        ::kill(pid, SIGTERM);
        sent = true;
      }
    }
  };
  const std::string long_dir = "/" + std::string(79, 'd');
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;  // the start of standard error
    bool terminate = false;
  } cases[] = {
      {{"convert", "files.bbs", "./"}, 0, "FILES.LST: 1 file listed"},
      {{"convert", "nosuch.bbs", "./"}, 3, "quillet: nosuch.bbs: not found\n"},
      {{"convert", "files.bbs", "./", "-o", "blocked"},
       4,
       "quillet: cannot create " + a.work.file("blocked/FILES.LST") + ": Is a directory\n"},
      {{"convert", "files.bbs", long_dir},
       64,
       "quillet: DIR is 80 characters long in code page 437; the field holds 77; give a relative "
       "path or map a drive (QUILLET_DRIVE_X=/host/dir, then X:\\...)\nRun 'quillet convert "
       "--help' for more.\n"},
      {{"convert", "files.bbs", "./", "--frobnicate"},
       64,
       "quillet: The following argument was not expected: --frobnicate\nRun 'quillet convert "
       "--help' for more.\n"},
      {{"convert", "big.bbs", "./"}, 143, "", true},
      // A directory of files that is not there, is no directory, or is on a drive without a
      // mapping: refused before anything is written.
      {{"convert", "files.bbs", "nosuch/"},
       3,
       "quillet: nosuch/: not found (" + a.work.file("nosuch") +
           ")\nFILES.LST: refused "
           "(directory not found)\n"},
      {{"convert", "files.bbs", "files.bbs\\", "-q"},
       3,
       "quillet: files.bbs\\: not found (" + a.work.file("files.bbs") + ")\n"},
      {{"convert", "files.bbs", "q:\\area\\", "-q"},
       3,
       "quillet: q:\\area\\: not found (drive Q: has no mapping; set QUILLET_DRIVE_Q to its host "
       "directory)\n"},
      // Every listed file missing (an empty directory where a file system is not mounted).
      {{"convert", "files.bbs", "lists/", "-q"},
       4,
       "quillet: lists/: the one listed file is not there (not mounted?); --max-not-found 100 "
       "allows it\n"},
      {{"convert", "files.bbs", "./", "--max-not-found", "101"},
       64,
       "quillet: --max-not-found: \"101\" is no percentage from 0 to 100\n"},
  };
  fs::create_directory(a.work.file("lists"));
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    if (c.code != 0) a.work.write("FILES.LST", "the previous listing");
    RunOptions o;
    o.cwd = a.work.path();
    o.args = c.args;
    o.env = {{"TMPDIR", tmp}};
    sent = false;
    if (c.terminate) o.while_running = term_in_import;
    const RunResult r = run_quillet(o);
    EXPECT_EQ(r.exit_code, c.code) << where << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << where;
    if (c.terminate) {
      EXPECT_TRUE(sent) << "the run ended before its import had begun";
    }
    if (c.code != 0) {
      EXPECT_EQ(a.work.read("FILES.LST"), "the previous listing") << where;
    } else {
      EXPECT_NE(a.work.read("FILES.LST"), "the previous listing");
    }
    a.expect_clean(where);
  }
}

// A fault of the program itself ends the run with the lowest layer's code, 255, and names the
// fault; the previous listing stays, and what the run left the next run removes.
TEST(Convert, ACrashEndsWith255AndTheNextRunRemovesWhatItLeft) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one"));
  a.work.write("A.ZIP", "a");
  a.work.write("FILES.LST", "the previous listing");
  std::string big;
  for (int i = 0; i < 1'000'000; ++i) big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
  a.work.write("big.bbs", big);
  bool sent = false;
  RunOptions o;
  o.cwd = a.work.path();
  o.args = {"convert", "big.bbs", "./"};
  o.env = {{"TMPDIR", a.tmp.path()}};
  o.while_running = [&](int pid, long long) {
    if (sent) return;
    for (const std::string& name : entries(a.work.path()))
      if (name.rfind(".quillet-", 0) == 0) {
        ::kill(pid, SIGSEGV);
        sent = true;
        return;
      }
  };
  const RunResult crashed = run_quillet(o);
  ASSERT_TRUE(sent) << "the run ended before its listing was begun";
  EXPECT_EQ(crashed.exit_code, 255) << crashed.err;
  EXPECT_EQ(crashed.err, "\r\nrun-time error SIGSEGV - segmentation fault\r\n");
  EXPECT_EQ(a.work.read("FILES.LST"), "the previous listing");

  const RunResult next = a.run({"convert", "files.bbs", "./"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_NE(next.err.find(", left behind by an earlier run"), std::string::npos) << next.err;
  EXPECT_NE(a.work.read("FILES.LST"), "the previous listing");
  a.expect_clean("after the crash");
}

TEST(Convert, OutputThroughALinkReplacesItsTargetAndKeepsTheLink) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one"));
  a.work.write("A.ZIP", "a");
  const std::string expected = screen_listing(a.work.file("files.bbs"), a.work.path() + "/");
  fs::create_directory(a.work.file("lists"));
  a.work.write("lists/real.lst", "old");
  fs::create_symlink("lists/real.lst", a.work.file("link.lst"));
  fs::create_symlink("lists/new.lst", a.work.file("dangling.lst"));
  for (const char* link : {"link.lst", "dangling.lst"}) {
    const RunResult r = a.run({"convert", "files.bbs", "./", "-o", link, "-q"});
    EXPECT_EQ(r.exit_code, 0) << link << r.err;
    EXPECT_TRUE(fs::is_symlink(a.work.file(link))) << link;
    EXPECT_EQ(a.work.read(link), expected) << link;
  }
  EXPECT_EQ(a.work.read("lists/real.lst"), expected);
  EXPECT_EQ(a.work.read("lists/new.lst"), expected);
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to plant";
  // A link planted by another user in a directory that user does not own is refused.
  fs::create_symlink("lists/real.lst", a.work.file("planted.lst"));
  ASSERT_EQ(::lchown(a.work.file("planted.lst").c_str(), 65534, 65534), 0);
  a.work.write("lists/real.lst", "kept");
  const RunResult r = a.run({"convert", "files.bbs", "./", "-o", "planted.lst"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "quillet: cannot create " + a.work.file("planted.lst") +
                       ": not following the link " + a.work.file("planted.lst") +
                       " of user 65534: it is neither yours nor its directory owner's\n");
  EXPECT_EQ(a.work.read("lists/real.lst"), "kept");
  a.expect_clean("links");
}

// --backup keeps the listing a run replaces as OUTPUT~: a hard link made just before the
// rename, or a copy where the file system makes no hard links; an OUTPUT~ there was is
// replaced whole, never written through.
TEST(Convert, BackupKeepsThePreviousListingBesideIt) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one"));
  a.work.write("A.ZIP", "a");
  const std::string expected = screen_listing(a.work.file("files.bbs"), a.work.path() + "/");
  const auto stat_of = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(a.work.file(name).c_str(), &st), 0) << name;
    return st;
  };
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The preloaded library comes before the sanitizer's runtime, which it must then accept.
  const Env no_hard_links = {
      {"LD_PRELOAD", QUILLET_NO_HARD_LINKS},
      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  for (const bool hard_links : {true, false}) {
    const std::string where = hard_links ? "hard link" : "copy";
    a.work.write("FILES.LST", "the previous listing");
    ::chmod(a.work.file("FILES.LST").c_str(), 0640);
    a.work.write("FILES.LST~", "an older backup");
    fs::create_hard_link(a.work.file("FILES.LST~"), a.work.file("older.keep"));
    const ino_t previous = stat_of("FILES.LST").st_ino;
    // VERSION_CONTROL is not read: the backup is always OUTPUT~.
    const Env env = hard_links ? Env{{"VERSION_CONTROL", "numbered"}} : no_hard_links;
    const RunResult r = a.run({"convert", "files.bbs", "./", "--backup", "-q"}, env);
    EXPECT_EQ(r.exit_code, 0) << where << r.err;
    EXPECT_EQ(r.err, "") << where;
    EXPECT_EQ(a.work.read("FILES.LST"), expected) << where;
    EXPECT_EQ(a.work.read("FILES.LST~"), "the previous listing") << where;
    EXPECT_EQ(stat_of("FILES.LST~").st_ino == previous, hard_links) << where;
    EXPECT_EQ(stat_of("FILES.LST~").st_mode & 0777, 0640u) << where;
    EXPECT_EQ(a.work.read("older.keep"), "an older backup") << where;
    EXPECT_FALSE(a.work.exists("FILES.LST.~1~")) << where;
    fs::remove(a.work.file("older.keep"));
  }
  // No previous listing, no backup; without --backup none is made or changed.
  fs::remove(a.work.file("FILES.LST"));
  fs::remove(a.work.file("FILES.LST~"));
  EXPECT_EQ(a.run({"convert", "files.bbs", "./", "--backup", "-q"}).exit_code, 0);
  EXPECT_FALSE(a.work.exists("FILES.LST~"));
  a.work.write("FILES.LST", "kept without --backup");
  EXPECT_EQ(a.run({"convert", "files.bbs", "./", "-q"}).exit_code, 0);
  EXPECT_FALSE(a.work.exists("FILES.LST~"));
  // Standard output and a device have nothing to keep, and nothing is made beside them.
  RunResult r = a.run({"convert", "files.bbs", "./", "--backup", "-q", "-o", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(a.work.exists("-~"));
  r = a.run({"convert", "files.bbs", "./", "--backup", "-q", "-o", "/dev/null"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists("/dev/null~"));
  std::error_code ignored;
  fs::remove("/dev/null~", ignored);
  // A listing reached through a link: the backup goes beside the file it names.
  fs::create_directory(a.work.file("lists"));
  a.work.write("lists/real.lst", "real's previous listing");
  fs::create_symlink("lists/real.lst", a.work.file("link.lst"));
  r = a.run({"convert", "files.bbs", "./", "--backup", "-q", "-o", "link.lst"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("lists/real.lst"), expected);
  EXPECT_EQ(a.work.read("lists/real.lst~"), "real's previous listing");
  EXPECT_FALSE(fs::exists(fs::symlink_status(a.work.file("link.lst~"))));
  // A refused listing is not replaced, so no backup is made and the last one stays.
  fs::create_directory(a.work.file("mount"));
  a.work.write("FILES.LST", "the previous listing");
  a.work.write("FILES.LST~", "the last backup");
  r = a.run({"convert", "files.bbs", "mount/", "--backup", "-q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(a.work.read("FILES.LST"), "the previous listing");
  EXPECT_EQ(a.work.read("FILES.LST~"), "the last backup");
  // A backup that cannot be made leaves the listing as it was.
  fs::remove(a.work.file("FILES.LST~"));
  fs::create_directories(a.work.file("FILES.LST~/in the way"));
  r = a.run({"convert", "files.bbs", "./", "--backup", "--report", "r.json"});
  EXPECT_EQ(r.exit_code, 4);
  const std::string failed =
      "quillet: cannot keep the previous listing as " + a.work.file("FILES.LST~") + ": ";
  EXPECT_NE(r.err.find(failed), std::string::npos) << r.err;
  EXPECT_EQ(
      nlohmann::json::parse(a.work.read("r.json"))["message"].get<std::string>().rfind(failed, 0),
      0u);
  EXPECT_EQ(a.work.read("FILES.LST"), "the previous listing");
  fs::remove_all(a.work.file("FILES.LST~"));
  // batch: every area's listing alike.
  a.work.write("lists/area.lst", "the area's previous listing");
  a.work.write("areas.toml",
               "[[area]]\nlist = 'files.bbs'\ndir = './'\noutput = 'lists/area.lst'\n");
  r = a.run({"batch", "areas.toml", "--backup", "-q"}, no_hard_links);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(a.work.read("lists/area.lst"), expected);
  EXPECT_EQ(a.work.read("lists/area.lst~"), "the area's previous listing");
  a.expect_clean("--backup");
}

// The reader closing the pipe ends the run as it ends a filter: exit 4, nothing said.
TEST(Convert, AClosedPipeOnStandardOutputIsAFailedWrite) {
  Area a;
  std::string list;
  for (int i = 0; i < 20'000; ++i) list += list_line("F" + std::to_string(i) + ".ZIP", "x");
  a.work.write("files.bbs", list);
  // The reader takes 100 bytes and goes; the listing is far longer.
  a.work.write("pipe.sh", "TMPDIR='" + a.tmp.path() + "' '" + QUILLET_BINARY +
                              "' convert files.bbs ./ -o - 2>err.txt | head -c 100 >/dev/null\n"
                              "exit ${PIPESTATUS[0]}\n");
  const int status = std::system(("cd '" + a.work.path() + "' && bash pipe.sh").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_EQ(a.work.read("err.txt"), "");
  fs::remove(a.work.file("err.txt"));
  fs::remove(a.work.file("pipe.sh"));
  a.expect_clean("closed pipe");
}

TEST(Convert, SummaryAndReportWithCodePage437Names) {
  Area a;
  // "CAFÉ.ZIP" is missing; the description holds "é" (0x82); one line is left out.
  a.work.write("files.bbs", list_line("CAF\x90.ZIP", "caf\x82 cr\x8ame") +
                                list_line("A.ZIP", "present") + list_line("", "more of A") +
                                list_line("NODESC.TXT", ""));
  a.work.write("A.ZIP", "1");
  RunResult r = a.run({"convert", "files.bbs", "./", "-o", "out.lst", "--report", "r.json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "out.lst: 2 files listed, 1 not found (CAF\xc3\x89.ZIP), 4 list lines, "
            "1 left out\n");
  auto j = nlohmann::json::parse(a.work.read("r.json"));
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["list"], "files.bbs");
  EXPECT_EQ(j["dir"], "./");
  EXPECT_EQ(j["output"], "out.lst");
  EXPECT_EQ(j["exit_code"], 0);
  EXPECT_EQ(j["message"], "");
  EXPECT_EQ(j["list_lines"], 4);
  EXPECT_EQ(j["files_listed"], 2);
  EXPECT_EQ(j["left_out"], 1);
  ASSERT_EQ(j["not_found"].size(), 1u);
  EXPECT_EQ(j["not_found"][0]["name"], "CAF\xc3\x89.ZIP");
  EXPECT_EQ(j["not_found"][0]["line"], 1);
  EXPECT_GT(j["seconds"].get<double>(), 0.0);

  // -q: nothing on standard error; the report is still written after an early end.
  r = a.run({"convert", "gone.bbs", "./", "-q", "--report", "r.json"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "quillet: gone.bbs: not found\n");
  j = nlohmann::json::parse(a.work.read("r.json"));
  EXPECT_EQ(j["exit_code"], 3);
  EXPECT_EQ(j["message"], "quillet: gone.bbs: not found");
  r = a.run({"convert", "files.bbs", "./", "-q", "-o", "-"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  a.expect_clean("report");
}

TEST(Convert, WarnsOfADriveWithoutAMapping) {
  Area a;
  const RunResult r = a.run({"convert", "q:\\files.bbs", "q:\\", "-q"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "quillet: warning: drive Q: has no mapping (set QUILLET_DRIVE_Q to its host "
            "directory)\nquillet: q:\\files.bbs: not found\n");
}

// An area of ten listed files and a left-out line, against a directory holding all of them,
// one holding half of them, and an empty one standing in for a file system not mounted.
TEST(Convert, RefusesAListingOfFilesThatAreNotThere) {
  Area a;
  std::string list;
  for (int i = 0; i < 10; ++i) list += list_line("F" + std::to_string(i) + ".ZIP", "file");
  list += list_line("NODESC.ZIP", "");  // left out: no lookup the listing shows
  a.work.write("files.bbs", list);
  for (int i = 0; i < 10; ++i) a.work.write("all/F" + std::to_string(i) + ".ZIP", "x");
  for (int i = 0; i < 5; ++i) a.work.write("half/F" + std::to_string(i) + ".ZIP", "x");
  fs::create_directory(a.work.file("mount"));
  const std::string none =
      "quillet: mount/: none of the 10 listed files is there (not mounted?); --max-not-found 100 "
      "allows it\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"mount/"},
       4,
       none +
           "FILES.LST: refused (no listed file is there): 10 files listed, 10 not found (F0.ZIP, "
           "F1.ZIP, F2.ZIP, F3.ZIP, F4.ZIP and 5 more), 11 list lines, 1 left out\n"},
      {{"mount/", "-q"}, 4, none},
      {{"mount/", "--max-not-found", "60", "-q"}, 4, none},
      {{"mount/", "--max-not-found", "100", "-q"}, 0, ""},
      {{"half/", "-q"}, 0, ""},  // without --max-not-found only "none there" is refused
      {{"half/", "--max-not-found", "60", "-q"}, 0, ""},
      {{"half/", "--max-not-found", "50", "-q"}, 0, ""},  // more than the share, not as much
      {{"half/", "--max-not-found", "20"},
       4,
       "quillet: half/: 5 of the 10 listed files are not there (50%, more than --max-not-found 20 "
       "allows)\nFILES.LST: refused (50% not found, more than 20%): 10 files listed, 5 not found "
       "(F5.ZIP, F6.ZIP, F7.ZIP, F8.ZIP, F9.ZIP), 11 list lines, 1 left out\n"},
      {{"half/", "--max-not-found", "49.99", "-q"},
       4,
       "quillet: half/: 5 of the 10 listed files are not there (50%, more than --max-not-found "
       "49.99 allows)\n"},
      {{"all/", "--max-not-found", "0", "-q"}, 0, ""},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    a.work.write("FILES.LST", "the previous listing");
    std::vector<std::string> args = {"convert", "files.bbs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--report", "r.json"});
    const RunResult r = a.run(args);
    EXPECT_EQ(r.exit_code, c.code) << where << r.err;
    EXPECT_EQ(r.err, c.err) << where;
    const auto j = nlohmann::json::parse(a.work.read("r.json"));
    EXPECT_EQ(j["exit_code"], c.code) << where;
    if (c.code == 0) {
      EXPECT_EQ(a.work.read("FILES.LST"),
                screen_listing(a.work.file("files.bbs"), a.work.file(c.args[0])))
          << where;
      EXPECT_EQ(j["refused"], "") << where;
    } else {
      EXPECT_EQ(a.work.read("FILES.LST"), "the previous listing") << where;
      EXPECT_EQ(j["message"], c.err.substr(0, c.err.find('\n'))) << where;
      EXPECT_NE(j["refused"], "") << where;
    }
  }
  // Standard output has had the rows before the lookups are judged: exit 4 all the same.
  const RunResult r = a.run({"convert", "files.bbs", "mount/", "-o", "-", "-q"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, none);
  EXPECT_EQ(r.out, screen_listing(a.work.file("files.bbs"), a.work.file("mount/")));
  // A list that was found but is empty looks nothing up: nothing to refuse.
  a.work.write("empty.bbs", "");
  EXPECT_EQ(a.run({"convert", "empty.bbs", "mount/", "-q"}).exit_code, 0);
  a.expect_clean("refusals");
}

// Runs quillet with standard error on a pseudo-terminal; what the terminal received.
std::string stderr_on_terminal(const std::string& cwd, const std::vector<std::string>& args) {
  const PseudoTerminal pty = open_pseudo_terminal();
  if (pty.slave < 0) return "no pseudo-terminal";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(pty.slave, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(QUILLET_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUILLET_BINARY, argv.data());
    _exit(127);
  }
  ::close(pty.slave);
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{pty.master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      continue;
    }
    const ssize_t n = ::read(pty.master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has closed its side
    out.append(buf, static_cast<std::size_t>(n));
  }
  waitpid(pid, nullptr, 0);
  ::close(pty.master);
  return out;
}

TEST(Convert, ProgressOnATerminalOnlyAndErasedAtTheEnd) {
  Area a;
  std::string big;
  while (big.size() < 3'000'000)
    big += list_line("F" + std::to_string(big.size() % 997) + ".ZIP", "x");
  a.work.write("big.bbs", big);
  a.work.write("F0.ZIP", "the first line's file");
  const std::string shown = stderr_on_terminal(a.work.path(), {"convert", "big.bbs", "./"});
  EXPECT_NE(shown.find("\rquillet: imported "), std::string::npos) << shown.substr(0, 200);
  EXPECT_NE(shown.find("\r\x1b[KFILES.LST: "), std::string::npos) << "erased before the summary";

  const std::string quiet = stderr_on_terminal(a.work.path(), {"convert", "big.bbs", "./", "-q"});
  EXPECT_EQ(quiet, "");
  const RunResult piped = a.run({"convert", "big.bbs", "./"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err.find("imported"), std::string::npos);
  EXPECT_EQ(piped.err.rfind("FILES.LST: ", 0), 0u);

  a.work.write("small.bbs", list_line("A.ZIP", "one"));  // below 1 MB: no progress line
  EXPECT_EQ(stderr_on_terminal(a.work.path(), {"convert", "small.bbs", "./"}).find("imported"),
            std::string::npos);
}

// A manifest of three areas beside their lists; the second area's list is missing.
struct Batch : Area {
  Batch() {
    for (const char* area : {"one", "two", "three"}) {
      work.write(std::string("bbs/") + area + "/FILES.BBS",
                 list_line("A.ZIP", std::string("in ") + area) + list_line("B.ZIP", "none"));
      work.write(std::string("bbs/") + area + "/A.ZIP", area);
    }
    fs::remove(work.file("bbs/two/FILES.BBS"));
    fs::create_directory(work.file("lists"));
    work.write("areas.toml",
               "[drives]\nF = 'bbs'\n\n"
               "[[area]]\nname = 'one'\nlist = 'f:\\one\\files.bbs'\ndir = 'f:\\one\\'\n"
               "output = 'lists/one.lst'\n\n"
               "[[area]]\nname = 'two'\nlist = 'bbs/two/files.bbs'\ndir = 'bbs/two/'\n"
               "output = 'lists/two.lst'\n\n"
               "[[area]]\nlist = 'bbs/three/FILES.BBS'\ndir = 'bbs/three/'\n"
               "output = 'lists/three.lst'\n");
  }
};

TEST(Batch, ThreeAreasOneFailingInTurnAndAtOnce) {
  Batch b;
  const std::string one = screen_listing(b.work.file("bbs/one/FILES.BBS"), b.work.file("bbs/one/"));
  const std::string three =
      screen_listing(b.work.file("bbs/three/FILES.BBS"), b.work.file("bbs/three/"));
  for (const char* jobs : {"1", "3"}) {
    fs::remove_all(b.work.file("lists"));
    fs::create_directory(b.work.file("lists"));
    b.work.write("lists/two.lst", "two's previous listing");
    // From another directory: every relative name is the manifest's.
    RunOptions o;
    o.cwd = b.tmp.path() + "/..";
    o.args = {"batch", b.work.file("areas.toml"), "-j", jobs, "--report", b.work.file("r.json")};
    o.env = {{"TMPDIR", b.tmp.path()}};
    const RunResult r = run_quillet(o);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(b.work.read("lists/one.lst"), one);
    EXPECT_EQ(b.work.read("lists/three.lst"), three);
    EXPECT_EQ(b.work.read("lists/two.lst"), "two's previous listing");
    EXPECT_NE(r.err.find("one: 2 files listed, 1 not found (B.ZIP), 2 list lines, 0 left out\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quillet: two: bbs/two/files.bbs: not found (exit 3)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(b.work.path() + "/lists/three.lst: 2 files listed"), std::string::npos);
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              "quillet: 3 areas, 2 completed, 1 failed\n");
    const auto j = nlohmann::json::parse(b.work.read("r.json"));
    EXPECT_EQ(j["exit_code"], 3);
    ASSERT_EQ(j["areas"].size(), 3u);
    EXPECT_EQ(j["areas"][0]["area"], "one");
    EXPECT_EQ(j["areas"][0]["exit_code"], 0);
    EXPECT_EQ(j["areas"][0]["files_listed"], 2);
    EXPECT_EQ(j["areas"][1]["exit_code"], 3);
    EXPECT_EQ(j["areas"][2]["ran"], true);
    EXPECT_EQ(j["areas"][2]["output"], b.work.path() + "/lists/three.lst");
    b.expect_clean(jobs);
  }
}

// A mistyped dir, an area whose mount is empty and one with half its files: each refusal is
// said with its reason, counted in the total and kept in the report; the listings stay.
TEST(Batch, RefusedAreasAreSaidCountedAndReported) {
  Batch b;  // every area lists A.ZIP (there) and B.ZIP (not there)
  b.work.write("bbs/two/FILES.BBS", list_line("A.ZIP", "in two"));
  fs::create_directories(b.work.file("bbs/empty"));
  b.work.write("refusals.toml",
               "[[area]]\nname = 'one'\nlist = 'bbs/one/FILES.BBS'\ndir = 'bbs/one/'\n"
               "output = 'lists/one.lst'\n\n"
               "[[area]]\nname = 'two'\nlist = 'bbs/two/FILES.BBS'\ndir = '../two/'\n"
               "output = 'lists/two.lst'\n\n"
               "[[area]]\nname = 'three'\nlist = 'bbs/three/FILES.BBS'\ndir = 'bbs/empty/'\n"
               "output = 'lists/three.lst'\n");
  const std::string parent = fs::path(b.work.path()).parent_path().string();
  for (const char* limit : {"60", "20"}) {
    for (const char* area : {"one", "two", "three"})
      b.work.write(std::string("lists/") + area + ".lst", "previous");
    const RunResult r = b.run(
        {"batch", "refusals.toml", "--max-not-found", limit, "-j", "2", "--report", "r.json"});
    const bool strict = std::string(limit) == "20";
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_NE(r.err.find("quillet: two: ../two/: not found (" + parent + "/two) (exit 3)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("two: refused (directory not found)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quillet: three: bbs/empty/: none of the 2 listed files is there (not "
                         "mounted?); --max-not-found 100 allows it (exit 4)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
              strict ? "quillet: 3 areas, 0 completed, 3 refused (one: 50% not found, more than "
                       "20%; two: directory not found; three: no listed file is there), 0 "
                       "failed\n"
                     : "quillet: 3 areas, 1 completed, 2 refused (two: directory not found; "
                       "three: no listed file is there), 0 failed\n");
    EXPECT_EQ(b.work.read("lists/one.lst") == "previous", strict);
    EXPECT_EQ(b.work.read("lists/two.lst"), "previous");
    EXPECT_EQ(b.work.read("lists/three.lst"), "previous");
    const auto j = nlohmann::json::parse(b.work.read("r.json"));
    EXPECT_EQ(j["exit_code"], 4);
    EXPECT_EQ(j["areas"][0]["refused"], strict ? "50% not found, more than 20%" : "");
    EXPECT_EQ(j["areas"][1]["refused"], "directory not found");
    EXPECT_EQ(j["areas"][1]["exit_code"], 3);
    EXPECT_EQ(j["areas"][1]["message"],
              "quillet: two: ../two/: not found (" + parent + "/two) (exit 3)");
    EXPECT_EQ(j["areas"][2]["refused"], "no listed file is there");
    EXPECT_EQ(j["areas"][2]["exit_code"], 4);
    b.expect_clean(limit);
  }
}

// SIGTERM, and the signal the batch wakes its signal thread with when sent by anyone else.
TEST(Batch, TermStopsFurtherAreasAndEndsTheRunningOnes) {
  for (const int sig : {SIGTERM, SIGRTMIN}) {
    SCOPED_TRACE(sig);
    Batch b;
    std::string big;
    for (int i = 0; i < 1'000'000; ++i)
      big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
    for (const char* area : {"one", "two", "three"})
      b.work.write(std::string("bbs/") + area + "/FILES.BBS", big);
    b.work.write("lists/one.lst", "one's previous listing");
    const std::string tmp = b.tmp.path();
    bool sent = false;
    RunOptions o;
    o.cwd = b.work.path();
    o.args = {"batch", "areas.toml", "--report", "r.json"};
    o.env = {{"TMPDIR", tmp}};
    o.while_running = [&](int pid, long long) {
      if (sent) return;
      for (const std::string& name : entries(b.work.file("lists"))) {
        if (name.rfind(".quillet-", 0) != 0) continue;  // the first area's temporary listing
        ::kill(pid, sig);
        sent = true;
        return;
      }
    };
    const RunResult r = run_quillet(o);
    const int exit_code = 128 + sig;
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.exit_code, exit_code) << r.err;
    EXPECT_EQ(b.work.read("lists/one.lst"), "one's previous listing");
    EXPECT_FALSE(b.work.exists("lists/two.lst"));
    EXPECT_FALSE(b.work.exists("lists/three.lst"));
    EXPECT_NE(r.err.find("quillet: one: ended by signal " + std::to_string(sig) + " (exit " +
                         std::to_string(exit_code) + ")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quillet: 3 areas, 0 completed, 1 failed, 2 not started"),
              std::string::npos)
        << r.err;
    const auto j = nlohmann::json::parse(b.work.read("r.json"));
    EXPECT_EQ(j["exit_code"], exit_code);
    EXPECT_EQ(j["areas"][0]["ran"], true);
    EXPECT_EQ(j["areas"][0]["exit_code"], exit_code);
    EXPECT_EQ(j["areas"][1]["ran"], false);
    EXPECT_EQ(j["areas"][2]["ran"], false);
    b.expect_clean("signal " + std::to_string(sig));
  }
}

// SIGKILL leaves temporary listings (and an earlier version's runs, private directories); the
// next run removes exactly those (named as a run names them, this user's, no link, their lock
// free) and says so.
TEST(Batch, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  Batch b;
  std::string big;
  for (int i = 0; i < 200'000; ++i) big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
  const std::string small = b.work.read("bbs/one/FILES.BBS");
  for (const char* area : {"one", "three"})
    b.work.write(std::string("bbs/") + area + "/FILES.BBS", big);
  const auto temporary_listings = [&] {
    std::vector<std::string> found;
    for (const std::string& name : entries(b.work.file("lists")))
      if (name.rfind(".quillet-", 0) == 0) found.push_back(name);
    return found;
  };
  RunOptions o;
  o.cwd = b.work.path();
  o.args = {"batch", "areas.toml", "-j", "3", "-q"};
  o.env = {{"TMPDIR", b.tmp.path()}};
  bool killed = false;
  o.while_running = [&](int pid, long long) {
    if (killed || temporary_listings().empty()) return;
    ::kill(pid, SIGKILL);
    killed = true;
  };
  ASSERT_EQ(run_quillet(o).exit_code, 128 + SIGKILL);
  ASSERT_TRUE(killed);
  const std::vector<std::string> left_listings = temporary_listings();
  ASSERT_FALSE(left_listings.empty());
  // A conversion makes no private directory any more; one that a killed run of an earlier
  // version left is removed all the same.
  ASSERT_TRUE(entries(b.tmp.path()).empty());
  b.tmp.write("quillet-OLD123/FILES.DBF", "an earlier run's table");
  const std::vector<std::string> left_dirs = entries(b.tmp.path());

  // Near-misses that stay: a name of that form whose lock is held (a run still busy), a link,
  // names of another form.
  b.work.write("target.txt", "not the run's");
  b.work.write("lists/.quillet-1-2.lst", "busy");
  const int busy = ::open(b.work.file("lists/.quillet-1-2.lst").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  fs::create_symlink(b.work.file("target.txt"), b.work.file("lists/.quillet-3-4.lst"));
  b.work.write("lists/.quillet-x-4.lst", "another form");
  fs::create_directory(b.tmp.path() + "/quillet-BUSY00");
  const int busy_dir = ::open((b.tmp.path() + "/quillet-BUSY00").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(busy_dir, LOCK_EX), 0);
  fs::create_directory(b.tmp.path() + "/quillet-SEVEN77");
  fs::create_directory_symlink(b.work.file("bbs"), b.tmp.path() + "/quillet-LINKED");
  std::vector<std::string> stays = {".quillet-1-2.lst", ".quillet-3-4.lst", ".quillet-x-4.lst"};
  if (::geteuid() == 0) {  // another user's
    b.work.write("lists/.quillet-5-6.lst", "nobody's");
    ASSERT_EQ(::chown(b.work.file("lists/.quillet-5-6.lst").c_str(), 65534, 65534), 0);
    stays.push_back(".quillet-5-6.lst");
  }

  for (const char* area : {"one", "three"})
    b.work.write(std::string("bbs/") + area + "/FILES.BBS", small);
  const RunResult again = b.run({"batch", "areas.toml", "-q"});
  EXPECT_EQ(again.exit_code, 3) << again.err;  // area two's list is missing, as before
  for (const std::string& name : left_listings) {
    EXPECT_NE(again.err.find("quillet: removed " + b.work.path() + "/lists/" + name +
                             ", left behind by an earlier run\n"),
              std::string::npos)
        << again.err;
  }
  for (const std::string& name : left_dirs) {
    EXPECT_NE(again.err.find("quillet: removed " + b.tmp.path() + "/" + name +
                             ", left behind by an earlier run\n"),
              std::string::npos)
        << again.err;
  }
  std::sort(stays.begin(), stays.end());
  EXPECT_EQ(temporary_listings(), stays);
  EXPECT_EQ(entries(b.tmp.path()),
            (std::vector<std::string>{"quillet-BUSY00", "quillet-LINKED", "quillet-SEVEN77"}));
  EXPECT_EQ(b.work.read("target.txt"), "not the run's");
  EXPECT_TRUE(b.work.exists("lists/one.lst"));
  ::close(busy);
  ::close(busy_dir);
}

TEST(Batch, ManifestErrorsNameTheirLineAndNothingRuns) {
  Batch b;
  b.work.write("a1/FILES.BBS", list_line("A.ZIP", "a list"));
  const std::string area = "[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.lst'\n";
  const struct {
    std::string text;
    std::string err;
  } cases[] = {
      {area + "colour = 'red'\n", "quillet: m.toml line 5: unknown key \"colour\" in [[area]]\n"},
      {area + "[[area]]\nlist = 'b.bbs'\ndir = 'b/'\n",
       "quillet: m.toml line 5: [[area]] has no output = ...\n"},
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = '-'\n",
       "quillet: m.toml line 4: output cannot be - (standard output) in a manifest\n"},
      {area + "[[area]]\nlist = 'b.bbs'\ndir = 'b/'\noutput = 'a.lst'\n",
       "quillet: m.toml line 8: output " + b.work.path() +
           "/a.lst is also the output of the area on line 1\n"},
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = 'a.bbs'\n",
       "quillet: m.toml line 4: output " + b.work.path() +
           "/a.bbs is the list of the area on "
           "line 1\n"},
      {"[[area]]\nlist = '" + std::string(70, 'l') + "'\ndir = 'a/'\noutput = 'a.lst'\n",
       "quillet: m.toml line 2: list is 70 characters long; a list name is cut at 63"},
      {"[[area]]\nlist = 'a.bbs\n", "quillet: m.toml line 2: "},
      // Two areas whose outputs a NUL would cut to one file.
      {"[[area]]\nlist = 'a.bbs'\ndir = 'a/'\noutput = \"a\\u0000x.lst\"\n"
       "[[area]]\nlist = 'b.bbs'\ndir = 'b/'\noutput = \"a\\u0000y.lst\"\n",
       "quillet: m.toml line 4: output holds a NUL character\n"},
      {"[[area]]\nlist = ''\ndir = 'a/'\noutput = 'a.lst'\n",
       "quillet: m.toml line 2: list is empty\n"},
      {"[drives]\nf = 'a'\nF = 'b'\n" + area,
       "quillet: m.toml line 3: drive F is named twice in [drives] (also on line 2)\n"},
      // The list found the DOS way: another case of its directory and name, or a drive letter.
      {"[drives]\nF = 'a1'\n[[area]]\nlist = 'f:\\files.bbs'\ndir = 'a/'\noutput = "
       "'a1/FILES.BBS'\n",
       "quillet: m.toml line 6: output " + b.work.path() +
           "/a1/FILES.BBS is the list of the area on "
           "line 3\n"},
      {"[[area]]\nlist = 'A1/files.bbs'\ndir = 'a/'\noutput = 'a1/FILES.BBS'\n",
       "quillet: m.toml line 4: output " + b.work.path() +
           "/a1/FILES.BBS is the list of the area on "
           "line 1\n"},
      // Parsed, this key would exhaust the parser's stack.
      {area +
           [] {
             std::string key = "x";
             for (int i = 0; i < 50'000; ++i) key += ".x";
             return key + " = 1\n";
           }(),
       "quillet: m.toml line 5: not a manifest: nested deeper than 32 levels\n"},
  };
  for (const auto& c : cases) {
    b.work.write("m.toml", c.text);
    const RunResult r = b.run({"batch", "m.toml"});
    EXPECT_EQ(r.exit_code, 64) << c.text;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.text;
    EXPECT_NE(r.err.find("Run 'quillet batch --help' for more.\n"), std::string::npos);
    EXPECT_FALSE(b.work.exists("a.lst"));
    EXPECT_EQ(b.work.read("a1/FILES.BBS"), list_line("A.ZIP", "a list"));
  }
  const RunResult zero = b.run({"batch", "/dev/zero"});
  EXPECT_EQ(zero.exit_code, 64);
  EXPECT_EQ(zero.err.rfind("quillet: /dev/zero: not a manifest: larger than 1 MB\n", 0), 0u)
      << zero.err;
  b.expect_clean("manifest");
}

}  // namespace
}  // namespace quillet::testing
