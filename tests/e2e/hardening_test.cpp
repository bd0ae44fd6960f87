// Whole runs of the built binary in a hostile environment: lists edited on Linux, names that
// try to leave a mapped drive, signals of every kind, a full disk, and files that never end or
// never take their bytes. Each test checks the exit code, the listing's bytes and what is left
// in the directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing.h"
#include "support/process.h"
#include "support/pty.h"

namespace quillet::testing {
namespace {

constexpr char kCtrlY = '\x19';

// The listing line of a file that is not on disk.
std::string not_found(const std::string& name, const std::string& description) {
  return pad(name, 13) + "NotFound " + today_mmddyy() + " " + pad(description, 44);
}

RunResult run_keys(const TempDir& work, const std::string& keys,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = keys;
  options.env = std::move(env);
  return run_quillet(options);
}

std::uint32_t header_count(const std::string& bytes) {
  if (bytes.size() < 8) return 0xFFFFFFFF;
  return static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
         static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned char>(bytes[7]) << 24;
}

// A table left behind closed and complete: its length agrees with its header, 0x1A at the end.
void expect_complete_table(const TempDir& work, const std::string& name, std::size_t header_len,
                           std::size_t record_len) {
  const std::string bytes = work.read(name);
  ASSERT_GE(bytes.size(), header_len + 1) << name;
  EXPECT_EQ(bytes.size(), header_len + record_len * header_count(bytes) + 1) << name;
  EXPECT_EQ(bytes.back(), '\x1a') << name;
}

// The run was ended by the signal of its options: 128 + N, within 5 s of the signal.
void expect_ended_by_signal(const RunResult& r, int sig) {
  EXPECT_FALSE(r.killed) << "the run did not end";
  EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
  ASSERT_GE(r.signalled_ms, 0) << "the signal was never sent";
  EXPECT_LT(r.elapsed_ms - r.signalled_ms, 5'000);
}

// A FIFO held open by the test on both ends' behalf: the run's reads find a writer that stays.
class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  }
  ~Fifo() {
    if (fd_ >= 0) close(fd_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  // Opens the test's end without waiting for the other side (read and write at once).
  void hold() { fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK); }
  void put(const std::string& bytes) {
    if (fd_ >= 0) {
      const ssize_t ignored = write(fd_, bytes.data(), bytes.size());
      (void)ignored;
    }
  }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// ---- Line ends -----------------------------------------------------------------------------

TEST(LineEnds, ListEditedOnLinuxGivesOneListingLinePerLine) {
  TempDir work;
  work.write("files.bbs", list_line("A.ZIP", "lf only", "\n") + list_line("B.ZIP", "crlf") +
                              list_line("C.ZIP", "lone cr", "\r") + std::string("\0", 1) +
                              list_line("D.ZIP", "after a nul", "\n") + "\n" +
                              list_line("E.ZIP", "after a blank line", "\n"));
  const RunResult r = run_keys(work, typed(work.file("files.bbs"), work.path() + "/"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The blank line is a record with a blank name and blank blocks: left out of the listing.
  EXPECT_EQ(work.read("FILES.LST"), listing_of({
                                        not_found("A.ZIP", "lf only"),
                                        not_found("B.ZIP", "crlf"),
                                        not_found("C.ZIP", "lone cr"),
                                        not_found("D.ZIP", "after a nul"),
                                        not_found("E.ZIP", "after a blank line"),
                                    }));
}

// ---- Mapped drives -------------------------------------------------------------------------

TEST(MappedDrive, DotDotAtItsRootStaysInside) {
  TempDir work;
  work.write("drive/files.bbs",
             list_line("SECRET.TXT", "above the drive") + list_line("INSIDE.TXT", "in the drive"));
  work.write("drive/INSIDE.TXT", "12345");
  work.write("SECRET.TXT", "1234567");  // one level above the drive's directory
  work.write("outside.bbs", list_line("SECRET.TXT", "list above the drive"));
  const std::vector<std::pair<std::string, std::string>> env = {
      {"QUILLET_DRIVE_F", work.path() + "/drive"}};

  const RunResult r = run_keys(work, typed("f:\\..\\files.bbs", "f:\\..\\..\\"), env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("FILES.LST"), listing_of({
                                        not_found("SECRET.TXT", "above the drive"),
                                        pad("INSIDE.TXT", 13) + "       5 " + today_mmddyy() + " " +
                                            pad("in the drive", 44),
                                    }));

  std::filesystem::remove(work.file("FILES.LST"));
  const RunResult above = run_keys(work, typed("f:\\..\\outside.bbs", "f:\\"), env);
  EXPECT_EQ(above.exit_code, 3);
  EXPECT_EQ(above.screen_rows()[11], "     not found !");
  EXPECT_FALSE(work.exists("FILES.LST"));
}

// ---- A directory of files that cannot be read ---------------------------------------------

// Its files come out NotFound as missing ones do; a run without a screen says why, once.
TEST(UnreadableDirectory, ListingUnchangedAndSaidOnceOnStandardError) {
  TempDir work;
  work.write("files.bbs", list_line("A.ZIP", "one") + list_line("B.ZIP", "two"));
  work.write("files/A.ZIP", "12345");
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/files/");
  if (geteuid() == 0) {
    // Root reads every directory: the run is made by nobody, in a directory nobody may write.
    chmod(work.path().c_str(), 0777);
    chmod(work.file("files").c_str(), 0700);
    options.run_as_uid = 65534;
    options.run_as_gid = 65534;
  } else {
    chmod(work.file("files").c_str(), 0300);  // may be searched into and written, not read
  }
  const RunResult r = run_quillet(options);
  chmod(work.file("files").c_str(), 0755);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(work.read("FILES.LST"),
            listing_of({not_found("A.ZIP", "one"), not_found("B.ZIP", "two")}));
  EXPECT_EQ(r.err, "quillet: the directory of the files (" + work.path() +
                       "/files/) cannot be read; its files are listed as NotFound\n");
}

// ---- Signals -------------------------------------------------------------------------------

// A run held in the import of a list that never ends: every termination signal ends it within
// 5 s with 128 + N, and the table it was filling is closed and complete.
TEST(Signals, EveryTerminationSignalEndsARunHeldByAListThatNeverEnds) {
  const int signals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGXCPU, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGPWR};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir work;
    RunOptions options;
    options.cwd = work.path();
    options.stdin_bytes = typed("/dev/zero", work.path() + "/");
    options.signal_after_ms = 300;
    options.signal_when_open = "/dev/zero";
    options.signal_number = sig;
    options.kill_after_ms = 10'000;
    const RunResult r = run_quillet(options);
    expect_ended_by_signal(r, sig);
    expect_complete_table(work, "FILES.DBF", 66, 255);
    EXPECT_EQ(header_count(work.read("FILES.DBF")), 0u) << "zero bytes make no line";
    EXPECT_FALSE(work.exists("FILES.LST"));
  }
}

// `batch` takes the termination signals on a thread of its own; they must reach an area held in
// the read of a list that never ends as they reach a conversion: the list is /dev/zero, a FIFO
// with no writer, or a FIFO whose writer sends a line now and then.
TEST(Signals, BatchEndsWhileAnAreaReadsAListThatNeverEnds) {
  const struct {
    const char* kind;
    const char* list;  // "" : the FIFO list.bbs of the work directory
    bool writer;
  } lists[] = {{"/dev/zero", "/dev/zero", false},
               {"fifo, no writer", "", false},
               {"fifo, slow writer", "", true}};
  for (const auto& l : lists) {
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
      SCOPED_TRACE(std::string(l.kind) + ", " + strsignal(sig));
      TempDir work, tmp;
      std::unique_ptr<Fifo> fifo;
      std::string list = l.list;
      if (list.empty()) {
        fifo = std::make_unique<Fifo>(work.file("list.bbs"));
        list = fifo->path();
      }
      work.write("areas.toml", "[[area]]\nlist = '" + list +
                                   "'\ndir = './'\noutput = 'a.lst'\n[[area]]\nlist = '" + list +
                                   "'\ndir = './'\noutput = 'b.lst'\n");
      work.write("a.lst", "a's previous listing");
      RunOptions options;
      options.cwd = work.path();
      options.args = {"batch", "areas.toml", "-j", "2"};
      options.env = {{"TMPDIR", tmp.path()}};
      options.signal_after_ms = 300;
      options.signal_when_open = list;
      options.signal_number = sig;
      options.kill_after_ms = 10'000;
      long long last_line = 0;
      if (l.writer) {
        options.while_running = [&](int pid, long long ms) {
          if (!holds_open(pid, list)) return;
          if (last_line == 0) fifo->hold();
          if (ms - last_line >= 100) {
            fifo->put(list_line("A.ZIP", "one more line"));
            last_line = ms;
          }
        };
      }
      const RunResult r = run_quillet(options);
      expect_ended_by_signal(r, sig);
      EXPECT_NE(r.err.find("ended by signal " + std::to_string(sig)), std::string::npos) << r.err;
      EXPECT_EQ(work.read("a.lst"), "a's previous listing");
      EXPECT_FALSE(work.exists("b.lst"));
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "a private directory was left";
    }
  }
}

// Keys from a FIFO hold the run at its first field; the signal arrives there, then the keys.
RunResult run_held_at_the_first_field(const TempDir& work, int sig, std::vector<int> ignored) {
  work.write("files.bbs", list_line("A.ZIP", "one"));
  Fifo keys(work.file("keys"));
  keys.hold();
  RunOptions options;
  options.cwd = work.path();
  options.stdin_path = keys.path();
  options.ignored_signals = std::move(ignored);
  options.kill_after_ms = 10'000;
  bool sent = false;
  options.while_running = [&](int pid, long long ms) {
    if (!sent && ms >= 300) {
      kill(pid, sig);
      sent = true;
    } else if (sent && ms >= 600) {
      keys.put(typed(work.file("files.bbs"), work.path() + "/"));
      keys.release();
    }
  };
  return run_quillet(options);
}

TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
  for (int sig : {SIGUSR1, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir work;
    const RunResult ignored = run_held_at_the_first_field(work, sig, {sig});
    EXPECT_EQ(ignored.exit_code, 0) << ignored.err;
    EXPECT_EQ(work.read("FILES.LST"), not_found("A.ZIP", "one"));

    TempDir other;
    const RunResult taken = run_held_at_the_first_field(other, sig, {});
    EXPECT_EQ(taken.exit_code, 128 + sig);
    EXPECT_FALSE(other.exists("FILES.LST"));
  }
}

// ---- Full disk -----------------------------------------------------------------------------

// The file-size limit stands for a full disk: the write of FILES.DBF fails, "disk full" asks
// whether to go on, the limit is lifted (prlimit on the running process) and Continue writes the
// missing bytes again, so the listing has every line and no line of NUL bytes.
TEST(FullDisk, ContinueWritesTheMissingBytesAgain) {
  TempDir work;
  std::string list, expected;
  for (int i = 0; i < 600; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    list += list_line(name, "line " + std::to_string(i));
    expected += (i ? "\r\n" : "") + not_found(name, "line " + std::to_string(i));
  }
  work.write("files.bbs", list);
  Fifo keys(work.file("keys"));
  keys.hold();
  keys.put(typed(work.file("files.bbs"), work.path() + "/"));
  RunOptions options;
  options.cwd = work.path();
  options.stdin_path = keys.path();
  options.file_size_limit = 100'000;  // FILES.DBF needs 66 + 600 * 255 + 1 bytes
  options.kill_after_ms = 20'000;
  long long stable_since = -1;
  std::uintmax_t last_size = 0;
  bool answered = false;
  options.while_running = [&](int pid, long long ms) {
    if (answered) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(work.file("FILES.DBF"), ec);
    if (ec || size != last_size) {
      last_size = ec ? 0 : size;
      stable_since = ms;
      return;
    }
    // Stuck at the limit for half a second: the run waits at the question.
    if (size > 0 && ms - stable_since >= 500) {
      rlimit lifted{};
      ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &lifted), 0) << std::strerror(errno);
      lifted.rlim_cur = lifted.rlim_max;
      ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &lifted, nullptr), 0) << std::strerror(errno);
      keys.put("t");
      keys.release();
      answered = true;
    }
  };
  const RunResult r = run_quillet(options);
  EXPECT_TRUE(answered);
  EXPECT_EQ(last_size, 100'000u) << "the first write stopped at the limit";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string listing = work.read("FILES.LST");
  EXPECT_EQ(listing.find('\0'), std::string::npos) << "no hole in the tables";
  EXPECT_EQ(listing, expected);
  EXPECT_FALSE(work.exists("FILES.DBF"));
  EXPECT_FALSE(work.exists("FILES2.DBF"));
}

