// Whole runs of the built binary in a directory that others may write: planted links and
// other things under the work files' names, every kind of FILES.LST, a listing that replaces
// the old one whole or leaves it as it was, the final screen, and two runs at once. Tests that
// need root (they give a planted link another owner) are named AsRoot and skip without it;
// scripts/check fails when it runs as root and one of them skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing.h"
#include "support/open_error.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kCtrlY = '\x19';
constexpr int kNobody = 65534;

std::string not_found(const std::string& name, const std::string& description) {
  return pad(name, 13) + "NotFound " + today_mmddyy() + " " + pad(description, 44);
}

// A one-line list, and the listing a completed run gives for it.
const std::string kList = list_line("A.ZIP", "one");
std::string listing() {
  return not_found("A.ZIP", "one");
}

RunResult run_keys(const TempDir& work, const std::string& keys) {
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = keys;
  options.kill_after_ms = 15'000;
  return run_quillet(options);
}

// The names in a directory, sorted.
#define REQUIRE_ROOT()                                           \
  do {                                                           \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (lchown)"; \
  } while (0)

// ---- Work files ----------------------------------------------------------------------------

enum class Planted { kLinkToVictim, kDanglingLink, kDirectory, kFifo };

void plant(Planted kind, const std::string& at, const std::string& victim,
           const std::string& nowhere) {
  switch (kind) {
    case Planted::kLinkToVictim:
      fs::create_symlink(victim, at);
      break;
    case Planted::kDanglingLink:
      fs::create_symlink(nowhere, at);
      break;
    case Planted::kDirectory:
      fs::create_directory(at);
      break;
    case Planted::kFifo:
      ::mkfifo(at.c_str(), 0600);
      break;
  }
}

// Something other than a regular file under a work table's name is never written through,
// truncated or removed: the create is the open error with code 5 at its line, N ends the run.
TEST(WorkFiles, ThingsPlantedUnderTheirNamesAreNeverTouched) {
  const struct {
    std::string name;
    int line;
  } names[] = {{"$$TEMP.DBF", 42}, {"FILES.DBF", 48}, {"FILES2.DBF", 97}};
  for (const auto& n : names) {
    for (Planted kind :
         {Planted::kLinkToVictim, Planted::kDanglingLink, Planted::kDirectory, Planted::kFifo}) {
      SCOPED_TRACE(n.name + " kind " + std::to_string(static_cast<int>(kind)));
      TempDir work, outside;
      work.write("files.bbs", kList);
      outside.write("victim", "a file of root's, mode 600");
      ::chmod(outside.file("victim").c_str(), 0600);
      plant(kind, work.file(n.name), outside.file("victim"), outside.file("made-by-quillet"));
      const struct stat before = lstat_of(work.file(n.name));

      const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/") + "n");
      EXPECT_EQ(r.exit_code, 4) << r.err;
      expect_open_error(r, n.line, n.name);
      EXPECT_EQ(outside.read("victim"), "a file of root's, mode 600");
      EXPECT_EQ(lstat_of(outside.file("victim")).st_mode & 07777, 0600u);
      EXPECT_FALSE(outside.exists("made-by-quillet")) << "a dangling link made nothing";
      const struct stat after = lstat_of(work.file(n.name));
      EXPECT_EQ(after.st_ino, before.st_ino) << "the planted thing is still there";
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_FALSE(work.exists("FILES.LST"));
    }
  }
}

// Y tries the create again: once the planted directory is gone the run completes.
TEST(WorkFiles, YTriesTheCreateAgain) {
  TempDir work;
  work.write("files.bbs", kList);
  fs::create_directory(work.file("FILES2.DBF"));
  TempDir fifo_dir;
  const std::string keys = fifo_dir.file("keys");
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  const int keys_fd = ::open(keys.c_str(), O_RDWR | O_NONBLOCK);
  const std::string paths = typed(work.file("files.bbs"), work.path() + "/");
  ASSERT_EQ(::write(keys_fd, paths.data(), paths.size()), static_cast<ssize_t>(paths.size()));
  RunOptions options;
  options.cwd = work.path();
  options.stdin_path = keys;
  options.kill_after_ms = 15'000;
  bool answered = false;
  options.while_running = [&](int, long long) {
    // The structure table of FILES2.DBF is closed (162 + 8 * 18 + 1 bytes) just before the
    // create that fails; then the run waits at the question.
    std::error_code ec;
    if (answered || fs::file_size(work.file("$$TEMP.DBF"), ec) != 307) return;
    ::usleep(200'000);
    fs::remove(work.file("FILES2.DBF"));
    ASSERT_EQ(::write(keys_fd, "y", 1), 1);
    ::close(keys_fd);
    answered = true;
  };
  const RunResult r = run_quillet(options);
  EXPECT_TRUE(answered);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("FILES.LST"), listing());
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"FILES.LST", "files.bbs"}));
}

