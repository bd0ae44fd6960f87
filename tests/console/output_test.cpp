/*
 * Checks where positioned output and line output go as the device, print and console settings
 * change. The fixture hands an in-memory file to the console base before its SetUp runs and then
 * redirects the printer there, so a test can compare the exact printer bytes with the cells of the
 * screen image. The last test puts a key in the fake source and lets the printer's own hand-over
 * find it.
 */
#include "console/output.h"

#include <gtest/gtest.h>

#include <string>

#include "console/print_device.h"
#include "console_fakes.h"
#include "platform/dos_error.h"
#include "platform/host_files.h"
#include "platform/key_codes.h"
#include "values/settings.h"

namespace quillet::console {
namespace {

using testing::ConsoleTest;
using testing::FakeKeys;

// Holds what reaches the redirected printer file.
class PrinterFile : public platform::ListingFiles {
 public:
  int create_listing(std::string_view, platform::Handle* out) override {
    *out = 7;
    return platform::kOk;
  }
  int write(platform::Handle, const void* buf, std::size_t n, std::size_t* written) override {
    bytes.append(static_cast<const char*>(buf), n);
    *written = n;
    return platform::kOk;
  }
  bool is_char_device(platform::Handle) override { return false; }
  int commit_listing(platform::Handle) override { return platform::kOk; }
  int discard_listing(platform::Handle) override { return platform::kOk; }
  int close(platform::Handle) override { return platform::kOk; }
  std::string bytes;
};

class OutputTest : public ConsoleTest {
 protected:
  PrinterFile file;
  void SetUp() override {
    listing_ = &file;
    ConsoleTest::SetUp();
    printer().redirect("FILES.LST");
  }
  bool screen_blank() {
    for (const auto& cell : screen().image().cells) {
      if (cell.ch != ' ') return false;
    }
    return true;
  }
};

TEST_F(OutputTest, PositionedOutputFollowsTheDeviceAlone) {
  settings().device = values::Device::kPrinter;  // the print switch stays off
  at_say(2, 3, "ab");
  // The head starts at row 0, so row 2 costs two line ends and column 3 costs three blanks.
  EXPECT_EQ(file.bytes, "\r\n\r\n   ab");
  EXPECT_TRUE(screen_blank());
  settings().device = values::Device::kScreen;
  settings().print = true;
  at_say(2, 3, "cd");
  EXPECT_EQ(file.bytes, "\r\n\r\n   ab");
  EXPECT_EQ(screen().image().at(2, 3).ch, 'c');
}

TEST_F(OutputTest, LineOutputGoesToEveryStreamSwitchedOn) {
  settings().print = true;
  settings().console = false;
  screen().line_value("xy");
  screen().new_line();
  // The blank form adds one space after the value, hence the trailing space in the file.
  screen().line_value_blank("z");
  EXPECT_EQ(file.bytes, "xy\r\nz ");
  EXPECT_TRUE(screen_blank());
  settings().console = true;
  settings().print = false;
  screen().line_value("w");
  EXPECT_EQ(file.bytes, "xy\r\nz ");
  EXPECT_EQ(screen().image().at(0, 0).ch, 'w');
}

TEST_F(OutputTest, PrinterHandOverPollsTheKeyboard) {
  FakeKeys keys({platform::kKeyAltC});
  use_keys(&keys);  // connects the printer's poll to the keyboard
  settings().device = values::Device::kPrinter;
  at_say(0, 0, "line");
  // Nothing in this test polls directly: the count comes from the printer's poll, and the line is
  // still written.
  EXPECT_EQ(rt.interrupts, 1);
  EXPECT_EQ(file.bytes, "line");
}

}  // namespace
}  // namespace quillet::console
