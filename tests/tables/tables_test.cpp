/*
 * Drives the work areas through creating, opening, editing, packing and closing tables in a real
 * directory, and compares file bytes, positions and raised states with worked values. Expected
 * files are put together from header(), descriptor() and padded(). A changed record stays in its
 * area's buffer until that area moves or closes, while the record count and the end byte 0x1A wait
 * for the close, so the moment at which a test reads a file matters as much as what it reads. Some
 * failures raise an error and others just leave the area empty, with the DOS code in the run
 * state. The last tests put a layer under the tables that makes file calls fail or counts them.
 */
#include <string>

#include "platform/dos_error.h"
#include "platform/fault_files.h"
#include "tables/table_fixture.h"
#include "values/runtime.h"

namespace quillet::tables::testing {
namespace {

// A 32-byte field descriptor as the DBF layout has it.
std::string descriptor(std::string_view name, char type, int byte16, int byte17) {
  // Starting from 32 NULs pads a short name and leaves the bytes not set below at zero.
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  // For character fields these two bytes form the width, low byte first; for numeric fields they
  // are the width and the decimals.
  d[16] = static_cast<char>(byte16);
  d[17] = static_cast<char>(byte17);
  return d;
}

// Header of a table closed on 14 March 2026.
std::string header(int count, int header_length, int record_length) {
  // Numbers are stored low byte first: a header length of 290 becomes 0x22, 0x01. Just two bytes
  // of the count are filled in, enough for up to 65535 records.
  return bytes({0x03, 26, 3, 14, count & 0xFF, (count >> 8) & 0xFF, 0, 0, header_length & 0xFF,
                header_length >> 8, record_length & 0xFF, record_length >> 8}) +
         std::string(20, '\0');
}

std::string padded(std::string_view text, std::size_t width) {
  std::string s(text);
  // resize also cuts, so a text longer than the width would lose its end.
  s.resize(width, ' ');
  return s;
}

// Runs op and gives the state of the error it raises, or 0 when it raises none. Exceptions of
// other types pass through to the test.
int raised_state(const std::function<void()>& op) {
  try {
    op();
  } catch (const values::RaisedError& e) {
    return e.state();
  }
  return 0;
}

// The size is 290 header bytes, one record of 285 and the end byte: 576.
TEST_F(TablesTest, Files2AfterOneRecordIsThe576ByteExample) {
  make_files2();
  auto& wa = work_areas();
  wa.append_blank();
  wa.replace("FELD", Value::character("TOOLS.ZIP"));
  wa.replace("FELD2", Value::character("A collection of tools"));
  wa.replace("FELD7", Value::character("last block"));
  // GROESSE is a character field, so the caller supplies the leading blanks that align the number
  // to the right.
  wa.replace("GROESSE", Value::character("   12345"));
  wa.close_area();

  std::string expected = header(1, 290, 285);
  expected += descriptor("FELD", 'C', 0x0C, 0);
  for (const char* name : {"FELD2", "FELD3", "FELD4", "FELD5", "FELD6", "FELD7"}) {
    expected += descriptor(name, 'C', 0x2C, 0);
  }
  expected += descriptor("GROESSE", 'C', 0x08, 0);
  expected += bytes({0x0D, 0x00});
  // The first blank is the mark of a record that is not deleted; the four untouched fields FELD3
  // to FELD6 stay blank from the append.
  expected += " " + padded("TOOLS.ZIP", 12) + padded("A collection of tools", 44) +
              std::string(4 * 44, ' ') + padded("last block", 44) + "   12345";
  expected += bytes({0x1A});
  ASSERT_EQ(expected.size(), 576u);
  EXPECT_EQ(read("FILES2.DBF"), expected);
}

// The header takes 32 + 4 * 32 + 2 = 162 bytes and a record 1 + 10 + 1 + 3 + 3 = 18.
TEST_F(TablesTest, StructureTableIs162BytesThen180AfterItsFirstClose) {
  auto& wa = work_areas();
  wa.create_structure("$$TEMP");
  const std::string head =
      descriptor("FIELD_NAME", 'C', 10, 0) + descriptor("FIELD_TYPE", 'C', 1, 0) +
      descriptor("FIELD_LEN", 'N', 3, 0) + descriptor("FIELD_DEC", 'N', 3, 0) + bytes({0x0D, 0x00});
  EXPECT_EQ(read("$$TEMP.DBF"), header(0, 162, 18) + head);

  wa.append_blank();
  wa.replace("FIELD_NAME", Value::character("feld"));
  wa.replace("FIELD_TYPE", Value::character("c"));
  wa.replace("FIELD_LEN", Value::whole(254));
  wa.replace("FIELD_DEC", Value::whole(0));
  EXPECT_EQ(read("$$TEMP.DBF").size(), 162u) << "the appended record stays in the buffer";

  wa.create_from("FILES", "$$TEMP");  // closes area 1 first
  EXPECT_EQ(read("$$TEMP.DBF"), header(1, 162, 18) + head + " feld      c254  0" + "\x1A");
  // The new table has no end byte yet: that comes with its first close.
  EXPECT_EQ(read("FILES.DBF"),
            header(0, 66, 255) + descriptor("FELD", 'C', 0xFE, 0) + bytes({0x0D, 0x00}));
  EXPECT_EQ(wa.current(), 1);
  // Nothing stays open in the scratch area once the new table is made.
  EXPECT_EQ(wa.table(kScratchArea), nullptr);
}

TEST_F(TablesTest, FilesGrowsBy255BytesPerRecord) {
  make_files();
  auto& wa = work_areas();
  EXPECT_EQ(read("FILES.DBF").size(), 66u) << "created: header and descriptor only";
  wa.open("FILES");
  EXPECT_EQ(read("FILES.DBF").size(), 67u) << "the open closed the new table first";
  wa.close_area();
  EXPECT_EQ(read("FILES.DBF").size(), 67u) << "an open table only read is not rewritten";
  // The second pass appends to the record left by the first, so the counts are 1 and then 1 + 3 =
  // 4, and the file ends at 66 + 4 * 255 + 1 = 1087 bytes.
  for (int n : {1, 3}) {
    wa.open("FILES");
    for (int i = 0; i < n; ++i) {
      wa.append_blank();
      wa.replace("FELD", Value::character("line " + std::to_string(i)));
    }
    wa.close_area();
    const std::string file = read("FILES.DBF");
    const std::size_t count = n == 1 ? 1 : 4;
    ASSERT_EQ(file.size(), 66 + 255 * count + 1);
    EXPECT_EQ(file.substr(4, 4), bytes({static_cast<int>(count), 0, 0, 0}));
    // The last record starts after the ones before it: with four records at 66 + 3 * 255 = 831.
    EXPECT_EQ(file.substr(66 + 255 * (count - 1), 255),
              " " + padded("line " + std::to_string(n - 1), 254));
    EXPECT_EQ(file.back(), '\x1A');
  }
}

// Names are put in upper case and end at the first blank or after ten letters. Date and logical
// fields get the fixed widths 8 and 1 whatever length was asked for, and an unknown type letter
// becomes U with width 0.
TEST_F(TablesTest, StructureRecordsBecomeDescriptors) {
  const struct {
    FieldLine line;
    std::string descriptor;
  } cases[] = {
      {{"feld", "c", 254, 0}, descriptor("FELD", 'C', 0xFE, 0x00)},
      {{"feld", "c", 44, 1}, descriptor("FELD", 'C', 0x2C, 0x01)},  // width 300
      {{"Groesse", "C", 8, 0}, descriptor("GROESSE", 'C', 8, 0)},
      {{"abcdefghijkl", "c", 5, 0}, descriptor("ABCDEFGHIJ", 'C', 5, 0)},
      {{"two words", "c", 5, 0}, descriptor("TWO", 'C', 5, 0)},
      {{"betrag", "n", 7, 2}, descriptor("BETRAG", 'N', 7, 2)},
      {{"tag", "d", 3, 0}, descriptor("TAG", 'D', 8, 0)},
      {{"ok", "l", 3, 0}, descriptor("OK", 'L', 1, 0)},
      {{"odd", "x", 9, 0}, descriptor("ODD", 'U', 0, 0)},
  };
  for (const auto& c : cases) {
    make_table("T", {c.line});
    work_areas().close_area();
    // The first descriptor follows the 32-byte file header directly.
    EXPECT_EQ(read("T.DBF").substr(32, 32), c.descriptor) << c.line.name << " " << c.line.type;
  }
  make_table("T", {{"feld", "c", 44, 1}});
  // 44 + 1 * 256 = 300 for the field, plus one byte for the deletion mark.
  EXPECT_EQ(work_areas().table()->record_length(), 301);
}

// The byte holds the year modulo 100, so 2000 gives 0 and the century is lost.
TEST_F(TablesTest, YearByteIsTheLastTwoDigits) {
  const struct {
    platform::CalendarDate date;
    std::string bytes;
  } cases[] = {
      {{1997, 12, 31}, bytes({0x03, 97, 12, 31})},
      {{2026, 1, 2}, bytes({0x03, 26, 1, 2})},
      {{2000, 2, 29}, bytes({0x03, 0, 2, 29})},
  };
  for (const auto& c : cases) {
    set_today(c.date);
    // The same name is created anew in each pass, so the first check sees the date set for this
    // pass and not the one left by the previous close.
    work_areas().create_structure("DATED");
    EXPECT_EQ(read("DATED.DBF").substr(0, 4), c.bytes) << "at creation, " << c.date.year;
    work_areas().close_area();
    EXPECT_EQ(read("DATED.DBF").substr(0, 4), c.bytes) << "at close, " << c.date.year;
  }
}

// Marks r2 and r4 as deleted and expects pack to close the gaps without changing the order of the
// rest.
TEST_F(TablesTest, PackKeepsPresentRecordsInOrder) {
  make_table("P", {{"n", "c", 2, 0}});
  auto& wa = work_areas();
  for (const char* v : {"r1", "r2", "r3", "r4", "r5"}) {
    wa.append_blank();
    wa.replace("N", Value::character(v));
  }
  wa.go_top();
  wa.skip(1);
  wa.delete_record();
  // Moves from r2 to r4: a deleted record still counts as a step.
  wa.skip(2);
  wa.delete_record();
  // Deleted records are still visited.
  wa.go_top();
  int visited = 0;
  while (!wa.eof()) {
    ++visited;
    wa.skip(1);
  }
  EXPECT_EQ(visited, 5);
  wa.pack();
  EXPECT_EQ(wa.record_count(), 3u);
  // Packing leaves the table on its first record, already loaded, with no go_top needed.
  EXPECT_EQ(wa.record_number(), 1u);
  EXPECT_EQ(wa.field_text(0), "r1");
  wa.close_area();
  // The data starts at 66 with 3 bytes a record. The end byte right after r5 shows that the file
  // was shortened and no old records trail behind.
  EXPECT_EQ(read("P.DBF").substr(32 + 32 + 2), std::string(" r1 r3 r5") + "\x1A");
  EXPECT_EQ(read("P.DBF").substr(4, 4), bytes({3, 0, 0, 0}));
}

TEST_F(TablesTest, DeleteAllThenPackOfAnEmptyTableStillRewritesIt) {
  make_files();
  auto& wa = work_areas();
  wa.open("FILES");
  wa.delete_all();
  // With no records both calls must still succeed and leave the table at end of file.
  wa.pack();
  EXPECT_TRUE(wa.eof());
  wa.close_area();
  EXPECT_EQ(read("FILES.DBF").size(), 67u);

  wa.open("FILES");
  wa.append_blank();
  wa.append_blank();
  wa.delete_all();
  EXPECT_TRUE(wa.eof());
  wa.pack();
  wa.close_area();
  // Both 255-byte records are gone again, leaving the 66 header bytes and the end byte.
  EXPECT_EQ(read("FILES.DBF").size(), 67u);
}

TEST_F(TablesTest, ReplaceStoresByFieldType) {
  // An empty structure table serves as a ready table with a ten-letter character field and
  // three-digit numeric fields.
  make_structure({});
  auto& wa = work_areas();
  wa.append_blank();
  wa.replace("FIELD_NAME", Value::character("abc"));
  EXPECT_EQ(wa.field_text(0), "abc       ");
  // Field names are found in either case, and a text that is too long is cut to the field's width
  // without an error.
  wa.replace("field_name", Value::character("a value longer than ten"));
  EXPECT_EQ(wa.field_text(0), "a value lo");

  const struct {
    Value value;
    std::string text;
    int state;
  } numbers[] = {
      {Value::whole(8), "  8", 0},
      {Value::whole(254), "254", 0},
      {Value::whole(-12), "-12", 0},
      {Value::whole(1000), "***", values::kFieldNumericOverflow},
      {Value::whole(-100), "***", values::kFieldNumericOverflow},
  };
  for (const auto& c : numbers) {
    // On overflow the error comes after the field has been filled with asterisks, so the old value
    // is lost although the call raised.
    EXPECT_EQ(raised_state([&] { wa.replace("FIELD_LEN", c.value); }), c.state) << c.text;
    EXPECT_EQ(wa.field_text(2), c.text);
  }
  // The overflow's asterisks stay in the record on disk too.
  wa.close_area();
  // The record is the deletion mark, ten letters of name, a blank type, the asterisks and the
  // blank FIELD_DEC, which no call replaced: 18 bytes.
  EXPECT_EQ(read("$$TEMP.DBF").substr(162, 18), " a value lo ***   ");
}

TEST_F(TablesTest, NumericFieldWithDecimalsAndWrongKinds) {
  make_table("N", {{"betrag", "n", 7, 2}, {"name", "c", 4, 0}});
  auto& wa = work_areas();
  wa.append_blank();
  wa.replace("BETRAG", Value::whole(42));
  // A whole number is written with the field's two decimals and aligned to the right in seven
  // places.
  EXPECT_EQ(wa.field_text(0), "  42.00");
  wa.replace(wa.field_index("name"), Value::character("abcd"));
  // An unknown name gives an index that replace refuses with the same state as an unknown name
  // passed directly.
  EXPECT_EQ(raised_state([&] { wa.replace(wa.field_index("NONE"), Value::character("x")); }),
            values::kUndefinedIdentifier);
  EXPECT_EQ(raised_state([&] { wa.replace("NAME", Value::whole(1)); }), values::kTypeMismatch);
  EXPECT_EQ(raised_state([&] { wa.replace("BETRAG", Value::character("1")); }),
            values::kTypeMismatch);
  // A wrong kind is refused before anything is stored, unlike an overflow.
  EXPECT_EQ(wa.field_text(0), "  42.00");
  EXPECT_EQ(wa.field_text(1), "abcd");
  Value v;
  ASSERT_TRUE(wa.read_field("BETRAG", &v));
  // Decimals in the field make the value real, even for 42.00; a numeric field without decimals
  // reads as a whole number.
  EXPECT_EQ(v.kind(), values::Kind::kReal);
  EXPECT_EQ(v.number(), 42.0);
  EXPECT_EQ(v.width(), 7);
  EXPECT_EQ(v.decimals(), 2);
}

TEST_F(TablesTest, UnknownFieldOrNoTableIsAnUndefinedIdentifier) {
  auto& wa = work_areas();
  // With no table open, replace reports the field name as unknown, whereas an append asks for a
  // database.
  EXPECT_EQ(raised_state([&] { wa.replace("FELD", Value::character("x")); }),
            values::kUndefinedIdentifier);
  EXPECT_EQ(raised_state([&] { wa.append_blank(); }), values::kDatabaseRequired);
  Value v;
  EXPECT_FALSE(wa.read_field("FELD", &v)) << "falls through to the memory variables";
  EXPECT_TRUE(wa.eof());
  make_files();
  try {
    wa.replace("NOFIELD", Value::character("x"));
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kUndefinedIdentifier);
    // The error carries the field name as its one operand, which raised_state() would not show.
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "NOFIELD");
  }
}

