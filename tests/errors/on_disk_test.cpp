// The handlers with the real print device and tables over a file layer that fails on purpose.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "console/output.h"
#include "console/print_device.h"
#include "errors/fixture.h"
#include "platform/dos_error.h"
#include "platform/fault_files.h"
#include "support/listing.h"
#include "tables/tables.h"

namespace quillet::errors {
namespace {

using platform::FaultyFiles;
using testing::row_with;

class OnDisk : public testing::HandlerTest {
 protected:
  // The session's files go through faulty_, on a fresh directory.
  void SetUp() override {
    char dir_template[] = "/tmp/quillet-printer-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    dir_fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    host_ = std::make_unique<platform::HostFiles>(dir_fd_, drives_);
    faulty_ = std::make_unique<FaultyFiles>(*host_);
    files_ = faulty_.get();
    HandlerTest::SetUp();
    at("QUILLET", 0);
  }
  void TearDown() override {
    HandlerTest::TearDown();
    faulty_.reset();
    host_.reset();
    ::close(dir_fd_);
    std::filesystem::remove_all(dir_);
  }
  std::string listing() const {
    std::ifstream in(dir_ + "/FILES.LST", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The listing phase's steps: redirect, device to the printer, two positioned writes.
  void write_listing() {
    run(149, [&] { printer().redirect("FILES.LST"); });
    run(150, [&] { settings().device = values::Device::kPrinter; });
    run(161, [&] { output().at_say(0, 2, "ALPHA.ZIP"); });
    run(162, [&] { output().at_say(1, 0, "BETA.TXT"); });
  }

  std::string dir_;
  int dir_fd_ = -1;
  platform::DriveMap drives_;
  std::unique_ptr<platform::HostFiles> host_;
  std::unique_ptr<FaultyFiles> faulty_;
};

TEST_F(OnDisk, RetriedWriteGoesOnIntoTheFile) {
  faulty_->inject({.op = FaultyFiles::Op::kWrite, .call = 1, .dos_code = platform::kWriteFault});
  type({'x', 'Y'});
  write_listing();
  EXPECT_EQ(faulty_->faults(), 1);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 161, printer not ready"}, {65, "Retry? (Y/N)"}})));
  EXPECT_EQ(row0(), std::string(80, ' '));
  // The rest of the listing reaches the file, not the screen.
  ASSERT_EQ(printer().commit(), 0);
  EXPECT_EQ(listing(), quillet::testing::listing_of({"  ALPHA.ZIP", "BETA.TXT"}));
  EXPECT_EQ(settings().device, values::Device::kPrinter);
}

TEST_F(OnDisk, DeclinedWriteEndsWithTheBytesSoFar) {
  faulty_->inject({.op = FaultyFiles::Op::kWrite,
                   .call = 2,
                   .dos_code = platform::kWriteFault,
                   .from_then_on = true});
  type({'N'});
  EXPECT_EQ(exit_code_of([&] { write_listing(); }), 4);
  EXPECT_EQ(faulty_->faults(), 1);
  EXPECT_EQ(row0(),
            row_with({{0, "Proc QUILLET line 162, printer not ready"}, {65, "Retry? (Y/N)"}}));
  // The run ended before its listing was complete: no partial FILES.LST is left behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/FILES.LST"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "the unfinished listing is removed";
  EXPECT_FALSE(printer().redirected());
}

TEST_F(OnDisk, RefusedListingFileIsTriedAgain) {
  faulty_->inject({.op = FaultyFiles::Op::kCreate, .call = 1, .dos_code = platform::kAccessDenied});
  type({'Y'});
  write_listing();
  EXPECT_EQ(faulty_->calls(FaultyFiles::Op::kCreate), 2);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 149, open error FILES.LST (5)"}, {65, "Retry? (Y/N)"}})));
  ASSERT_EQ(printer().commit(), 0);
  EXPECT_EQ(listing(), quillet::testing::listing_of({"  ALPHA.ZIP", "BETA.TXT"}));
}

TEST_F(OnDisk, TerminationInTheMiddleOfAWriteEndsWithItsSignal) {
  // The signal is seen at the poll before a hand-over; the quit then hands the rest over, with
  // polls of its own, and must not take the same signal for a second quit.
  const auto body = [&] {
    keyboard().set_signal_check([polls = 0]() mutable { return ++polls >= 2 ? 15 : 0; });
    try {
      printer().redirect("FILES.LST");
      settings().device = values::Device::kPrinter;
      output().at_say(0, 0, std::string(200, 'x'));
    } catch (const values::ProgramExit& exit) {
      std::_Exit(exit.code);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(143), "");
}

struct ShortWriteCase {
  int key;
  int exit_code;
};

const ShortWriteCase kShortWriteCases[] = {{'t', -1}, {'n', 4}};

class ShortRecordWrite : public OnDisk, public ::testing::WithParamInterface<ShortWriteCase> {};

TEST_P(ShortRecordWrite, AsksWhetherToGoOn) {
  const ShortWriteCase& c = GetParam();
  auto& areas = work_areas();
  areas.create_structure("$$TEMP");
  faulty_->inject({.op = FaultyFiles::Op::kWrite,
                   .call = faulty_->calls(FaultyFiles::Op::kWrite) + 1,
                   .missing = 5});
  type({c.key});
  const int code = exit_code_of([&] {
    run(43, [&] { areas.append_blank(); });
    run(44, [&] { areas.replace("FIELD_NAME", testing::chars("FELD")); });
    run(45, [&] { areas.append_blank(); });
  });
  EXPECT_EQ(faulty_->faults(), 1);
  EXPECT_EQ(code, c.exit_code);
  EXPECT_TRUE(
      display_.showed(row_with({{0, "proc QUILLET line 45, disk full"}, {61, "  Continue? "}})));
  EXPECT_EQ(row0(), std::string(80, ' '));
  areas.close_all();
}

INSTANTIATE_TEST_SUITE_P(OnDisk, ShortRecordWrite, ::testing::ValuesIn(kShortWriteCases));

TEST_F(OnDisk, QuitClosesEveryWorkAreaWithItsHeader) {
  auto& areas = work_areas();
  areas.close_all();
  areas.create_structure("$$TEMP");
  areas.append_blank();
  areas.append_blank();
  areas.replace("FIELD_NAME", testing::chars("feld"));
  areas.select('B');
  EXPECT_EQ(exit_code_of([&] { runtime().quit(); }), 0);
  EXPECT_EQ(areas.table(1), nullptr);

  // FIELD_NAME C 10, FIELD_TYPE C 1, FIELD_LEN N 3, FIELD_DEC N 3: header 32 + 4 * 32 + 2 = 162
  // (0x0D 0x00 close it) bytes, records 18 bytes, then the end byte.
  std::ifstream in(dir_ + "/$$TEMP.DBF", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 162u + 2 * 18 + 1);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x02\0\0\0", 4));  // record count
  EXPECT_EQ(bytes.substr(162 + 18 + 1, 10), "feld      ");
  EXPECT_EQ(bytes.back(), '\x1a');
}

}  // namespace
}  // namespace quillet::errors
