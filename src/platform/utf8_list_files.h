// A file table over another that reads a list written in UTF-8 as its code page 437 form: every
// file opened through it for reading only (the list; work tables and the listing are opened
// for writing) is handed out as Utf8ToCp437 turns it, so every reader after it (the import, the
// line reader) cuts and counts the characters the board will show. Everything else passes
// through unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/host_files.h"

namespace quillet::platform {

class Utf8ListFiles final : public FileSystem {
 public:
  // `by_line`: keep where each "?" stands, for take_replaced_before (memory grows with what is
  // not yet taken).
  explicit Utf8ListFiles(FileSystem& inner, bool by_line = false)
      : inner_(inner), by_line_(by_line) {}

  // The characters of the lists read so far that became "?".
  std::uint64_t replaced() const;
  // Of the "?" put in for characters in the list read through `h`, how many stand before
  // `offset` of its text as handed out, those already told by an earlier call not counted: so
  // a reader that knows where each line ends can tell each line's count.
  std::size_t take_replaced_before(Handle h, std::uint64_t offset);

  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override {
    return inner_.create_work_file(dos_name, out, id, in_the_way);
  }
  int identify(Handle h, FileId* id) override { return inner_.identify(h, id); }
  int identify_name(std::string_view dos_name, FileId* id) override {
    return inner_.identify_name(dos_name, id);
  }
  int create_listing_file(std::string_view dos_name, Handle* out) override {
    return inner_.create_listing_file(dos_name, out);
  }
  int commit_listing_file(Handle h) override { return inner_.commit_listing_file(h); }
  int discard_listing_file(Handle h) override { return inner_.discard_listing_file(h); }
  int create(std::string_view dos_name, Handle* out) override {
    return inner_.create(dos_name, out);
  }
  int open(std::string_view dos_name, Access access, Share share, Handle* out) override;
  int read(Handle h, void* buf, std::size_t n, std::size_t* got) override;
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    return inner_.write(h, buf, n, written);
  }
  // A list is read in order only: a positioned read of one is refused (its offsets would be
  // those of the UTF-8 bytes, not of the text handed out).
  int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) override;
  int write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override {
    return inner_.write_at(h, offset, buf, n, written);
  }
  int truncate(Handle h, std::int64_t length) override { return inner_.truncate(h, length); }
  int close(Handle h) override;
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
  int open_path(const std::string& path, int flags, Handle* out) override {
    return inner_.open_path(path, flags, out);
  }
  int set_mode(const std::string& path, unsigned mode) override {
    return inner_.set_mode(path, mode);
  }
  int rename_path(const std::string& from, const std::string& to) override {
    return inner_.rename_path(from, to);
  }
  int remove_path(const std::string& path) override { return inner_.remove_path(path); }
  int sync(Handle h) override { return inner_.sync(h); }
  int set_owner(const std::string& path, unsigned uid, unsigned gid) override {
    return inner_.set_owner(path, uid, gid);
  }
  int link_path(const std::string& from, const std::string& to) override {
    return inner_.link_path(from, to);
  }
  int lock(Handle h) override { return inner_.lock(h); }
  int duplicate(Handle h, Handle* out) override { return inner_.duplicate(h, out); }
  bool is_char_device(Handle h) override { return inner_.is_char_device(h); }
  int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) override {
    return inner_.find_first(pattern, mask, rec);
  }
  int find_next(FindRecord* rec) override { return inner_.find_next(rec); }

 private:
  struct List {
    Utf8ToCp437 converter;
    std::string ready;           // converted, not yet handed out
    std::size_t taken = 0;       // of `ready`, handed out already
    bool ended = false;          // the inner read gave the end of the file
    int failed = kOk;            // an inner read failed after `ready` was filled: told next
    std::uint64_t ready_at = 0;  // the offset of ready[0] in the text handed out
    // The offsets of the "?" put in for characters, not yet told; in `ready` coordinates while
    // the conversion appends them, moved to the text's offsets at once.
    std::deque<std::uint64_t> replaced_at;
    std::vector<std::size_t> fresh;
  };

  FileSystem& inner_;
  bool by_line_;
  std::map<Handle, List> lists_;
  std::uint64_t replaced_closed_ = 0;  // of lists already closed
  std::string raw_;                    // the read buffer, reused
};

}  // namespace quillet::platform
