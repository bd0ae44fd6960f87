/*
 * Holds the writes and reads of chosen handles in memory and exchanges them with the inner file
 * system in blocks; other handles pass straight through. Each cache has two independent parts:
 * `appended` for sequential writes, and a window of the file with one dirty range for positioned
 * access. Calls that the cache cannot answer flush it first, so a failed write may be reported by
 * a later read, truncate or close.
 */
#include "cli/gathered_files.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_error.h"

namespace quillet::cli {
namespace {

// Carries on after short writes: if 4 of 10 bytes are taken, the next call offers the remaining 6.
// A success that takes nothing has to end the loop, or it would spin forever.
int write_fully(platform::FileSystem& fs, platform::Handle h, const char* p, std::size_t n) {
  while (n > 0) {
    std::size_t written = 0;
    if (const int rc = fs.write(h, p, n, &written); rc != platform::kOk) return rc;
    if (written == 0) return platform::kDiskFull;  // nothing taken: the disk is full
    p += written;
    n -= written;
  }
  return platform::kOk;
}

int write_fully_at(platform::FileSystem& fs, platform::Handle h, std::int64_t at, const char* p,
                   std::size_t n) {
  while (n > 0) {
    std::size_t written = 0;
    if (const int rc = fs.write_at(h, at, p, n, &written); rc != platform::kOk) return rc;
    if (written == 0) return platform::kDiskFull;
    p += written;
    n -= written;
    at += static_cast<std::int64_t>(written);
  }
  return platform::kOk;
}

}  // namespace

// A handle that was not gathered has nothing pending, which counts as success.
int GatheredFiles::flush(platform::Handle h) {
  const auto it = cache_.find(h);
  return it == cache_.end() ? platform::kOk : flush(h, it->second);
}

int GatheredFiles::flush(platform::Handle h, Cache& c) {
  if (!c.appended.empty()) {
    if (const int rc = write_fully(inner_, h, c.appended.data(), c.appended.size());
        rc != platform::kOk)
      return rc;
    c.appended.clear();
  }
  if (c.dirty_to > c.dirty_from) {
    // File offsets become window positions by subtracting `start`: with start 1000 and a dirty
    // range of 1200 to 1300, 100 bytes go out from position 200. The window stays loaded
    // afterwards for later reads.
    const char* from = c.data.data() + (c.dirty_from - c.start);
    if (const int rc = write_fully_at(inner_, h, c.dirty_from, from,
                                      static_cast<std::size_t>(c.dirty_to - c.dirty_from));
        rc != platform::kOk)
      return rc;  // kept dirty: a later flush offers the same bytes again
    c.dirty_from = c.dirty_to = 0;
  }
  return platform::kOk;
}

// Sequential reads are not served from the window; they use the handle's own position, so pending
// bytes must reach the host first.
int GatheredFiles::read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) {
  if (const int rc = flush(h); rc != platform::kOk) {
    *got = 0;
    return rc;
  }
  return inner_.read(h, buf, n, got);
}

int GatheredFiles::write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) {
  const auto it = cache_.find(h);
  if (it == cache_.end()) return inner_.write(h, buf, n, written);
  Cache& c = it->second;
  *written = 0;
  const char* p = static_cast<const char*>(buf);
  c.appended.insert(c.appended.end(), p, p + n);
  // The whole buffer goes out once the limit is reached, not just one block: 200 KiB held plus 100
  // KiB new is handed over as 300 KiB.
  if (c.appended.size() >= kBlock) {
    if (const int rc = flush(h, c); rc != platform::kOk) {
      c.appended.resize(c.appended.size() - n);  // this write did not happen
      return rc;
    }
  }
  *written = n;
  return platform::kOk;
}

