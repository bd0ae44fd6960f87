/*
 * Stands in front of another file system and makes chosen calls fail or write too little. Each
 * forwarding method first asks next_call, which counts the call under its operation kind and
 * returns the rule that fires, or null to let the call through to inner_. Rules come from the list
 * that inject, fail and short_write fill, or from a FaultSweep, which fails a single call counted
 * across kinds. Handles from the create and open calls are remembered with their names, so a rule
 * limited to a name also catches later reads and writes.
 */
#include "platform/fault_files.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace quillet::platform {

void FaultyFiles::inject(const Fault& fault) {
  const FaultFilter only{fault.file, fault.write_size};
  // A shortfall wins over the other fields and applies to writes whatever `op` says. Next comes a
  // host errno, whose DOS code is derived unless one is given: ENOSPC alone yields 39.
  if (fault.missing > 0) {
    short_write(fault.call, fault.missing, fault.from_then_on, only);
  } else if (fault.host_errno != 0) {
    rules_.push_back({fault.op, fault.call, fault.from_then_on,
                      fault.dos_code != 0 ? fault.dos_code : dos_error_from_errno(fault.host_errno),
                      0, only, 0, fault.host_errno});
  } else {
    fail(fault.op, fault.call, fault.dos_code, fault.from_then_on, only);
  }
}

void FaultyFiles::fail(Op op, int nth, int dos_code, bool from_then_on, FaultFilter only) {
  rules_.push_back({op, nth, from_then_on, dos_code, 0, std::move(only), 0, 0});
}

void FaultyFiles::short_write(int nth, std::size_t missing, bool from_then_on, FaultFilter only) {
  // The zero DOS code is what marks a short write: write and write_at test it to tell a shortfall
  // from an outright failure.
  rules_.push_back({Op::kWrite, nth, from_then_on, 0, missing, std::move(only), 0, 0});
}

// The names of open handles stay, so rules added afterwards can still match them.
void FaultyFiles::clear() {
  rules_.clear();
  counts_.fill(0);
  faults_ = 0;
}

// Sets errno as a failing host call would, for callers that look at it; a rule without a host
// errno leaves it alone.
int FaultyFiles::failure(const Rule* r) {
  if (r->host_errno != 0) errno = r->host_errno;
  return r->dos_code;
}

// The result points into rules_ or at sweep_rule_, so use it before the next call or any change to
// the rules. Calls that are made to fail are counted too.
const FaultyFiles::Rule* FaultyFiles::next_call(Op op, std::string_view name, std::size_t size) {
  const int n = ++counts_[static_cast<std::size_t>(op)];
  // The sweep is asked first; when it hits, the listed rules are not consulted and their own
  // counts stand still.
  if (sweep_ != nullptr && sweep_->fails(op)) {
    ++faults_;
    // As the host table says it: a read that fails for a reason DOS has no name for is a
    // read fault.
    int code = dos_error_from_errno(sweep_->error());
    if (op == Op::kRead && code == kGeneralFailure) code = kReadFault;
    sweep_rule_ = Rule{op, n, false, code, 0, {}, 0, sweep_->error()};
    return &sweep_rule_;
  }
  for (Rule& r : rules_) {
    if (r.op != op) continue;
    // An unfiltered rule goes by the count of its operation; a filtered one counts only the calls
    // it matches. With name part "LST" and nth 2, writes to A.TXT, B.LST and B.LST fire on the
    // third, where n is 3 but seen is 2.
    int count = n;
    if (!r.only.name_part.empty() || r.only.write_size != 0) {
      if (name.find(r.only.name_part) == std::string_view::npos) continue;
      if (r.only.write_size != 0 && r.only.write_size != size) continue;
      count = ++r.seen;
    }
    // The first rule to fire ends the search, so filtered rules after it do not count this call.
    if (count == r.nth || (r.from_then_on && count > r.nth)) {
      ++faults_;
      return &r;
    }
  }
  return nullptr;
}

std::string_view FaultyFiles::name_of(Handle h) const {
  for (const auto& [handle, name] : names_) {
    if (handle == h) return name;
  }
  // An unknown handle has an empty name, which no rule with a name part matches.
  return {};
}

