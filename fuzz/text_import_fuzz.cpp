// The fixed-width import of a list file. The first input byte picks the target: the program's
// FILES.DBF (one 254-character field), whose records are checked against the line rules read
// straight from the bytes, or a table of mixed narrow fields (a memo field among them) whose
// values are read back. The rest of the input is the list file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "table_fuzzing.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/value.h"

namespace t = quillet::tables;
namespace v = quillet::values;

namespace {

constexpr std::size_t kFeldWidth = 254;

struct FieldLine {
  const char* name;
  const char* type;
  int len;
  int dec;
};

void make_structure(const char* name, const std::vector<FieldLine>& lines) {
  t::WorkAreas& areas = t::work_areas();
  areas.create_structure(name);
  for (const FieldLine& l : lines) {
    areas.append_blank();
    areas.replace("FIELD_NAME", v::Value::character(l.name));
    areas.replace("FIELD_TYPE", v::Value::character(l.type));
    areas.replace("FIELD_LEN", v::Value::whole(l.len));
    areas.replace("FIELD_DEC", v::Value::whole(l.dec));
  }
  areas.close_area();
}

// The lines of a list as DOS reads them: a carriage return ends a line, line feeds and zero
// bytes are skipped, 0x1A or the end of the bytes ends the data, a long line keeps its first
// `width` bytes and loses the rest up to its carriage return.
std::vector<std::string> expected_lines(std::string_view bytes, std::size_t width) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  auto next = [&]() -> char { return at < bytes.size() ? bytes[at++] : '\x1a'; };
  char look = 0;
  for (;;) {
    std::string line;
    bool available = true;
    for (;;) {
      if (look == 0 || look == '\n') {
        look = next();
        continue;
      }
      if (look == '\r') break;
      if (look == '\x1a') {
        available = !line.empty();
        break;
      }
      line.push_back(look);
      if (line.size() == width) break;
      look = next();
    }
    while (look != '\r' && look != '\x1a') look = next();
    if (look == '\r') look = 0;
    if (!available) return lines;
    line.resize(width, ' ');
    lines.push_back(std::move(line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet::fuzz::enter_fuzz_dir();
  make_structure("FILESTRU", {{"feld", "c", static_cast<int>(kFeldWidth), 0}});
  make_structure("MIXEDSTR", {{"name", "c", 5, 0},
                              {"count", "n", 4, 1},
                              {"note", "m", 10, 0},
                              {"day", "d", 8, 0},
                              {"flag", "l", 1, 0},
                              {"size", "n", 12, 0}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool files_dbf = (data[0] & 1) == 0;
  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  quillet::fuzz::write_file("LIST.TXT", list);

  t::WorkAreas& areas = t::work_areas();
  areas.select(1);
  areas.create_from("TARGET", files_dbf ? "FILESTRU" : "MIXEDSTR");
  t::Table* table = areas.table();
  if (table == nullptr) std::abort();
  try {
    areas.append_from_text("LIST.TXT");
  } catch (const v::RaisedError&) {
    std::abort();  // the list is there and readable
  }
  if (areas.current() != 1) std::abort();

  if (files_dbf) {
    const std::vector<std::string> lines = expected_lines(list, kFeldWidth);
    if (table->record_count() != lines.size()) std::abort();
    std::size_t n = 0;
    for (areas.go_top(); !areas.eof(); areas.skip(1), ++n) {
      if (n >= lines.size() || areas.field_text(0) != lines[n]) std::abort();
    }
    if (n != lines.size()) std::abort();
  } else {
    for (areas.go_top(); !areas.eof(); areas.skip(1)) {
      for (std::size_t i = 0; i < table->fields().size(); ++i) {
        v::Value value;
        table->read_value(static_cast<int>(i), &value);
      }
    }
  }
  areas.close_all();
  return 0;
}
