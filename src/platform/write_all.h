// Writing a whole text to a descriptor: the screen, the quit's farewell line and the start-up
// messages all go out this way.
#pragma once

#include <string_view>

namespace quillet::platform {

// Writes all of `data` to `fd`, taking up again after a signal interrupts the write (EINTR) and
// after short writes; false on any other failure. It waits for room in poll() in slices of at
// most 100 ms and gives up (false) when a termination signal is pending and the descriptor
// takes no bytes, so a terminal or pipe that nobody reads cannot hold the program past a
// termination signal. Uses only write(2) and poll(2): no allocation, no buffering.
bool write_all(int fd, std::string_view data);

}  // namespace quillet::platform