TEST_F(TablesTest, EndOfFileReadsBlanksAndIgnoresReplace) {
  make_table("E", {{"feld", "c", 5, 0}, {"zahl", "n", 3, 0}});
  auto& wa = work_areas();
  wa.append_blank();
  wa.replace("FELD", Value::character("first"));
  wa.replace("ZAHL", Value::whole(7));
  wa.go_top();
  EXPECT_FALSE(wa.eof());
  wa.skip(1);
  EXPECT_TRUE(wa.eof());
  EXPECT_FALSE(wa.bof());
  // End of file is the position after the last record, here 1 + 1 = 2, and a further skip does not
  // go beyond it.
  EXPECT_EQ(wa.record_number(), 2u);
  wa.skip(1);
  EXPECT_TRUE(wa.eof());
  EXPECT_EQ(wa.record_number(), 2u);
  Value v;
  ASSERT_TRUE(wa.read_field("FELD", &v));
  // At end of file a character field reads as blanks in its full width and a numeric field as 0.
  EXPECT_EQ(v.text(), "     ");
  ASSERT_TRUE(wa.read_field("ZAHL", &v));
  EXPECT_EQ(v.kind(), values::Kind::kWhole);
  EXPECT_EQ(v.whole_value(), 0);

  wa.replace("FELD", Value::character("later"));
  wa.delete_record();
  EXPECT_EQ(wa.record_count(), 1u);
  wa.close_area();
  const std::string file = read("E.DBF");
  // The last ten bytes are the mark, five letters, three digits and the end byte. The blank mark
  // and the old text show that neither the replace nor the delete touched the last real record.
  EXPECT_EQ(file.substr(file.size() - 10), " first  7\x1A");
}

