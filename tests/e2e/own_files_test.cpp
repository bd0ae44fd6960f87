// Whole runs of `quillet convert` and `quillet batch` that must write nothing but the run's
// own files: the report by kind of file, files of one run that clash, the manifest's outputs,
// links planted on any part of a path, and listings made read-only. Device nodes and FIFOs are
// the test's own, made in its scratch directory. Tests named AsRoot need root (they make device
// nodes or give files another owner) and skip without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/listing.h"
#include "support/open_error.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

#define REQUIRE_ROOT()                                                 \
  do {                                                                 \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (mknod, chown)"; \
  } while (0)

// A listing of one missing file, and the directory it runs in (TMPDIR beside it).
struct Scratch {
  TempDir work;
  TempDir tmp;
  Scratch() { work.write("files.bbs", list_line("A.ZIP", "one")); }
  RunResult convert(std::vector<std::string> args, int as_uid = -1) const {
    RunOptions o;
    o.cwd = work.path();
    args.insert(args.begin(), "convert");
    // The one listed file is missing: a listing of nothing but NotFound is allowed here.
    args.insert(args.end(), {"--max-not-found", "100"});
    o.args = args;
    o.env = {{"TMPDIR", tmp.path()}};
    o.kill_after_ms = 15'000;
    o.run_as_uid = as_uid;
    o.run_as_gid = as_uid;
    return run_quillet(o);
  }
  std::string listing() const {
    return pad("A.ZIP", 13) + "NotFound " + today_mmddyy() + " " + pad("one", 44);
  }
};

// The first line of standard error.
std::string first_line(const std::string& err) {
  return err.substr(0, err.find('\n'));
}

// ---- The report ----------------------------------------------------------------------------

// A character device and a FIFO with a reader take the report in place and stay what they are;
// a link is followed and stays; a directory or a socket is refused before anything runs.
TEST(ReportAsRoot, EveryKindOfFileByTheListingsRules) {
  REQUIRE_ROOT();
  for (const std::string kind : {"device", "fifo", "link", "directory", "socket"}) {
    SCOPED_TRACE(kind);
    Scratch r;
    TempDir elsewhere;
    const std::string at = r.work.file("r.json");
    int fd = -1;
    if (kind == "device") {
      ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a null device
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      fd = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
    } else if (kind == "link") {
      elsewhere.write("report.json", "old");
      ASSERT_EQ(::chmod(elsewhere.file("report.json").c_str(), 0640), 0);
      fs::create_symlink(elsewhere.file("report.json"), at);
    } else if (kind == "directory") {
      fs::create_directory(at);
    } else {
      fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", at.c_str());
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    const RunResult res = r.convert({"files.bbs", "./", "-o", "out.lst", "--report", "r.json"});
    const struct stat st = lstat_of(at);
    if (kind == "directory" || kind == "socket") {
      EXPECT_EQ(res.exit_code, 64) << res.err;
      EXPECT_EQ(first_line(res.err),
                kind == "directory" ? "quillet: --report r.json: Is a directory"
                                    : "quillet: --report r.json: not a regular file, a FIFO or "
                                      "a character device");
      EXPECT_FALSE(r.work.exists("out.lst")) << "nothing ran";
      EXPECT_EQ(kind == "directory" ? S_ISDIR(st.st_mode) : S_ISSOCK(st.st_mode), true);
    } else {
      EXPECT_EQ(res.exit_code, 0) << res.err;
      EXPECT_EQ(r.work.read("out.lst"), r.listing());
      if (kind == "device") {
        EXPECT_TRUE(S_ISCHR(st.st_mode));
      }
      if (kind == "fifo") {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        char buf[8192];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(nlohmann::json::parse(std::string(buf, static_cast<std::size_t>(n)))["exit_code"],
                  0);
      }
      if (kind == "link") {
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(nlohmann::json::parse(elsewhere.read("report.json"))["exit_code"], 0);
        EXPECT_EQ(lstat_of(elsewhere.file("report.json")).st_mode & 07777, 0640u);
        EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{"report.json"});
      }
    }
    const bool ran = kind != "directory" && kind != "socket";
    EXPECT_EQ(entries(r.work.path()),
              ran ? (std::vector<std::string>{"files.bbs", "out.lst", "r.json"})
                  : (std::vector<std::string>{"files.bbs", "r.json"}))
        << "no temporary file left";
    if (fd >= 0) ::close(fd);
  }
}

// An existing report keeps its permission bits and, when root writes it, its owner and group.
TEST(ReportAsRoot, AnExistingReportKeepsItsModeOwnerAndGroup) {
  REQUIRE_ROOT();
  Scratch r;
  r.work.write("r.json", "old");
  ASSERT_EQ(::chmod(r.work.file("r.json").c_str(), 0600), 0);
  ASSERT_EQ(::chown(r.work.file("r.json").c_str(), kNobody, kNobody), 0);
  const RunResult res = r.convert({"files.bbs", "./", "-o", "out.lst", "--report", "r.json"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const struct stat st = lstat_of(r.work.file("r.json"));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(nlohmann::json::parse(r.work.read("r.json"))["exit_code"], 0);
  EXPECT_EQ(entries(r.work.path()), (std::vector<std::string>{"files.bbs", "out.lst", "r.json"}));
}

// ---- Files of one run that are one file ---------------------------------------------------

// A listing or a report over the list, or a report over the listing, is refused before anything
// runs, naming both: the files themselves are compared (through links, hard or symbolic, and the
// DOS way for the list), and where one does not exist yet, the paths it resolves to.
TEST(Clash, FilesOfOneConvertThatAreOneFileAreAUsageError) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"files.bbs", "./", "-o", "files.bbs"}, "the output files.bbs is the list files.bbs"},
      {{"FILES.BBS", "./", "-o", "hard.bbs"}, "the output hard.bbs is the list FILES.BBS"},
      {{"files.bbs", "./", "-o", "link.bbs"}, "the output link.bbs is the list files.bbs"},
      {{"f:\\FILES.BBS", "./", "-o", "files.bbs"},
       "the output files.bbs is the list f:\\FILES.BBS"},
      {{"sub/A.BBS", "./", "-o", "SUB/a.bbs"}, "the output SUB/a.bbs is the list sub/A.BBS"},
      {{"files.bbs", "./", "--report", "files.bbs"}, "the report files.bbs is the list files.bbs"},
      {{"files.bbs", "./", "--report", "link.bbs"}, "the report link.bbs is the list files.bbs"},
      {{"files.bbs", "./", "-o", "out.lst", "--report", "out.lst"},
       "the report out.lst is the output out.lst"},  // neither there yet
      {{"files.bbs", "./", "-o", "./", "--report", "FILES.LST"},
       "the report FILES.LST is the output ./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Scratch r;
    std::filesystem::create_hard_link(r.work.file("files.bbs"), r.work.file("hard.bbs"));
    std::filesystem::create_symlink("files.bbs", r.work.file("link.bbs"));
    r.work.write("SUB/a.bbs", list_line("B.ZIP", "two"));
    RunOptions o;
    o.cwd = r.work.path();
    o.args = {"convert"};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.env = {{"TMPDIR", r.tmp.path()}, {"QUILLET_DRIVE_F", r.work.path()}};
    const RunResult res = run_quillet(o);
    EXPECT_EQ(res.exit_code, 64) << res.err;
    EXPECT_EQ(res.err, "quillet: " + c.err + "\nRun 'quillet convert --help' for more.\n");
    EXPECT_EQ(r.work.read("files.bbs"), list_line("A.ZIP", "one"));
    EXPECT_EQ(r.work.read("SUB/a.bbs"), list_line("B.ZIP", "two"));
    EXPECT_EQ(entries(r.work.path()),
              (std::vector<std::string>{"SUB", "files.bbs", "hard.bbs", "link.bbs"}));
    EXPECT_TRUE(fs::is_empty(r.tmp.path()));
  }
}

