// Opening an arbitrary file as a table: the input is written to FUZZ.DBF and opened, and when
// the header and descriptors are accepted the first records are read field by field, a blank
// record is appended and filled, and the table is closed. A file that exists must open; a bad
// header leaves the area empty without a word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "table_fuzzing.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/value.h"

namespace t = quillet::tables;
namespace v = quillet::values;

namespace {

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

void fill_first_fields(t::WorkAreas& areas, const t::Table& table) {
  for (const auto& f : table.fields()) {
    try {
      switch (f.type) {
        case 'C':
          areas.replace(f.name, v::Value::character("FUZZ.ZIP    a file"));
          break;
        case 'N':
          areas.replace(f.name, v::Value::whole(7, 1));
          break;
        case 'L':
          areas.replace(f.name, v::Value::logical(true));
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet::fuzz::enter_fuzz_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillet::fuzz::write_file("FUZZ.DBF",
                            std::string_view(reinterpret_cast<const char*>(data), size));
  t::WorkAreas& areas = t::work_areas();
  areas.select(1);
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
    areas.append_blank();
    fill_first_fields(areas, *table);
    read_every_field(*table);
  }
  areas.close_all();
  return 0;
}