TEST_F(TablesTest, EmptyTableIsAtEndOfFileAtOnce) {
  make_files();
  work_areas().go_top();
  EXPECT_TRUE(work_areas().eof());
  // An empty table is at both ends at once, and its record number is the count plus one, so 1.
  EXPECT_TRUE(work_areas().bof());
  EXPECT_EQ(work_areas().record_number(), 1u);
}

TEST_F(TablesTest, SelectingAnotherAreaWritesNothing) {
  make_files();
  make_files2();  // both built in area 1; move them to the areas the procedure uses
  auto& wa = work_areas();
  wa.select('A');
  // Opening FILES closes FILES2, which was still open in this area, and gives that file its end
  // byte: 290 + 1 = 291.
  wa.open("FILES");
  wa.append_blank();
  wa.replace("FELD", Value::character("in area one"));
  wa.select('b');
  wa.open("FILES2");
  wa.append_blank();
  wa.replace("FELD", Value::character("area two"));
  wa.select('A');
  EXPECT_EQ(wa.record_number(), 1u);
  // Each area keeps its own position and buffer, so coming back finds the unwritten record as it
  // was left.
  EXPECT_EQ(wa.field_text(0).substr(0, 11), "in area one");
  EXPECT_EQ(read("FILES2.DBF").size(), 291u) << "the append of area 2 is not on disk yet";
  wa.go_top();  // area 1 moves: its record is written, area 2's is not
  // The record is written over the old end byte at 66, and the new end byte waits for the close:
  // 66 + 255 = 321.
  EXPECT_EQ(read("FILES.DBF").size(), 67u + 255u - 1u);
  EXPECT_EQ(read("FILES2.DBF").size(), 291u);
  wa.select(2);
  EXPECT_EQ(wa.table()->alias(), "FILES2");
  wa.skip(1);
  // A move past the last record writes the buffer too.
  EXPECT_EQ(read("FILES2.DBF").size(), 290u + 285u);
  EXPECT_EQ(read("FILES2.DBF").substr(4, 4), bytes({0, 0, 0, 0})) << "header waits for close";
  // Closes both areas, writing their headers and end bytes, and makes area 1 current again.
  wa.close_all();
  EXPECT_EQ(wa.current(), 1);
  EXPECT_EQ(read("FILES.DBF").size(), 66u + 255u + 1u);
  EXPECT_EQ(read("FILES2.DBF").size(), 290u + 285u + 1u);
}

