#include <string>
#include <utility>
#include <vector>

#include "platform/dos_case.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "tables/file_name.h"
#include "tables/tables.h"
#include "values/runtime.h"

namespace quillet::tables {
namespace {

std::vector<Field> structure_fields() {
  return {{"FIELD_NAME", 'C', 10, 0, 0},
          {"FIELD_TYPE", 'C', 1, 0, 0},
          {"FIELD_LEN", 'N', 3, 0, 0},
          {"FIELD_DEC", 'N', 3, 0, 0}};
}

// The base name of a completed name, upper case: the further name of the area ("FILES").
std::string alias_of(std::string_view completed) {
  std::string alias(platform::split_dos_name(completed).base);
  for (char& c : alias) c = platform::dos_upper(c);
  return alias;
}

// The whole number a numeric field of the structure table holds (a fraction is cut off).
int whole_of(const Table& t, int index) {
  if (index < 0) return 0;
  values::Value v;
  t.read_value(index, &v);
  return v.kind() == values::Kind::kWhole ? v.whole_value() : static_cast<int>(v.number());
}

// One field of a table to be created, from the structure record that is current in `s`.
Field field_from_structure(const Table& s, int name_at, int type_at, int len_at, int dec_at) {
  Field f;
  if (name_at >= 0) {
    const std::string_view text = s.field_text(name_at);
    for (std::size_t i = 0; i < text.size() && i < 10 && text[i] != ' '; ++i) {
      const char c = text[i];
      f.name.push_back(platform::dos_upper(c));
    }
  }
  char type = ' ';
  if (type_at >= 0 && !s.field_text(type_at).empty()) type = s.field_text(type_at)[0];
  type = platform::dos_upper(type);
  // A negative count would make no sense as a width; it gives an empty field instead.
  const int len = std::max(0, whole_of(s, len_at));
  const int dec = std::max(0, whole_of(s, dec_at));
  f.type = type;
  switch (type) {
    case 'C':
      f.width = len + 256 * dec;  // FIELD_DEC carries the high byte of a wide character field
      break;
    case 'N':
      f.width = len;
      f.decimals = dec;
      break;
    case 'D':
      f.width = 8;
      break;
    case 'L':
      f.width = 1;
      break;
    case 'M':
      f.width = 10;
      break;
    default:
      f.type = 'U';
      break;
  }
  return f;
}

// Restores the current area when a compound operation ends early by a raised error.
class KeepArea {
 public:
  KeepArea(int& current, int area) : current_(current), area_(area) {}
  ~KeepArea() { current_ = area_; }
  KeepArea(const KeepArea&) = delete;
  KeepArea& operator=(const KeepArea&) = delete;

