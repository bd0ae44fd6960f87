// The print device: a byte stream to the printer destination with a remembered print head
// (PROW, PCOL). Positioned output becomes line ends, page ejects and blanks that move the head,
// followed by the value's bytes, handed to the host before each operation returns.
//
// The destination is the standard printer until a redirection names a file. Linux has no
// standard printer: bytes handed to it are discarded (one hand-over per 64-byte piece, since
// there is no device whose failure a byte-by-byte write could catch).
//
// The head position is 64-bit wide, so listings of 65,536 rows and more come out exact where
// the 16-bit head of DOS would wrap into a page eject.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/host_files.h"
#include "platform/listing_replacement.h"
#include "values/runtime.h"

namespace quillet::console {

// Who answers a failed write of printer bytes.
class PrinterErrorPolicy {
 public:
  virtual ~PrinterErrorPolicy() = default;
  // The printer error procedure; true means offer the bytes again.
  virtual bool printer_error() = 0;
};

class PrintDevice {
 public:
  // Bytes on their way to the host, never more than this in one host write.
  static constexpr std::size_t kPieceSize = 64;

  // The redirected file goes through `files`; `on_error` answers a failed write; `termination`
  // ends the run when a signal interrupted a write; `poll` is the keyboard poll run before each
  // hand-over of bytes (the interrupt key may act mid-write); `state` notes the name and DOS
  // code of each redirection.
  PrintDevice(platform::ListingFiles& files, PrinterErrorPolicy& on_error,
              values::Termination& termination, values::RunState& state,
              std::function<void()> poll = {})
      : files_(files),
        on_error_(on_error),
        termination_(termination),
        state_(state),
        poll_(std::move(poll)) {}
  PrintDevice(const PrintDevice&) = delete;
  PrintDevice& operator=(const PrintDevice&) = delete;
  void set_poll(std::function<void()> poll) { poll_ = std::move(poll); }

  // Closes the redirected file (adding no byte), then, for a non-empty name, makes the listing
  // file the new destination (ListingFiles::create_listing: a new file that replaces the old
  // one whole at commit(), or a FIFO or printer written in place). `name` is the completed DOS
  // name: the caller has already applied the file-name rule with ".PRN" as default extension.
  // A failed create raises open error (model "SET", the name and the DOS code) and leaves the
  // standard printer as destination; the run state notes the DOS code and the name either way.
  void redirect(std::string_view name);

  // Moves the head: FF CR to an earlier row, CR LF per row down, a lone CR to go left, blanks to
  // the right; nothing when already there. Negative targets count as 0.
  void position(std::int64_t row, std::int64_t col);
  // All bytes of the value, untranslated; PCOL grows by its length.
  void write(std::string_view value);
  // Positioned output: movement and value handed over together, in pieces of at most 64 bytes.
  void at_write(std::int64_t row, std::int64_t col, std::string_view value);

  // Line output under the print switch: a value (PCOL unchanged) and a new line (CR LF, PROW+1,
  // margin blanks, PCOL = margin).
  void line_value(std::string_view v);
  void new_line();

  // Zero or less gives 0, otherwise the number as 16 bits.
  void set_margin(std::int64_t m);

  std::int64_t prow() const { return prow_; }
  std::int64_t pcol() const { return pcol_; }
  std::int64_t margin() const { return margin_; }

  // Puts the listing in place of the file it replaces (flushed to disk, renamed over it, the
  // directory flushed): 0, or the DOS code of the failure. Until then the previous file is
  // untouched, and every other end throws the new listing away.
  int commit();

  // At program end: closes the redirected file, nothing added (an uncommitted listing is
  // thrown away), then hands anything still pending to the standard printer.
  void shut_down();
  bool redirected() const { return redirected_; }

  // DOS code of the most recent failed write, and whether the printer error is being handled.
  int last_write_error() const { return last_write_error_; }
  bool in_error() const { return in_error_; }

  // Back to the start state (tests); a redirected file is closed first.
  void reset();

 private:
  void put(char c);
  void put(std::string_view bytes);
  void put_blanks(std::int64_t n);
  void move_head(std::int64_t row, std::int64_t col);
  // Start and end of every operation: bytes left over by an interrupted one go first, and
  // nothing stays staged once an operation returns.
  void begin();
  void finish();
  // Hands every staged byte over, asking the printer error procedure on a failed write.
  void hand_over();
  // Closes the redirected file; the standard printer is the destination again.
  void release_destination();

  platform::ListingFiles& files_;
  PrinterErrorPolicy& on_error_;
  values::Termination& termination_;
  values::RunState& state_;
  std::function<void()> poll_;

  std::array<char, kPieceSize> ring_{};
  std::size_t pending_ = 0;  // staged bytes, from ring_[0]
  std::size_t sent_ = 0;     // of those, already written (a retried piece resumes here)
  bool dropping_ = false;    // the rest of this operation is dropped after a declined retry

  platform::Handle handle_ = -1;
  bool redirected_ = false;
  bool committed_ = false;
  bool char_device_ = false;
  bool in_error_ = false;
  int last_write_error_ = 0;

  std::int64_t prow_ = 0;
  std::int64_t pcol_ = 0;
  std::int64_t margin_ = 0;
};

}  // namespace quillet::console
