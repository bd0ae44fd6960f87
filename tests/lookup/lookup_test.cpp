/*
 * Runs the FILE search functions against real files in a scratch directory that is made anew for
 * each test. The fixture's wrappers go through lookup(), which reloads the drive letters first, so
 * a mapping made in the middle of a test takes effect. FILE_FIND sets the match record that the
 * size, attribute, time and date calls read and that FILE_NEXT moves on, so the order of calls
 * within a test matters. FILE only answers whether a normal file matches and leaves that record
 * alone.
 */
#include "lookup/lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/dos_error.h"
#include "platform/fault_files.h"
#include "support/fakes.h"
#include "support/scratch_dir.h"
#include "values/date.h"
#include "values/runtime.h"

namespace quillet::lookup {
namespace {

using testing::CurrentDir;
using testing::DriveMapping;
using testing::ScratchDir;
using values::Kind;
using values::Value;

Value text(std::string_view s) {
  return Value::character(s);
}

// The search functions on the host files of the current directory, with the drive letters the
// environment has at each call (a test maps one with DriveMapping).
class Lookup : public ::testing::Test {
 protected:
  Value find(std::string_view pattern) {
    const Value p[] = {text(pattern)};
    return FILE_FIND(p);
  }
  Value find(std::string_view pattern, Value mask) {
    const Value p[] = {text(pattern), mask};
    return FILE_FIND(p);
  }
  // Fits only while the size is a whole number, up to 2147483647. Above that FILE_SIZE gives a
  // real, so the big-file test reads the value itself.
  std::int32_t size() { return FILE_SIZE({}).whole_value(); }

  // The map is refreshed in place because host_ was built on drives_ before the test body could
  // map a letter.
  lookup::Lookup& lookup() {
    drives_ = platform::DriveMap::from_environment();
    return lookup_;
  }
  Value FILE_FIND(std::span<const Value> p) { return lookup().FILE_FIND(p); }
  Value FILE_NEXT(std::span<const Value> p) { return lookup().FILE_NEXT(p); }
  Value FILE_SIZE(std::span<const Value> p) { return lookup().FILE_SIZE(p); }
  Value FILE_ATTR(std::span<const Value> p) { return lookup().FILE_ATTR(p); }
  Value FILE_TIME(std::span<const Value> p) { return lookup().FILE_TIME(p); }
  Value FILE_DATE(std::span<const Value> p) { return lookup().FILE_DATE(p); }
  bool FILE(const Value& name) { return lookup().FILE(name); }

  // Members are built in the order they are declared, and each of the next three takes the one
  // above it. Moving one up would hand over an object that does not exist yet.
  platform::DriveMap drives_;
  platform::HostFiles host_{AT_FDCWD, drives_};
  quillet::testing::SwitchableFiles files_{host_};
  lookup::Lookup lookup_{files_};