// ---- Nothing hangs -------------------------------------------------------------------------

TEST(NoHang, ListFromAFifoWhoseWriterStaysOpen) {
  TempDir work;
  Fifo list(work.file("list.bbs"));
  list.hold();
  list.put(list_line("A.ZIP", "one"));  // one line, then nothing more and no end
  RunOptions options;
  options.cwd = work.path();
  options.stdin_bytes = typed(list.path(), work.path() + "/");
  options.signal_after_ms = 500;
  options.signal_when_open = list.path();
  options.signal_number = SIGHUP;
  options.kill_after_ms = 10'000;
  const RunResult r = run_quillet(options);
  expect_ended_by_signal(r, SIGHUP);
  expect_complete_table(work, "FILES.DBF", 66, 255);
  EXPECT_FALSE(work.exists("FILES.LST"));
}

// A listing whose destination stops taking bytes: a FIFO whose reader never reads, and a
// terminal (a printer stands for one) that nobody reads.
TEST(NoHang, ListingToADestinationThatStopsTakingBytes) {
  std::string list;
  for (int i = 0; i < 2000; ++i) list += list_line("F" + std::to_string(i) + ".ZIP", "x");
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "fifo");
    TempDir work;
    work.write("files.bbs", list);
    std::unique_ptr<Fifo> fifo;
    PseudoTerminal pty;
    if (terminal) {
      pty = open_pseudo_terminal();
      ASSERT_GE(pty.slave, 0);
      std::filesystem::create_symlink(ptsname(pty.master), work.file("FILES.LST"));
    } else {
      fifo = std::make_unique<Fifo>(work.file("FILES.LST"));
      fifo->hold();  // a reader that never reads
    }
    RunOptions options;
    options.cwd = work.path();
    options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
    options.signal_after_ms = 1'500;
    options.signal_when_open = work.file("FILES.LST");
    options.signal_number = SIGTERM;
    options.kill_after_ms = 15'000;
    const RunResult r = run_quillet(options);
    expect_ended_by_signal(r, SIGTERM);
    expect_complete_table(work, "FILES2.DBF", 290, 285);
    EXPECT_EQ(header_count(work.read("FILES2.DBF")), 2000u);
    if (terminal) {
      close(pty.slave);
      close(pty.master);
    }
  }
}

