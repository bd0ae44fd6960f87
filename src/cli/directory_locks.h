// One run per directory for the commands: the lock the screen run takes on its current
// directory, taken by `convert` and `batch` on each directory a listing goes to, so that two
// runs never replace one listing at once and a screen run and a command keep each other out.
// A batch takes one lock per distinct directory for all its areas there. Having the lock, a run
// removes what a killed run left in the directory: its temporary listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::cli {

class DirectoryLocks {
 public:
  DirectoryLocks() = default;
  ~DirectoryLocks();
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  // Takes the lock of the directory that will hold `listing` (a host path) unless this object
  // holds it already. A FIFO or a character device (written in place), and a directory that is
  // not there (the run says so when it creates the listing), take none. False, with the
  // message for standard error in *refused, when another run holds the lock; a directory that
  // cannot be locked at all is said once through `say` and passes.
  bool take(const std::string& listing, std::string* refused);

 private:
  struct Held {
    std::uint64_t dev, ino;
    int fd;
  };
  std::vector<Held> held_;
};

// "quillet: removed PATH, left behind by an earlier run" for each temporary listing
// (".quillet-PID-N.lst") in the directory `dir_fd` (named `dir`) that belongs to this user, is
// no link, and whose lock can be taken (its run is gone). Only for a directory whose run lock
// is held, so no run that is starting can be making one there.
void remove_leftover_listings(int dir_fd, const std::string& dir);

}  // namespace quillet::cli
