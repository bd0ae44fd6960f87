// A file table that hands every call to another one unchanged: the base of the tables that
// stand over another to change a few of its calls (reading a list as UTF-8, gathering writes),
// so each of them states only what it changes and forwards everything else. A call added to one
// of the interfaces of FileSystem is added here too (the build says so): the tables over this
// one then forward it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace quillet::platform {

// Holds no state but a reference to the table below, so return codes and out parameters reach the
// caller just as that table left them. A derived class changes only the calls that arrive through
// it: what the inner table calls on itself never comes back up to an override.
class PassThroughFiles : public FileSystem {
 public:
  // The table is borrowed, not owned: `inner` must outlive this object, and nothing here closes or
  // deletes it.
  explicit PassThroughFiles(FileSystem& inner) : inner_(inner) {}

  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override {
    return inner_.create_work_file(dos_name, out, id, in_the_way);
  }
  int identify(Handle h, FileId* id) override { return inner_.identify(h, id); }
  int identify_name(std::string_view dos_name, FileId* id) override {
    return inner_.identify_name(dos_name, id);
  }
  int host_path(std::string_view dos_name, bool for_create, std::string* path) override {
    return inner_.host_path(dos_name, for_create, path);
  }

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
  // Covers only the bytes that have reached the inner table. A derived table that holds writes
  // back must pass them down before it forwards this.
  int sync(Handle h) override { return inner_.sync(h); }
  int set_owner(const std::string& path, unsigned uid, unsigned gid) override {
    return inner_.set_owner(path, uid, gid);
  }
  int link_path(const std::string& from, const std::string& to) override {
    return inner_.link_path(from, to);
  }
  int lock(Handle h) override { return inner_.lock(h); }
  // The new handle is the inner table's too. A derived table that keeps data by handle must
  // override this as well, or it meets a handle it never saw opened.
  int duplicate(Handle h, Handle* out) override { return inner_.duplicate(h, out); }
  int find_destination(const std::string& path, Destination* out) override {
    return inner_.find_destination(path, out);
  }
  // `stands_for` must travel on with the path: for a temporary listing the path is only a made-up
  // name, and a fault layer below filters by the name it stands for.
  int create_new(const std::string& path, unsigned mode, std::string_view stands_for,
                 Handle* out) override {
    return inner_.create_new(path, mode, stands_for, out);
  }

  int create(std::string_view dos_name, Handle* out) override {
    return inner_.create(dos_name, out);
  }
  int open(std::string_view dos_name, Access access, Share share, Handle* out) override {
    return inner_.open(dos_name, access, share, out);
  }
  int read(Handle h, void* buf, std::size_t n, std::size_t* got) override {
    return inner_.read(h, buf, n, got);
  }
  // A short count is not retried: asked for 100 bytes, an inner table that takes 60 leaves 60 in
  // `written`, and the caller deals with the rest.
  int write(Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    return inner_.write(h, buf, n, written);
  }
  // Independent of read(): overriding one leaves the other forwarding unchanged, so a table that
  // alters content has to consider both.
  int read_at(Handle h, std::int64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    return inner_.read_at(h, offset, buf, n, got);
  }
  int write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override {
    return inner_.write_at(h, offset, buf, n, written);
  }
  int truncate(Handle h, std::int64_t length) override { return inner_.truncate(h, length); }
  // Data gathered for `h` has to go down before this call, since the handle is no longer usable
  // after it.
  int close(Handle h) override { return inner_.close(h); }
  int remove(std::string_view dos_name) override { return inner_.remove(dos_name); }
  bool is_char_device(Handle h) override { return inner_.is_char_device(h); }
  int find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) override {
    return inner_.find_first(pattern, mask, rec);
  }
  // No search position is kept here, so a table that filters find_first() results must treat these
  // records the same way.
  int find_next(FindRecord* rec) override { return inner_.find_next(rec); }

 protected:
  // Protected so that an override can reach the table below directly; calling its own method
  // instead would dispatch back to the override and recurse.
  FileSystem& inner_;
};

}  // namespace quillet::platform
