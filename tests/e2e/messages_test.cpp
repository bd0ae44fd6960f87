// What the commands say on standard error when they cannot go on: the host path and the host's
// reason, whole, as coreutils say it; never the screen's procedure line or a DOS name. The
// report's message is the same line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/listing.h"
#include "support/process.h"

namespace quillet::testing {
namespace {

constexpr int kNobody = 65534;

TEST(Messages, NameTheHostPathAndTheHostsReason) {
  TempDir work;
  TempDir tmp;  // the parent of the private work directories
  const std::string list = list_line("A.ZIP", "one") + list_line("B.ZIP", "two");
  work.write("area/FILES.BBS", list);
  work.write("area/A.ZIP", "a");
  work.write("files.bbs", list);
  work.write("area05/FILES.BBS", list);
  work.write("orig/l.orig", list);
  work.write("new/files.bbs.new", list);
  work.write("drop/FILES.BBS", list);
  work.write("kept.lst", "the previous listing");
  std::filesystem::create_directories(work.file("kept.lst~/in the way"));
  ASSERT_EQ(::mkfifo(work.file("unread").c_str(), 0666), 0);  // a FIFO nobody reads
  work.write("m.toml",
             "[drives]\nF = '.'\n\n[[area]]\nname = 'area05'\nlist = 'f:\\area05\\files.bbs'\n"
             "dir = 'f:\\area05\\'\noutput = 'area05.lst'\n");
  // Root reads everything: the runs that meet a permission are made by nobody.
  for (const std::string& dir : {work.path(), tmp.path(), work.file("area"), work.file("orig")}) {
    ::chmod(dir.c_str(), 0777);
  }
  ::chmod(work.file("area05/FILES.BBS").c_str(), 0);
  // May be searched, not read, by the owner (a run without root) and by others (nobody).
  ::chmod(work.file("drop").c_str(), 0311);
  const std::string long_name(300, 'x');
  const std::string dos_form =
      ": DOS cannot open a name of this form (8.3: up to 8 characters, a dot, up to 3 more); "
      "rename the list to an 8.3 name\n";

  const struct {
    std::vector<std::string> args;
    bool unprivileged;
    int code;
    std::string err;
    std::string out_start = "";  // what standard output starts with
  } cases[] = {
      {{"convert", "area/FILES.BBS", "area/", "-o", "lists/area02.lst"},
       false,
       4,
       "quillet: cannot create " + work.file("lists/area02.lst") + ": No such file or directory\n"},
      {{"batch", "m.toml"},
       true,
       4,
       "quillet: area05: cannot read " + work.file("area05/FILES.BBS") +
           ": Permission denied (exit 4)\nquillet: 1 areas, 0 completed, 1 failed\n"},
      {{"convert", "area/FILES.BBS", "area/", "-o", long_name},
       false,
       4,
       "quillet: cannot create " + work.file(long_name) + ": File name too long\n"},
      {{"convert", "area05/FILES.BBS", "area05/"},
       true,
       4,
       "quillet: cannot read area05/FILES.BBS: Permission denied\n"},
      {{"convert", "area/FILES.BBS", "area/", "-o", "/dev/full"},
       false,
       4,
       "quillet: cannot write /dev/full: No space left on device\n"},
      {{"convert", "area/FILES.BBS", "area/", "-o", "unread"},
       false,
       4,
       "quillet: cannot write " + work.file("unread") + ": No such device or address\n"},
      // A backup that cannot be made is the one thing said; the listing stays as it was.
      {{"convert", "area/FILES.BBS", "area/", "-o", "kept.lst", "--backup"},
       false,
       4,
       "quillet: cannot keep the previous listing as " + work.file("kept.lst~") +
           ": Is a directory\n"},
      {{"convert", "orig/l.orig", "orig/"}, false, 3, "quillet: orig/l.orig" + dos_form},
      {{"convert", "new/files.bbs.new", "new/"}, false, 3, "quillet: new/files.bbs.new" + dos_form},
      {{"check", "orig/l.orig", "orig/"}, false, 3, "quillet: orig/l.orig" + dos_form},
      {{"convert", "drop/files.bbs", "drop/"},
       true,
       3,
       "quillet: drop/files.bbs: not found: the directory drop cannot be read to find the list's "
       "DOS name (Permission denied)\n"},
      {{"check", "area05/FILES.BBS", "area05/"},
       true,
       4,
       "quillet: cannot read area05/FILES.BBS: Permission denied\n"},
      {{"area/FILES.BBS", "area/"},
       false,
       64,
       "quillet: area/FILES.BBS is not a command (convert, batch, check, add)\n"
       "did you mean: quillet convert area/FILES.BBS area/\n"},
      {{"f:\\a b\\files.bbs", "f:\\a b\\"},
       false,
       64,
       "quillet: f:\\a b\\files.bbs is not a command (convert, batch, check, add)\n"
       "did you mean: quillet convert 'f:\\a b\\files.bbs' 'f:\\a b\\'\n"},
      // The check names a host path as given, a DOS path by the host file it found.
      {{"check", "files.bbs", "area/"}, false, 5, "", "files.bbs:2: not-found: B.ZIP"},
      {{"check", "area\\files.bbs", "area\\"}, false, 5, "", "area/FILES.BBS:2: not-found: B.ZIP"},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    RunOptions o;
    o.cwd = work.path();
    o.args = c.args;
    o.env = {{"TMPDIR", tmp.path()}};
    const bool converts = c.args[0] == "convert" || c.args[0] == "batch";
    if (converts) o.args.insert(o.args.end(), {"--report", work.file("r.json")});
    if (c.unprivileged && ::geteuid() == 0) o.run_as_uid = o.run_as_gid = kNobody;
    const RunResult r = run_quillet(o);
    EXPECT_EQ(r.exit_code, c.code) << where;
    EXPECT_EQ(r.err, c.err) << where;
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << where;
    if (converts) {
      auto j = nlohmann::json::parse(work.read("r.json"));
      if (c.args[0] == "batch") j = j["areas"][0];
      EXPECT_EQ(j["message"], c.err.substr(0, c.err.find('\n'))) << where;
    }
    EXPECT_FALSE(work.exists("FILES.LST")) << where;
    EXPECT_EQ(work.read("kept.lst"), "the previous listing") << where;
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << where;
  }
  ::chmod(work.file("drop").c_str(), 0755);  // so that the work directory can be removed
}

}  // namespace
}  // namespace quillet::testing
