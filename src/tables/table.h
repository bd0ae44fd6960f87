// One open DBF table: the header image, the field descriptors and one record buffer, with the
// file reached only through the file functions it was given, by positioned reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host_files.h"
#include "values/runtime.h"
#include "values/value.h"

namespace quillet::tables {

struct Field {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C, N, D, L, M, or U for any other letter
  int width = 0;
  int decimals = 0;
  int offset = 0;  // within the record; byte 0 is the deletion mark
};

// Header length and record length of a field list (offsets are filled in).
void lay_out(std::vector<Field>* fields, int* header_length, int* record_length);

// Who answers a table write that failed or came up short.
class DiskFullPolicy {
 public:
  virtual ~DiskFullPolicy() = default;
  // "disk full" with the continue question: returns when the run goes on (the missing bytes
  // stay unwritten), otherwise quits.
  virtual void disk_full() = 0;
  // A record of the table file `name` could not be read (an I/O error, DOS code `dos_code`):
  // true when the read is to be tried again. The run's answer is the open error with the
  // retry question, which quits on N, so a record is never taken for blanks it does not hold.
  // Without an answer the record reads as blanks, as the bytes past a cut-off file do.
  virtual bool read_failed(std::string_view name, int dos_code) {
    (void)name;
    (void)dos_code;
    return false;
  }
};

class Table {
 public:
  static constexpr std::size_t kHeaderSize = 32;

  // The file goes through `files`; `disk_full` answers a failed write; `termination` ends the
  // run when a signal interrupted a file call; `clock` dates the header.
  Table(platform::DosFiles& files, DiskFullPolicy& disk_full, values::Termination& termination,
        const platform::Clock& clock)
      : files_(files), disk_full_(disk_full), termination_(termination), clock_(clock) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  bool is_open() const { return handle_ >= 0; }

  // Takes over an opened file: reads and checks the header and descriptors and goes to the first
  // record. False (handle closed, table not open) for a short header, another version or
  // descriptors cut short.
  bool attach(platform::Handle h);
  // Takes over a freshly created file and writes header, descriptors and 0x0D 0x00; the table is
  // empty and at its end-of-file record.
  void attach_new(platform::Handle h, std::vector<Field> fields);
  // Writes what is pending, the header and the end byte when changed, and closes the file.
  void close();

  void go_to(std::int64_t n);
  void go_top() { go_to(1); }
  void skip(std::int64_t n);
  void append_blank();
  void mark_deleted();
  void pack();

  // -1 when the table has no field of that name (compared without regard to case).
  int field_index(std::string_view name) const;
  // The field's bytes in the record buffer (blanks at the end-of-file record).
  std::string_view field_text(int index) const;
  // The field as a value: character fields full width, numeric fields as numbers.
  void read_value(int index, values::Value* out) const;
  // Stores a value by the field's type; raises type mismatch or field numeric overflow.
  void replace(int index, const values::Value& value);

  const std::vector<Field>& fields() const { return fields_; }
  std::uint32_t record_count() const { return record_count_; }
  std::uint32_t record_number() const { return record_number_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool deleted() const { return deleted_; }
  bool record_available() const { return available_; }
  int header_length() const { return header_length_; }
  int record_length() const { return record_length_; }
  std::uint8_t version() const { return header_[0]; }
  const std::string& alias() const { return alias_; }
  void set_alias(std::string alias) { alias_ = std::move(alias); }
  // The completed name of the table file, for the message of a record that cannot be read.
  void set_file_name(std::string name) { file_name_ = std::move(name); }

  // The record buffer, for the import that copies a line into a freshly appended record.
  char* record_buffer() { return record_.data(); }

  // While on, appended records gather in a block and go to the file together, before anything
  // else touches the table; the bytes and their order on disk are the same.
  void begin_bulk_append();
  void end_bulk_append();
  // Drops every record after the first `count`, written or still gathered, cuts the file back
  // to them and goes to record `position` (the end-of-file record when that is gone).
  void cut_back(std::uint32_t count, std::uint32_t position);

 private:
  void write_record();  // the current record, when changed
  void flush_bulk();
  void write_checked(std::int64_t offset, const char* data, std::size_t n);
  void read_record(std::uint32_t n);
  void blank_record();
  void fill_header(std::uint32_t count);

  platform::DosFiles& files_;
  DiskFullPolicy& disk_full_;
  values::Termination& termination_;
  const platform::Clock& clock_;
  platform::Handle handle_ = -1;
  std::uint8_t header_[kHeaderSize] = {};
  std::vector<Field> fields_;
  std::string record_;
  std::string scratch_;  // formatted numbers, reused
  std::string alias_;
  std::string file_name_;
  std::uint32_t record_count_ = 0;
  std::uint32_t record_number_ = 0;
  int header_length_ = 0;
  int record_length_ = 0;
  bool available_ = false;
  bool deleted_ = false;
  bool eof_ = true;
  bool bof_ = true;
  bool record_changed_ = false;
  bool header_changed_ = false;
  // How far the file is known to hold the table's bytes: the header and every byte a write
  // took. A write that a full disk or the file-size limit cut short leaves it at what the file
  // holds, so the header at the close counts only records written whole.
  std::int64_t extent_ = 0;

  bool bulk_ = false;
  std::string bulk_block_;
  std::uint32_t bulk_first_ = 0;  // record number of the first gathered record
  std::uint32_t bulk_records_ = 0;
  std::uint32_t bulk_capacity_ = 0;  // records per block
};

}  // namespace quillet::tables