TEST_F(TablesTest, OpenCompletesTheNameAndNamesTheArea) {
  make_table("LONGNAME", {{"feld", "c", 3, 0}});
  auto& wa = work_areas();
  wa.close_area();
  wa.open("longnamexy");  // ten letters: the first eight and ".DBF"
  ASSERT_NE(wa.table(), nullptr);
  EXPECT_EQ(wa.table()->alias(), "LONGNAME");
  // The completed name keeps the case as typed, while the alias is in upper case. The file on disk
  // is LONGNAME.DBF, so it is found without regard to case.
  EXPECT_EQ(run_state().last_file_name, "longname.DBF");
}

TEST_F(TablesTest, OpenFailureRaisesTheOpenErrorWithTheCompletedName) {
  auto& wa = work_areas();
  try {
    wa.open("MISSING");
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kOpenError);
    EXPECT_EQ(e.model(), "USE");
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "MISSING.DBF");
  }
  // Code 2 is DOS for a file not found, which does not count as a network error; access denied,
  // code 5, does.
  EXPECT_EQ(run_state().last_dos_error, 2);
  EXPECT_FALSE(run_state().net_error);
  EXPECT_EQ(wa.table(), nullptr);

  // A table another handle holds exclusively is refused with access denied.
  make_files();
  // Area 1 still holds FILES from make_files(), so the open from area 2 meets the program's own
  // handle.
  wa.select(2);
  EXPECT_EQ(raised_state([&] { wa.open("FILES"); }), values::kOpenError);
  EXPECT_EQ(run_state().last_dos_error, 5);
  EXPECT_TRUE(run_state().net_error);
  wa.select(1);
  // Closing area 1 releases the file, and the same open then succeeds.
  wa.close_area();
  wa.select(2);
  wa.open("FILES");
  EXPECT_FALSE(run_state().net_error) << "cleared at the start of every open";
  EXPECT_EQ(run_state().last_dos_error, 0);
}

