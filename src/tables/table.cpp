/*
 * Keeps a table of fixed-length records in step with its file: a header, field descriptors, a
 * closing mark, then the records. attach() or attach_new() sets up the layout; skip() and
 * cut_back() move through go_to(), which writes a changed record before it reads the next into
 * record_. field_text(), read_value() and replace() work on that buffer. write_record() writes
 * through write_checked() at once or, in bulk mode, gathers records for flush_bulk(). extent_
 * follows how far the file is filled, and close() checks the header's record count against it.
 */
#include "tables/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/dos_case.h"
#include "platform/dos_error.h"
#include "values/date.h"
#include "values/functions.h"
#include "values/runtime.h"

namespace quillet::tables {
namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kFieldNameMax = 10;
constexpr std::size_t kBulkBlockBytes = 64 * 1024;

// The low byte goes first whatever the processor's own byte order: 0x0141 is stored as 41 01.
// put32() builds on this with the low half first, and get16() and get32() undo it.
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}
std::uint32_t get16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
  return get16(p) | (get16(p + 2) << 16);
}

bool known_type(char t) {
  return t == 'C' || t == 'N' || t == 'D' || t == 'L' || t == 'M';
}

// A descriptor slot: the name zero-padded to 11 bytes, the type letter, and the width in byte
// 16; byte 17 holds a numeric field's decimals or, for character fields, the width's high byte,
// which is how character fields reach beyond 255.
void put_descriptor(std::uint8_t* d, const Field& f) {
  // Clearing the slot first supplies the zero padding; with names cut at 10 bytes, byte 10 stays
  // zero as the terminator.
  std::memset(d, 0, kDescriptorSize);
  std::memcpy(d, f.name.data(), std::min(f.name.size(), kFieldNameMax));
  d[11] = static_cast<std::uint8_t>(f.type);
  d[16] = static_cast<std::uint8_t>(f.width & 0xFF);
  // A character field of width 300 is stored as 44 in byte 16 and 1 in byte 17; read_descriptor()
  // gets back 44 + 256 * 1.
  if (f.type == 'C') {
    d[17] = static_cast<std::uint8_t>((f.width >> 8) & 0xFF);
  } else if (f.type == 'N') {
    d[17] = static_cast<std::uint8_t>(f.decimals & 0xFF);
  }
}

Field read_descriptor(const std::uint8_t* d) {
  Field f;
  for (std::size_t i = 0; i < kFieldNameMax && d[i] != 0 && d[i] != ' '; ++i) {
    f.name.push_back(platform::dos_upper(static_cast<char>(d[i])));
  }
  const char t = static_cast<char>(d[11]);
  if (!known_type(t)) {
    // The width bytes of an unknown type are not read, so the field keeps the width a new Field
    // starts with.
    f.type = 'U';
    return f;
  }
  f.type = t;
  f.width = t == 'C' ? static_cast<int>(d[16] + 256 * d[17]) : static_cast<int>(d[16]);
  if (t == 'N') f.decimals = d[17];
  return f;
}

double parse_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // std::from_chars() accepts neither leading blanks nor a plus sign, so both are taken off first.
  // A field of blanks or of overflow asterisks holds no number and gives 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double d = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  return r.ec == std::errc() ? d : 0.0;
}

}  // namespace

// Fields of widths 10 and 5 get offsets 1 and 11 and a record length of 16. Their header length is
// 2 * 32 + 34 = 98, where the 34 covers the header proper and two closing bytes.
void lay_out(std::vector<Field>* fields, int* header_length, int* record_length) {
  int offset = 1;  // byte 0 is the deletion mark
  for (Field& f : *fields) {
    f.offset = offset;
    offset += f.width;
  }
  *record_length = offset;
  *header_length = static_cast<int>(kDescriptorSize * fields->size() + 34);
}

