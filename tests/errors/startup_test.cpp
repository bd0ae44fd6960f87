// The start-up checks under real limits: each case runs in a child with lowered resources.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "errors/errors.h"
#include "support/sanitizer.h"

namespace quillet::errors {
namespace {

using quillet::testing::kSanitized;

struct Outcome {
  int code = -1;
  std::string out;
};

// Forks, lets `prepare` lower the child's limits, runs the checks there and reports the exit
// code and the bytes written to the standard output. A prepare that fails exits with 99.
Outcome checks_in_child(const std::function<bool()>& prepare) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    if (!prepare()) ::_exit(99);
    ::_exit(startup_checks());
  }
  ::close(fds[1]);
  Outcome outcome;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// The address space the process holds now, in bytes.
long address_space_now() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0;
  if (f) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

bool limit_files(rlim_t soft, rlim_t hard, const char* request) {
  const rlimit limit{soft, hard};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  return request ? ::setenv("QUILLET_FILES", request, 1) == 0 : ::unsetenv("QUILLET_FILES") == 0;
}

TEST(StartupChecks, PassWithNothingLowered) {
  const Outcome o = checks_in_child([] { return ::unsetenv("QUILLET_FILES") == 0; });
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "");
}

TEST(StartupChecks, MemoryTooSmallForTheWorkingAreas) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
  const Outcome o = checks_in_child([] {
    const rlim_t room = static_cast<rlim_t>(address_space_now()) + (1u << 20);
    const rlimit limit{room, room};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  });
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "Not enough memory\r\n");
}

TEST(StartupChecks, FileHandleRequests) {
  const struct {
    rlim_t soft, hard;
    const char* request;
    int code;
    const char* out;
  } cases[] = {
      {32, 32, "64", 1, "Error in =Fnnn file handles\r\n"},  // past the hard limit
      {32, 32, "32", 0, ""},
      {16, 40, "40", 0, ""},  // the soft limit is raised to grant it
      {32, 32, "", 1, "Error in =Fnnn file handles\r\n"},
      {32, 32, "2O", 1, "Error in =Fnnn file handles\r\n"},
      {16, 16, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = checks_in_child([&] { return limit_files(c.soft, c.hard, c.request); });
    const std::string label = c.request ? c.request : "(unset)";
    EXPECT_EQ(o.code, c.code) << label;
    EXPECT_EQ(o.out, c.out) << label;
  }
}

TEST(StartupChecks, GrantedRequestRaisesTheSoftLimit) {
  const Outcome o = checks_in_child([] {
    if (!limit_files(16, 40, "30")) return false;
    if (startup_checks() != 0) return false;
    rlimit now{};
    return ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur == 30;
  });
  EXPECT_EQ(o.code, 0);
}

}  // namespace
}  // namespace quillet::errors
