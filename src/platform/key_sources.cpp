#include "platform/key_sources.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace quillet::platform {
namespace {

constexpr int kWaitSliceMs = 100;

}  // namespace

std::optional<int> DecodingKeySource::take() {
  if (keys_.empty()) return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void DecodingKeySource::end_of_input() {
  ended_ = true;
  decoded_.clear();
  decoder_.flush_pending(decoded_);
  keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
}

bool DecodingKeySource::read_some() {
  const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {  // end of file, a hung-up terminal, or a device error: no key will come
    end_of_input();
    return false;
  }
  last_byte_ms_ = monotonic_ms();
  decoded_.clear();
  decoder_.feed(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), decoded_);
  keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
  return true;
}

bool DecodingKeySource::esc_wait_over(std::int64_t now) const {
  return esc_wait_ms_ > 0 && decoder_.pending() && now - last_byte_ms_ >= esc_wait_ms_;
}

std::optional<int> DecodingKeySource::poll_key() {
  if (pending_termination_signal() != 0) return kKeyTerminated;
  if (!keys_.empty()) return take();
  if (ended_) return std::nullopt;
  // The poll runs at every loop head of the conversion: a system call each time would cost as
  // much as the work itself, so the device is looked at no more than once a millisecond.
  const std::int64_t now = monotonic_ms();
  if (polled_ && now - last_look_ms_ < 1) return std::nullopt;
  polled_ = true;
  last_look_ms_ = now;
  ++device_looks_;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, 0);
  if (ready > 0) {
    if (p.revents & POLLNVAL) {
      end_of_input();
    } else {
      read_some();  // readable, or hung up with nothing left: read tells which
    }
  } else if (ready < 0 && errno != EINTR && errno != EAGAIN) {
    end_of_input();
  }
  if (keys_.empty() && esc_wait_over(monotonic_ms())) {
    decoded_.clear();
    decoder_.flush_pending(decoded_);
    keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
  }
  return take();
}

std::optional<int> DecodingKeySource::wait_key() {
  while (true) {
    if (pending_termination_signal() != 0) return kKeyTerminated;
    if (!keys_.empty()) return take();
    if (ended_) return std::nullopt;
    // Never longer than 100 ms: a termination signal that arrives just before poll() starts
    // is seen at the next turn.
    int timeout = kWaitSliceMs;
    if (esc_wait_ms_ > 0 && decoder_.pending()) {
      const std::int64_t left = esc_wait_ms_ - (monotonic_ms() - last_byte_ms_);
      if (left <= 0) {
        decoded_.clear();
        decoder_.flush_pending(decoded_);
        keys_.insert(keys_.end(), decoded_.begin(), decoded_.end());
        continue;
      }
      timeout = static_cast<int>(std::min<std::int64_t>(left, kWaitSliceMs));
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        // A resize or resume shows the screen again without a key.
        if (repaint_ && repaint_requested()) repaint_();
        continue;
      }
      end_of_input();
    } else if (ready > 0) {
      if (p.revents & POLLNVAL) {
        end_of_input();
      } else {
        read_some();
      }
    }
    // ready == 0: the Esc pause is over (the loop resolves it) or the slice has passed.
  }
}

std::optional<int> ScriptedKeySource::poll_key() {
  if (pending_termination_signal() != 0) return kKeyTerminated;
  ++polls_;
  if (key_at_poll_ > 0) {
    if (polls_ < key_at_poll_) return std::nullopt;
    if (polls_ == key_at_poll_) return poll_key_;
  }
  return wait_key();
}

std::optional<int> ScriptedKeySource::wait_key() {
  if (pending_termination_signal() != 0) return kKeyTerminated;
  if (next_ >= keys_.size()) return std::nullopt;
  return keys_[next_++];
}

std::unique_ptr<KeySource> make_key_source(int fd, std::function<void()> repaint) {
  if (is_terminal(fd)) return std::make_unique<TerminalKeySource>(fd, std::move(repaint));
  return std::make_unique<PipeKeySource>(fd);
}

}  // namespace quillet::platform
