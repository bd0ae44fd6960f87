#include "platform/write_all.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

namespace quillet::platform {
namespace {

// The longest a wait for room lasts before the pending termination signal is looked at again.
constexpr int kWaitSliceMs = 100;

// Descriptors 0 to 2 that were closed at start: a fact of the process, like its signals.
bool g_closed_at_start[3] = {false, false, false};

}  // namespace

void guard_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) continue;
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    g_closed_at_start[fd] = true;
  }
}

bool closed_at_start(int fd) {
  return fd >= 0 && fd <= 2 && g_closed_at_start[fd];
}

bool write_all(int fd, std::string_view data) {
  if (closed_at_start(fd)) {
    errno = EBADF;
    return false;
  }
  while (!data.empty()) {
    // Wait for room first, so that a terminal or pipe that stops taking bytes holds the
    // program in poll(), where a termination signal is seen, and not in write().
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      if (pending_termination_signal() != 0) return false;
      continue;
    }
    const ssize_t n = ::write(fd, data.data(), data.size());
    const bool cut_short = n < 0 ? errno == EINTR : static_cast<std::size_t>(n) < data.size();
    // A write that a termination signal cut short would block again once the signal is
    // taken: give up instead, the program is ending.
    if (cut_short && pending_termination_signal() != 0) return false;
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Interrupted, or someone made the descriptor non-blocking: back to the wait.
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace quillet::platform
