// A file table over another that reads a list written in UTF-8 as its code page 437 form: every
// file opened through it for reading only (the list; work tables and the listing are opened
// for writing) is handed out as Utf8ToCp437 turns it, so every reader after it (the import, the
// line reader) cuts and counts the characters the board will show. Everything else passes
// through unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/pass_through_files.h"

namespace quillet::platform {

class Utf8ListFiles final : public PassThroughFiles {
 public:
  // `by_line`: keep where each "?" stands, for take_replaced_before (memory grows with what is
  // not yet taken).
  explicit Utf8ListFiles(FileSystem& inner, bool by_line = false)
      : PassThroughFiles(inner), by_line_(by_line) {}

  // The characters of the lists read so far that became "?".
  std::uint64_t replaced() const;
  // Of the "?" put in for characters in the list read through `h`, how many stand before
  // `offset` of its text as handed out, those already told by an earlier call not counted: so
  // a reader that knows where each line ends can tell each line's count.
  std::size_t take_replaced_before(Handle h, std::uint64_t offset);

  int open(std::string_view dos_name, Access access, Share share, Handle* out) override;
  int read(Handle h, void* buf, std::size_t n, std::size_t* got) override;
  // A list is read in order only: a positioned read of one is refused (its offsets would be
  // those of the UTF-8 bytes, not of the text handed out).
  int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) override;
  int close(Handle h) override;

 private:
  struct List {
    Utf8ToCp437 converter;
    std::string ready;           // converted, not yet handed out
    std::size_t taken = 0;       // of `ready`, handed out already
    bool ended = false;          // the inner read gave the end of the file
    int failed = kOk;            // an inner read failed after `ready` was filled: told next
    std::uint64_t ready_at = 0;  // the offset of ready[0] in the text handed out
    // The offsets of the "?" put in for characters, not yet told; in `ready` coordinates while
    // the conversion appends them, moved to the text's offsets at once.
    std::deque<std::uint64_t> replaced_at;
    std::vector<std::size_t> fresh;
  };

  bool by_line_;
  std::map<Handle, List> lists_;
  std::uint64_t replaced_closed_ = 0;  // of lists already closed
  std::string raw_;                    // the read buffer, reused
};

}  // namespace quillet::platform
