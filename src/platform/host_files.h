// DOS file services and directory search over the Linux file system. Every file function goes
// through one replaceable table (FileSystem), so tests can fail the Nth call with a DOS code or
// make a write short. Names are DOS-side names: code page 437 bytes, "\" or "/" separators,
// an optional drive letter mapped to a host directory by the drive map; a name without a
// drive is taken against the table's own directory handle.
// Nothing here throws: each function returns 0 or a DOS error code (dos_error.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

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

class FileSystem {
 public:
  virtual ~FileSystem() = default;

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

  // Directory search: `pattern` may hold drive, directory and the wildcards * and ? in the
  // last component; `mask` selects hidden, system and directory entries (read-only and archive
  // never exclude). On success the match fields of `rec` are filled; on failure `rec` is left
  // as it was and kNoMoreFiles, kFileNotFound or kPathNotFound is returned.
  virtual int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) = 0;
  virtual int find_next(FindRecord* rec) = 0;
};

class DirectorySearch;
class DriveMap;

// The real implementation over the Linux file system: every host call is an *at() call on the
// directory handle `root_fd` (not taken over), so nothing depends on the current directory.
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

  // The host's errno behind the most recent failed call, 0 before any: the reason in host terms.
  int last_errno() const { return last_errno_; }
  // Drops the cached directory indexes (a test that changes what a name stands for).
  void forget_directory_indexes();

 private:
  int failed(int code);  // records errno behind a failure, returns `code`
  int lock_exclusive(int fd);

  int root_fd_;
  const DriveMap& drives_;
  std::unique_ptr<DirectorySearch> search_;
  int last_errno_ = 0;
};

}  // namespace quillet::platform