TEST_F(TablesTest, BadHeadersLeaveTheAreaEmptyWithoutError) {
  // Each bad case changes or shortens this intact table: 31 bytes is one short of the file header,
  // and 50 ends inside the only descriptor.
  const std::string good =
      header(0, 66, 255) + descriptor("FELD", 'C', 0xFE, 0) + "\r" + std::string(1, '\0') + "\x1A";
  std::string other_version = good;
  other_version[0] = 0x04;
  std::string memo_bit = good;
  // 0x83 is version 3 with the top bit set, and such a table still opens.
  memo_bit[0] = static_cast<char>(0x83);
  const struct {
    const char* what;
    std::string content;
    bool opens;
  } cases[] = {
      {"empty file", "", false},           {"31 header bytes", good.substr(0, 31), false},
      {"version 4", other_version, false}, {"descriptors cut short", good.substr(0, 50), false},
      {"memo bit set", memo_bit, true},    {"intact", good, true},
  };
  auto& wa = work_areas();
  for (const auto& c : cases) {
    write("X.DBF", c.content);
    EXPECT_EQ(raised_state([&] { wa.open("X"); }), 0) << c.what;
    // A header that cannot be used raises nothing, so a caller learns of it just from the area
    // having no table.
    EXPECT_EQ(wa.table() != nullptr, c.opens) << c.what;
    wa.close_area();
    EXPECT_EQ(read("X.DBF"), c.content) << "an open table only read keeps its bytes: " << c.what;
  }
}

