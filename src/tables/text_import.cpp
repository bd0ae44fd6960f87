// The fixed-width import: each line of a text file fills one record of the current table, its
// bytes running through the fields one after the other, with no separators and no conversion.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_words.h"
#include "platform/dos_error.h"
#include "tables/file_name.h"
#include "tables/line_reader.h"
#include "tables/tables.h"
#include "values/runtime.h"

namespace quillet::tables {
namespace {

constexpr char kCr = 0x0D;
constexpr char kLf = 0x0A;
constexpr char kEndOfData = 0x1A;
constexpr std::size_t kBlockBytes = 64 * 1024;

// The text file in the scratch area, read a block at a time underneath a one-byte look-ahead.
class TextTable {
 public:
  TextTable(platform::DosFiles& files, values::Termination& termination, platform::Handle h,
            std::size_t record_length)
      : files_(files),
        termination_(termination),
        handle_(h),
        block_(kBlockBytes),
        record_(record_length, ' ') {}
  ~TextTable() { files_.close(handle_); }
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // Reads the next line into the record buffer; false once the data has ended (or a read
  // failed: failed() tells which).
  bool read_line() {
    std::fill(record_.begin(), record_.end(), ' ');
    std::size_t p = 1;  // byte 0 is the deletion mark, left blank: the record is present
    bool available = true;
    for (;;) {
      const char b = look_;
      if (b == 0) {
        look_ = next_byte();
        continue;
      }
      // A line feed right after the carriage return that ended the line before (NULs between
      // them aside) is the second half of a CR LF pair; any other line feed ends a line, as
      // lists edited on Linux end every line.
      if (b == kLf && after_cr_) {
        after_cr_ = false;
        look_ = next_byte();
        continue;
      }
      if (b == kCr || b == kLf) break;
      after_cr_ = false;
      if (b == kEndOfData) {
        if (p == 1) available = false;
        break;
      }
      if (p >= record_.size()) break;  // a record without fields holds nothing of the line
      record_[p++] = b;
      // The ordinary bytes after it in the block go in at once, as the loop would take them.
      const std::size_t run = plain_run(record_.size() - p);
      std::memcpy(record_.data() + p, block_.data() + at_, run);
      p += run;
      take(run);
      if (p >= record_.size()) break;
      look_ = next_byte();
    }
    // The rest of a long line is dropped up to its line end.
    dropped_ = 0;
    dropped_visible_ = 0;
    while (look_ != kCr && look_ != kLf && look_ != kEndOfData) {
      const std::size_t run = plain_run(filled_ - at_);
      dropped_ += run;
      dropped_visible_ +=
          static_cast<std::size_t>(std::count_if(block_.data() + at_, block_.data() + at_ + run,
                                                 [](char c) { return c != ' ' && c != '\t'; }));
      take(run);
      look_ = next_byte();
      if (is_character(look_)) {
        ++dropped_;
        if (look_ != ' ' && look_ != '\t') ++dropped_visible_;
      }
    }
    stored_ = p - 1;
    end_ = look_ == kCr   ? LineEnd::kCr
           : look_ == kLf ? LineEnd::kLf
           : ended_       ? LineEnd::kEndOfFile
                          : LineEnd::kEndOfData;
    if (look_ != kEndOfData) {
      after_cr_ = look_ == kCr;
      look_ = 0;  // the line end is used up; a 0x1A stays, so the next read ends the data at once
    }
    through_line_ = taken_;
    return available && !failed();
  }

  // A read of the file failed: the DOS code, 0 while every read succeeded.
  int failure() const { return failure_; }
  bool failed() const { return failure_ != platform::kOk; }

  const std::string& record() const { return record_; }

  // What the check asks about the last line; the import reads none of it.
  std::size_t line_length() const { return stored_ + dropped_; }
  std::size_t dropped_visible() const { return dropped_visible_; }
  std::uint64_t bytes_through_line() const { return through_line_; }
  LineEnd line_end() {
    if (end_ == LineEnd::kCr) {
      // NULs are skipped wherever they stand, so reading past them changes no line.
      while (look_ == 0) look_ = next_byte();
      if (look_ == kLf) end_ = LineEnd::kCrLf;
    }
    return end_;
  }
  bool text_after_end() {
    if (end_ != LineEnd::kEndOfData) return false;
    if (!after_end_scanned_) {
      after_end_scanned_ = true;
      text_after_end_ = scan_after_end();
    }
    return text_after_end_;
  }

 private:
  static bool is_character(char b) { return b != 0 && b != kLf && b != kCr && b != kEndOfData; }

  // How many of the next bytes in the block (at most `limit`) are characters: bytes that go
  // into the line as they are.
  std::size_t plain_run(std::size_t limit) const {
    const char* from = block_.data() + at_;
    const std::size_t n = std::min(limit, filled_ - at_);
    std::size_t k = 0;
    // Eight bytes at a time while none of them is one of the four.
    const std::string_view bytes(from, n);
    for (; k + 8 <= n; k += 8) {
      const std::uint64_t w = platform::word_at(bytes, k);
      if ((platform::bytes_below(w, 1) | platform::bytes_equal(w, kLf) |
           platform::bytes_equal(w, kCr) | platform::bytes_equal(w, kEndOfData)) != 0) {
        break;
      }
    }
    while (k < n && is_character(from[k])) ++k;
    return k;
  }
  // Takes `n` bytes of the block that plain_run counted.
  void take(std::size_t n) {
    at_ += n;
    taken_ += n;
  }