 private:
  int& current_;
  int area_;
};

}  // namespace

WorkAreas::WorkAreas(const TableIo& io) : io_(io) {
  for (int n = 0; n < kAreaCount; ++n) {
    areas_.emplace_back(io.work_files, io.disk_full, io.termination, io.clock);
  }
}

void WorkAreas::select(int area) {
  if (area >= 1 && area <= kAreaCount) current_ = area;
}

void WorkAreas::select(char letter) {
  letter = platform::dos_upper(letter);
  if (letter >= 'A' && letter <= 'J') current_ = letter - 'A' + 1;
}

Table* WorkAreas::table() {
  return table(current_);
}

Table* WorkAreas::table(int area) {
  if (area < 1 || area > kAreaCount) return nullptr;
  Table& t = this->area(area);
  return t.is_open() ? &t : nullptr;
}

const Table* WorkAreas::current_table() const {
  const Table& t = areas_[static_cast<std::size_t>(current_ - 1)];
  return t.is_open() ? &t : nullptr;
}

void WorkAreas::close_area() {
  close_area(current_);
}

void WorkAreas::close_area(int area) {
  if (Table* t = table(area)) t->close();
}

void WorkAreas::close_all() {
  for (int area = 1; area <= kAreaCount; ++area) close_area(area);
  current_ = 1;
  created_.clear();  // a run starts and ends with every area closed
}

// Creates the file for a new table in `area`; a failure leaves the area empty without a word,
// except when something other than a regular file holds the name.
void WorkAreas::create_table(int area, std::string_view name, std::vector<Field> fields) {
  const CompletedName completed = complete_file_name(name, ".DBF");
  platform::Handle h = -1;
  platform::FileId id;
  bool in_the_way = false;
  const int code = io_.work_files.create_work_file(completed.name, &h, &id, &in_the_way);
  io_.state.note_open(completed.name, code);
  if (code == platform::kAccessDenied) io_.state.net_error = true;
  // A link, a directory, a device or a FIFO under a work table's name is never written
  // through: the open error says so (model CREATE, which is never passed over).
  if (in_the_way) values::raise_open_error("CREATE", completed.name, platform::kAccessDenied);
  if (code != platform::kOk) return;
  remember_created(completed.name, id);
  Table& t = this->area(area);
  t.attach_new(h, std::move(fields));
  t.set_file_name(completed.name);
  if (area <= kLastProcedureArea) t.set_alias(alias_of(completed.name));
}

void WorkAreas::remember_created(std::string_view name, const platform::FileId& id) {
  forget_created(name);
  if (id.known) created_.push_back({std::string(name), id});
}

void WorkAreas::forget_created(std::string_view name) {
  std::erase_if(created_,
                [name](const Created& c) { return platform::equal_ignoring_case(c.name, name); });
}

const platform::FileId* WorkAreas::created_id(std::string_view name) const {
  for (const Created& c : created_) {
    if (platform::equal_ignoring_case(c.name, name)) return &c.id;
  }
  return nullptr;
}

void WorkAreas::create_structure(std::string_view name) {
  close_area();
  create_table(current_, name, structure_fields());
}

void WorkAreas::create_from(std::string_view new_name, std::string_view structure_name) {
  close_area();
  const int remembered = current_;
  {
    KeepArea keep(current_, remembered);
    current_ = kScratchArea;
    open(structure_name);
  }
  std::vector<Field> fields;
  if (Table* s = table(kScratchArea)) {
    const int name_at = s->field_index("FIELD_NAME");
    const int type_at = s->field_index("FIELD_TYPE");
    const int len_at = s->field_index("FIELD_LEN");
    const int dec_at = s->field_index("FIELD_DEC");
    for (std::uint32_t n = 1; n <= s->record_count(); ++n) {
      s->go_to(n);  // records marked deleted describe fields too
      fields.push_back(field_from_structure(*s, name_at, type_at, len_at, dec_at));
    }
  }
  create_table(current_, new_name, std::move(fields));
  close_area(kScratchArea);
}

void WorkAreas::open(std::string_view name) {
  close_area();
  const CompletedName completed = complete_file_name(name, ".DBF");
  const auto share =
      io_.settings.exclusive ? platform::Share::kDenyAll : platform::Share::kDenyNone;
  platform::Handle h = -1;
  const int code = io_.work_files.open(completed.name, platform::Access::kReadWrite, share, &h);
  io_.state.note_open(completed.name, code);
  io_.state.net_error = code == platform::kAccessDenied;
  if (code != platform::kOk) values::raise_open_error("USE", completed.name, code);
  // A table this run created must still be that file: a name swapped for another file (or a
  // link) since the create is refused as the create would have refused it.
  if (const platform::FileId* made = created_id(completed.name)) {
    platform::FileId now;
    io_.work_files.identify(h, &now);
    if (now.known && !(now == *made)) {
      io_.work_files.close(h);
      io_.state.net_error = true;
      values::raise_open_error("CREATE", completed.name, platform::kAccessDenied);
    }
  }
  Table& t = area(current_);
  if (!t.attach(h)) return;
  t.set_file_name(completed.name);
  if (current_ <= kLastProcedureArea) t.set_alias(alias_of(completed.name));
}

void WorkAreas::go_top() {
  if (Table* t = table()) t->go_top();
}

void WorkAreas::skip(std::int64_t n) {
  if (Table* t = table()) t->skip(n);
}

bool WorkAreas::eof() const {
  const Table* t = current_table();
  return t == nullptr || t->eof();
}

bool WorkAreas::bof() const {
  const Table* t = current_table();
  return t == nullptr || t->bof();
}

std::uint32_t WorkAreas::record_count() const {
  const Table* t = current_table();
  return t ? t->record_count() : 0;
}

std::uint32_t WorkAreas::record_number() const {
  const Table* t = current_table();
  return t ? t->record_number() : 0;
}

void WorkAreas::append_blank() {
  Table* t = table();
  if (t == nullptr) values::raise(values::kDatabaseRequired, "APPEND");
  t->append_blank();
}

void WorkAreas::replace(std::string_view field_name, const values::Value& value) {
  Table* t = table();
  const int index = t ? t->field_index(field_name) : -1;
  if (index < 0) {
    values::raise(values::kUndefinedIdentifier, "REPLACE", {values::Value::character(field_name)});
  }
  t->replace(index, value);
}

void WorkAreas::replace(int index, const values::Value& value) {
  Table* t = table();
  if (t == nullptr || index < 0 || index >= static_cast<int>(t->fields().size())) {
    values::raise(values::kUndefinedIdentifier, "REPLACE");
  }
  t->replace(index, value);
}

int WorkAreas::field_index(std::string_view name) const {
  const Table* t = current_table();
  return t ? t->field_index(name) : -1;
}

std::string_view WorkAreas::field_text(int index) const {
  const Table* t = current_table();
  if (t == nullptr || index < 0 || index >= static_cast<int>(t->fields().size())) return {};
  return t->field_text(index);
}

bool WorkAreas::read_field(std::string_view name, values::Value* out) {
  return read_field(field_index(name), out);
}

bool WorkAreas::read_field(int index, values::Value* out) const {
  const Table* t = current_table();
  if (t == nullptr || index < 0 || index >= static_cast<int>(t->fields().size())) return false;
  t->read_value(index, out);
  return true;
}

void WorkAreas::delete_record() {
  if (Table* t = table()) t->mark_deleted();
}

void WorkAreas::delete_all() {
  Table* t = table();
  if (t == nullptr) return;
  t->go_top();
  while (t->record_available()) {
    t->mark_deleted();
    t->skip(1);
  }
}

void WorkAreas::pack() {
  if (Table* t = table()) t->pack();
}

void WorkAreas::erase(std::string_view name) {
  // A file the run created is erased only while the name still stands for it: a link or
  // another file put in its place stays as it is.
  if (const platform::FileId* made = created_id(name)) {
    platform::FileId now;
    io_.work_files.identify_name(name, &now);
    const bool same = !now.known || now == *made;
    forget_created(name);
    if (!same) return;
  }
  io_.work_files.remove(name);
}

}  // namespace quillet::tables
