// Whole runs of the built program where its resources fall short: a lowered limit at start-up,
// a listing file it may not write. Each run is a child with its own limits and user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/sanitizer.h"

namespace quillet::errors {
namespace {

using quillet::testing::kSanitized;

constexpr uid_t kNobody = 65534;

struct Child {
  std::string cwd = "/";
  std::string keys;
  const char* files_request = nullptr;  // QUILLET_FILES, unset when null
  int resource = -1;                    // an RLIMIT_ lowered to `limit`
  rlim_t limit = 0;
  bool unprivileged = false;  // run as nobody, so file permissions hold even for root
};

struct Outcome {
  int code = -1;  // exit code, or 128 + signal
  std::string out;
};

Outcome run_program(const Child& c) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    const int null_err = ::open("/dev/null", O_WRONLY);
    ::dup2(null_err, STDERR_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(c.cwd.c_str()) != 0) ::_exit(97);
    if (c.files_request) {
      ::setenv("QUILLET_FILES", c.files_request, 1);
    } else {
      ::unsetenv("QUILLET_FILES");
    }
    // Opened before the user changes: the build tree may lie where nobody cannot reach it (a
    // home directory of mode 0700), yet the program itself is executable by everyone.
    const int program = ::open(QUILLET_BINARY, O_RDONLY | O_CLOEXEC);
    if (program < 0) ::_exit(98);
    if (c.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(96);
      }
    }
    if (c.resource >= 0) {
      const rlimit lowered{c.limit, c.limit};
      if (::setrlimit(c.resource, &lowered) != 0) ::_exit(99);
    }
    char* const argv[] = {const_cast<char*>(QUILLET_BINARY), nullptr};
    ::fexecve(program, argv, environ);
    ::_exit(98);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!c.keys.empty() && ::write(in[1], c.keys.data(), c.keys.size()) < 0) {
    ::close(in[1]);
    return {};
  }
  ::close(in[1]);
  Outcome outcome;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t record_count(const std::string& table) {
  if (table.size() < 8) return 0;
  return static_cast<unsigned char>(table[4]) | static_cast<unsigned char>(table[5]) << 8 |
         static_cast<unsigned char>(table[6]) << 16 | static_cast<unsigned char>(table[7]) << 24;
}

TEST(StartupOfTheProgram, FileHandleRequestBeyondTheLimit) {
  Child c;
  c.resource = RLIMIT_NOFILE;
  c.limit = 32;
  c.files_request = "64";
  const Outcome refused = run_program(c);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error in =Fnnn file handles\r\n");

  // Within the limit the program starts and runs (key input ends at the first field).
  c.files_request = "20";
  const Outcome granted = run_program(c);
  EXPECT_EQ(granted.code, 2);
  EXPECT_EQ(granted.out.find("Error in"), std::string::npos);
}

TEST(StartupOfTheProgram, MemoryTooSmallForTheWorkingAreas) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs the whole address space";
  // The program must load but then find no room for its working areas: somewhere between what
  // the loader needs and that plus the areas. Walk up in steps smaller than the areas.
  bool said_it = false;
  Child c;
  c.resource = RLIMIT_AS;
  for (rlim_t mb = 4; mb <= 512 && !said_it; ++mb) {
    c.limit = mb << 20;
    const Outcome o = run_program(c);
    if (o.out == "Not enough memory\r\n") {
      said_it = true;
      EXPECT_EQ(o.code, 1);
    } else if (o.code == 2) {
      break;  // started normally: no limit below this one let it load and then refused
    }
  }
  EXPECT_TRUE(said_it);
}

TEST(RefusedListing, RetryQuestionEndsOnNWithTheTablesComplete) {
  char dir_template[] = "/tmp/quillet-refused-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  {
    std::ofstream list(dir + "/files.bbs", std::ios::binary);
    list << "ALPHA.ZIP    first file\r\n";
    std::ofstream listing(dir + "/FILES.LST", std::ios::binary);
  }
  ASSERT_EQ(::chmod((dir + "/FILES.LST").c_str(), 0444), 0);

  Child c;
  c.cwd = dir;
  c.unprivileged = true;
  // Ctrl-Y empties each field before the path is typed; keys other than Y and N are ignored.
  c.keys = "\x19" + dir + "/files.bbs\r\x19" + dir + "/\r" + "x\r qN";
  const Outcome o = run_program(c);
  EXPECT_EQ(o.code, 4);
  std::istringstream rows(o.out);
  std::string row0;
  std::getline(rows, row0);
  EXPECT_EQ(row0, "Proc QUILLET line 149, open error FILES.LST (5)" + std::string(18, ' ') +
                      "Retry? (Y/N)");
  // The work tables stay behind closed, with their headers brought up to date.
  const std::string files = read_file(dir + "/FILES.DBF");
  const std::string files2 = read_file(dir + "/FILES2.DBF");
  EXPECT_EQ(record_count(files), 1u);
  EXPECT_EQ(record_count(files2), 1u);
  ASSERT_FALSE(files2.empty());
  EXPECT_EQ(files2.back(), '\x1a');
  EXPECT_EQ(read_file(dir + "/FILES.LST"), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillet::errors
