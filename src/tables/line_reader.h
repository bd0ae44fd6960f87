// The lines of a text file as the fixed-width import reads them, for callers that want the
// lines without a table to append them to (`quillet check`). It is the import's own reader, so
// both cut, drop and end lines by one rule; it also tells how each line was long and ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_files.h"
#include "values/runtime.h"

namespace quillet::tables {

// How a line ended.
enum class LineEnd {
  kCrLf,       // a carriage return and the line feed after it
  kCr,         // a carriage return alone
  kLf,         // a line feed alone
  kEndOfData,  // a 0x1A byte in the file
  kEndOfFile,  // the physical end of the file (or a failed read)
};

class LineReader {
 public:
  // Reads from `h` (taken over, closed at the end, read through `files`) lines of
  // `record_length` - 1 bytes after a blank deletion mark, as the import fills a record of that
  // length. A termination signal met on the way ends the run through `termination`.
  LineReader(platform::DosFiles& files, values::Termination& termination, platform::Handle h,
             std::size_t record_length);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line into the record; false once the data has ended.
  bool read_line();
  // Byte 0 the deletion mark, then the line's first bytes, padded with blanks.
  const std::string& record() const;
  // The characters of the last line, those the record could not hold included (NUL bytes, and
  // line feeds the import ignores, are no characters).
  std::size_t line_length() const;
  // Of those characters, the ones the record could not hold that are neither blanks nor tabs:
  // what a cut line loses that a reader would see.
  std::size_t dropped_visible() const;
  // The bytes of the file up to the end of the last line, its line end included (read-ahead
  // by line_end() not counted): where the next line starts.
  std::uint64_t bytes_through_line() const;
  // How the last line ended, or for a false read_line how the data ended. Telling CR LF from
  // a lone CR may read ahead to the next byte that is not NUL; the lines read stay the same.
  LineEnd line_end();
  // After a 0x1A ended the data: whether the file holds anything after it but line ends and
  // more 0x1A bytes. Those are the usual end of a DOS file; anything else never reaches a record.
  bool text_after_end();
  // The DOS code of a read that failed (the data ended there), 0 while every read succeeded.
  int failure() const;

 private:
  class Text;
  std::unique_ptr<Text> text_;
};

}  // namespace quillet::tables