// $$TEMP.DBF is made a second time at line 56, after the import. The run is held at line 53 by
// a list that is a FIFO whose writer the test keeps open; a link planted once the run has the
// list open (the first $$TEMP.DBF is erased at line 49, before it) is never written through:
// line 56's open error, N ends.
TEST(WorkFiles, ALinkPlantedWhileTheListIsReadIsTheLine56OpenError) {
  TempDir work, outside;
  outside.write("victim", "a file of root's, mode 600");
  ::chmod(outside.file("victim").c_str(), 0600);
  const std::string list = work.file("list.bbs");
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  // Close-on-exec: the run must not hold the writer open itself.
  int writer = ::open(list.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(list, work.path() + "/") + "n";
  options.kill_after_ms = 15'000;
  options.while_running = [&](int pid, long long) {
    if (writer < 0 || !holds_open(pid, list)) return;
    ASSERT_TRUE(work.exists("FILES.DBF"));
    ASSERT_FALSE(work.exists("$$TEMP.DBF"));
    fs::create_symlink(outside.file("victim"), work.file("$$TEMP.DBF"));
    ASSERT_EQ(::write(writer, kList.data(), kList.size()), static_cast<ssize_t>(kList.size()));
    ::close(writer);
    writer = -1;
  };
  const RunResult r = run_quillet(options);
  EXPECT_LT(writer, 0) << "the link was planted";
  EXPECT_EQ(r.exit_code, 4) << r.err;
  expect_open_error(r, 56, "$$TEMP.DBF");
  EXPECT_EQ(outside.read("victim"), "a file of root's, mode 600");
  EXPECT_EQ(lstat_of(outside.file("victim")).st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::is_symlink(work.file("$$TEMP.DBF")));
  EXPECT_EQ(fs::read_symlink(work.file("$$TEMP.DBF")), outside.file("victim"));
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"$$TEMP.DBF", "FILES.DBF", "list.bbs"}));
}

// ---- FILES.LST by kind ---------------------------------------------------------------------

TEST(ListingFile, ALinkOfTheUsersOwnIsFollowedAndStaysALink) {
  TempDir work, elsewhere;
  work.write("files.bbs", kList);
  elsewhere.write("board.lst", "the board's old listing");
  ::chmod(elsewhere.file("board.lst").c_str(), 0640);
  fs::create_symlink(elsewhere.file("board.lst"), work.file("FILES.LST"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work.file("FILES.LST")));
  EXPECT_EQ(fs::read_symlink(work.file("FILES.LST")), elsewhere.file("board.lst"));
  EXPECT_EQ(elsewhere.read("board.lst"), listing());
  EXPECT_EQ(lstat_of(elsewhere.file("board.lst")).st_mode & 07777, 0640u);
  EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{"board.lst"}) << "no temp left";
}

