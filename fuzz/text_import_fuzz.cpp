// The fixed-width import of a list file. The first input byte picks the target and how the list
// is read: bit 0 the program's FILES.DBF (one 254-character field), whose records are checked
// against the line rules read straight from the bytes, or a table of mixed narrow fields (a
// memo field among them) whose values are read back; bits 1-3 cut every read of the list to
// 1, 2, 4 ... 64 bytes, as a pipe or a slow network drive delivers it; bits 4-7 fail the nth
// read, which the import must report as its open error with no record left behind (when the
// import gets as far as that read). The rest is the list file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_files.h"
#include "table_fuzzing.h"
#include "tables/tables.h"
#include "values/runtime.h"
#include "values/value.h"

namespace p = quillet::platform;
namespace t = quillet::tables;
namespace v = quillet::values;

namespace {

constexpr std::size_t kFeldWidth = 254;

// The host's files with short and failing sequential reads.
class ReadFaults : public p::DosFiles {
 public:
  p::DosFiles* inner = nullptr;  // the host's
  std::size_t cap = 0;           // 0: reads as asked
  int fail_at = 0;               // 0: no read fails
  int reads = 0;

  int create(std::string_view n, p::Handle* out) override { return host().create(n, out); }
  int open(std::string_view n, p::Access a, p::Share s, p::Handle* out) override {
    return host().open(n, a, s, out);
  }
  int read(p::Handle h, void* buf, std::size_t n, std::size_t* got) override {
    if (++reads == fail_at) {
      *got = 0;
      return p::kReadFault;
    }
    return host().read(h, buf, cap != 0 && n > cap ? cap : n, got);
  }
  int write(p::Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    return host().write(h, buf, n, written);
  }
  int read_at(p::Handle h, std::int64_t o, void* buf, std::size_t n, std::size_t* got) override {
    return host().read_at(h, o, buf, n, got);
  }
  int write_at(p::Handle h, std::int64_t o, const void* buf, std::size_t n,
               std::size_t* written) override {
    return host().write_at(h, o, buf, n, written);
  }
  int truncate(p::Handle h, std::int64_t length) override { return host().truncate(h, length); }
  int close(p::Handle h) override { return host().close(h); }
  int remove(std::string_view n) override { return host().remove(n); }
  bool is_char_device(p::Handle h) override { return host().is_char_device(h); }
  int create_work_file(std::string_view n, p::Handle* out, p::FileId* id,
                       bool* in_the_way) override {
    return host().create_work_file(n, out, id, in_the_way);
  }
  int identify(p::Handle h, p::FileId* id) override { return host().identify(h, id); }
  int identify_name(std::string_view n, p::FileId* id) override {
    return host().identify_name(n, id);
  }
  int host_path(std::string_view n, bool for_create, std::string* path) override {
    return host().host_path(n, for_create, path);
  }

 private:
  p::DosFiles& host() { return *inner; }
};

ReadFaults& read_faults() {
  static ReadFaults faults;
  return faults;
}

// The work tables on the host's files; the list is read through read_faults().
quillet::fuzz::FuzzTables& fuzz() {
  static quillet::fuzz::FuzzTables tables(&read_faults());
  read_faults().inner = &tables.host;
  return tables;
}

struct FieldLine {
  const char* name;
  const char* type;
  int len;
  int dec;
};

void make_structure(const char* name, const std::vector<FieldLine>& lines) {
  t::WorkAreas& areas = fuzz().areas;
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

// The reads the import makes of the list, as ReadFaults serves them: blocks of `cap` bytes
// (the import's 64 KiB when uncut), a read at the end delivering nothing, and the `fail_at`th
// read failing. Past the end or the failure every byte is 0x1A.
class ListReads {
 public:
  ListReads(std::string_view bytes, std::size_t cap, int fail_at)
      : bytes_(bytes),
        block_(cap != 0 && cap < kImportBlock ? cap : kImportBlock),
        fail_at_(fail_at) {}
  char next() {
    if (at_ == filled_) {
      if (ended_) return '\x1a';
      if (++reads_ == fail_at_) failed_ = true;
      if (failed_ || filled_ == bytes_.size()) {
        ended_ = true;
        return '\x1a';
      }
      filled_ = std::min(bytes_.size(), filled_ + block_);
    }
    return bytes_[at_++];
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kImportBlock = 64 * 1024;
  std::string_view bytes_;
  std::size_t block_;
  int fail_at_;
  std::size_t at_ = 0, filled_ = 0;
  int reads_ = 0;
  bool ended_ = false, failed_ = false;
};

// The lines of a list: a carriage return ends a line, and so does a line feed unless the
// nearest byte before it other than a zero byte is a carriage return (then it is the second
// half of a CR LF pair); zero bytes are skipped; 0x1A or the end of the bytes ends the data; a
// long line keeps its first `width` bytes and loses the rest up to its line end.
std::vector<std::string> expected_lines(ListReads& reads, std::size_t width) {
  std::vector<std::string> lines;
  char look = 0;
  bool after_cr = false;
  for (;;) {
    std::string line;
    bool available = true;
    for (;;) {
      if (look == 0) {
        look = reads.next();
        continue;
      }
      if (look == '\n' && after_cr) {
        after_cr = false;
        look = reads.next();
        continue;
      }
      if (look == '\r' || look == '\n') break;
      after_cr = false;
      if (look == '\x1a') {
        available = !line.empty();
        break;
      }
      line.push_back(look);
      if (line.size() == width) break;
      look = reads.next();
    }
    while (look != '\r' && look != '\n' && look != '\x1a') look = reads.next();
    if (look != '\x1a') {
      after_cr = look == '\r';
      look = 0;
    }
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
  const int cap_bits = (data[0] >> 1) & 7;
  const int fail_at = data[0] >> 4;
  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  quillet::fuzz::write_file("LIST.TXT", list);
  ReadFaults& faults = read_faults();
  faults.cap = cap_bits == 0 ? 0 : std::size_t{1} << (cap_bits - 1);
  faults.fail_at = fail_at;
  faults.reads = 0;

  t::WorkAreas& areas = fuzz().areas;
  areas.select(1);
  areas.create_from("TARGET", files_dbf ? "FILESTRU" : "MIXEDSTR");
  t::Table* table = areas.table();
  if (table == nullptr) std::abort();
  bool raised = false;
  try {
    areas.append_from_text("LIST.TXT");
  } catch (const v::RaisedError& e) {
    // Only a failed read of the list, as the open error of the import.
    if (e.state() != v::kOpenError || e.model() != "APPEND") std::abort();
    if (fuzz().state.last_dos_error != p::kReadFault) std::abort();
    raised = true;
  }
  if (areas.current() != 1) std::abort();

  ListReads reads(list, faults.cap, fail_at);
  const std::vector<std::string> lines = expected_lines(reads, kFeldWidth);
  if (raised != reads.failed()) std::abort();
  if (raised) {
    // The import's records are gone again: a retry starts from the empty table.
    if (table->record_count() != 0 || !areas.eof()) std::abort();
  } else if (files_dbf) {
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
