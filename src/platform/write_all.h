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
// Fails at once (EBADF) on a standard descriptor that was closed when the program started.
bool write_all(int fd, std::string_view data);

// At start, before anything is opened: /dev/null on each of descriptors 0 to 2 that is closed,
// so that no file the run opens becomes its standard input or output (the final screen would
// land in a work table), remembered so that a write to one of them still fails.
void guard_standard_descriptors();
// Whether standard descriptor `fd` was closed when the program started.
bool closed_at_start(int fd);

}  // namespace quillet::platform