// A directory, a socket, a block device or a FIFO that nobody reads cannot hold a listing:
// the open error of line 149 with code 5, and the thing is left as it was.
TEST(ListingFile, ThingsThatCannotHoldAListingAreTheLine149OpenError) {
  std::string block_device;
  for (const char* candidate : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
    struct stat st {};
    if (::stat(candidate, &st) == 0 && S_ISBLK(st.st_mode)) {
      block_device = candidate;
      break;
    }
  }
  for (const std::string kind : {"directory", "socket", "block device", "fifo"}) {
    SCOPED_TRACE(kind);
    if (kind == "block device" && block_device.empty()) continue;
    TempDir work;
    work.write("files.bbs", kList);
    const std::string at = work.file("FILES.LST");
    int sock = -1;
    if (kind == "directory") {
      fs::create_directory(at);
    } else if (kind == "socket") {
      sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", at.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    } else if (kind == "block device") {
      fs::create_symlink(block_device, at);
    } else {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    }
    const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/") + "n");
    EXPECT_EQ(r.exit_code, 4) << r.err;
    expect_open_error(r, 149, "FILES.LST");
    EXPECT_EQ(entries(work.path()),
              (std::vector<std::string>{"FILES.DBF", "FILES.LST", "FILES2.DBF", "files.bbs"}));
    if (sock >= 0) ::close(sock);
  }
}

// A FIFO that is read, and a character device, are written in place.
// An existing regular FILES.LST that the user may not write is line 149's open error (5), as
// it always was; N ends the run and the file stays as it was. Run as nobody when root, whom
// permission bits do not stop.
TEST(ListingFile, ARegularFileTheUserMayNotWriteIsTheLine149OpenError) {
  TempDir work;
  work.write("files.bbs", kList);
  work.write("FILES.LST", "the previous listing");
  ASSERT_EQ(::chmod(work.file("FILES.LST").c_str(), 0444), 0);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/") + "n";
  options.kill_after_ms = 15'000;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(work.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(work.file("FILES.LST").c_str(), kNobody, kNobody), 0);
    options.run_as_uid = kNobody;
    options.run_as_gid = kNobody;
  }
  const RunResult r = run_quillet(options);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  expect_open_error(r, 149, "FILES.LST");
  EXPECT_EQ(work.read("FILES.LST"), "the previous listing");
  EXPECT_EQ(lstat_of(work.file("FILES.LST")).st_mode & 07777, 0444u);
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"FILES.DBF", "FILES.LST", "FILES2.DBF", "files.bbs"}));
}

TEST(ListingFile, AFifoThatIsReadAndACharacterDeviceAreWrittenInPlace) {
  {
    TempDir work;
    work.write("files.bbs", kList);
    ASSERT_EQ(::mkfifo(work.file("FILES.LST").c_str(), 0600), 0);
    const int reader = ::open(work.file("FILES.LST").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    char buf[4096];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), listing());
    EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"FILES.LST", "files.bbs"}));
  }
  {
    TempDir work;
    work.write("files.bbs", kList);
    fs::create_symlink("/dev/null", work.file("FILES.LST"));
    const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(work.file("FILES.LST")));
  }
}

// The owner rule: a link is followed only when it belongs to the user running quillet or to
// the owner of the directory holding it.
TEST(ListingFileAsRoot, ALinkOfAnotherUserIsFollowedOnlyInThatUsersDirectory) {
  REQUIRE_ROOT();
  for (const bool directory_is_theirs : {false, true}) {
    SCOPED_TRACE(directory_is_theirs ? "their directory" : "root's directory");
    TempDir work, elsewhere;
    work.write("files.bbs", kList);
    elsewhere.write("root.lst", "root's own file");
    ::chmod(elsewhere.file("root.lst").c_str(), 0600);
    ::chmod(work.path().c_str(), 0777);
    fs::create_symlink(elsewhere.file("root.lst"), work.file("FILES.LST"));
    ASSERT_EQ(::lchown(work.file("FILES.LST").c_str(), kNobody, kNobody), 0);
    if (directory_is_theirs) {
      ASSERT_EQ(::chown(work.path().c_str(), kNobody, kNobody), 0);
    }
    const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/") + "n");
    EXPECT_TRUE(fs::is_symlink(work.file("FILES.LST")));
    EXPECT_EQ(lstat_of(work.file("FILES.LST")).st_uid, static_cast<uid_t>(kNobody));
    if (directory_is_theirs) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(elsewhere.read("root.lst"), listing());
      EXPECT_EQ(lstat_of(elsewhere.file("root.lst")).st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(r.exit_code, 4) << r.err;
      expect_open_error(r, 149, "FILES.LST");
      EXPECT_EQ(elsewhere.read("root.lst"), "root's own file");
    }
    EXPECT_EQ(entries(elsewhere.path()), std::vector<std::string>{"root.lst"});
  }
}