// In a batch the report may be none of the manifest, the lists and the outputs.
TEST(Clash, ABatchReportOverTheManifestAListOrAnOutputIsAUsageError) {
  const struct {
    std::string report;
    std::string err;
  } cases[] = {
      {"m.toml", "the report m.toml is the manifest m.toml"},
      {"b/files.bbs", "the report b/files.bbs is the list of the area on line 5"},
      {"b.lst", "the report b.lst is the output of the area on line 5"},
      {"lists/../a.lst", "the report lists/../a.lst is the output of the area on line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    Scratch r;
    r.work.write("b/files.bbs", list_line("B.ZIP", "two"));
    std::filesystem::create_directory(r.work.file("lists"));
    const std::string manifest =
        "[[area]]\nlist = 'files.bbs'\ndir = './'\noutput = 'a.lst'\n"
        "[[area]]\nlist = 'B\\FILES.BBS'\ndir = 'b/'\noutput = 'b.lst'\n";
    r.work.write("m.toml", manifest);
    RunOptions o;
    o.cwd = r.work.path();
    o.args = {"batch", "m.toml", "--report", c.report};
    o.env = {{"TMPDIR", r.tmp.path()}};
    const RunResult res = run_quillet(o);
    EXPECT_EQ(res.exit_code, 64) << res.err;
    EXPECT_EQ(res.err, "quillet: " + c.err + "\nRun 'quillet batch --help' for more.\n");
    EXPECT_EQ(r.work.read("m.toml"), manifest);
    EXPECT_EQ(r.work.read("b/files.bbs"), list_line("B.ZIP", "two"));
    EXPECT_FALSE(r.work.exists("a.lst"));
    EXPECT_FALSE(r.work.exists("b.lst"));
  }
}

// ---- Links on every part of a path --------------------------------------------------------

// Another user plants `lists` in a sticky, world-writable directory, aimed at a directory of
// root's. Root's run follows it for no part of a path, whatever the kernel's own protection of
// such links says: the refusal is quillet's own, with its reason. The same link of root's own,
// or in a directory of that user's, is followed.
TEST(LinksAsRoot, ADirectoryLinkOfAnotherUserIsFollowedForNoPartOfAPath) {
  REQUIRE_ROOT();
  Scratch r;
  TempDir roots;
  const std::string shared = r.work.file("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  roots.write("files.bbs", list_line("SECRET.ZIP", "root's own list"));
  const std::string link = "shared/lists";  // as the run is given it
  fs::create_symlink(roots.path(), r.work.file(link));
  ASSERT_EQ(::lchown(r.work.file(link).c_str(), kNobody, kNobody), 0);
  const std::string refused = "not following the link " + r.work.file(link) +
                              " of user 65534: it is neither yours nor its directory owner's";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"files.bbs", "./", "-o", link + "/"},
       4,
       "quillet: cannot create " + r.work.file(link + "/FILES.LST") + ": " + refused + "\n"},
      {{"files.bbs", "./", "-o", link + "/new.lst"},
       4,
       "quillet: cannot create " + r.work.file(link + "/new.lst") + ": " + refused + "\n"},
      {{"files.bbs", "./", "-o", "out.lst", "--report", link + "/r.json"},
       64,
       "quillet: --report " + link + "/r.json: " + refused +
           "\nRun 'quillet convert --help' for more.\n"},
      {{link + "/files.bbs", "./", "-o", "out.lst"},
       4,
       "quillet: cannot read " + link + "/files.bbs: " + refused + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args[3]);
    std::vector<std::string> args = c.args;
    args.push_back("-q");
    const RunResult res = r.convert(args);
    EXPECT_EQ(res.exit_code, c.exit_code) << res.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(entries(roots.path()), std::vector<std::string>{"files.bbs"});
    EXPECT_FALSE(r.work.exists("out.lst"));
  }
  {  // the screen run's list
    RunOptions o;
    o.cwd = r.work.path();
    o.stdin_bytes = typed(link + "/files.bbs", "./") + "n";
    o.kill_after_ms = 15'000;
    const RunResult res = run_quillet(o);
    EXPECT_EQ(res.exit_code, 4) << res.err;
    expect_open_error(res, 53, link + "/files.bbs");
  }
  // Root's own link, and the other user's link in a directory of that user's, are followed.
  for (const bool theirs : {false, true}) {
    SCOPED_TRACE(theirs ? "their directory" : "root's link");
    if (theirs) {
      ASSERT_EQ(::chown(shared.c_str(), kNobody, kNobody), 0);
    } else {
      ASSERT_EQ(::lchown(r.work.file(link).c_str(), 0, 0), 0);
    }
    const RunResult res = r.convert({"files.bbs", "./", "-o", link + "/", "-q"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(roots.read("FILES.LST"), r.listing());
    fs::remove(roots.file("FILES.LST"));
    ASSERT_EQ(::lchown(r.work.file(link).c_str(), kNobody, kNobody), 0);
  }
}

// ---- Read-only listings --------------------------------------------------------------------

// A listing without any write bit is read-only for root too: the screen run shows line 149's
// open error with Retry, the commands end with 4 and say so; the listing stays as it was. With
// some write bit set, root replaces it as before.
TEST(ReadOnlyAsRoot, AListingWithoutAWriteBitIsNotReplacedByRoot) {
  REQUIRE_ROOT();
  {
    Scratch r;
    r.work.write("FILES.LST", "the previous listing");
    ASSERT_EQ(::chmod(r.work.file("FILES.LST").c_str(), 0444), 0);
    RunOptions o;
    o.cwd = r.work.path();
    o.stdin_bytes = typed(r.work.file("files.bbs"), r.work.path() + "/") + "n";
    o.kill_after_ms = 15'000;
    const RunResult res = run_quillet(o);
    EXPECT_EQ(res.exit_code, 4) << res.err;
    expect_open_error(res, 149, "FILES.LST");
    EXPECT_EQ(r.work.read("FILES.LST"), "the previous listing");
    EXPECT_EQ(lstat_of(r.work.file("FILES.LST")).st_mode & 07777, 0444u);
  }
  const struct {
    std::string at;  // the listing, relative to the run's directory
    mode_t mode;
    std::vector<std::string> args;
    std::string err;  // "" for a run that completes
  } cases[] = {
      {"out.lst", 0444, {"-o", "out.lst"}, "quillet: out.lst is read-only (mode 0444)\n"},
      {"lists/FILES.LST",
       0400,
       {"-o", "lists"},
       "quillet: lists/FILES.LST is read-only (mode 0400)\n"},
      {"out.lst", 0644, {"-o", "out.lst"}, ""},
      {"out.lst", 0404, {"-o", "out.lst"}, "quillet: out.lst is read-only (mode 0404)\n"},
      {"out.lst", 0200, {"-o", "out.lst"}, ""},  // a write bit: root may write
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at + " " + std::to_string(c.mode));
    Scratch r;
    r.work.write(c.at, "the previous listing");
    ASSERT_EQ(::chmod(r.work.file(c.at).c_str(), c.mode), 0);
    std::vector<std::string> args = {"files.bbs", "./", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult res = r.convert(args);
    EXPECT_EQ(res.exit_code, c.err.empty() ? 0 : 4) << res.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(r.work.read(c.at), c.err.empty() ? r.listing() : "the previous listing");
    EXPECT_EQ(lstat_of(r.work.file(c.at)).st_mode & 07777, c.mode);
  }
  {  // a batch area says it too
    Scratch r;
    r.work.write("out.lst", "the previous listing");
    ASSERT_EQ(::chmod(r.work.file("out.lst").c_str(), 0444), 0);
    r.work.write("m.toml",
                 "[[area]]\nname = 'a'\nlist = 'files.bbs'\ndir = './'\noutput = 'out.lst'\n");
    RunOptions o;
    o.cwd = r.work.path();
    o.args = {"batch", "m.toml", "-q", "--max-not-found", "100"};
    o.env = {{"TMPDIR", r.tmp.path()}};
    const RunResult res = run_quillet(o);
    EXPECT_EQ(res.exit_code, 4) << res.err;
    EXPECT_EQ(first_line(res.err),
              "quillet: a: " + r.work.file("out.lst") + " is read-only (mode 0444) (exit 4)");
    EXPECT_EQ(r.work.read("out.lst"), "the previous listing");
  }
}

}  // namespace
}  // namespace quillet::testing