// Takes over `h`: on failure it is closed here. The fields are collected in a local vector, so a
// failed attach changes no member but header_.
bool Table::attach(platform::Handle h) {
  auto& fs = files_;
  std::size_t got = 0;
  const int code = fs.read_at(h, 0, header_, kHeaderSize, &got);
  // The top bit of the version only says a memo file belongs to the table.
  if (code != platform::kOk || got < kHeaderSize || (header_[0] & 0x7F) != 0x03) {
    fs.close(h);
    return false;
  }
  const std::uint32_t header_length = get16(header_ + 8);
  std::vector<Field> fields;
  // Without this test the unsigned subtraction below would wrap for a header length smaller than
  // the header itself.
  if (header_length > kHeaderSize) {
    std::vector<std::uint8_t> slots(header_length - kHeaderSize);
    const int c = fs.read_at(h, kHeaderSize, slots.data(), slots.size(), &got);
    if (c != platform::kOk || got < slots.size()) {
      fs.close(h);
      return false;
    }
    // The list ends at the 0x0D mark or where less than a whole descriptor is left.
    for (std::size_t at = 0; at + kDescriptorSize <= slots.size() && slots[at] != 0x0D;
         at += kDescriptorSize) {
      fields.push_back(read_descriptor(slots.data() + at));
    }
  }
  handle_ = h;
  fields_ = std::move(fields);
  // The record length comes from the field widths, but the header length is kept as the file
  // states it, because that is where its records start even if lay_out() would have made the
  // header shorter or longer.
  int ignored_header_length = 0;
  lay_out(&fields_, &ignored_header_length, &record_length_);
  header_length_ = static_cast<int>(header_length);
  record_count_ = get32(header_ + 4);
  // Worked out from the header's count, not measured: a header of 98 bytes and 3 records of 16
  // give 146.
  extent_ = static_cast<std::int64_t>(header_length_) +
            static_cast<std::int64_t>(record_count_) * record_length_;
  record_.assign(static_cast<std::size_t>(record_length_), ' ');
  record_changed_ = false;
  header_changed_ = false;
  go_top();
  return true;
}

void Table::attach_new(platform::Handle h, std::vector<Field> fields) {
  handle_ = h;
  fields_ = std::move(fields);
  lay_out(&fields_, &header_length_, &record_length_);
  record_count_ = 0;
  header_[0] = 0x03;
  fill_header(0);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(header_length_), 0);
  std::memcpy(image.data(), header_, kHeaderSize);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    put_descriptor(image.data() + kHeaderSize + i * kDescriptorSize, fields_[i]);
  }
  image[image.size() - 2] = 0x0D;
  // Nothing is in the file yet; write_checked() raises this by what really gets written.
  extent_ = 0;
  write_checked(0, reinterpret_cast<const char*>(image.data()), image.size());
  // Set although there are no records, so that close() also ends an empty table with its 0x1A
  // byte.
  header_changed_ = true;
  record_changed_ = false;
  record_.assign(static_cast<std::size_t>(record_length_), ' ');
  go_to(1);  // the end-of-file record of an empty table
}

// Changes header_ in memory only; the caller writes it out. Byte 0 is left alone, so an attached
// table keeps its version byte and the memo bit in it.
void Table::fill_header(std::uint32_t count) {
  const platform::CalendarDate today = clock_.today();
  // The year byte holds the last two digits, so 2026 gives 26 as DOS-era readers expect.
  header_[1] = static_cast<std::uint8_t>(today.year % 100);
  header_[2] = static_cast<std::uint8_t>(today.month);
  header_[3] = static_cast<std::uint8_t>(today.day);
  put32(header_ + 4, count);
  put16(header_ + 8, static_cast<std::uint32_t>(header_length_));
  put16(header_ + 10, static_cast<std::uint32_t>(record_length_));
  std::memset(header_ + 12, 0, kHeaderSize - 12);
}

void Table::close() {
  if (!is_open()) return;
  // Pending records go out before the header is looked at: write_record() sets header_changed_,
  // and both calls can move extent_, on which the count below depends.
  write_record();
  flush_bulk();
  bulk_ = false;
  auto& fs = files_;
  if (header_changed_) {
    header_changed_ = false;
    // Only the records the file holds whole are counted: after a write that a full disk or the
    // file-size limit cut short (answered N), the records after it never reached the file.
    std::uint32_t count = record_count_;
    if (record_length_ > 0 && extent_ >= header_length_) {
      // With a header of 98 bytes, records of 16 and an extent of 140, (140 - 98) / 16 leaves 2
      // whole records even if 3 were counted.
      const std::int64_t whole = (extent_ - header_length_) / record_length_;
      if (whole < static_cast<std::int64_t>(count)) count = static_cast<std::uint32_t>(whole);
    }
    // The end first, then the header that counts up to it. Failures here go unreported: the
    // records themselves are already on disk.
    std::size_t written = 0;
    const std::int64_t end = static_cast<std::int64_t>(header_length_) +
                             static_cast<std::int64_t>(count) * record_length_;
    const char end_byte = 0x1A;
    fs.write_at(handle_, end, &end_byte, 1, &written);
    // Also cuts off the old records that pack() leaves behind the kept ones. The extra byte is
    // allowed for only when the 0x1A was written.
    fs.truncate(handle_, end + (written == 1 ? 1 : 0));
    fill_header(count);
    fs.write_at(handle_, 0, header_, kHeaderSize, &written);
  }
  const platform::Handle h = handle_;
  handle_ = -1;
  fs.close(h);
  fields_.clear();
  alias_.clear();
  record_count_ = record_number_ = 0;
  available_ = deleted_ = record_changed_ = false;
  eof_ = bof_ = true;
}

