#include "console/print_device.h"

#include <algorithm>
#include <string>

#include "platform/dos_error.h"
#include "values/runtime.h"

namespace quillet::console {
// Bytes wait in the staging area until a piece is full; a piece is always handed over whole
// before the area fills again, so the area never wraps and a flat buffer serves.
void PrintDevice::put(char c) {
  if (in_error_ || dropping_) return;  // the handler's own output must not recurse into the device
  ring_[pending_++] = c;
  if (pending_ == kPieceSize) hand_over();
}

void PrintDevice::put(std::string_view bytes) {
  for (char c : bytes) put(c);
}

void PrintDevice::put_blanks(std::int64_t n) {
  for (; n > 0; --n) put(' ');
}

void PrintDevice::begin() {
  if (in_error_) return;
  dropping_ = false;
  if (pending_ > 0) hand_over();
  dropping_ = false;
}

void PrintDevice::finish() {
  if (in_error_) return;
  hand_over();
  dropping_ = false;
}

void PrintDevice::hand_over() {
  if (in_error_) return;
  while (sent_ < pending_) {
    if (poll_) poll_();
    if (sent_ >= pending_) break;  // the poll's own handling may have shut the device down
    if (!redirected_) {
      sent_ = pending_;  // the standard printer of Linux takes everything and keeps nothing
      break;
    }
    // On a character device, one byte per write shows the failure at the byte where it happens.
    const std::size_t n = char_device_ ? 1 : pending_ - sent_;
    std::size_t written = 0;
    const int err = files_.write(handle_, ring_.data() + sent_, n, &written);
    // A destination that stopped taking bytes waits for them; a termination signal ends that.
    if (err == platform::kSignalPending) values::quit_if_terminated(termination_);
    sent_ += std::min(written, n);
    if (err == platform::kOk && written >= n) continue;
    // A short write without an error is how DOS reports a full disk: a failed write, so the
    // retry question comes up instead of offering the same bytes without end.
    last_write_error_ = err != platform::kOk ? err : platform::kDiskFull;
    in_error_ = true;
    bool retry = false;
    try {
      retry = on_error_.printer_error();
    } catch (...) {
      in_error_ = false;
      throw;
    }
    in_error_ = false;
    if (!retry) {
      dropping_ = true;  // as if written: the rest of this operation goes nowhere
      break;
    }
  }
  pending_ = 0;
  sent_ = 0;
}

void PrintDevice::release_destination() {
  // An uncommitted listing is thrown away: the file it was to replace stays as it was.
  if (redirected_) {
    if (committed_) {
      files_.close(handle_);
    } else {
      files_.discard_listing(handle_);
    }
  }
  committed_ = false;
  handle_ = -1;
  redirected_ = false;
  char_device_ = false;
}

void PrintDevice::redirect(std::string_view name) {
  release_destination();  // nothing is added to the old file: no line end, no 0x1A
  if (name.empty()) return;
  platform::Handle h = -1;
  const int err = files_.create_listing(name, &h);
  state_.note_open(name, err);
  if (err != platform::kOk) values::raise_open_error("SET", name, err);
  handle_ = h;
  redirected_ = true;
  char_device_ = files_.is_char_device(h);
}

int PrintDevice::commit() {
  if (!redirected_ || committed_) return platform::kOk;
  const int code = files_.commit_listing(handle_);
  if (code == platform::kOk) committed_ = true;
  return code;
}

void PrintDevice::move_head(std::int64_t row, std::int64_t col) {
  row = std::max<std::int64_t>(row, 0);
  const std::int64_t goal = std::max<std::int64_t>(col, 0) + margin_;
  if (row < prow_) {
    put("\x0c\x0d");
    put_blanks(margin_);
    prow_ = 0;
    pcol_ = margin_;
  }
  for (; prow_ < row; ++prow_) {
    put("\r\n");
    pcol_ = 0;
  }
  if (goal < pcol_) {
    put('\r');
    pcol_ = 0;
  }
  put_blanks(goal - pcol_);
  pcol_ = std::max(pcol_, goal);
}

void PrintDevice::position(std::int64_t row, std::int64_t col) {
  begin();
  move_head(row, col);
  finish();
}

void PrintDevice::write(std::string_view value) {
  begin();
  put(value);
  pcol_ += static_cast<std::int64_t>(value.size());
  finish();
}

void PrintDevice::at_write(std::int64_t row, std::int64_t col, std::string_view value) {
  begin();
  move_head(row, col);
  put(value);
  pcol_ += static_cast<std::int64_t>(value.size());
  finish();
}

void PrintDevice::line_value(std::string_view v) {
  begin();
  put(v);
  finish();
}

void PrintDevice::new_line() {
  begin();
  put("\r\n");
  ++prow_;
  put_blanks(margin_);
  pcol_ = margin_;
  finish();
}

void PrintDevice::set_margin(std::int64_t m) {
  margin_ = m <= 0 ? 0 : (m & 0xFFFF);
}

void PrintDevice::shut_down() {
  release_destination();
  // Whatever an interrupted operation left staged goes to the standard printer, not the file.
  pending_ = 0;
  sent_ = 0;
}

void PrintDevice::reset() {
  release_destination();
  ring_ = {};
  pending_ = sent_ = 0;
  dropping_ = false;
  in_error_ = false;
  last_write_error_ = 0;
  prow_ = pcol_ = margin_ = 0;
}

}  // namespace quillet::console