int FaultyFiles::create(std::string_view dos_name, Handle* out) {
  if (const Rule* r = next_call(Op::kCreate, dos_name)) return failure(r);
  const int rc = inner_.create(dos_name, out);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                                  bool* in_the_way) {
  *in_the_way = false;
  *id = FileId{};
  // The outputs are already reset, so an injected failure does not look like a name that is taken.
  if (const Rule* r = next_call(Op::kCreate, dos_name)) return failure(r);
  const int rc = inner_.create_work_file(dos_name, out, id, in_the_way);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::host_path(std::string_view dos_name, bool for_create, std::string* path) {
  if (const Rule* r = next_call(Op::kStatus, dos_name)) return failure(r);
  return inner_.host_path(dos_name, for_create, path);
}

int FaultyFiles::create_new(const std::string& path, unsigned mode, std::string_view stands_for,
                            Handle* out) {
  // Both names are kept, so a filter may match either; the newline keeps a match from running
  // across the two.
  const std::string names = std::string(stands_for) + "\n" + path;
  if (const Rule* r = next_call(Op::kCreate, names)) return failure(r);
  const int rc = inner_.create_new(path, mode, stands_for, out);
  if (rc == kOk) names_.emplace_back(*out, names);
  return rc;
}

int FaultyFiles::open(std::string_view dos_name, Access access, Share share, Handle* out) {
  if (const Rule* r = next_call(Op::kOpen, dos_name)) return failure(r);
  const int rc = inner_.open(dos_name, access, share, out);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::read(Handle h, void* buf, std::size_t n, std::size_t* got) {
  if (const Rule* r = next_call(Op::kRead, name_of(h))) {
    *got = 0;
    return failure(r);
  }
  return inner_.read(h, buf, n, got);
}

// Shares its count with read, so a rule's nth runs over both kinds of read together.
int FaultyFiles::read_at(Handle h, std::int64_t offset, void* buf, std::size_t n,
                         std::size_t* got) {
  if (const Rule* r = next_call(Op::kRead, name_of(h))) {
    *got = 0;
    return failure(r);
  }
  return inner_.read_at(h, offset, buf, n, got);
}

int FaultyFiles::write(Handle h, const void* buf, std::size_t n, std::size_t* written) {
  if (const Rule* r = next_call(Op::kWrite, name_of(h), n)) {
    *written = 0;
    if (r->dos_code != 0) return failure(r);
    // With n 512 and missing 100, 412 bytes go through and the call can still return kOk, so only
    // `written` shows the shortfall. The comparison keeps the unsigned subtraction from wrapping
    // when missing exceeds n.
    const std::size_t part = n > r->missing ? n - r->missing : 0;
    if (part == 0) return kOk;  // nothing written; a zero-byte write would end the file
    return inner_.write(h, buf, part, written);
  }
  return inner_.write(h, buf, n, written);
}

int FaultyFiles::write_at(Handle h, std::int64_t offset, const void* buf, std::size_t n,
                          std::size_t* written) {
  if (const Rule* r = next_call(Op::kWrite, name_of(h), n)) {
    *written = 0;
    if (r->dos_code != 0) return failure(r);
    const std::size_t part = n > r->missing ? n - r->missing : 0;
    if (part == 0) return kOk;
    return inner_.write_at(h, offset, buf, part, written);
  }
  return inner_.write_at(h, offset, buf, n, written);
}

int FaultyFiles::truncate(Handle h, std::int64_t length) {
  if (const Rule* r = next_call(Op::kTruncate, name_of(h))) return failure(r);
  return inner_.truncate(h, length);
}

int FaultyFiles::close(Handle h) {
  const Rule* r = next_call(Op::kClose, name_of(h));
  // Done after the rule lookup, which needs the name, and whatever the outcome, so a later handle
  // with the same value cannot inherit it.
  std::erase_if(names_, [h](const auto& entry) { return entry.first == h; });
  const int rc = inner_.close(h);
  return r ? failure(r) : rc;  // a failed close still closes the handle underneath
}

int FaultyFiles::remove(std::string_view dos_name) {
  if (const Rule* r = next_call(Op::kRemove, dos_name)) return failure(r);
  return inner_.remove(dos_name);
}

int FaultyFiles::identify(Handle h, FileId* id) {
  if (const Rule* r = next_call(Op::kIdentify, name_of(h))) {
    *id = FileId{};
    return failure(r);
  }
  return inner_.identify(h, id);
}

int FaultyFiles::identify_name(std::string_view dos_name, FileId* id) {
  if (const Rule* r = next_call(Op::kIdentify, dos_name)) {
    *id = FileId{};
    return failure(r);
  }
  return inner_.identify_name(dos_name, id);
}

// Shares the kStatus count with host_path, link_target, find_destination and check_access, so a
// rule's nth spans all of them.
int FaultyFiles::status_of(const std::string& path, bool follow_link, struct stat* st) {
  if (const Rule* r = next_call(Op::kStatus, path)) return failure(r);
  return inner_.status_of(path, follow_link, st);
}

int FaultyFiles::link_target(const std::string& path, std::string* target) {
  if (const Rule* r = next_call(Op::kStatus, path)) return failure(r);
  return inner_.link_target(path, target);
}

int FaultyFiles::find_destination(const std::string& path, Destination* out) {
  if (const Rule* r = next_call(Op::kStatus, path)) return failure(r);
  return inner_.find_destination(path, out);
}

int FaultyFiles::check_access(const std::string& path, int mode) {
  if (const Rule* r = next_call(Op::kStatus, path)) return failure(r);
  return inner_.check_access(path, mode);
}

int FaultyFiles::open_path(const std::string& path, int flags, Handle* out) {
  // The flags decide the kind: an open that may create a file counts with the creates.
  if (const Rule* r = next_call((flags & O_CREAT) != 0 ? Op::kCreate : Op::kOpen, path))
    return failure(r);
  const int rc = inner_.open_path(path, flags, out);
  if (rc == kOk) names_.emplace_back(*out, path);
  return rc;
}

int FaultyFiles::set_mode(const std::string& path, unsigned mode) {
  if (const Rule* r = next_call(Op::kSetMode, path)) return failure(r);
  return inner_.set_mode(path, mode);
}

int FaultyFiles::rename_path(const std::string& from, const std::string& to) {
  // Matched by the new name; a filter on the old one does not catch the rename.
  if (const Rule* r = next_call(Op::kRename, to)) return failure(r);
  return inner_.rename_path(from, to);
}

int FaultyFiles::remove_path(const std::string& path) {
  if (const Rule* r = next_call(Op::kRemove, path)) return failure(r);
  return inner_.remove_path(path);
}

int FaultyFiles::sync(Handle h) {
  if (const Rule* r = next_call(Op::kSync, name_of(h))) return failure(r);
  return inner_.sync(h);
}

int FaultyFiles::set_owner(const std::string& path, unsigned uid, unsigned gid) {
  if (const Rule* r = next_call(Op::kSetMode, path)) return failure(r);
  return inner_.set_owner(path, uid, gid);
}

// A new link counts as a create, matched by the name it would add.
int FaultyFiles::link_path(const std::string& from, const std::string& to) {
  if (const Rule* r = next_call(Op::kCreate, to)) return failure(r);
  return inner_.link_path(from, to);
}

int FaultyFiles::lock(Handle h) {
  if (const Rule* r = next_call(Op::kOpen, name_of(h))) return failure(r);
  return inner_.lock(h);
}

int FaultyFiles::duplicate(Handle h, Handle* out) {
  if (const Rule* r = next_call(Op::kOpen)) return failure(r);
  return inner_.duplicate(h, out);
}

bool FaultyFiles::is_char_device(Handle h) {
  // There is no error code to return here, so a rule that fires shows only as the answer false.
  if (next_call(Op::kIsCharDevice) != nullptr) return false;
  return inner_.is_char_device(h);
}

int FaultyFiles::find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) {
  // The pattern is not passed on to the rules, so one with a name part does not fire here.
  if (const Rule* r = next_call(Op::kFindFirst)) return failure(r);
  return inner_.find_first(pattern, mask, rec);
}

int FaultyFiles::find_next(FindRecord* rec) {
  if (const Rule* r = next_call(Op::kFindNext)) return failure(r);
  return inner_.find_next(rec);
}

}  // namespace quillet::platform

