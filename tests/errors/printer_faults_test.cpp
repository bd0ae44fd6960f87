// The handlers with the real print device over a file layer that fails on purpose.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/output.h"
#include "console/print_device.h"
#include "errors/fixture.h"
#include "platform/fault_files.h"

namespace quillet::errors {
namespace {

using platform::FaultyFiles;
using testing::row_with;

// Puts a fault-injecting layer over the host's files and works in a fresh directory, so the real
// print device writes a real FILES.LST and fails only at the call a test picks.
class PrinterFaults : public testing::HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    char dir_template[] = "/tmp/quillet-printer-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    old_cwd_ = std::filesystem::current_path();
    // The listing is opened by its bare name, so the working directory decides where it lands.
    std::filesystem::current_path(dir_);
    console::printer().reset();
    platform::set_files(&faulty_);
    at("QUILLET", 0);
  }
  // The printer and the file layer are shared by the whole process. The printer is reset while
  // faulty_ is still installed, and the pointer to faulty_ is withdrawn before the fixture
  // destroys it. The old directory is restored before the temporary one is removed.
  void TearDown() override {
    console::printer().reset();
    platform::set_files(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    HandlerTest::TearDown();
  }
  // Read in binary, so the CR LF pairs are compared as written. A file that cannot be opened gives
  // an empty string.
  std::string listing() const {
    std::ifstream in(dir_ + "/FILES.LST", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The listing phase's steps: redirect, device to the printer, two positioned writes.
  void write_listing() {
    run(149, [] { console::printer().redirect("FILES.LST"); });
    run(150, [] { values::settings().device = values::Device::kPrinter; });
    run(161, [] { console::at_say(0, 2, "ALPHA.ZIP"); });
    run(162, [] { console::at_say(1, 0, "BETA.TXT"); });
  }

  FaultyFiles faulty_{platform::host_files()};
  std::string dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(PrinterFaults, RetriedWriteGoesOnIntoTheFile) {
  // Only the first write fails. The x is ignored, and the Y runs the failed step again.
  faulty_.fail(FaultyFiles::Op::kWrite, 1, 29);
  type({'x', 'Y'});
  write_listing();
  EXPECT_EQ(faulty_.faults(), 1);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 161, printer not ready"}, {65, "Retry? (Y/N)"}})));
  EXPECT_EQ(row0(), std::string(80, ' '));
  // The rest of the listing reaches the file, not the screen.
  EXPECT_EQ(listing(), "  ALPHA.ZIP\r\nBETA.TXT");
  EXPECT_EQ(values::settings().device, values::Device::kPrinter);
}

TEST_F(PrinterFaults, DeclinedWriteEndsWithTheBytesSoFar) {
  faulty_.fail(FaultyFiles::Op::kWrite, 2, 29, true);
  type({'N'});
  EXPECT_EQ(exit_code_of([&] { write_listing(); }), 0);
  // Later writes would fail too, so a count of 1 shows that the quit after the N tried no further
  // write.
  EXPECT_EQ(faulty_.faults(), 1);
  EXPECT_EQ(row0(),
            row_with({{0, "Proc QUILLET line 162, printer not ready"}, {65, "Retry? (Y/N)"}}));
  // No CR LF follows the name: the line end goes out with the move to row 1, which belongs to the
  // failed write.
  EXPECT_EQ(listing(), "  ALPHA.ZIP");
  EXPECT_FALSE(console::printer().redirected());
}

TEST_F(PrinterFaults, RefusedListingFileIsTriedAgain) {
  faulty_.fail(FaultyFiles::Op::kCreate, 1, 5);
  type({'Y'});
  write_listing();
  // One refused create and one repeated by the Y. Code 5 does lead to a question here, whereas a
  // table open denied with 5 is passed over.
  EXPECT_EQ(faulty_.calls(FaultyFiles::Op::kCreate), 2);
  EXPECT_TRUE(display_.showed(
      row_with({{0, "Proc QUILLET line 149, open error FILES.LST (5)"}, {65, "Retry? (Y/N)"}})));
  EXPECT_EQ(listing(), "  ALPHA.ZIP\r\nBETA.TXT");
}

}  // namespace
}  // namespace quillet::errors