int GatheredFiles::read_at(platform::Handle h, std::int64_t offset, void* buf, std::size_t n,
                           std::size_t* got) {
  const auto it = cache_.find(h);
  if (it == cache_.end()) return inner_.read_at(h, offset, buf, n, got);
  Cache& c = it->second;
  *got = 0;
  const std::int64_t end = c.start + static_cast<std::int64_t>(c.data.size());
  // The window answers only when it covers the whole request; a partial overlap is loaded afresh
  // from `offset`.
  if (offset >= c.start && offset + static_cast<std::int64_t>(n) <= end) {
    std::memcpy(buf, c.data.data() + (offset - c.start), n);
    *got = n;
    return platform::kOk;
  }
  // Must precede any reload: replacing the window would lose its dirty bytes, and the host would
  // return old contents for them.
  if (const int rc = flush(h, c); rc != platform::kOk) return rc;
  if (n >= kBlock) {
    c.data.clear();
    return inner_.read_at(h, offset, buf, n, got);
  }
  // Read ahead one block from here; what lies beyond the file's end is simply not there.
  c.data.resize(kBlock);
  std::size_t loaded = 0;
  const int rc = inner_.read_at(h, offset, c.data.data(), kBlock, &loaded);
  if (rc != platform::kOk) {
    c.data.clear();
    return rc;
  }
  // Trims the window to what was really read. If 100 bytes remain in the file, the window ends at
  // offset + 100 and a request for 500 reports 100.
  c.data.resize(loaded);
  c.start = offset;
  *got = std::min(n, loaded);
  std::memcpy(buf, c.data.data(), *got);
  return platform::kOk;
}

int GatheredFiles::write_at(platform::Handle h, std::int64_t offset, const void* buf, std::size_t n,
                            std::size_t* written) {
  const auto it = cache_.find(h);
  if (it == cache_.end()) return inner_.write_at(h, offset, buf, n, written);
  Cache& c = it->second;
  *written = 0;
  // Earlier sequential writes go out first, so that the file sees the two kinds of write in the
  // order they were made.
  if (!c.appended.empty()) {
    if (const int rc = flush(h, c); rc != platform::kOk) return rc;
  }
  const std::int64_t end = c.start + static_cast<std::int64_t>(c.data.size());
  const std::int64_t to = offset + static_cast<std::int64_t>(n);
  // A write may overlap the window or begin exactly at its end, but leave no gap. With start 0 and
  // 1000 bytes held, offset 1000 extends the window, while 1001 starts a new one, as byte 1000
  // would be unknown.
  const bool fits =
      offset >= c.start && offset <= end && to <= c.start + static_cast<std::int64_t>(kBlock);
  if (!fits) {
    if (const int rc = flush(h, c); rc != platform::kOk) return rc;
    c.data.clear();
    c.start = offset;
    if (n >= kBlock) return inner_.write_at(h, offset, buf, n, written);
  }
  const std::size_t at = static_cast<std::size_t>(offset - c.start);
  if (at + n > c.data.size()) c.data.resize(at + n);
  std::memcpy(c.data.data() + at, buf, n);
  // One range covers both writes: dirty 0 to 10 and a write of 50 to 60 give 0 to 60. The bytes
  // between are valid window contents, so writing them again changes nothing.
  if (c.dirty_to > c.dirty_from) {
    c.dirty_from = std::min(c.dirty_from, offset);
    c.dirty_to = std::max(c.dirty_to, to);
  } else {
    c.dirty_from = offset;
    c.dirty_to = to;
  }
  *written = n;
  return platform::kOk;
}

int GatheredFiles::truncate(platform::Handle h, std::int64_t length) {
  const auto it = cache_.find(h);
  if (it != cache_.end()) {
    // Pending bytes are written before the cut, and the window is dropped because it could hold
    // bytes beyond the new length.
    if (const int rc = flush(h, it->second); rc != platform::kOk) return rc;
    it->second.data.clear();
    it->second.start = 0;
  }
  return inner_.truncate(h, length);
}

// The cache entry is erased and the inner handle closed even when the flush fails, so neither is
// leaked. The flush error takes precedence over the result of the close, since it means data was
// not written.
int GatheredFiles::close(platform::Handle h) {
  int flushed = platform::kOk;
  if (const auto it = cache_.find(h); it != cache_.end()) {
    flushed = flush(h, it->second);
    cache_.erase(it);
  }
  const int rc = inner_.close(h);
  return flushed != platform::kOk ? flushed : rc;
}

}  // namespace quillet::cli
