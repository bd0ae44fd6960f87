#include <string>
#include <vector>

#include "platform/fault_files.h"
#include "tables/table_fixture.h"

namespace quillet::tables::testing {
namespace {

using Op = platform::FaultyFiles::Op;

// The FELD values of FILES.DBF as they stand on disk after closing, trailing blanks cut.
std::vector<std::string> records_of(const std::string& file) {
  std::vector<std::string> out;
  for (std::size_t at = 66; at + 255 <= file.size(); at += 255) {
    EXPECT_EQ(file[at], ' ') << "record present";
    std::string feld = file.substr(at + 1, 254);
    feld.erase(feld.find_last_not_of(' ') + 1);
    out.push_back(feld);
  }
  return out;
}

// Remembers how each file was opened.
class OpenRecorder : public platform::FaultyFiles {
 public:
  using FaultyFiles::FaultyFiles;
  int open(std::string_view name, platform::Access access, platform::Share share,
           platform::Handle* out) override {
    opened.push_back({std::string(name), access, share});
    return FaultyFiles::open(name, access, share, out);
  }
  struct Open {
    std::string name;
    platform::Access access;
    platform::Share share;
  };
  std::vector<Open> opened;
};

TEST_F(TablesTest, ImportWorkedExamples) {
  const std::string x300(300, 'x');
  const std::string x254(254, 'x');
  const struct {
    std::string file;
    std::vector<std::string> records;
  } cases[] = {
      {"A\r\nB\r\n\x1A", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\n", {"AB"}},
      {"A\tB\r\n", {"A\tB"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"AB\x1A"
       "C\r\n",
       {"AB"}},
      {x300 + "\r\nB\r\n", {x254, "B"}},
      {x300 + "\nB\r\n", {x254}},
      {x254 + "\r\n\x1A", {x254}},
      {"\r\n", {""}},
      {"\x1A", {}},
      {"", {}},
      {"  lead \x81\xE4\xFF\r\n", {"  lead \x81\xE4\xFF"}},
  };
  for (const auto& c : cases) {
    make_files();
    write("LIST.BBS", c.file);
    work_areas().append_from_text("LIST.BBS");
    EXPECT_EQ(work_areas().current(), 1);
    work_areas().close_area();
    const std::string file = read("FILES.DBF");
    EXPECT_EQ(file.size(), 66 + 255 * c.records.size() + 1);
    EXPECT_EQ(records_of(file), c.records) << ::testing::PrintToString(c.file);
  }
}

TEST_F(TablesTest, ImportLeavesTheLastRecordInTheBuffer) {
  make_files();
  write("LIST.BBS", "one\r\ntwo\r\nthree\r\n");
  auto& wa = work_areas();
  wa.append_from_text("LIST.BBS");
  EXPECT_EQ(wa.record_count(), 3u);
  EXPECT_EQ(wa.record_number(), 3u);
  EXPECT_EQ(wa.field_text(0).substr(0, 6), "three ");
  EXPECT_EQ(read("FILES.DBF").size(), 66u + 2 * 255u) << "the last record waits for a move";
  EXPECT_EQ(wa.table(kScratchArea), nullptr);
  wa.go_top();
  EXPECT_EQ(read("FILES.DBF").size(), 66u + 3 * 255u);
  EXPECT_EQ(wa.field_text(0).substr(0, 4), "one ");

  write("EMPTY.BBS", "");
  wa.append_from_text("EMPTY.BBS");
  EXPECT_EQ(wa.record_number(), 1u) << "no line read: position unchanged";
}

TEST_F(TablesTest, ImportOpensTheListReadOnlyByItsNameAsTyped) {
  make_files();
  write("LIST", "plain\r\n");
  write("LIST.TXT", "twin\r\n");
  write("files.bbs", "padded\r\n");
  auto& recorder = install_files<OpenRecorder>();
  auto& wa = work_areas();
  wa.append_from_text("LIST");
  wa.append_from_text(std::string("files.bbs") + std::string(40, ' '));
  ASSERT_EQ(recorder.opened.size(), 2u);
  EXPECT_EQ(recorder.opened[0].name, "LIST");
  EXPECT_EQ(recorder.opened[1].name, "files.bbs");
  for (const auto& o : recorder.opened) {
    EXPECT_EQ(o.access, platform::Access::kRead);
    EXPECT_EQ(o.share, platform::Share::kDenyNone);
  }
  wa.close_area();
  EXPECT_EQ(records_of(read("FILES.DBF")), (std::vector<std::string>{"plain", "padded"}));
}

TEST_F(TablesTest, ImportOfAListThatCannotBeOpenedRaisesTheOpenError) {
  make_files();
  auto& wa = work_areas();
  try {
    wa.append_from_text("NOSUCH.BBS");
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kOpenError);
    EXPECT_EQ(e.model(), "APPEND");
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].text(), "NOSUCH.BBS");
  }
  EXPECT_EQ(run_state().last_dos_error, 2);
  EXPECT_EQ(run_state().last_file_name, "NOSUCH.BBS");
  EXPECT_EQ(wa.current(), 1);
  EXPECT_EQ(wa.record_count(), 0u);

