// The work tables: 255 numbered work areas, each empty or holding one open DBF table, and the
// operations the procedures run on the current one (create, open, move, append, replace, read,
// mark deleted, pack, close, erase), plus the fixed-width import of a text file. Read first.
//
//   tables.h     work areas and every table operation (this file)
//   table.h      one open table: the DBF bytes, the record buffer and the write timing
//   file_name.h  completing a supplied name into the 8.3 name handed to DOS
//
// Failures are raised through values::raise (open error, database required, undefined
// identifier, type mismatch, field numeric overflow) or stay silent (a failed create, a bad
// header, a failed erase): the procedure goes on, and its later commands meet the empty area.
//
// The work tables go through the work directory's file functions; the text file of the import
// goes through those of the base directory, where every other relative name is taken.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/host_files.h"
#include "tables/table.h"
#include "values/names.h"
#include "values/runtime.h"
#include "values/settings.h"
#include "values/value.h"

namespace quillet::tables {

inline constexpr int kAreaCount = 255;
inline constexpr int kLastProcedureArea = 250;  // areas above are quillet's own
inline constexpr int kScratchArea = 251;        // compound operations open their second file here

// What the work areas are given.
struct TableIo {
  platform::DosFiles& work_files;  // the work tables
  platform::DosFiles& base_files;  // the text file of the import
  DiskFullPolicy& disk_full;
  values::Termination& termination;  // a termination signal met in a file call
  const platform::Clock& clock;
  const values::Settings& settings;  // the exclusive switch of an open
  values::RunState& state;           // notes each open and create, for DOSERROR() and NETERR()
  values::FatalStop& stop;           // an import without a table is an internal error
};

class WorkAreas : public values::FieldReader {
 public:
  explicit WorkAreas(const TableIo& io);
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // The current area, 1 to 255; 1 at start.
  int current() const { return current_; }
  // Areas 1 to 255; anything else is ignored.
  void select(int area);
  // Letters A to J (either case) for areas 1 to 10; anything else is ignored.
  void select(char letter);
  // The table in the current area or in `area`, nullptr when empty.
  Table* table();
  Table* table(int area);

  void close_area();
  void close_area(int area);
  // Areas 1 to 255 in turn, then area 1 current.
  void close_all();

  // Creation failures are silent: the area stays empty.
  void create_structure(std::string_view name);
  void create_from(std::string_view new_name, std::string_view structure_name);
  // Raises the open error (model "USE") when the file cannot be opened; a bad header leaves the
  // area empty without a word.
  void open(std::string_view name);

  void go_top();
  void skip(std::int64_t n = 1);
  bool eof() const;  // true for an empty area
  bool bof() const;
  std::uint32_t record_count() const;
  std::uint32_t record_number() const;

  void append_blank();
  void replace(std::string_view field_name, const values::Value& value);
  // The same by a resolved index; -1 raises undefined identifier like an unknown name.
  void replace(int index, const values::Value& value);
  // -1 for an empty area or an unknown name; resolve once, then use the index.
  int field_index(std::string_view name) const;
  std::string_view field_text(int index) const;
  bool read_field(std::string_view name, values::Value* out) override;
  bool read_field(int index, values::Value* out) const;

  void delete_record();
  void delete_all();
  void pack();

  // Appends one record per line of a text file to the table in the current area.
  void append_from_text(std::string_view name);

  // ERASE: hands the name to DOS's delete in the work directory unchanged; a missing or
  // undeletable file is not reported, and a file this run created is removed only while the
  // name still stands for it.
  void erase(std::string_view name);

 private:
  struct Created {
    std::string name;  // the completed name
    platform::FileId id;
  };

  const Table* current_table() const;
  Table& area(int n) { return areas_[static_cast<std::size_t>(n - 1)]; }
  // Creates the file of a new table in area `area`. A failure leaves it empty without a word,
  // except when something other than a regular file holds the name (the open error, CREATE).
  void create_table(int area, std::string_view name, std::vector<Field> fields);
  void remember_created(std::string_view name, const platform::FileId& id);
  void forget_created(std::string_view name);
  const platform::FileId* created_id(std::string_view name) const;

  TableIo io_;
  std::deque<Table> areas_;  // kAreaCount tables, built in place (a table does not move)
  int current_ = 1;
  std::vector<Created> created_;  // the work files this run made, by name
};

}  // namespace quillet::tables
