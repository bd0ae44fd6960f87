#include "platform/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quillet::platform {
namespace {

std::atomic<int> g_interrupts{0};
extern "C" void count_interrupt(int) {
  g_interrupts.fetch_add(1, std::memory_order_relaxed);
}

// A write into a full pipe blocks having written nothing, so a signal caught without SA_RESTART
// makes write(2) fail with EINTR: the farewell line must still arrive whole.
TEST(WriteAll, GoesOnAfterASignalInterruptsTheWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  // Fill the pipe to the brim without blocking, then make the write end blocking again.
  const int flags = fcntl(fds[1], F_GETFL);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, flags | O_NONBLOCK), 0);
  const std::string filler(static_cast<std::size_t>(capacity), 'f');
  std::size_t filled = 0;
  while (true) {
    const ssize_t n = write(fds[1], filler.data(), filler.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(fcntl(fds[1], F_SETFL, flags), 0);

  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = count_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked write returns EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  g_interrupts = 0;

  const std::string farewell = "the program ended\n";
  const pthread_t writer = pthread_self();
  std::string drained;
  std::thread reader([&] {
    // Interrupt the blocked writer a few times, then make room.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(writer, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buf[8192];
    while (true) {  // up to the end of the pipe: the writer closes its end when done
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      drained.append(buf, static_cast<std::size_t>(n));
    }
  });
  const bool ok = write_all(fds[1], farewell);
  close(fds[1]);
  reader.join();
  sigaction(SIGUSR1, &old, nullptr);
  close(fds[0]);

  EXPECT_TRUE(ok);
  EXPECT_GE(g_interrupts.load(), 1);
  ASSERT_EQ(drained.size(), filled + farewell.size());
  EXPECT_EQ(drained.substr(filled), farewell);
}

TEST(WriteAll, ReportsAFailedWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // With nobody reading, the write fails (EPIPE once SIGPIPE is ignored, as the program does).
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  EXPECT_FALSE(write_all(fds[1], "lost"));
  sigaction(SIGPIPE, &old, nullptr);
  close(fds[1]);
}

}  // namespace
}  // namespace quillet::platform
