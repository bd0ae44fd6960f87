// DOS file services and directory search over the Linux file system. Every file function goes
// through one replaceable table, so tests can fail the Nth call with a DOS code or make a write
// short. Names are DOS-side names: code page 437 bytes, "\" or "/" separators, an optional
// drive letter mapped to a host directory by the drive map; a name without a drive is taken
// against the table's own directory handle.
// Nothing here throws: each function returns 0 or a DOS error code (dos_error.h).
//
// The table is cut into the few interfaces its users need, each of them pure, so that a
// stand-in states every call it offers (forwards it, serves it or refuses it) and none gets a
// behaviour of its own by leaving a call out:
//   DosFiles    the DOS file services: the work tables, the import, the list's reader (create,
//               open, read, write, close, remove, work files, the checks that a name is still
//               the file a run made, and the host path a DOS name stands for).
//   FileSearch  the directory search (find first, find next): FILE(), the lookups of the
//               listing, the listing model.
//   HostPaths   calls on host paths and the host's own handle calls: the listing's replacement
//               (listing_replacement.h, for the screen run and the commands alike) and the
//               commands, which name their files by host path.
//   FileSystem  all three: what a run's table is (HostFiles), and what a layer over one
//               (a fault layer, a pass-through table) is and hands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

struct stat;

namespace quillet::platform {

using Handle = int;

enum class Access { kRead, kWrite, kReadWrite };
// kDenyAll takes an exclusive advisory lock; a lock held by another process refuses the open
// with kAccessDenied. kDenyNone takes no lock.
enum class Share { kDenyAll, kDenyNone };

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

struct Destination;  // destination.h
struct SearchState;  // the platform's own continuation state of a directory search

// The find data block that find first and find next fill in.
struct FindRecord {
  std::uint8_t attr = 0;
  std::uint16_t time = 0;  // DOS time word: hours<<11 | minutes<<5 | seconds/2
  std::uint16_t date = 0;  // DOS date word: (year-1980)<<9 | month<<5 | day
  std::uint64_t size = 0;  // exact size; directories report 0
  char name[13] = {};      // 8.3 name, upper case, "." only with an extension, zero-terminated
  std::shared_ptr<SearchState> state;  // read only by find_next
};

// Device and inode of a file: whether a name still stands for the file the run made.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool known = false;  // false where the file table cannot tell (a test's own table)
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // Creates or truncates (normal attributes), open for reading and writing with an exclusive
  // lock taken before the file is cut to length 0.
  virtual int create(std::string_view dos_name, Handle* out) = 0;
  virtual int open(std::string_view dos_name, Access access, Share share, Handle* out) = 0;
  // Sequential read and write at the handle's position.
  virtual int read(Handle h, void* buf, std::size_t n, std::size_t* got) = 0;
  virtual int write(Handle h, const void* buf, std::size_t n, std::size_t* written) = 0;
  // Positioned read and write (one host call each): the seek and the transfer together.
  virtual int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n,
                      std::size_t* got) = 0;
  virtual int write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
                       std::size_t* written) = 0;
  // The DOS zero-byte write: the file ends at `length`.
  virtual int truncate(Handle h, std::int64_t length) = 0;
  virtual int close(Handle h) = 0;
  virtual int remove(std::string_view dos_name) = 0;
  virtual bool is_char_device(Handle h) = 0;

  // A work table of the run, never through a link: an old regular file of that name is
  // removed first (a hard link to it keeps its contents); anything else there (a link, a
  // directory, a device, a FIFO) is left untouched and refused with kAccessDenied and
  // `*in_the_way` set. The new file is created exclusively, open for reading and writing with
  // the exclusive lock, and `id` tells which file it is.
  virtual int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                               bool* in_the_way) = 0;
  // Which file an open handle, or a name without following a link, stands for; a table that
  // cannot tell says so with an id that is not `known`.
  virtual int identify(Handle h, FileId* id) = 0;
  virtual int identify_name(std::string_view dos_name, FileId* id) = 0;

  // The host path a DOS name stands for: relative to the table's directory handle, or absolute
  // for a drive the drive map names. It is what the host-path calls take, so that a file named
  // by DOS name (the screen run's listing) can be replaced through them. With `for_create`, a
  // name that matches no file is the name as written.
  virtual int host_path(std::string_view dos_name, bool for_create, std::string* path) = 0;
};

class FileSearch {
 public:
  virtual ~FileSearch() = default;

  // Directory search: `pattern` may hold drive, directory and the wildcards * and ? in the
  // last component; `mask` selects hidden, system and directory entries (read-only and archive
  // never exclude). On success the match fields of `rec` are filled; on failure `rec` is left
  // as it was and kNoMoreFiles, kFileNotFound or kPathNotFound is returned.
  virtual int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) = 0;
  virtual int find_next(FindRecord* rec) = 0;
};

// Calls on host paths: the commands name their listing by a host path, not by a DOS name, and
// these calls go through the table as well, so that a test's faults reach them. A relative
// path is taken against the table's directory handle. Each is one host call and leaves errno
// as the host set it; 0 or the DOS code of the failure. A handle from open_path is read,
// written and closed with the DOS calls.
class HostPaths {
 public:
  virtual ~HostPaths() = default;