void Table::blank_record() {
  std::fill(record_.begin(), record_.end(), ' ');
}

// `n` must be at least 1, since the unsigned `n - 1` would wrap at 0. With a header of 98 bytes
// and records of 16, record 3 is read at 98 + 2 * 16 = 130.
void Table::read_record(std::uint32_t n) {
  std::size_t got = 0;
  const std::int64_t offset =
      static_cast<std::int64_t>(header_length_) + static_cast<std::int64_t>(n - 1) * record_length_;
  int code = files_.read_at(handle_, offset, record_.data(), record_.size(), &got);
  if (code == platform::kSignalPending) values::quit_if_terminated(termination_);
  // A record that cannot be read would give a listing that looks whole but is not.
  while (code != platform::kOk && code != platform::kSignalPending &&
         disk_full_.read_failed(file_name_, code)) {
    code = files_.read_at(handle_, offset, record_.data(), record_.size(), &got);
    if (code == platform::kSignalPending) values::quit_if_terminated(termination_);
  }
  // Once the read is given up, a part that did arrive is dropped too, and the whole record reads
  // as blanks.
  if (code != platform::kOk) got = 0;
  // Bytes a cut-off file does not hold read as blanks.
  std::fill(record_.begin() + static_cast<std::ptrdiff_t>(got), record_.end(), ' ');
}

void Table::go_to(std::int64_t n) {
  // This has to come first: write_record() takes its bytes from record_ and its place from
  // record_number_, and both change below. In bulk mode it only gathers the record, so
  // flush_bulk() must follow before anything is read back from the file.
  write_record();
  flush_bulk();
  if (n >= 1 && n <= static_cast<std::int64_t>(record_count_)) {
    record_number_ = static_cast<std::uint32_t>(n);
    read_record(record_number_);
    available_ = true;
    deleted_ = record_[0] == '*';
    eof_ = bof_ = false;
  } else {
    // Any number out of range, 0 and negative ones included, lands on the blank record after the
    // last one.
    record_number_ = record_count_ + 1;
    blank_record();
    available_ = deleted_ = false;
    eof_ = bof_ = true;
  }
}

void Table::skip(std::int64_t n) {
  // Signed 64-bit arithmetic lets a move before the first record show as a target below 1: from
  // record 3, skip(-4) gives -1 and ends on record 1 with bof_ set.
  const std::int64_t target = static_cast<std::int64_t>(record_number_) + n;
  if (target < 1) {
    go_to(1);
    bof_ = true;
    return;
  }
  go_to(target);
  // go_to() sets both flags when out of range; a skip past the last record counts as the end of
  // the file alone.
  if (eof_) bof_ = false;
}

// The new record exists only in memory and in record_count_ at first. It is marked as changed, so
// the next write_record(), from a move, another append or close(), puts it into the file.
void Table::append_blank() {
  write_record();
  blank_record();
  ++record_count_;
  record_number_ = record_count_;
  available_ = true;
  deleted_ = eof_ = bof_ = false;
  record_changed_ = true;
  header_changed_ = true;
}

void Table::mark_deleted() {
  // Only the mark in byte 0 changes; the record keeps its number and its data until pack() leaves
  // it out.
  if (!available_ || deleted_) return;
  record_changed_ = true;
  deleted_ = true;
  record_[0] = '*';
}

