// Opening an arbitrary file as a table: the input is written to FUZZ.DBF and opened, and when
// the header and descriptors are accepted the first records are read field by field, a blank
// record is appended and filled, and the table is closed. A file that exists must open; a bad
// header leaves the area empty without a word; an accepted one must open again after the close
// with one record more, the appended one holding what was written to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "table_fuzzing.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/value.h"

namespace t = quillet::tables;
namespace v = quillet::values;

namespace {

quillet::fuzz::FuzzTables& fuzz() {
  static quillet::fuzz::FuzzTables tables;
  return tables;
}

// Enough records to reach past a short file; a header may claim four thousand million.
constexpr int kRecordsWalked = 64;

void read_every_field(const t::Table& table) {
  for (std::size_t i = 0; i < table.fields().size(); ++i) {
    const int index = static_cast<int>(i);
    if (table.field_text(index).size() != static_cast<std::size_t>(table.fields()[i].width)) {
      std::abort();
    }
    v::Value value;
    table.read_value(index, &value);
  }
}

constexpr std::string_view kText = "FUZZ.ZIP    a file";

// Each field by its index, so that a second field of the same name is filled too.
void fill_fields(t::Table& table) {
  for (std::size_t i = 0; i < table.fields().size(); ++i) {
    const int index = static_cast<int>(i);
    try {
      switch (table.fields()[i].type) {
        case 'C':
          table.replace(index, v::Value::character(kText));
          break;
        case 'N':
          table.replace(index, v::Value::whole(7, 1));
          break;
        case 'L':
          table.replace(index, v::Value::logical(true));
          break;
        default:
          break;
      }
    } catch (const v::RaisedError&) {
      // type mismatch and numeric overflow are the table's answers to a field that cannot hold
      // the value
    }
  }
}

// The character and logical fields of the current record as fill_fields left them.
void check_filled(const t::Table& table) {
  for (std::size_t i = 0; i < table.fields().size(); ++i) {
    const auto& f = table.fields()[i];
    const std::string_view text = table.field_text(static_cast<int>(i));
    if (f.type == 'C') {
      std::string want(kText.substr(0, static_cast<std::size_t>(f.width)));
      want.resize(static_cast<std::size_t>(f.width), ' ');
      if (text != want) std::abort();
    } else if (f.type == 'L' && f.width > 0 && text[0] != 'T') {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet::fuzz::enter_fuzz_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillet::fuzz::write_file("FUZZ.DBF",
                            std::string_view(reinterpret_cast<const char*>(data), size));
  t::WorkAreas& areas = fuzz().areas;
  areas.select(1);
  fuzz().runtime.questions = 0;
  try {
    areas.open("FUZZ");
  } catch (const v::RaisedError&) {
    std::abort();  // the file is there and may be written
  }
  if (t::Table* table = areas.table()) {
    if (table->record_length() < 1) std::abort();
    for (int n = 0; n < kRecordsWalked && !areas.eof(); ++n) {
      read_every_field(*table);
      areas.skip(1);
    }
    read_every_field(*table);  // the end-of-file record
    areas.go_top();
    areas.skip(-1);
    if (!areas.bof()) std::abort();
    const std::uint32_t count = table->record_count();
    const int header_length = table->header_length();
    try {
      areas.append_blank();
      fill_fields(*table);
      read_every_field(*table);
      check_filled(*table);
      areas.close_all();
    } catch (const v::ProgramExit&) {
      // A record the file system cannot hold, answered N: the table still closes.
      areas.close_all();
      return 0;
    }

    // A count at the 32-bit limit has no room for one more record; a header length below 32 puts
    // the records over the header itself, where quillet reads them as the header says; and a record
    // far beyond what the file system holds meets "disk full".
    if (count == 0xFFFFFFFF || header_length < 32 || fuzz().runtime.questions > 0) {
      return 0;
    }
    try {
      areas.open("FUZZ");
    } catch (const v::RaisedError&) {
      std::abort();
    }
    table = areas.table();
    if (table == nullptr || table->record_count() != count + 1) std::abort();
    table->go_to(count + 1);
    if (table->eof() || table->deleted()) std::abort();
    check_filled(*table);
  }
  areas.close_all();
  return 0;
}
