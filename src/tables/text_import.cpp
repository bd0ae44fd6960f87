// The fixed-width import: each line of a text file fills one record of the current table, its
// bytes running through the fields one after the other, with no separators and no conversion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tables/file_name.h"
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
  TextTable(platform::FileSystem& files, platform::Handle h, std::size_t record_length)
      : files_(files), handle_(h), block_(kBlockBytes), record_(record_length, ' ') {}
  ~TextTable() { files_.close(handle_); }
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // Reads the next line into the record buffer; false once the data has ended.
  bool read_line() {
    std::fill(record_.begin(), record_.end(), ' ');
    std::size_t p = 1;  // byte 0 is the deletion mark, left blank: the record is present
    bool available = true;
    for (;;) {
      const char b = look_;
      if (b == 0 || b == kLf) {
        look_ = next_byte();
        continue;
      }
      if (b == kCr) break;
      if (b == kEndOfData) {
        if (p == 1) available = false;
        break;
      }
      if (p >= record_.size()) break;  // a record without fields holds nothing of the line
      record_[p++] = b;
      if (p >= record_.size()) break;
      look_ = next_byte();
    }
    // The rest of a long line is dropped up to its carriage return; line feeds do not stop it.
    while (look_ != kCr && look_ != kEndOfData) look_ = next_byte();
    if (look_ == kCr) look_ = 0;  // a 0x1A stays, so the next read ends the data at once
    return available;
  }

  const std::string& record() const { return record_; }

 private:
  // Past the physical end, and after a read failure, every byte reads as 0x1A.
  char next_byte() {
    if (at_ == filled_) {
      std::size_t got = 0;
      if (ended_ || files_.read(handle_, block_.data(), block_.size(), &got) != platform::kOk ||
          got == 0) {
        ended_ = true;
        return kEndOfData;
      }
      at_ = 0;
      filled_ = got;
    }
    return block_[at_++];
  }

  platform::FileSystem& files_;
  platform::Handle handle_;
  std::vector<char> block_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  char look_ = 0;
  std::string record_;
};

}  // namespace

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
  TextTable text(io_.base_files, h, record_length);
  const std::size_t copy =
      std::min(record_length, static_cast<std::size_t>(target->record_length()));
  target->begin_bulk_append();
  while (text.read_line()) {
    target->append_blank();
    std::memcpy(target->record_buffer(), text.record().data(), copy);
  }
  target->end_bulk_append();
}

}  // namespace quillet::tables