  write("LOCKED.BBS", "x\r\n");
  auto& faulty = install_files();
  faulty.fail(Op::kOpen, 1, 5);
  try {
    wa.append_from_text("LOCKED.BBS");
    ADD_FAILURE() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.model(), "APPEND");
  }
  EXPECT_EQ(faulty.faults(), 1);
  EXPECT_EQ(run_state().last_dos_error, 5);
}

TEST_F(TablesTest, ImportWithoutATableIsInternalError16) {
  write("LIST.BBS", "x\r\n");
  try {
    work_areas().append_from_text("LIST.BBS");
    ADD_FAILURE() << "no fatal message";
  } catch (const values::ProgramExit&) {
    EXPECT_EQ(runtime_.last_fatal, "internal error 16");
  }
}

TEST_F(TablesTest, ReadFailureEndsTheDataAfterWhatWasRead) {
  make_files();
  std::string list;
  const std::string line = std::string(99, 'y') + "\r\n";
  for (int i = 0; i < 1000; ++i) list += line;
  write("BIG.BBS", list);
  auto& faulty = install_files();
  faulty.fail(Op::kRead, 2, 30);  // the second block read fails
  work_areas().append_from_text("BIG.BBS");
  EXPECT_EQ(faulty.faults(), 1);
  // 64 KiB hold 648 whole lines and 88 bytes of the next.
  EXPECT_EQ(work_areas().record_count(), 649u);
  EXPECT_EQ(work_areas().field_text(0), std::string(88, 'y') + std::string(166, ' '));
}

TEST_F(TablesTest, ImportWritesAppendedRecordsInBlocks) {
  make_files();
  std::string list;
  for (int i = 0; i < 1000; ++i) list += "line " + std::to_string(i) + "\r\n";
  write("LIST.BBS", list);
  auto& counting = install_files();
  work_areas().append_from_text("LIST.BBS");
  // 999 records of 255 bytes before the last: four blocks of up to 64 KiB.
  EXPECT_EQ(counting.calls(Op::kWrite), 4);
  work_areas().close_area();
  const auto records = records_of(read("FILES.DBF"));
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_EQ(records[0], "line 0");
  EXPECT_EQ(records[256], "line 256");
  EXPECT_EQ(records[999], "line 999");
}

TEST_F(TablesTest, ShortBlockWriteDuringImportAsksOnce) {
  make_files();
  std::string list;
  for (int i = 0; i < 300; ++i) list += "z\r\n";
  write("LIST.BBS", list);
  auto& faulty = install_files();
  faulty.short_write(1, 10);
  work_areas().append_from_text("LIST.BBS");
  EXPECT_EQ(faulty.faults(), 1);
  EXPECT_EQ(runtime_.questions, std::vector<std::string>{"disk full"});
}

}  // namespace
}  // namespace quillet::tables::testing