  // Later checks rely on these sizes: 10 bytes for Mixed.Zip and 1 for upper.txt tell which file
  // the record holds.
  void SetUp() override {
    root_.file("files/files.bbs", "FILE.ZIP  a file\r");
    root_.file("files/Mixed.Zip", "0123456789");
    root_.file("files/upper.txt", "x");
    root_.file("files/a_long_host_name.zip", "long");
    root_.dir("files/Sub");
  }
  std::string dir() const { return root_.path() + "/files/"; }
  ScratchDir root_;
};

TEST_F(Lookup, NamesComeBackUpperCaseWithTheirSize) {
  const Value found = find(dir() + "mixed.zip");
  ASSERT_EQ(found.kind(), Kind::kCharacter);
  EXPECT_EQ(found.text(), "MIXED.ZIP");
  const Value s = FILE_SIZE({});
  EXPECT_EQ(s.kind(), Kind::kWhole);
  EXPECT_EQ(s.whole_value(), 10);
  // The width equals the size here by chance. It is also 10 for the file of 3221225472 bytes.
  EXPECT_EQ(s.width(), 10);
  EXPECT_EQ(find(dir() + "MIXED.ZIP").text(), "MIXED.ZIP");
  EXPECT_EQ(FILE_ATTR({}).whole_value(), 0x20);
  EXPECT_EQ(find(dir() + "a_long_host_name.zip").text(), "");  // invisible to DOS
  EXPECT_FALSE(FILE(text(dir() + "a_long_host_name.zip")));
}

TEST_F(Lookup, AFailedSearchKeepsTheLastMatch) {
  EXPECT_EQ(size(), 0);  // zeros before the first search
  EXPECT_EQ(FILE_ATTR({}).whole_value(), 0);
  EXPECT_EQ(FILE_TIME({}).text(), "00:00:00");
  EXPECT_EQ(FILE_DATE({}).days(), 0);
  EXPECT_EQ(find(dir()).text(), "");  // the directory alone matches nothing
  EXPECT_EQ(size(), 0);
  ASSERT_EQ(find(dir() + "MIXED.ZIP").text(), "MIXED.ZIP");
  // Three ways to fail after a match: a missing name, no name at all and a missing directory. Each
  // gives empty text, and the size stays at the 10 of MIXED.ZIP.
  EXPECT_EQ(find(dir() + "NOTHERE.ZIP").text(), "");
  EXPECT_EQ(find(dir()).text(), "");
  EXPECT_EQ(find(root_.path() + "/nodir/MIXED.ZIP").text(), "");
  EXPECT_EQ(size(), 10);
  EXPECT_EQ(FILE_NEXT({}).text(), "");  // the failed search is over
}

TEST_F(Lookup, CallsThatDoNotFitReturnFalseAndTouchNothing) {
  ASSERT_EQ(find(dir() + "MIXED.ZIP").text(), "MIXED.ZIP");
  // UPPER.TXT exists and has 1 byte, so a call that searched in spite of its bad arguments would
  // change the size from 10 to 1.
  const Value one[] = {text(dir() + "UPPER.TXT")};
  const Value wrong_kind[] = {Value::whole(1)};
  const Value text_mask[] = {text(dir() + "UPPER.TXT"), text("16")};
  const Value three[] = {text(dir() + "UPPER.TXT"), Value::whole(0), Value::whole(0)};
  const Value date_mask[] = {text(dir() + "UPPER.TXT"), Value::date(1)};
  // The ten calls run in the order written, before the first check, so the size test after the
  // loop covers them all.
  const std::vector<Value> results = {
      FILE_FIND({}),        FILE_FIND(wrong_kind), FILE_FIND(text_mask), FILE_FIND(three),
      FILE_FIND(date_mask), FILE_SIZE(one),        FILE_ATTR(one),       FILE_TIME(one),
      FILE_DATE(one),       FILE_NEXT(one),
  };
  for (const Value& v : results) {
    EXPECT_EQ(v.kind(), Kind::kLogical);
    EXPECT_FALSE(v.logical_value());
  }
  EXPECT_EQ(size(), 10);
  EXPECT_EQ(FILE_NEXT({}).text(), "");
}

TEST_F(Lookup, MaskSelectsDirectories) {
  // The mask is cut to its low six bits: 256 leaves 0, 0x110 leaves 0x10, and -1 leaves all six
  // set. The real 16.7 has the 0x10 bit whether it is cut to 16 or rounded to 17.
  const struct {
    Value mask;
    std::string_view found;
  } cases[] = {
      {Value::whole(0), ""},        {Value::whole(0x10), "SUB"},       {Value::whole(0x3F), "SUB"},
      {Value::whole(256), ""},  // only the low six bits count
      {Value::whole(0x110), "SUB"}, {Value::real(16.7, 10, 1), "SUB"}, {Value::whole(-1), "SUB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(dir() + "sub", c.mask).text(), c.found) << c.mask.number();
  }
  EXPECT_EQ(find(dir() + "SUB").text(), "SUB");  // one parameter: every attribute
  EXPECT_EQ(size(), 0);
  EXPECT_EQ(FILE_ATTR({}).whole_value(), 0x10);
  EXPECT_FALSE(FILE(text(dir() + "SUB")));  // the existence test wants a normal file
  EXPECT_TRUE(FILE(text(dir() + "sub.zip")) == false);
}

TEST_F(Lookup, WildcardsReturnTheFirstAndFileNextTheRest) {
  EXPECT_EQ(find(dir() + "*.*").text(), "FILES.BBS");
  std::vector<std::string> rest;
  // Empty text marks the end of the search. The long host name is absent from the list because no
  // DOS name stands for it.
  for (Value v = FILE_NEXT({}); !v.text().empty(); v = FILE_NEXT({})) rest.emplace_back(v.text());
  EXPECT_EQ(rest, (std::vector<std::string>{"MIXED.ZIP", "SUB", "UPPER.TXT"}));
  EXPECT_EQ(find(dir() + "*").text(), "SUB");  // "*" leaves the extension blank
  // Mask 0 keeps the directory SUB out, which leaves the three files whose bases have five
  // letters.
  EXPECT_EQ(find(dir() + "?????.*", Value::whole(0)).text(), "FILES.BBS");
  EXPECT_EQ(FILE_NEXT({}).text(), "MIXED.ZIP");
  EXPECT_EQ(FILE_NEXT({}).text(), "UPPER.TXT");
  EXPECT_EQ(FILE_NEXT({}).text(), "");
  EXPECT_EQ(size(), 1);  // the end of a search keeps the last match
  // The existence test takes wildcards too; MIXED.ZIP satisfies this one.
  EXPECT_TRUE(FILE(text(dir() + "*.ZIP")));
}

TEST_F(Lookup, ExistenceTestCompletesTheTypedName) {
  DriveMapping f('F', root_.path());
  // Trailing blanks are dropped. With them the text is 18 + 40 = 58 characters, still short of the
  // cut at 63 tested below.
  EXPECT_TRUE(FILE(text("f:\\FILES\\files.bbs" + std::string(40, ' '))));
  EXPECT_TRUE(FILE(text("  \tF:/files/FILES.BBS")));
  EXPECT_FALSE(FILE(text("f:\\files\\files.bb")));
  EXPECT_FALSE(FILE(text("g:\\files\\files.bbs")));  // no mapping for G
  // A twelve-letter base is tested as its first eight letters, without extension.
  root_.file("files/abcdefgh", "");
  // The directory was already searched above, so the new file may go unseen until the cache looks
  // again.
  testing::let_cache_check();
  EXPECT_TRUE(FILE(text("f:\\files\\abcdefghijkl.txt")));
  // Cut at 63 characters before it is parsed: the name left is "files.b".
  const std::string deep = "f:\\" + std::string(52, 'x') + "\\files.bbs";
  root_.file(std::string(52, 'x') + "/files.bbs", "");
  // The full name exists on the host, yet the answer is false because the shortened name does not.
  // Creating "files.b" turns it to true.
  EXPECT_FALSE(FILE(text(deep)));
  root_.file(std::string(52, 'x') + "/files.b", "");
  testing::let_cache_check();
  EXPECT_TRUE(FILE(text(deep)));
}

TEST_F(Lookup, BareNamesAreInTheCurrentDirectory) {
  // host_ was opened on AT_FDCWD, so names without a directory follow the process's current
  // directory, which stays changed while this object lives.
  CurrentDir here(root_ / "files");
  EXPECT_TRUE(FILE(text("files.bbs")));
  EXPECT_TRUE(FILE(text("mixed.zip   ")));
  EXPECT_FALSE(FILE(text("nothere.bbs")));
  EXPECT_EQ(find("Mixed.Zip").text(), "MIXED.ZIP");
}

TEST_F(Lookup, DirectoriesOfAnyCaseAndCodePage) {
  root_.file("Area \xC3\x9C/NEW.ZIP", "12");  // "Ü" on the host is 0x9A in code page 437
  DriveMapping f('F', root_.path());
  EXPECT_EQ(find("F:\\FILES\\MIXED.ZIP").text(), "MIXED.ZIP");
  EXPECT_EQ(find("f:\\area \x9A\\new.zip").text(), "NEW.ZIP");
  EXPECT_EQ(size(), 2);
  EXPECT_EQ(find("f:\\area \xC3\x9C\\new.zip").text(), "");  // UTF-8 bytes are not DOS text
}

TEST_F(Lookup, NewFileFoundOnceTheChangeIsNoticed) {
  // This miss comes first on purpose: it makes the search read the directory before the file is
  // there.
  EXPECT_EQ(find(dir() + "LATE.ZIP").text(), "");
  root_.file("files/late.zip", "123");
  testing::let_cache_check();
  EXPECT_EQ(find(dir() + "LATE.ZIP").text(), "LATE.ZIP");
  EXPECT_EQ(size(), 3);
}

TEST_F(Lookup, TimeAndDateOfTheMatch) {
  testing::set_mtime(root_ / "files/upper.txt", 1997, 2, 28, 23, 59, 59);
  ASSERT_EQ(find(dir() + "UPPER.TXT").text(), "UPPER.TXT");
  EXPECT_EQ(FILE_TIME({}).text(), "23:59:58");  // DOS keeps seconds in steps of two
  const Value d = FILE_DATE({});
  EXPECT_EQ(d.kind(), Kind::kDate);
  // The day is that of the local time set above, just before midnight, so a shift to another zone
  // would show.
  EXPECT_EQ(d.days(), values::days_from_civil(1997, 2, 28));
  EXPECT_NE(d.days(), 0);
}

TEST_F(Lookup, SizesFromTwoGigabytesOnAreExact) {
  const std::string big = root_.file("files/big.dat");
  // Three times 2^30 bytes, which is above the signed 32-bit limit, so the size has to come back
  // as a real.
  ASSERT_EQ(truncate(big.c_str(), 3221225472LL), 0);  // sparse
  ASSERT_EQ(find(dir() + "BIG.DAT").text(), "BIG.DAT");
  const Value s = FILE_SIZE({});
  EXPECT_EQ(s.kind(), Kind::kReal);
  EXPECT_EQ(s.real_value(), 3221225472.0);
  EXPECT_EQ(s.width(), 10);
  EXPECT_EQ(s.decimals(), 0);
  // The largest size that is still a whole number. The file must be found again because FILE_SIZE
  // reports the record of the last match.
  ASSERT_EQ(truncate(big.c_str(), 2147483647LL), 0);
  ASSERT_EQ(find(dir() + "BIG.DAT").text(), "BIG.DAT");
  EXPECT_EQ(FILE_SIZE({}).kind(), Kind::kWhole);
  EXPECT_EQ(size(), 2147483647);
}

// Unlike the other functions, which return false for a wrong kind, FILE raises an error that
// carries the operand.
TEST_F(Lookup, ExistenceTestWantsCharacter) {
  try {
    FILE(Value::whole(5));
    FAIL() << "no error raised";
  } catch (const values::RaisedError& e) {
    EXPECT_EQ(e.state(), values::kTypeMismatch);
    EXPECT_EQ(e.model(), "FILE(_1)");
    ASSERT_EQ(e.operands().size(), 1u);
    EXPECT_EQ(e.operands()[0].whole_value(), 5);
    EXPECT_TRUE(e.from_operator());
  }
}

TEST_F(Lookup, ExistenceTestHasARecordOfItsOwn) {
  ASSERT_EQ(find(dir() + "MIXED.ZIP").text(), "MIXED.ZIP");
  // A shared record would now hold upper.txt and its size of 1.
  EXPECT_TRUE(FILE(text(dir() + "upper.txt")));
  EXPECT_EQ(size(), 10);
  platform::FaultyFiles faulty(host_);
  // Only the first find-first call fails, so the same question gets false and then true.
  faulty.inject({.op = platform::FaultyFiles::Op::kFindFirst,
                 .call = 1,
                 .dos_code = platform::kPathNotFound});
  files_.target = &faulty;
  EXPECT_FALSE(FILE(text(dir() + "upper.txt")));  // searches go through the file table
  EXPECT_TRUE(FILE(text(dir() + "upper.txt")));
  // files_ must stop pointing at the local `faulty` before that object goes away.
  files_.target = &host_;
  EXPECT_EQ(faulty.faults(), 1);
}

}  // namespace
}  // namespace quillet::lookup