TEST_F(TablesTest, EraseIsSilentAndDoesNotCompleteTheName) {
  write("PLAIN", "x");
  erase("PLAIN");
  EXPECT_FALSE(exists("PLAIN"));
  // Erasing a file that is not there raises no error.
  EXPECT_EQ(raised_state([&] { erase("$$TEMP.DBF"); }), 0);
  write("KEEP.DBF", "x");
  // The name is used as given, so KEEP does not reach KEEP.DBF.
  erase("KEEP");
  EXPECT_TRUE(exists("KEEP.DBF"));
}

TEST_F(TablesTest, FailedCreationIsSilentAndLeavesTheAreaEmpty) {
  auto& faulty = install_files();
  faulty.inject(
      {.op = platform::FaultyFiles::Op::kCreate, .call = 1, .dos_code = platform::kAccessDenied});
  auto& wa = work_areas();
  // No error is raised, but the run state records code 5 and the network error; the commands that
  // follow fail because the area has no table.
  EXPECT_EQ(raised_state([&] { wa.create_structure("$$TEMP"); }), 0);
  EXPECT_EQ(faulty.faults(), 1);
  EXPECT_EQ(wa.table(), nullptr);
  EXPECT_FALSE(exists("$$TEMP.DBF"));
  EXPECT_EQ(run_state().last_dos_error, 5);
  EXPECT_TRUE(run_state().net_error);
  EXPECT_EQ(raised_state([&] { wa.append_blank(); }), values::kDatabaseRequired);
  EXPECT_EQ(raised_state([&] { wa.replace("FIELD_NAME", Value::character("x")); }),
            values::kUndefinedIdentifier);
}

