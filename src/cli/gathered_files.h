// File functions that gather the writes of private files into large blocks. A conversion
// without a screen keeps its work tables in its own private directory and writes its listing
// to a temporary file nobody else sees before the run ends, so their writes can be held in
// memory and handed to the host in blocks, and their reads served from the same blocks: bytes,
// order and the final files stay exactly as they would be, only far fewer system calls are
// made. Only the handles named by gather() are treated so; every other call goes straight
// through (never standard output, a FIFO or a device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pass_through_files.h"

namespace quillet::cli {

class GatheredFiles final : public platform::PassThroughFiles {
 public:
  // The size of one gathered block.
  static constexpr std::size_t kBlock = 256 * 1024;

  explicit GatheredFiles(platform::FileSystem& inner) : PassThroughFiles(inner) {}

  // From now on, `h` (a regular file only this run uses) is gathered until it is closed.
  void gather(platform::Handle h) { cache_[h]; }
  // Drops what `h` gathered without writing it (a file about to be removed).
  void forget(platform::Handle h) { cache_.erase(h); }

  int read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) override;
  int write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) override;
  int read_at(platform::Handle h, std::int64_t offset, void* buf, std::size_t n,
              std::size_t* got) override;
  int write_at(platform::Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override;
  int truncate(platform::Handle h, std::int64_t length) override;
  int close(platform::Handle h) override;
  // sync() passes through to the host's copy only: flush() first hands it what was gathered.

  // Hands every gathered byte of `h` to the host; 0 or the DOS code of the failed write.
  int flush(platform::Handle h);

 private:
  // One block of a file: bytes [start, start + data.size()) as the file holds them once the
  // dirty part [dirty_from, dirty_to) is written. Sequential writes (the listing) go to
  // `appended`, written at the handle's position.
  struct Cache {
    std::int64_t start = 0;
    std::vector<char> data;
    std::int64_t dirty_from = 0, dirty_to = 0;  // empty when equal
    std::vector<char> appended;
  };

  int flush(platform::Handle h, Cache& c);

  std::map<platform::Handle, Cache> cache_;
};

}  // namespace quillet::cli