// Moves the kept records down over the marked ones, using record_ as the buffer. `kept` never
// passes `n`, so no record is overwritten before it has been read. With 2 and 4 of 5 records
// marked, record 3 moves to 2, record 5 to 3, and the count becomes 3. Records ahead of the first
// marked one are already in place and are not written again.
void Table::pack() {
  write_record();
  flush_bulk();
  header_changed_ = true;
  std::uint32_t kept = 0;
  for (std::uint32_t n = 1; n <= record_count_; ++n) {
    read_record(n);
    if (record_[0] == '*') continue;
    ++kept;
    if (n != kept) {
      write_checked(static_cast<std::int64_t>(header_length_) +
                        static_cast<std::int64_t>(kept - 1) * record_length_,
                    record_.data(), record_.size());
    }
  }
  record_count_ = kept;
  go_top();
}

void Table::write_record() {
  if (!record_changed_) return;
  // Cleared first: a quit from the disk-full question closes this table again.
  record_changed_ = false;
  header_changed_ = true;
  if (bulk_) {
    // flush_bulk() writes the block at a single offset, so it must hold consecutive records. With
    // 10 to 12 gathered, record 13 joins them, while record 20, or any record once the block is
    // full, makes the block go out first.
    if (bulk_records_ > 0 &&
        (record_number_ != bulk_first_ + bulk_records_ || bulk_records_ >= bulk_capacity_)) {
      flush_bulk();
    }
    if (bulk_records_ == 0) {
      bulk_first_ = record_number_;
      bulk_block_.clear();  // what a write cut short by a quit left there went already
    }
    bulk_block_.append(record_);
    ++bulk_records_;
    return;
  }
  write_checked(static_cast<std::int64_t>(header_length_) +
                    static_cast<std::int64_t>(record_number_ - 1) * record_length_,
                record_.data(), record_.size());
}

void Table::begin_bulk_append() {
  bulk_ = true;
  bulk_block_.clear();
  // Records of 100 bytes give a capacity of 655; a record longer than the block size still gets a
  // block of one. A table must be attached, since an empty record_ would make this divide by zero.
  bulk_capacity_ =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, kBulkBlockBytes / record_.size()));
  bulk_block_.reserve(bulk_capacity_ * record_.size());
  bulk_records_ = 0;
}

// A changed record still in record_ is not part of the block; with bulk_ off, the next
// write_record() writes it directly.
void Table::end_bulk_append() {
  flush_bulk();
  bulk_ = false;
}

void Table::cut_back(std::uint32_t count, std::uint32_t position) {
  // Pending changes are thrown away, not written; otherwise the go_to() at the end would put them
  // back into the file. A `count` above the present one leaves the number of records as it is.
  record_changed_ = false;
  bulk_records_ = 0;
  bulk_block_.clear();
  bulk_ = false;
  if (count < record_count_) record_count_ = count;
  header_changed_ = true;
  const std::int64_t length = static_cast<std::int64_t>(header_length_) +
                              static_cast<std::int64_t>(record_count_) * record_length_;
  // The smaller value is kept because a write cut short may have left the extent below the new
  // length already. If the truncation fails, the extent stays and close() cuts the file again.
  if (files_.truncate(handle_, length) == platform::kOk) extent_ = std::min(extent_, length);
  go_to(position);
}

void Table::flush_bulk() {
  if (bulk_records_ == 0) return;
  const std::int64_t offset = static_cast<std::int64_t>(header_length_) +
                              static_cast<std::int64_t>(bulk_first_ - 1) * record_length_;
  bulk_records_ = 0;  // before the write: a quit from the disk-full question closes the table
  write_checked(offset, bulk_block_.data(), bulk_block_.size());
  bulk_block_.clear();
}

void Table::write_checked(std::int64_t offset, const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t written = 0;
    const int code = files_.write_at(handle_, offset + static_cast<std::int64_t>(done), data + done,
                                     n - done, &written);
    if (code == platform::kSignalPending) values::quit_if_terminated(termination_);
    // Bytes that were written count even when the call reports an error, so the next try starts
    // right after them.
    done += std::min(written, n - done);
    // The maximum keeps a rewrite in the middle of the file from shrinking the extent. When 10 of
    // 16 bytes go in at offset 130, the extent becomes at least 140, which tells close() that this
    // record is not whole.
    if (done > 0) extent_ = std::max(extent_, offset + static_cast<std::int64_t>(done));
    if (done >= n) return;
    // Going on after the question writes the missing bytes again (and asks again when they
    // still do not fit): a table never holds a hole that its header counts as records.
    disk_full_.disk_full();
  }
}