  // Reads on past the 0x1A that ended the data, up to the first byte that is neither a line end
  // nor another 0x1A. The 0x1A stays the look-ahead byte, so no line changes; a read that fails
  // here ends the scan as the end of the file would.
  bool scan_after_end() {
    for (;;) {
      for (; at_ < filled_; ++at_) {
        const char b = block_[at_];
        if (b != kCr && b != kLf && b != kEndOfData) return true;
      }
      if (ended_) return false;
      values::quit_if_terminated(termination_);
      std::size_t got = 0;
      if (files_.read(handle_, block_.data(), block_.size(), &got) != platform::kOk || got == 0) {
        ended_ = true;
        return false;
      }
      at_ = 0;
      filled_ = got;
    }
  }

  // Past the physical end, and after a read failure, every byte reads as 0x1A.
  char next_byte() {
    if (at_ == filled_) {
      if (ended_) return kEndOfData;
      // A list that never ends (/dev/zero, a FIFO whose writer stays open) must not hold the
      // run past a termination signal: it is looked at once per block.
      values::quit_if_terminated(termination_);
      std::size_t got = 0;
      const int code = files_.read(handle_, block_.data(), block_.size(), &got);
      if (code == platform::kSignalPending) values::quit_if_terminated(termination_);
      if (code != platform::kOk || got == 0) {
        ended_ = true;
        failure_ = code;
        return kEndOfData;
      }
      at_ = 0;
      filled_ = got;
    }
    ++taken_;
    return block_[at_++];
  }

  platform::DosFiles& files_;
  values::Termination& termination_;
  platform::Handle handle_;
  std::vector<char> block_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  int failure_ = platform::kOk;
  bool after_cr_ = false;  // the last line ended with a carriage return
  char look_ = 0;
  std::string record_;
  std::size_t stored_ = 0;
  std::size_t dropped_ = 0;
  std::size_t dropped_visible_ = 0;
  bool after_end_scanned_ = false;
  bool text_after_end_ = false;
  LineEnd end_ = LineEnd::kEndOfFile;
  std::uint64_t taken_ = 0;         // bytes of the file taken from the blocks so far
  std::uint64_t through_line_ = 0;  // of them, those up to the end of the last line
};

}  // namespace

// The check's reader is the import's.
class LineReader::Text : public TextTable {
 public:
  using TextTable::TextTable;
};

LineReader::LineReader(platform::DosFiles& files, values::Termination& termination,
                       platform::Handle h, std::size_t record_length)
    : text_(std::make_unique<Text>(files, termination, h, record_length)) {}
LineReader::~LineReader() = default;
bool LineReader::read_line() {
  return text_->read_line();
}
const std::string& LineReader::record() const {
  return text_->record();
}
std::size_t LineReader::line_length() const {
  return text_->line_length();
}
LineEnd LineReader::line_end() {
  return text_->line_end();
}
std::size_t LineReader::dropped_visible() const {
  return text_->dropped_visible();
}
bool LineReader::text_after_end() {
  return text_->text_after_end();
}
std::uint64_t LineReader::bytes_through_line() const {
  return text_->bytes_through_line();
}
int LineReader::failure() const {
  return text_->failure();
}

void WorkAreas::append_from_text(std::string_view name) {
  Table* target = table();
  if (target == nullptr) io_.stop.fatal("internal error 16");
  const int remembered = current_;
  current_ = kScratchArea;
  close_area();
  current_ = remembered;

  // The list is named as the existence test names it, without a default extension, and opened
  // for reading only: nothing is written to it, so a protected list still imports.
  const CompletedName completed = complete_file_name(name, "");
  platform::Handle h = -1;
  const int code =
      io_.base_files.open(completed.name, platform::Access::kRead, platform::Share::kDenyNone, &h);
  io_.state.note_open(completed.name, code);
  if (code != platform::kOk) values::raise_open_error("APPEND", completed.name, code);

  // Memo fields have no place in a line; the others keep their widths and order.
  std::size_t record_length = 1;
  for (const Field& f : target->fields()) {
    if (f.type != 'M') record_length += static_cast<std::size_t>(f.width);
  }
  TextTable text(io_.base_files, io_.termination, h, record_length);
  const std::size_t copy =
      std::min(record_length, static_cast<std::size_t>(target->record_length()));
  const std::uint32_t count_before = target->record_count();
  const std::uint32_t position_before = target->record_number();
  target->begin_bulk_append();
  while (text.read_line()) {
    target->append_blank();
    std::memcpy(target->record_buffer(), text.record().data(), copy);
  }
  if (text.failed()) {
    // A list that could not be read to its end would give a short listing that looks whole:
    // the records of this import go again, and the open error lets the operator try again
    // from the start of the list or stop.
    target->cut_back(count_before, position_before);
    io_.state.note_open(completed.name, text.failure());
    values::raise_open_error("APPEND", completed.name, text.failure());
  }
  target->end_bulk_append();
}

}  // namespace quillet::tables