// The screen itself on a terminal that nobody reads: the run is held while it draws the first
// screen, and a termination signal still ends it.
TEST(NoHang, ScreenOnATerminalThatNobodyReads) {
  TempDir work;
  work.write("files.bbs", list_line("A.ZIP", "one"));
  PseudoTerminal pty = open_pseudo_terminal();
  ASSERT_GE(pty.slave, 0);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &size), 0);
  // Fill what the terminal holds, so the first byte of the screen finds no room. The run opens
  // the terminal again by name, so O_NONBLOCK stays on the test's own descriptor.
  ASSERT_EQ(fcntl(pty.slave, F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'x');
  while (write(pty.slave, filler.data(), filler.size()) > 0) {
  }
  ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << strerror(errno);
  RunOptions options;
  options.cwd = work.path();
  options.stdout_path = ptsname(pty.master);
  options.stdin_bytes = typed(work.file("files.bbs"), work.path() + "/");
  options.signal_after_ms = 500;
  options.signal_number = SIGTERM;
  options.kill_after_ms = 10'000;
  const RunResult r = run_quillet(options);
  expect_ended_by_signal(r, SIGTERM);
  EXPECT_FALSE(work.exists("FILES.DBF")) << "the run never got past its first screen";
  EXPECT_FALSE(work.exists("FILES.LST"));
  close(pty.slave);
  close(pty.master);
}

}  // namespace
}  // namespace quillet::testing