// ---- The listing is replaced whole ---------------------------------------------------------

TEST(ListingReplaced, NewContentsOldPermissionsAndAHardLinkKeepsTheOld) {
  TempDir work;
  work.write("files.bbs", kList);
  work.write("FILES.LST", "the previous listing");
  ::chmod(work.file("FILES.LST").c_str(), 0640);
  fs::create_hard_link(work.file("FILES.LST"), work.file("OLD.LST"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("FILES.LST"), listing());
  EXPECT_EQ(lstat_of(work.file("FILES.LST")).st_mode & 07777, 0640u);
  EXPECT_EQ(work.read("OLD.LST"), "the previous listing") << "a hard link shares no new contents";
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"FILES.LST", "OLD.LST", "files.bbs"}));

  // A new listing gets 0666 less the umask.
  fs::remove(work.file("FILES.LST"));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(run_keys(work, typed(work.file("files.bbs"), work.path() + "/")).exit_code, 0);
  EXPECT_EQ(lstat_of(work.file("FILES.LST")).st_mode & 07777, 0666u & ~mask);
}

TEST(ListingReplacedAsRoot, OwnerAndGroupOfThePreviousListingStay) {
  REQUIRE_ROOT();
  TempDir work;
  work.write("files.bbs", kList);
  work.write("FILES.LST", "the previous listing");
  ASSERT_EQ(::chown(work.file("FILES.LST").c_str(), kNobody, kNobody), 0);
  ::chmod(work.file("FILES.LST").c_str(), 0664);
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const struct stat st = lstat_of(work.file("FILES.LST"));
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(work.read("FILES.LST"), listing());
}

// A screen run over a list of 20,000 files written into `work`: long enough to be stopped
// while it writes its listing.
RunOptions long_screen_run(TempDir& work) {
  std::string list;
  for (int i = 0; i < 20'000; ++i) list += list_line("F" + std::to_string(i) + ".ZIP", "x");
  work.write("files.bbs", list);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
  options.kill_after_ms = 30'000;
  return options;
}

// A run stopped in the middle of its listing leaves the previous FILES.LST byte for byte, and
// no part of the new one.
TEST(ListingReplaced, ARunStoppedInItsListingLeavesThePreviousOne) {
  TempDir work;
  RunOptions options = long_screen_run(work);
  const std::string previous = "the previous listing\r\nwith two lines";
  work.write("FILES.LST", previous);
  bool sent = false;
  options.while_running = [&](int pid, long long) {
    if (sent) return;
    for (const auto& e : fs::directory_iterator(work.path())) {
      const std::string name = e.path().filename().string();
      std::error_code ec;
      if (name.rfind(".quillet-", 0) == 0 && fs::file_size(e.path(), ec) > 100'000) {
        kill(pid, SIGTERM);
        sent = true;
        return;
      }
    }
  };
  const RunResult r = run_quillet(options);
  ASSERT_TRUE(sent) << "the listing was never seen growing";
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_EQ(work.read("FILES.LST"), previous);
  EXPECT_EQ(entries(work.path()),
            (std::vector<std::string>{"FILES.DBF", "FILES.LST", "FILES2.DBF", "files.bbs"}));
}

// A run killed in its listing leaves its temporary listing; the next screen run in the
// directory removes it (it is this user's, no link, and nobody holds its lock) and says so.
TEST(ListingReplaced, TheTemporaryListingOfAKilledRunIsRemovedByTheNextRun) {
  TempDir work;
  RunOptions options = long_screen_run(work);
  work.write("FILES.LST", "the previous listing\r\n");
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const std::string& name : entries(work.path()))
      if (name.rfind(".quillet-", 0) == 0) found.push_back(name);
    return found;
  };
  bool killed = false;
  options.while_running = [&](int pid, long long) {
    if (killed || temporaries().empty()) return;
    kill(pid, SIGKILL);
    killed = true;
  };
  ASSERT_EQ(run_quillet(options).exit_code, 128 + SIGKILL);
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(work.read("FILES.LST"), "the previous listing\r\n");

  options.while_running = nullptr;
  const RunResult next = run_quillet(options);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err, "quillet: removed ./" + left[0] + ", left behind by an earlier run\n");
  EXPECT_TRUE(temporaries().empty());
  EXPECT_NE(work.read("FILES.LST"), "the previous listing\r\n");
}