int Table::field_index(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Of two fields with the same name the first one is found.
    if (platform::equal_ignoring_case(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// The view points into record_, so its text changes with the next move or replace(); a caller that
// needs it longer must copy it. `index` is not checked, so the -1 of field_index() must not get
// here.
std::string_view Table::field_text(int index) const {
  const Field& f = fields_[static_cast<std::size_t>(index)];
  return std::string_view(record_.data() + f.offset, static_cast<std::size_t>(f.width));
}

void Table::read_value(int index, values::Value* out) const {
  const Field& f = fields_[static_cast<std::size_t>(index)];
  const std::string_view text = field_text(index);
  switch (f.type) {
    case 'N': {
      const double d = parse_number(text);
      // Values beyond the 32-bit range stay real even without decimals: 9999999999 would not
      // survive the cast to std::int32_t.
      if (f.decimals == 0 && std::fabs(d) <= std::numeric_limits<std::int32_t>::max()) {
        *out = values::Value::whole(static_cast<std::int32_t>(d), f.width);
      } else {
        *out = values::Value::real(d, f.width, f.decimals);
      }
      return;
    }
    case 'D': {
      int y = 0, m = 0, d = 0;
      // "20240315" splits into 2024, 3 and 15. A blank date, or one with anything but digits in
      // it, gives day number 0.
      const bool digits = text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
                            return c >= '0' && c <= '9';
                          });
      if (digits) std::sscanf(std::string(text).c_str(), "%4d%2d%2d", &y, &m, &d);
      *out = values::Value::date(digits ? values::days_from_civil(y, m, d) : 0);
      return;
    }
    case 'L': {
      // Either case of T and Y counts as true; everything else, a blank included, is false.
      const char c = text.empty() ? ' ' : platform::dos_upper(text[0]);
      *out = values::Value::logical(c == 'T' || c == 'Y');
      return;
    }
    default:
      // Character, memo and unknown fields pass on their full width, padding included.
      out->set_text(text);
      return;
  }
}

void Table::replace(int index, const values::Value& value) {
  if (!available_) return;
  // Set ahead of the type checks, so a value of the wrong type still gets the record written
  // again, with its old bytes.
  record_changed_ = true;
  const Field& f = fields_[static_cast<std::size_t>(index)];
  char* dst = record_.data() + f.offset;
  const auto width = static_cast<std::size_t>(f.width);
  // Fills exactly the field's width, cutting longer text at the right and padding shorter text
  // with blanks, so the neighbouring fields are not touched.
  auto store = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), width);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, ' ', width - n);
  };
  switch (f.type) {
    case 'C':
      if (!value.is_character()) values::raise(values::kTypeMismatch, "REPLACE", {value});
      store(value.text());
      return;
    case 'N':
      if (!value.is_numeric()) values::raise(values::kTypeMismatch, "REPLACE", {value});
      if (value.kind() == values::Kind::kWhole && f.decimals == 0) {
        values::str_into(value.whole_value(), f.width, &scratch_);
      } else {
        values::str_into(value.number(), f.width, f.decimals, &scratch_);
      }
      // Stored before the overflow test below, so the asterisks are in the record by the time the
      // error is raised.
      store(scratch_);
      // The asterisks stay in the record, as the overflow left them.
      if (!scratch_.empty() && scratch_[0] == '*') {
        values::raise(values::kFieldNumericOverflow, "REPLACE");
      }
      return;
    case 'D': {
      if (value.kind() != values::Kind::kDate) {
        values::raise(values::kTypeMismatch, "REPLACE", {value});
      }
      int y = 0, m = 0, d = 0;
      // A day number that civil_from_days() turns down leaves these eight blanks in place, and
      // read_value() gives them back as day number 0.
      char digits[16] = "        ";
      if (values::civil_from_days(value.days(), &y, &m, &d)) {
        std::snprintf(digits, sizeof digits, "%04d%02d%02d", y, m, d);
      }
      store(std::string_view(digits, 8));
      return;
    }
    case 'L':
      if (value.kind() != values::Kind::kLogical) {
        values::raise(values::kTypeMismatch, "REPLACE", {value});
      }
      store(value.logical_value() ? "T" : "F");
      return;
    default:
      // Memo fields need a memo file, which quillet does not keep; U fields hold nothing.
      if (f.type == 'M') values::raise(values::kTypeMismatch, "REPLACE", {value});
      return;
  }
}

}  // namespace quillet::tables
