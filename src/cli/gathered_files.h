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

#include "platform/host_files.h"

namespace quillet::cli {

class GatheredFiles final : public platform::FileSystem {
 public:
  // The size of one gathered block.
  static constexpr std::size_t kBlock = 256 * 1024;

  explicit GatheredFiles(platform::FileSystem& inner) : inner_(inner) {}

  // From now on, `h` (a regular file only this run uses) is gathered until it is closed.
  void gather(platform::Handle h) { cache_[h]; }
  // Drops what `h` gathered without writing it (a file about to be removed).
  void forget(platform::Handle h) { cache_.erase(h); }

  int create(std::string_view dos_name, platform::Handle* out) override {
    return inner_.create(dos_name, out);
  }
  int open(std::string_view dos_name, platform::Access access, platform::Share share,
           platform::Handle* out) override {
    return inner_.open(dos_name, access, share, out);
  }
  int read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) override;
  int write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) override;
  int read_at(platform::Handle h, std::int64_t offset, void* buf, std::size_t n,
              std::size_t* got) override;
  int write_at(platform::Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override;
  int truncate(platform::Handle h, std::int64_t length) override;
  int close(platform::Handle h) override;
  int create_work_file(std::string_view dos_name, platform::Handle* out, platform::FileId* id,
                       bool* in_the_way) override {
    return inner_.create_work_file(dos_name, out, id, in_the_way);
  }
  int identify(platform::Handle h, platform::FileId* id) override { return inner_.identify(h, id); }
  int identify_name(std::string_view dos_name, platform::FileId* id) override {
    return inner_.identify_name(dos_name, id);
  }
  int create_listing_file(std::string_view dos_name, platform::Handle* out) override {
    return inner_.create_listing_file(dos_name, out);
  }
  int commit_listing_file(platform::Handle h) override {
    if (const int rc = flush(h); rc != platform::kOk) return rc;
    return inner_.commit_listing_file(h);
  }
  int discard_listing_file(platform::Handle h) override {
    forget(h);
    return inner_.discard_listing_file(h);
  }
  int remove(std::string_view dos_name) override { return inner_.remove(dos_name); }
  int status_of(const std::string& path, bool follow_link, struct stat* st) override {
    return inner_.status_of(path, follow_link, st);
  }
  int link_target(const std::string& path, std::string* target) override {
    return inner_.link_target(path, target);
  }
  int check_access(const std::string& path, int mode) override {
    return inner_.check_access(path, mode);
  }
  int open_path(const std::string& path, int flags, platform::Handle* out) override {
    return inner_.open_path(path, flags, out);
  }
  int set_mode(const std::string& path, unsigned mode) override {
    return inner_.set_mode(path, mode);
  }
  int rename_path(const std::string& from, const std::string& to) override {
    return inner_.rename_path(from, to);
  }
  int remove_path(const std::string& path) override { return inner_.remove_path(path); }
  // Only the host's copy: flush() first hands it what was gathered.
  int sync(platform::Handle h) override { return inner_.sync(h); }
  int set_owner(const std::string& path, unsigned uid, unsigned gid) override {
    return inner_.set_owner(path, uid, gid);
  }
  int link_path(const std::string& from, const std::string& to) override {
    return inner_.link_path(from, to);
  }
  int lock(platform::Handle h) override { return inner_.lock(h); }
  int duplicate(platform::Handle h, platform::Handle* out) override {
    return inner_.duplicate(h, out);
  }
  bool is_char_device(platform::Handle h) override { return inner_.is_char_device(h); }
  int find_first(std::string_view pattern, std::uint8_t mask, platform::FindRecord* rec) override {
    return inner_.find_first(pattern, mask, rec);
  }
  int find_next(platform::FindRecord* rec) override { return inner_.find_next(rec); }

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

  platform::FileSystem& inner_;
  std::map<platform::Handle, Cache> cache_;
};

}  // namespace quillet::cli
