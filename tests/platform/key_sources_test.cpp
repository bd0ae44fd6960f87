#include "platform/key_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/key_codes.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "support/pty.h"

namespace quillet::platform {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_fd() const { return fds_[0]; }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  void close_read() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(PipeKeySource, FortyKeysPipedAtOnceAllArriveInOrder) {
  Pipe p;
  std::string bytes;
  std::vector<int> expected;
  for (int i = 0; i < 10; ++i) {
    bytes +=
        "a\x1b[A\x1b"
        "c\xc3\xbc";  // a, Up, Alt-C, ü
    expected.insert(expected.end(), {'a', kKeyUp, kKeyAltC, 0x81});
  }
  p.write(bytes);
  p.close_write();
  PipeKeySource source(p.read_fd());
  EXPECT_FALSE(source.discards_typeahead());
  std::vector<int> got;
  // The first poll always looks, so a key at the head of the input acts at once.
  if (auto key = source.poll_key()) got.push_back(*key);
  while (auto key = source.wait_key()) got.push_back(*key);
  EXPECT_EQ(got, expected);
  // The input has ended: every later call returns at once, none looks at the device again.
  const std::int64_t looks = source.device_looks();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(source.wait_key(), std::nullopt);
    EXPECT_EQ(source.poll_key(), std::nullopt);
  }
  EXPECT_EQ(source.device_looks(), looks);
}

TEST(PipeKeySource, EscAtTheEndOfInputIsEsc) {
  Pipe p;
  p.write("x\x1b\x1b");
  PipeKeySource source(p.read_fd());
  EXPECT_EQ(source.wait_key(), 'x');
  EXPECT_EQ(source.wait_key(), 27);  // an ESC before another ESC
  // The second ESC waits for what follows however long it takes: a pipe never waits on time.
  pause_ms(TerminalKeySource::kEscWaitMs + 20);
  EXPECT_EQ(source.poll_key(), std::nullopt);
  p.close_write();
  EXPECT_EQ(source.wait_key(), 27);
  EXPECT_EQ(source.wait_key(), std::nullopt);
}

TEST(PipeKeySource, OpenEmptyPipePollsCheaplyWithoutBlocking) {
  Pipe p;
  PipeKeySource source(p.read_fd());
  const std::int64_t start = monotonic_ms();
  EXPECT_EQ(source.poll_key(), std::nullopt);
  EXPECT_EQ(source.device_looks(), 1);
  for (int i = 0; i < 200000; ++i) ASSERT_EQ(source.poll_key(), std::nullopt);
  const std::int64_t elapsed = monotonic_ms() - start;
  EXPECT_LT(elapsed, 2000);
  EXPECT_LE(source.device_looks(), elapsed + 2);  // at most one look a millisecond

  // A key written later is found by a poll once the millisecond is over.
  p.write("k");
  pause_ms(2);
  EXPECT_EQ(source.poll_key(), 'k');
}

TEST(PipeKeySource, ManyBlocksOfKeysArriveWithoutLoss) {
  Pipe p;
  std::string many(10000, 'z');
  p.write(many);
  p.close_write();
  PipeKeySource source(p.read_fd());
  int count = 0;
  while (source.poll_key() || source.wait_key()) ++count;
  EXPECT_EQ(count, 10000);
}

TEST(TerminalKeySource, LoneEscIsResolvedByThePause) {
  Pipe p;
  TerminalKeySource source(p.read_fd());
  EXPECT_TRUE(source.discards_typeahead());

  p.write("\x1b");
  const std::int64_t start = monotonic_ms();
  EXPECT_EQ(source.wait_key(), 27);
  const std::int64_t waited = monotonic_ms() - start;
  EXPECT_GE(waited, TerminalKeySource::kEscWaitMs - 5);
  EXPECT_LT(waited, 1000);

  // The rest of a sequence arriving within the pause makes one key.
  p.write("\x1b");
  EXPECT_EQ(source.poll_key(), std::nullopt);  // the ESC is read and held
  p.write("[D");
  EXPECT_EQ(source.wait_key(), 331);

  // While the program is busy, a poll after the pause finds the Esc.
  p.write("\x1b");
  pause_ms(2);  // past the once-a-millisecond limit of the poll
  EXPECT_EQ(source.poll_key(), std::nullopt);
  pause_ms(TerminalKeySource::kEscWaitMs + 10);
  EXPECT_EQ(source.poll_key(), 27);
}

TEST(TerminalKeySource, RawModeOnAPseudoTerminal) {
  const auto [master, slave] = quillet::testing::open_pseudo_terminal();
  ASSERT_GE(master, 0);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  ASSERT_TRUE(enter_raw_mode(slave));
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);

  // Ctrl-C, Ctrl-S and Ctrl-Q are keys, CR and LF stay apart, and nothing is echoed.
  TerminalKeySource source(slave);
  ASSERT_EQ(write(master, "\x03\x13\x11\r\n\x1b[5;5~", 12), 12);
  std::vector<int> got;
  for (int i = 0; i < 6; ++i) got.push_back(source.wait_key().value_or(0));
  EXPECT_EQ(got, (std::vector<int>{3, 19, 17, 13, 10, 388}));
  fcntl(master, F_SETFL, O_NONBLOCK);
  char echo[16];
  EXPECT_LT(read(master, echo, sizeof echo), 1);

  leave_raw_mode();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(slave);
  close(master);
}

TEST(KeySources, TerminationSignalEndsAWait) {
  install_signal_handlers();
  clear_termination_signal();
  Pipe p;
  PipeKeySource source(p.read_fd());
  const pthread_t waiter = pthread_self();
  std::thread killer([waiter] {
    pause_ms(50);
    pthread_kill(waiter, SIGTERM);
  });
  EXPECT_EQ(source.wait_key(), kKeyTerminated);
  killer.join();
  EXPECT_EQ(pending_termination_signal(), SIGTERM);
  p.write("a");
  EXPECT_EQ(source.poll_key(), kKeyTerminated);  // the quit comes before any waiting key
  clear_termination_signal();
  EXPECT_EQ(source.wait_key(), 'a');
}

TEST(ScriptedKeySource, KeyAtTheNthPoll) {
  ScriptedKeySource source({'y', kKeyEnter});
  source.set_key_at_poll(3, kKeyAltC);
  EXPECT_EQ(source.poll_key(), std::nullopt);
  EXPECT_EQ(source.poll_key(), std::nullopt);
  EXPECT_EQ(source.poll_key(), kKeyAltC);
  EXPECT_EQ(source.wait_key(), 'y');
  EXPECT_EQ(source.poll_key(), 13);
  EXPECT_EQ(source.wait_key(), std::nullopt);
  EXPECT_EQ(source.poll_key(), std::nullopt);
}

}  // namespace
}  // namespace quillet::platform
