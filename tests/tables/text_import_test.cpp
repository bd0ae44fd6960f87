#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/fault_files.h"
#include "tables/line_reader.h"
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
      // Lists edited on Linux: a lone line feed ends a line as a lone carriage return does.
      {"A\nB\n", {"A", "B"}},
      {"A\n\nB", {"A", "", "B"}},
      {"\nA\n", {"", "A"}},
      {"A\n\rB\r\n", {"A", "", "B"}},  // LF CR is two line ends, not a pair
      {"A\r\r\nB\r\n", {"A", "", "B"}},
      {std::string("A\r\0\nB\0\n", 8), {"A", "B"}},  // NULs do not part a CR LF pair
      {"A\nB\r\nC\rD", {"A", "B", "C", "D"}},
      {"A\tB\r\n", {"A\tB"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"AB\x1A"
       "C\r\n",
       {"AB"}},
      {x300 + "\r\nB\r\n", {x254, "B"}},
      {x300 + "\nB\r\n", {x254, "B"}},
      {x254 + "\n\x1A", {x254}},
      {x254 + "\r\n\nB", {x254, "", "B"}},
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

// The import's reader as the check uses it: each line's length (the characters the record
// cannot hold included) and how it ended, and how the data ended.
TEST_F(TablesTest, LineReaderTellsLengthsAndLineEnds) {
  using E = LineEnd;
  struct Line {
    std::size_t length;
    LineEnd end;
  };
  const std::string x300(300, 'x');
  const struct {
    std::string file;
    std::vector<Line> lines;
    LineEnd data_end;
    bool text_after_end;
  } cases[] = {
      {"A\r\nBC\r\n\x1A", {{1, E::kCrLf}, {2, E::kCrLf}}, E::kEndOfData, false},
      {"A\r\nBC", {{1, E::kCrLf}, {2, E::kEndOfFile}}, E::kEndOfFile, false},
      {"A\rB\r\n", {{1, E::kCr}, {1, E::kCrLf}}, E::kEndOfFile, false},
      {"A\nBC\n", {{1, E::kLf}, {2, E::kLf}}, E::kEndOfFile, false},
      {"A\r\n\nB", {{1, E::kCrLf}, {0, E::kLf}, {1, E::kEndOfFile}}, E::kEndOfFile, false},
      {std::string("A\r\0\0\nB\0C\r", 9), {{1, E::kCrLf}, {2, E::kCr}}, E::kEndOfFile, false},
      {x300 + "\r\nB\r\n", {{300, E::kCrLf}, {1, E::kCrLf}}, E::kEndOfFile, false},
      {"AB\x1A"
       "C\r\n",
       {{2, E::kEndOfData}},
       E::kEndOfData,
       true},
      // Line ends and more 0x1A bytes after the first are the usual end of a DOS file.
      {"A\r\n\x1A\r\n", {{1, E::kCrLf}}, E::kEndOfData, false},
      {"A\r\n\x1A\x1A\n\r\x1A", {{1, E::kCrLf}}, E::kEndOfData, false},
      {"A\r\n\x1A\r\nB", {{1, E::kCrLf}}, E::kEndOfData, true},
      {std::string("A\r\n\x1A\0", 5), {{1, E::kCrLf}}, E::kEndOfData, true},
      {"", {}, E::kEndOfFile, false},
  };
  for (const auto& c : cases) {
    write("LIST.BBS", c.file);
    platform::Handle h = -1;
    ASSERT_EQ(files_->open("LIST.BBS", platform::Access::kRead, platform::Share::kDenyNone, &h),
              platform::kOk);
    LineReader reader(*files_, runtime_, h, 255);
    std::vector<std::pair<std::size_t, LineEnd>> got;
    while (reader.read_line()) got.emplace_back(reader.line_length(), reader.line_end());
    std::vector<std::pair<std::size_t, LineEnd>> want;
    for (const Line& l : c.lines) want.emplace_back(l.length, l.end);
    EXPECT_EQ(got, want) << ::testing::PrintToString(c.file);
    EXPECT_EQ(reader.line_end(), c.data_end) << ::testing::PrintToString(c.file);
    EXPECT_EQ(reader.text_after_end(), c.text_after_end) << ::testing::PrintToString(c.file);
  }
}

// Text beyond the end of the data is found however far it lies, past the first block read.
TEST_F(TablesTest, LineReaderFindsTextFarAfterTheEnd) {
  for (const bool text : {false, true}) {
    write("LIST.BBS", "A\r\n\x1A" + std::string(200'000, '\n') + (text ? "B" : "\x1A"));
    platform::Handle h = -1;
    ASSERT_EQ(files_->open("LIST.BBS", platform::Access::kRead, platform::Share::kDenyNone, &h),
              platform::kOk);
    LineReader reader(*files_, runtime_, h, 255);
    while (reader.read_line()) {
    }
    EXPECT_EQ(reader.text_after_end(), text);
    EXPECT_EQ(reader.text_after_end(), text);  // asked again, the same answer
  }
}

// What a cut drops that a reader would see: blanks and tabs beyond the record are not counted.
TEST_F(TablesTest, LineReaderCountsTheVisibleCharactersACutDrops) {
  const struct {
    std::string line;
    std::size_t length;
    std::size_t visible;
  } cases[] = {
      {std::string(254, 'x'), 254, 0},
      {std::string(254, 'x') + "  \t ", 258, 0},
      {std::string(254, 'x') + " \t y z", 260, 2},
      {std::string(300, 'x'), 300, 46},
  };
  for (const auto& c : cases) {
    write("LIST.BBS", c.line + "\r\nB\r\n");
    platform::Handle h = -1;
    ASSERT_EQ(files_->open("LIST.BBS", platform::Access::kRead, platform::Share::kDenyNone, &h),
              platform::kOk);
    LineReader reader(*files_, runtime_, h, 255);
    ASSERT_TRUE(reader.read_line());
    EXPECT_EQ(reader.line_length(), c.length) << c.line.size();
    EXPECT_EQ(reader.dropped_visible(), c.visible) << c.line.size();
  }
}

// Hands out at most a few bytes a read, as a pipe may: every byte of the file then lies at a
// block boundary of the reader somewhere.
class TrickleFiles : public platform::FaultyFiles {
 public:
  using FaultyFiles::FaultyFiles;
  int read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) override {
    step_ = step_ % 7 + 1;
    return FaultyFiles::read(h, buf, std::min(n, step_), got);
  }

 private:
  std::size_t step_ = 0;
};

// Lines as one read of the whole file gives them and as reads of one to seven bytes give them
// are the same: line by line, the record, the length, the line end and the bytes through it.
TEST_F(TablesTest, LineReaderGivesTheSameLinesWhateverTheReadSize) {
  std::string file;
  const std::string forms[] = {"\r\n", "\r", "\n", std::string("\r\0\n", 3), std::string("\0", 1)};
  for (int i = 0; i < 400; ++i) {
    file += std::string(static_cast<std::size_t>((i * 37) % 300), static_cast<char>('a' + i % 26));
    if (i % 11 == 0) file += std::string("x\0y\tz", 5);
    file += forms[i % 5];
  }
  file +=
      "\r\nlast\x1A"
      "after";
  write("LIST.BBS", file);
  struct Line {
    std::string record;
    std::size_t length;
    std::size_t dropped_visible;
    std::uint64_t through;
    LineEnd end;
    bool operator==(const Line&) const = default;
  };
  auto lines_of = [this](platform::FileSystem& files) {
    platform::Handle h = -1;
    EXPECT_EQ(files.open("LIST.BBS", platform::Access::kRead, platform::Share::kDenyNone, &h),
              platform::kOk);
    LineReader reader(files, runtime_, h, 255);
    std::vector<Line> out;
    while (reader.read_line()) {
      out.push_back({reader.record(), reader.line_length(), reader.dropped_visible(),
                     reader.bytes_through_line(), reader.line_end()});
    }
    EXPECT_TRUE(reader.text_after_end());
    return out;
  };
  const std::vector<Line> whole = lines_of(*files_);
  ASSERT_GT(whole.size(), 300u);  // a NUL alone ends no line, so fewer than 401
  EXPECT_EQ(whole.back().record.substr(0, 5), " last");
  auto& trickle = install_files<TrickleFiles>();
  const std::vector<Line> trickled = lines_of(trickle);
  ASSERT_EQ(trickled.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(trickled[i], whole[i]) << "line " << i;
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
  faulty.inject({.op = Op::kOpen, .call = 1, .dos_code = platform::kAccessDenied});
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

// A list that cannot be read to its end raises the open error instead of giving a short
// listing; the records of the failed import go again, so a retry starts from an empty table.
TEST_F(TablesTest, ReadFailureMidListRaisesTheOpenErrorAndDropsTheImportedRecords) {
  make_files();
  std::string list;
  const std::string line = std::string(99, 'y') + "\r\n";
  for (int i = 0; i < 1000; ++i) list += line;
  write("BIG.BBS", list);
  auto& wa = work_areas();
  const struct {
    int dos_code;  // what the failed read reports
    int shown;     // what DOSERROR() gives afterwards
  } cases[] = {{30, 30}, {31, 31}, {5, 5}};
  for (const auto& c : cases) {
    auto& faulty = install_files();
    faulty.inject(
        {.op = Op::kRead, .call = 2, .dos_code = c.dos_code, .file = "BIG.BBS"});  // block 2
    try {
      wa.append_from_text("BIG.BBS");
      ADD_FAILURE() << "no error raised";
    } catch (const values::RaisedError& e) {
      EXPECT_EQ(e.state(), values::kOpenError);
      EXPECT_EQ(e.model(), "APPEND");
      ASSERT_EQ(e.operands().size(), 1u);
      EXPECT_EQ(e.operands()[0].text(), "BIG.BBS");
    }
    EXPECT_EQ(faulty.faults(), 1);
    EXPECT_EQ(run_state().last_dos_error, c.shown);
    EXPECT_EQ(wa.current(), 1);
    EXPECT_EQ(wa.record_count(), 0u);
    EXPECT_TRUE(wa.eof());
    EXPECT_EQ(read("FILES.DBF").size(), 66u) << "cut back to the header";
  }
  // The retry reads the whole list into the emptied table.
  install_files();
  wa.append_from_text("BIG.BBS");
  EXPECT_EQ(wa.record_count(), 1000u);
  wa.close_area();
  const std::string file = read("FILES.DBF");
  EXPECT_EQ(file.size(), 66u + 255u * 1000u + 1u);
  EXPECT_EQ(file[4], '\xE8');  // 1000 records
  EXPECT_EQ(file[5], '\x03');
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
  faulty.inject({.op = Op::kWrite, .call = 1, .missing = 10});
  work_areas().append_from_text("LIST.BBS");
  EXPECT_EQ(faulty.faults(), 1);
  EXPECT_EQ(runtime_.questions, std::vector<std::string>{"disk full"});
}

}  // namespace
}  // namespace quillet::tables::testing
