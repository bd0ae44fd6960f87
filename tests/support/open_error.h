// What whole runs of the binary expect of the screen's open error with its Retry question.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace quillet::testing {

// The open error on row 0: the message from column 0, "Retry? (Y/N)" at column 65.
inline void expect_open_error(const RunResult& r, int line, const std::string& name) {
  const std::string row0 = r.screen_rows()[0];
  const std::string message =
      "Proc QUILLET line " + std::to_string(line) + ", open error " + name + " (5)";
  EXPECT_EQ(row0.substr(0, message.size()), message);
  EXPECT_EQ(row0.size() > 65 ? row0.substr(65) : "", "Retry? (Y/N)");
}

}  // namespace quillet::testing