// ---- The final screen ----------------------------------------------------------------------

TEST(FinalScreen, OneThatCannotBeWrittenIsSaidAndEndsWith4) {
  TempDir work;
  work.write("files.bbs", kList);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
  options.stdout_path = "/dev/full";
  const RunResult r = run_quillet(options);
  EXPECT_EQ(r.exit_code, 4);
  // Written before the listing is put in place: exit 4 leaves no new FILES.LST.
  EXPECT_EQ(r.err,
            "quillet: the final screen could not be written to standard output: No space left "
            "on device; FILES.LST is unchanged\n");
  EXPECT_FALSE(work.exists("FILES.LST"));

  options.stdin_bytes = "\r\r";  // the not-found screen: no listing to speak of
  const RunResult not_found = run_quillet(options);
  EXPECT_EQ(not_found.exit_code, 4);
  EXPECT_EQ(not_found.err,
            "quillet: the final screen could not be written to standard output: No space left "
            "on device\n");
}

// ---- One run per directory -----------------------------------------------------------------

// The first run waits for its keys (a FIFO that stays empty) while a second starts in the same
// directory: the second is refused before it draws anything, the first then completes.
TEST(OneRunPerDirectory, ASecondRunIsRefusedWhileTheFirstWaitsForAKey) {
  for (int pair = 0; pair < 10; ++pair) {
    SCOPED_TRACE(pair);
    TempDir work, fifo_dir;
    work.write("files.bbs", kList);
    const std::string keys = fifo_dir.file("keys");
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const int keys_fd = ::open(keys.c_str(), O_RDWR | O_NONBLOCK);
    RunOptions first;
    first.cwd = work.path();
    first.stdin_path = keys;
    first.kill_after_ms = 15'000;
    RunResult second;
    bool refused = false;
    first.while_running = [&](int, long long) {
      if (refused || !is_locked(work.path())) return;
      RunOptions other;
      other.cwd = work.path();
      other.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
      second = run_quillet(other);
      refused = true;
      const std::string paths = typed(work.file("files.bbs"), work.path() + "/");
      ASSERT_EQ(::write(keys_fd, paths.data(), paths.size()), static_cast<ssize_t>(paths.size()));
      ::close(keys_fd);
    };
    const RunResult r = run_quillet(first);
    ASSERT_TRUE(refused);
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, "quillet: another run is using this directory\n");
    EXPECT_EQ(second.out, "") << "nothing drawn";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(work.read("FILES.LST"), listing());
  }
}

