/*
 * Checks the minimum size test for a terminal, and what the size functions answer for a descriptor
 * that is none. The first part takes a pseudo-terminal through a table of sizes, setting each on
 * the master and asking through the slave, since both ends share one kernel window size. The
 * second part uses a pipe.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/pty.h"

namespace quillet::platform {
namespace {

TEST(Terminal, TooSmallCheckReadsTheKernelSize) {
  const auto [master, slave] = quillet::testing::open_pseudo_terminal();
  ASSERT_GE(master, 0);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(is_terminal(slave));

  // 24 rows by 80 columns is the smallest size that passes; 23 rows or 79 columns alone fail. A
  // size of 0 by 0, which the kernel reports when none was set, gives no message.
  const struct {
    unsigned short rows, cols;
    bool too_small;
  } cases[] = {
      {25, 80, false}, {60, 200, false}, {24, 80, false}, {23, 80, true},
      {25, 79, true},  {24, 79, true},   {0, 0, false},
  };
  for (const auto& c : cases) {
    winsize ws{};
    ws.ws_row = c.rows;
    ws.ws_col = c.cols;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
    const std::string message = terminal_too_small_message(slave);
    EXPECT_EQ(!message.empty(), c.too_small) << c.cols << "x" << c.rows;
    if (c.too_small) {
      EXPECT_EQ(message,
                "quillet needs a terminal of at least 80 columns and 24 rows; this one has " +
                    std::to_string(c.cols) + " columns and " + std::to_string(c.rows) + " rows");
    }
  }
  close(slave);
  close(master);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(is_terminal(fds[1]));
  EXPECT_EQ(terminal_too_small_message(fds[1]), "");  // no terminal, no check
  EXPECT_EQ(terminal_size(fds[1]), std::nullopt);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace quillet::platform
