/*
 * Hands out files opened for reading only as converted text and passes other handles on to the
 * inner file table. open() gives such a handle an entry in lists_, and the presence of that entry
 * is what the other calls test. read() converts raw bytes into `ready` and gives them out from
 * `taken` on; take_replaced_before() uses up the offsets read() noted on the way.
 */
#include "platform/utf8_list_files.h"

#include <algorithm>
#include <cstring>

namespace quillet::platform {

std::uint64_t Utf8ListFiles::replaced() const {
  std::uint64_t n = replaced_closed_;
  for (const auto& [h, list] : lists_) n += list.converter.replaced();
  return n;
}

int Utf8ListFiles::open(std::string_view dos_name, Access access, Share share, Handle* out) {
  const int rc = inner_.open(dos_name, access, share, out);
  if (rc == kOk && access == Access::kRead) lists_[*out] = List{};
  return rc;
}

int Utf8ListFiles::read(Handle h, void* buf, std::size_t n, std::size_t* got) {
  const auto it = lists_.find(h);
  if (it == lists_.end()) return inner_.read(h, buf, n, got);
  List& list = it->second;
  // The converted text is never longer than its UTF-8 bytes, but a piece may convert to
  // nothing (a sequence still open at its end): read on until there is text or the file ends,
  // since a read that gives no bytes means the end to every reader.
  while (list.ready.size() - list.taken < n && !list.ended && list.failed == kOk) {
    raw_.resize(std::max<std::size_t>(n, 4096));
    std::size_t raw_got = 0;
    const int rc = inner_.read(h, raw_.data(), raw_.size(), &raw_got);
    if (rc != kOk) {
      list.failed = rc;
      break;
    }
    // Text already handed out is dropped only when more is needed. ready_at moves by the same
    // amount: after 4096 bytes taken, ready[0] stands at offset 4096.
    if (list.taken > 0) {
      list.ready.erase(0, list.taken);
      list.ready_at += list.taken;
      list.taken = 0;
    }
    if (raw_got == 0) {
      list.converter.finish(&list.ready);
      list.ended = true;
    } else {
      list.fresh.clear();
      list.converter.feed(std::string_view(raw_.data(), raw_got), &list.ready,
                          by_line_ ? &list.fresh : nullptr);
      // With ready_at 4096, a "?" at position 10 of `ready` is noted as 4106.
      for (std::size_t at : list.fresh) list.replaced_at.push_back(list.ready_at + at);
    }
  }
  const std::size_t give = std::min(n, list.ready.size() - list.taken);
  // `failed` is not cleared, so later reads of this list return the same code.
  if (give == 0 && list.failed != kOk) {
    *got = 0;
    return list.failed;
  }
  std::memcpy(buf, list.ready.data() + list.taken, give);
  list.taken += give;
  *got = give;
  return kOk;
}

std::size_t Utf8ListFiles::take_replaced_before(Handle h, std::uint64_t offset) {
  const auto it = lists_.find(h);
  if (it == lists_.end()) return 0;
  std::deque<std::uint64_t>& at = it->second.replaced_at;
  std::size_t n = 0;
  // Relies on ascending offsets: of 5, 9 and 20, an `offset` of 10 takes two and leaves 20.
  while (!at.empty() && at.front() < offset) {
    at.pop_front();
    ++n;
  }
  return n;
}

int Utf8ListFiles::read_at(Handle h, std::int64_t offset, void* buf, std::size_t n,
                           std::size_t* got) {
  if (lists_.count(h) != 0) {
    *got = 0;
    return kInvalidFunction;
  }
  return inner_.read_at(h, offset, buf, n, got);
}

int Utf8ListFiles::close(Handle h) {
  if (const auto it = lists_.find(h); it != lists_.end()) {
    // Added before the entry goes, so that replaced() does not drop when a list is closed.
    replaced_closed_ += it->second.converter.replaced();
    lists_.erase(it);
  }
  return inner_.close(h);
}

}  // namespace quillet::platform