// The screen run holds its directory (waiting for its keys on a FIFO): every command whose
// listing would go there is refused at once, the others run; a batch area there is refused
// alone. Then a convert holds the directory (reading a list from a FIFO that stays empty): the
// screen run and a second convert are refused.
TEST(OneRunPerDirectory, TheScreenRunAndTheCommandsKeepEachOtherOut) {
  TempDir work, other, fifo_dir;
  work.write("files.bbs", kList);
  other.write("files.bbs", kList);
  const std::string refused = "quillet: another run is using " + work.path() + "\n";
  const auto command = [&](const std::string& cwd, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = cwd;
    o.args = std::move(args);
    o.env = {{"TMPDIR", fifo_dir.path()}};
    o.kill_after_ms = 15'000;
    return run_quillet(o);
  };
  other.write("areas.toml",
              "[[area]]\nname = 'here'\nlist = 'files.bbs'\ndir = './'\n"
              "output = '" +
                  work.file("here.lst") +
                  "'\n\n"
                  "[[area]]\nname = 'there'\nlist = 'files.bbs'\ndir = './'\n"
                  "output = 'there.lst'\n");
  {
    const std::string keys = fifo_dir.file("keys");
    ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
    const int keys_fd = ::open(keys.c_str(), O_RDWR | O_NONBLOCK);
    RunOptions screen;
    screen.cwd = work.path();
    screen.stdin_path = keys;
    screen.kill_after_ms = 30'000;
    bool tried = false;
    screen.while_running = [&](int, long long) {
      if (tried || !is_locked(work.path())) return;
      tried = true;
      const RunResult here = command(work.path(), {"convert", "files.bbs", "./"});
      EXPECT_EQ(here.exit_code, 1);
      EXPECT_EQ(here.err, refused);
      const RunResult into =
          command(other.path(), {"convert", "files.bbs", "./", "-o", work.file("new.lst")});
      EXPECT_EQ(into.exit_code, 1);
      EXPECT_EQ(into.err, refused);
      EXPECT_FALSE(work.exists("new.lst"));
      // Standard output is no directory: it runs.
      // (The one listed file is not there: --max-not-found 100 lets such a listing through.)
      const RunResult piped = command(
          work.path(), {"convert", "files.bbs", "./", "-o", "-", "-q", "--max-not-found", "100"});
      EXPECT_EQ(piped.exit_code, 0) << piped.err;
      EXPECT_EQ(piped.out, listing());
      const RunResult batch =
          command(other.path(), {"batch", "areas.toml", "-q", "--max-not-found", "100"});
      EXPECT_EQ(batch.exit_code, 1);
      EXPECT_EQ(batch.err, "quillet: here: another run is using " + work.path() + " (exit 1)\n");
      EXPECT_FALSE(work.exists("here.lst"));
      EXPECT_EQ(other.read("there.lst"), listing());
      const std::string paths = typed(work.file("files.bbs"), work.path() + "/");
      ASSERT_EQ(::write(keys_fd, paths.data(), paths.size()), static_cast<ssize_t>(paths.size()));
      ::close(keys_fd);
    };
    const RunResult r = run_quillet(screen);
    ASSERT_TRUE(tried);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(work.read("FILES.LST"), listing());
  }
  {
    const std::string list = fifo_dir.file("list");
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
    const int writer = ::open(list.c_str(), O_RDWR | O_NONBLOCK);
    RunOptions convert;
    convert.cwd = work.path();
    convert.args = {"convert", list, "./", "-o", "held.lst", "-q", "--max-not-found", "100"};
    convert.env = {{"TMPDIR", fifo_dir.path()}};
    convert.kill_after_ms = 30'000;
    bool tried = false;
    convert.while_running = [&](int pid, long long) {
      if (tried || !is_locked(work.path()) || !holds_open(pid, list)) return;
      tried = true;
      const RunResult screen = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
      EXPECT_EQ(screen.exit_code, 1);
      EXPECT_EQ(screen.err, "quillet: another run is using this directory\n");
      EXPECT_EQ(screen.out, "");
      const RunResult second = command(work.path(), {"convert", "files.bbs", "./"});
      EXPECT_EQ(second.exit_code, 1);
      EXPECT_EQ(second.err, refused);
      ASSERT_EQ(::write(writer, kList.data(), kList.size()), static_cast<ssize_t>(kList.size()));
      ::close(writer);
    };
    const RunResult r = run_quillet(convert);
    ASSERT_TRUE(tried);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(work.read("held.lst"), listing());
  }
}

// Where the directory cannot be locked at all, the run says so once and goes on. (A directory
// that may not be read cannot be opened to lock, as a file system without locks refuses it.)
TEST(OneRunPerDirectory, ADirectoryThatCannotBeLockedIsSaidOnceAndTheRunGoesOn) {
  TempDir work, lists;
  lists.write("files.bbs", kList);
  ::chmod(lists.path().c_str(), 0755);
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(lists.file("files.bbs"), lists.path() + "/");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(work.path().c_str(), kNobody, kNobody), 0);
    options.run_as_uid = kNobody;
    options.run_as_gid = kNobody;
  }
  ::chmod(work.path().c_str(), 0300);  // written and searched, never read
  const RunResult r = run_quillet(options);
  ::chmod(work.path().c_str(), 0755);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "quillet: the current directory cannot be locked; another run here at the same time "
            "could disturb this one\n");
  EXPECT_EQ(work.read("FILES.LST"), listing());
}

}  // namespace
}  // namespace quillet::testing
