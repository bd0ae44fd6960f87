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

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
  a.work.write("FILES.LST", "the previous listing");
  fs::create_directories(a.work.file("blocked/FILES.LST"));  // a listing that cannot be made
  std::string big;
  for (int i = 0; i < 300'000; ++i) big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
  a.work.write("big.bbs", big);
  const std::string tmp = a.tmp.path();
  // Sent once the private directory's FILES.DBF has grown: the run is in its import.
  bool sent = false;
  const auto term_in_import = [&](int pid, long long) {
    if (sent) return;
    for (const auto& e : fs::directory_iterator(tmp)) {
      std::error_code ec;
      if (fs::file_size(e.path() / "FILES.DBF", ec) > 1'000'000 && !ec) {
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
       "quillet: Proc QUILLET line 149, open error FILES.LST (5): Is a directory\n"},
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
  };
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

TEST(Convert, OutputThroughALinkReplacesItsTargetAndKeepsTheLink) {
  Area a;
  a.work.write("files.bbs", list_line("A.ZIP", "one"));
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
  EXPECT_EQ(r.err, "quillet: Proc QUILLET line 149, open error FILES.LST (5): Permission denied\n");
  EXPECT_EQ(a.work.read("lists/real.lst"), "kept");
  a.expect_clean("links");
}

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
  EXPECT_EQ(a.work.read("err.txt").find("quillet: Proc QUILLET line "), 0u)
      << a.work.read("err.txt");
  EXPECT_NE(a.work.read("err.txt").find("printer not ready: Broken pipe\n"), std::string::npos);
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
  const std::string shown = stderr_on_terminal(a.work.path(), {"convert", "big.bbs", "./"});
  EXPECT_NE(shown.find("\rquillet: imported "), std::string::npos) << shown.substr(0, 200);
  EXPECT_NE(shown.find("\rquillet: listed "), std::string::npos);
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

TEST(Batch, TermStopsFurtherAreasAndEndsTheRunningOnes) {
  Batch b;
  std::string big;
  for (int i = 0; i < 300'000; ++i) big += "F" + std::to_string(i % 10000) + ".ZIP    a line\r\n";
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
    if (sent || fs::is_empty(tmp)) return;  // the first area's private directory is there
    ::kill(pid, SIGTERM);
    sent = true;
  };
  const RunResult r = run_quillet(o);
  EXPECT_TRUE(sent);
  EXPECT_EQ(r.exit_code, 143) << r.err;
  EXPECT_EQ(b.work.read("lists/one.lst"), "one's previous listing");
  EXPECT_FALSE(b.work.exists("lists/two.lst"));
  EXPECT_FALSE(b.work.exists("lists/three.lst"));
  EXPECT_NE(r.err.find("quillet: one: ended by signal 15 (exit 143)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quillet: 3 areas, 0 completed, 1 failed, 2 not started"), std::string::npos)
      << r.err;
  const auto j = nlohmann::json::parse(b.work.read("r.json"));
  EXPECT_EQ(j["exit_code"], 143);
  EXPECT_EQ(j["areas"][0]["ran"], true);
  EXPECT_EQ(j["areas"][0]["exit_code"], 143);
  EXPECT_EQ(j["areas"][1]["ran"], false);
  EXPECT_EQ(j["areas"][2]["ran"], false);
  b.expect_clean("SIGTERM");
}

// SIGKILL leaves private directories and temporary listings; the next run removes exactly
// those (named as a run names them, this user's, no link, their lock free) and says so.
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
  const std::vector<std::string> left_dirs = entries(b.tmp.path());
  ASSERT_FALSE(left_listings.empty());
  ASSERT_FALSE(left_dirs.empty());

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
  }
  const RunResult zero = b.run({"batch", "/dev/zero"});
  EXPECT_EQ(zero.exit_code, 64);
  EXPECT_EQ(zero.err.rfind("quillet: /dev/zero: not a manifest: larger than 1 MB\n", 0), 0u)
      << zero.err;
  b.expect_clean("manifest");
}

}  // namespace
}  // namespace quillet::testing