namespace quillet::platform {

FileSystem& FaultSweep::over(HostFiles& host) {
  if (error_ == EINTR) {
    // No layer is added: the host files ask the sweep themselves. The lambda holds `this`, so the
    // sweep must outlive their use of it; the EINTR case accepts whatever op it is given.
    host.interrupt_with([this] { return fails(FaultyFiles::Op::kRead); });
    return host;
  }
  // Guards the growth of layers_ when several threads ask for a layer. The layer belongs to the
  // sweep, so the returned reference must not outlive it.
  const std::lock_guard<std::mutex> hold(made_);
  return layers_.emplace_back(host, this);
}

bool FaultSweep::fails(FaultyFiles::Op op) {
  using Op = FaultyFiles::Op;
  bool may_fail = false;
  switch (error_) {
    case EINTR:
      may_fail = true;  // asked only by the reads and writes of the host table
      break;
    case EFBIG:
      may_fail = op == Op::kWrite || op == Op::kTruncate;
      break;
    case ENOSPC:
      // Close and sync are included because a host may report a full disk only when it flushes
      // delayed writes.
      may_fail = op == Op::kCreate || op == Op::kWrite || op == Op::kTruncate || op == Op::kClose ||
                 op == Op::kRename || op == Op::kSync;
      break;
    default:  // EIO; the directory search is served from the directory's index
      may_fail = op != Op::kFindFirst && op != Op::kFindNext && op != Op::kIsCharDevice;
      break;
  }
  // Calls that cannot give this error are not counted. For ENOSPC with nth_ 3 on a fresh sweep,
  // create is 1, a read is passed over, write is 2 and sync is 3 and fails; later calls go
  // through. The count is shared by all layers of the sweep.
  if (!may_fail || calls_.fetch_add(1) + 1 != nth_) return false;
  failed_op_ = op;
  ++hits_;
  return true;
}

}  // namespace quillet::platform
