// A listing replaced whole: the screen run's FILES.LST, the commands' listings and the list
// that `add` rewrites, all by the same rules. The new bytes go to a temporary file beside the
// file it replaces (a link's final target, under the link rule of destination.h), made
// exclusively and locked; commit() flushes it, gives it the old file's mode and owner, keeps
// the old file as TARGET~ when asked, renames it into place and flushes the directory. A FIFO
// or a character device (a printer) is written in place, and "" stands for standard output.
// An existing file without any write bit is refused, for root too. Every host call of the
// replacement goes through the FileSystem it is given, so a fault layer reaches each step, the
// commit included.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace quillet::platform {

// A name of its own in `dir` for a file this run puts in place by a rename, of the form a
// later run takes for its leftover (".quillet-PID-N.lst").
std::string temporary_name(const std::string& dir);

// Keeps `target` (a host path; `old` its stat) as TARGET~, replaced whole: a hard link to it
// (or, where the file system makes none, a copy with its permission bits and, for root, its
// owner) under a temporary name beside it, then renamed over any TARGET~ there was, never
// written through. Made just before the new file is renamed over `target`. "" or what failed,
// naming the backup: "cannot keep the previous WHAT as TARGET~: reason".
std::string keep_backup(FileSystem& files, const std::string& target, const struct stat& old,
                        std::string_view what);

class ListingReplacement {
 public:
  // `what` names the file in the message of a backup that failed: "listing", "list".
  explicit ListingReplacement(FileSystem& files, std::string_view what = "listing")
      : files_(files), what_(what) {}
  ~ListingReplacement() { discard(); }
  ListingReplacement(const ListingReplacement&) = delete;
  ListingReplacement& operator=(const ListingReplacement&) = delete;

  // Opens the listing `path` ("" for standard output) for writing: 0 or a DOS code, with errno
  // the host's reason. A link the rule refuses sets refused_link(); an existing listing
  // without any write bit (read-only for root too) sets read_only_mode(). `known_as` is the
  // name the run gives the listing (its DOS name), handed with the temporary file's create
  // so that a fault layer's filters know it; the path when empty.
  int open(const std::string& path, Handle* out, std::string_view known_as = {});
  // Standard output, a FIFO or a device: written in place, nothing to commit.
  bool in_place() const { return in_place_; }
  // A temporary listing waits for its commit.
  bool pending() const { return !temp_.empty(); }
  const std::string& refused_link() const { return refused_link_; }
  const std::string& read_only_mode() const { return read_only_mode_; }  // "0444", or ""
  // The handle open() gave, -1 when none.
  Handle handle() const { return handle_; }
  // The handle was closed by its user: the commit no longer syncs it.
  void closed() { handle_ = -1; }

  // What stopped a commit: the listing could not be written whole (kWrite), could not take
  // its target's place (kPlace), or the backup could not be made (kBackup, `message` says it).
  enum class Failed { kNothing, kWrite, kPlace, kBackup };
  struct Outcome {
    Failed failed = Failed::kNothing;
    int err = 0;          // the host's errno
    std::string message;  // kBackup: the whole message
  };
  // Puts the temporary listing in its target's place; `write_error` (an errno, 0 for none) is
  // a write of it that failed before. On any failure the temporary goes and the target stays
  // as it was. The handle stays open for its user to close.
  Outcome commit(bool backup, int write_error = 0);
  // Removes a temporary listing not committed (its handle is its user's to close).
  void discard();

 private:
  FileSystem& files_;
  std::string what_;
  Handle handle_ = -1;
  bool in_place_ = false;
  std::string target_;  // the file the listing replaces
  std::string temp_;    // the temporary listing beside it, "" when none waits
  std::string refused_link_;
  std::string read_only_mode_;
};

// The listing as its writer sees it, named by its DOS name: made, written, then put in the
// place of the file it replaces whole (commit_listing) or thrown away (discard_listing, which
// closes it too). The print device writes the screen run's listing through one.
class ListingFiles {
 public:
  virtual ~ListingFiles() = default;
  // A FIFO or a character device (a printer) is written in place; anything else there that is
  // no regular file is refused with kAccessDenied.
  virtual int create_listing(std::string_view dos_name, Handle* out) = 0;
  virtual int write(Handle h, const void* buf, std::size_t n, std::size_t* written) = 0;
  virtual bool is_char_device(Handle h) = 0;
  // 0, or the DOS code of the failure; the handle stays open until close().
  virtual int commit_listing(Handle h) = 0;
  virtual int discard_listing(Handle h) = 0;
  virtual int close(Handle h) = 0;
};

// The listing of a file table by its DOS name: the name turned into its host path by `files`,
// and replaced through a ListingReplacement over the same table, so that a fault layer that
// `files` is reaches every step. The screen run's FILES.LST.
class DosListing final : public ListingFiles {
 public:
  explicit DosListing(FileSystem& files) : files_(files), replacement_(files) {}
  int create_listing(std::string_view dos_name, Handle* out) override;
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    return files_.write(h, buf, n, written);
  }
  bool is_char_device(Handle h) override { return files_.is_char_device(h); }
  int commit_listing(Handle h) override;
  int discard_listing(Handle h) override;
  int close(Handle h) override { return files_.close(h); }
  // The host's errno behind the listing's last failed create or commit (refusals of the
  // replacement's own rules included), 0 when the last create succeeded.
  int last_errno() const { return last_errno_; }

 private:
  int failed(int code) {
    last_errno_ = errno;
    return code;
  }

  FileSystem& files_;
  ListingReplacement replacement_;
  int last_errno_ = 0;
};

}  // namespace quillet::platform
