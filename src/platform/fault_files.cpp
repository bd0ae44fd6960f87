#include "platform/fault_files.h"

#include "platform/dos_error.h"

namespace quillet::platform {

void FaultyFiles::inject(const Fault& fault) {
  const FaultFilter only{fault.file, fault.write_size};
  if (fault.missing > 0) {
    short_write(fault.call, fault.missing, fault.from_then_on, only);
  } else {
    fail(fault.op, fault.call, fault.dos_code, fault.from_then_on, only);
  }
}

void FaultyFiles::fail(Op op, int nth, int dos_code, bool from_then_on, FaultFilter only) {
  rules_.push_back({op, nth, from_then_on, dos_code, 0, std::move(only), 0});
}

void FaultyFiles::short_write(int nth, std::size_t missing, bool from_then_on, FaultFilter only) {
  rules_.push_back({Op::kWrite, nth, from_then_on, 0, missing, std::move(only), 0});
}

void FaultyFiles::clear() {
  rules_.clear();
  counts_.fill(0);
  faults_ = 0;
}

const FaultyFiles::Rule* FaultyFiles::next_call(Op op, std::string_view name, std::size_t size) {
  const int n = ++counts_[static_cast<std::size_t>(op)];
  for (Rule& r : rules_) {
    if (r.op != op) continue;
    int count = n;
    if (!r.only.name_part.empty() || r.only.write_size != 0) {
      if (name.find(r.only.name_part) == std::string_view::npos) continue;
      if (r.only.write_size != 0 && r.only.write_size != size) continue;
      count = ++r.seen;
    }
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
  return {};
}

int FaultyFiles::create(std::string_view dos_name, Handle* out) {
  if (const Rule* r = next_call(Op::kCreate, dos_name)) return r->dos_code;
  const int rc = inner_.create(dos_name, out);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                                  bool* in_the_way) {
  *in_the_way = false;
  *id = FileId{};
  if (const Rule* r = next_call(Op::kCreate, dos_name)) return r->dos_code;
  const int rc = inner_.create_work_file(dos_name, out, id, in_the_way);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::create_listing_file(std::string_view dos_name, Handle* out) {
  if (const Rule* r = next_call(Op::kCreate, dos_name)) return r->dos_code;
  const int rc = inner_.create_listing_file(dos_name, out);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::discard_listing_file(Handle h) {
  const Rule* r = next_call(Op::kClose, name_of(h));
  std::erase_if(names_, [h](const auto& entry) { return entry.first == h; });
  const int rc = inner_.discard_listing_file(h);
  return r ? r->dos_code : rc;
}

int FaultyFiles::open(std::string_view dos_name, Access access, Share share, Handle* out) {
  if (const Rule* r = next_call(Op::kOpen, dos_name)) return r->dos_code;
  const int rc = inner_.open(dos_name, access, share, out);
  if (rc == kOk) names_.emplace_back(*out, std::string(dos_name));
  return rc;
}

int FaultyFiles::read(Handle h, void* buf, std::size_t n, std::size_t* got) {
  if (const Rule* r = next_call(Op::kRead, name_of(h))) {
    *got = 0;
    return r->dos_code;
  }
  return inner_.read(h, buf, n, got);
}

int FaultyFiles::read_at(Handle h, std::int64_t offset, void* buf, std::size_t n,
                         std::size_t* got) {
  if (const Rule* r = next_call(Op::kRead, name_of(h))) {
    *got = 0;
    return r->dos_code;
  }
  return inner_.read_at(h, offset, buf, n, got);
}

int FaultyFiles::write(Handle h, const void* buf, std::size_t n, std::size_t* written) {
  if (const Rule* r = next_call(Op::kWrite, name_of(h), n)) {
    *written = 0;
    if (r->dos_code != 0) return r->dos_code;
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
    if (r->dos_code != 0) return r->dos_code;
    const std::size_t part = n > r->missing ? n - r->missing : 0;
    if (part == 0) return kOk;
    return inner_.write_at(h, offset, buf, part, written);
  }
  return inner_.write_at(h, offset, buf, n, written);
}

int FaultyFiles::truncate(Handle h, std::int64_t length) {
  if (const Rule* r = next_call(Op::kTruncate, name_of(h))) return r->dos_code;
  return inner_.truncate(h, length);
}

int FaultyFiles::close(Handle h) {
  const Rule* r = next_call(Op::kClose, name_of(h));
  std::erase_if(names_, [h](const auto& entry) { return entry.first == h; });
  const int rc = inner_.close(h);
  return r ? r->dos_code : rc;  // a failed close still closes the handle underneath
}

int FaultyFiles::remove(std::string_view dos_name) {
  if (const Rule* r = next_call(Op::kRemove, dos_name)) return r->dos_code;
  return inner_.remove(dos_name);
}

bool FaultyFiles::is_char_device(Handle h) {
  if (next_call(Op::kIsCharDevice) != nullptr) return false;
  return inner_.is_char_device(h);
}

int FaultyFiles::find_first(std::string_view pattern, std::uint8_t mask, FindRecord* rec) {
  if (const Rule* r = next_call(Op::kFindFirst)) return r->dos_code;
  return inner_.find_first(pattern, mask, rec);
}

int FaultyFiles::find_next(FindRecord* rec) {
  if (const Rule* r = next_call(Op::kFindNext)) return r->dos_code;
  return inner_.find_next(rec);
}

}  // namespace quillet::platform