// A work table the run made is used again and erased only while its name still stands for it:
// a file or link put in its place between the commands is refused as the create refuses it.
TEST_F(TablesTest, AWorkTableSwappedAfterItsCreateIsRefusedAndLeftAlone) {
  auto& wa = work_areas();
  make_structure({{"feld", "c", 254, 0}});
  wa.close_area();
  write("OTHER", "a file put in its place");
  // The rename puts a different file under the name. Writing to $$TEMP.DBF directly would have
  // changed the content but kept the same file.
  std::filesystem::rename(path("OTHER"), path("$$TEMP.DBF"));
  try {
    wa.create_from("FILES", "$$TEMP");
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kOpenError);
    EXPECT_EQ(e.model(), "CREATE");
    EXPECT_EQ(e.dos_code(), 5);
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "$$TEMP.DBF");
  }
  // Here the refusal is silent: erase raises nothing and leaves the foreign file in place.
  erase("$$TEMP.DBF");
  EXPECT_EQ(read("$$TEMP.DBF"), "a file put in its place") << "erasing leaves it alone";
  EXPECT_FALSE(exists("FILES.DBF"));

  // Something other than a regular file under the name is never created through.
  std::filesystem::remove(path("$$TEMP.DBF"));
  // The link points to a file that does not exist, so a create that followed it would make VICTIM
  // appear.
  std::filesystem::create_symlink(path("VICTIM"), path("$$TEMP.DBF"));
  try {
    wa.create_structure("$$TEMP");
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.model(), "CREATE");
    EXPECT_EQ(e.dos_code(), 5);
  }
  EXPECT_FALSE(exists("VICTIM"));
  EXPECT_TRUE(std::filesystem::is_symlink(path("$$TEMP.DBF")));
}

TEST_F(TablesTest, ShortRecordWriteAsksTheContinueQuestion) {
  make_files();
  // Installed after make_files(), so the writes that built the table are not counted and call 1 is
  // the record.
  auto& faulty = install_files();
  auto& wa = work_areas();
  wa.append_blank();
  wa.replace("FELD", Value::character("abc"));
  faulty.inject({.op = platform::FaultyFiles::Op::kWrite, .call = 1, .missing = 100});
  wa.go_top();  // writes the record: 155 of its 255 bytes reach the disk
  EXPECT_EQ(faulty.faults(), 1);
  EXPECT_EQ(runtime_.questions, std::vector<std::string>{"disk full"});
  // The missing 100 bytes are written after the question is answered, which brings the record to
  // its full 255.
  EXPECT_EQ(read("FILES.DBF").size(), 66u + 255u);
  wa.close_area();
  EXPECT_EQ(runtime_.questions.size(), 1u) << "the header and end byte go unreported";
  const std::string file = read("FILES.DBF");
  ASSERT_EQ(file.size(), 66u + 255u + 1u);
  EXPECT_EQ(file.substr(66, 4), " abc");
  // Going on writes the missing bytes again: no hole of NULs that the header counts.
  EXPECT_EQ(file.substr(66 + 155, 100), std::string(100, ' '));
  EXPECT_EQ(faulty.calls(platform::FaultyFiles::Op::kWrite), 4) << "record, rest, header, end";
}

TEST_F(TablesTest, RecordsCostOneWriteAndOneReadEach) {
  make_files();
  auto& counting = install_files();
  auto& wa = work_areas();
  for (int i = 0; i < 3; ++i) wa.append_blank();
  // An append first writes the record before it, so three appends cost two writes and the third
  // record stays in the buffer.
  EXPECT_EQ(counting.calls(platform::FaultyFiles::Op::kWrite), 2);
  wa.go_top();
  wa.skip(1);
  wa.skip(1);
  // go_top writes the third record; the skips find nothing changed and write nothing.
  EXPECT_EQ(counting.calls(platform::FaultyFiles::Op::kWrite), 3);
  // One read for go_top and one for each skip.
  EXPECT_EQ(counting.calls(platform::FaultyFiles::Op::kRead), 3);
}

}  // namespace
}  // namespace quillet::tables::testing