  virtual int status_of(const std::string& path, bool follow_link, struct stat* st) = 0;
  virtual int link_target(const std::string& path, std::string* target) = 0;
  // F_OK, W_OK, as the effective user: faccessat(2) with AT_EACCESS.
  virtual int check_access(const std::string& path, int mode) = 0;
  virtual int open_path(const std::string& path, int flags, Handle* out) = 0;  // a new file: 0666
  virtual int set_mode(const std::string& path, unsigned mode) = 0;
  virtual int rename_path(const std::string& from, const std::string& to) = 0;
  virtual int remove_path(const std::string& path) = 0;
  virtual int sync(Handle h) = 0;  // the file's bytes and size on the disk: fsync(2)
  virtual int set_owner(const std::string& path, unsigned uid, unsigned gid) = 0;  // chown(2)
  virtual int link_path(const std::string& from, const std::string& to) = 0;       // link(2)
  // An exclusive advisory lock on `h`, refused at once when another holds one: flock(2).
  virtual int lock(Handle h) = 0;
  // A handle of its own for the open file `h` (standard output): fcntl(2) F_DUPFD_CLOEXEC.
  virtual int duplicate(Handle h, Handle* out) = 0;
  // Where a file written to `path` goes, links followed under the rule of destination.h;
  // kAccessDenied with `refused_link` set for a link the rule refuses.
  virtual int find_destination(const std::string& path, Destination* out) = 0;
  // A new file `path`, made exclusively and never through a link, open for reading and
  // writing, with `mode` less the umask. `stands_for` is the file it is made for (the listing
  // it is to replace, as the run names it): a fault layer's filters see that name too.
  virtual int create_new(const std::string& path, unsigned mode, std::string_view stands_for,
                         Handle* out) = 0;
};

// The whole table: what a run's files go through, and what a layer over it hands on.
class FileSystem : public DosFiles, public FileSearch, public HostPaths {};

// One run per directory: an exclusive lock on the directory `path`, held through `*held` (a
// handle of the directory) until it is closed or the process ends. kOk when taken;
// kAccessDenied when another open of it holds the lock (another run, or another open in this
// one); kPathNotFound when there is no such directory; kInvalidFunction when it cannot be locked
// at all (a file system without locks, a directory that may not be read), in which case the run
// may go on unprotected.
int lock_directory(const char* path, int* held);
inline int lock_current_directory(int* held) {
  return lock_directory(".", held);
}

class DirectorySearch;
class DriveMap;
class HostFiles;

// A layer a test puts between a run and each host file table the run makes for itself (a
// fault layer): the run uses what over() returns, for as long as the layer lives.
class FileLayer {
 public:
  virtual ~FileLayer() = default;
  virtual FileSystem& over(HostFiles& host) = 0;
};

// The real implementation over the Linux file system: every host call is an *at() call on the
// directory handle `root_fd` (not taken over), so nothing depends on the current directory;
// host paths too are taken against it.
class HostFiles final : public FileSystem {
 public:
  HostFiles(int root_fd, const DriveMap& drives);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int create(std::string_view dos_name, Handle* out) override;
  int open(std::string_view dos_name, Access access, Share share, Handle* out) override;
  int read(Handle h, void* buf, std::size_t n, std::size_t* got) override;
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override;
  int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) override;
  int write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override;
  int truncate(Handle h, std::int64_t length) override;
  int close(Handle h) override;
  int remove(std::string_view dos_name) override;
  bool is_char_device(Handle h) override;
  int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) override;
  int find_next(FindRecord* rec) override;
  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override;
  int identify(Handle h, FileId* id) override;
  int identify_name(std::string_view dos_name, FileId* id) override;
  int host_path(std::string_view dos_name, bool for_create, std::string* path) override;
  int status_of(const std::string& path, bool follow_link, struct stat* st) override;
  int link_target(const std::string& path, std::string* target) override;
  int check_access(const std::string& path, int mode) override;
  int open_path(const std::string& path, int flags, Handle* out) override;
  int set_mode(const std::string& path, unsigned mode) override;
  int rename_path(const std::string& from, const std::string& to) override;
  int remove_path(const std::string& path) override;
  int sync(Handle h) override;
  int set_owner(const std::string& path, unsigned uid, unsigned gid) override;
  int link_path(const std::string& from, const std::string& to) override;
  int lock(Handle h) override;
  int duplicate(Handle h, Handle* out) override;
  int find_destination(const std::string& path, Destination* out) override;
  int create_new(const std::string& path, unsigned mode, std::string_view stands_for,
                 Handle* out) override;

  // The host's errno behind the most recent failed call, 0 before any: the reason in host terms.
  int last_errno() const { return last_errno_; }
  // Tests: asked before each read, write, pread and pwrite; true makes that host call fail
  // with EINTR before it transfers anything, as a signal that is no termination signal does.
  void interrupt_with(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
  // Drops the cached directory indexes (a test that changes what a name stands for).
  void forget_directory_indexes();
  // The directory search looks at each file once while its directory is unchanged (see
  // DirectorySearch::stat_each_entry_once): for the commands, which take a snapshot.
  void stat_each_file_once();
  // The directory search takes the type of a regular file or directory from its directory
  // and looks at nothing more of it (see DirectorySearch::take_types_from_directory): for
  // `quillet check`, which asks which files are there, never their size or date.
  void take_types_from_directory();

 private:
  int failed(int code);  // records errno behind a failure, returns `code`
  bool interrupted_now() { return interrupted_ && interrupted_(); }
  int lock_exclusive(int fd);

  int root_fd_;
  const DriveMap& drives_;
  std::unique_ptr<DirectorySearch> search_;
  int last_errno_ = 0;
  std::function<bool()> interrupted_;
};

}  // namespace quillet::platform
