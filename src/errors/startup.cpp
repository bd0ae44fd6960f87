// The resource checks before any procedure runs, with the meaning they have on Linux.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "errors/errors.h"
#include "platform/exit_codes.h"
#include "platform/write_all.h"

namespace quillet::errors {
namespace {

// The fixed working areas the run needs from the start: the memory-variable table, the 2,016-byte
// edit buffer, the table and import read buffers and the print ring, with room to spare.
constexpr std::size_t kWorkingAreaBytes = 4u << 20;

// Written with write(2): no buffering and no allocation, so it works with no memory to spare.
void say_and_fail(std::string_view text) {
  platform::write_all(STDOUT_FILENO, text);
}

// Held through a volatile pointer, so the compiler cannot drop the allocation as unused.
bool working_areas_available() {
  void* volatile working_areas = std::malloc(kWorkingAreaBytes);
  if (working_areas == nullptr) return false;
  // Touch every page, so memory that was only promised counts as missing.
  std::memset(working_areas, 0, kWorkingAreaBytes);
  std::free(working_areas);
  return true;
}

// The handle request of QUILLET_FILES=nnn, as DOS's F=nnn: granted when the open-file limit
// allows that many, raising the soft limit up to the hard one if need be.
bool file_handles_granted() {
  const char* setting = std::getenv("QUILLET_FILES");
  if (setting == nullptr) return true;
  const std::string_view text(setting);
  unsigned long wanted = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wanted);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY || wanted <= limit.rlim_cur) return true;
  // Never the hard limit: root could raise it, and the request would pass by privilege alone.
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

void ERRORSYS() {}

int startup_checks() {
  if (!working_areas_available()) {
    say_and_fail("Not enough memory\r\n");
    return platform::Exit::kStartup;
  }
  if (!file_handles_granted()) {
    say_and_fail("Error in =Fnnn file handles\r\n");
    return platform::Exit::kStartup;
  }
  return platform::Exit::kCompleted;
}

}  // namespace quillet::errors
