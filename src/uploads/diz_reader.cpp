// The description inside an archive, read through libarchive. An upload is hostile input, so:
// only the readers of the formats a board meets are enabled (never the library's "all", which
// brings ISO images, cpio, mtree and others), and only the compression filters the library has
// built in (a filter it lacks would run an outside program); the archive's bytes come from
// callbacks that watch the clock, one small slice at a time; nothing is written anywhere, only
// the one member is read, into memory, and no further than the cap.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "uploads/uploads.h"

namespace quillet::uploads {
namespace {

using Clock = std::chrono::steady_clock;

// libarchive is handed at most this much per read, so a member that inflates enormously still
// comes back for more input often and the deadline is seen in time.
constexpr std::size_t kSlice = 1024;
constexpr std::size_t kBuffer = 64 * 1024;

// Where the archive's bytes come from: a file read with pread, or memory.
class Source {
 public:
  Source(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {
    buffer_ = std::make_unique<char[]>(kBuffer);
  }
  Source(std::string_view bytes, Clock::time_point deadline)
      : bytes_(bytes), memory_(true), deadline_(deadline) {}

  bool timed_out() const { return timed_out_; }
  const std::string& failure() const { return failure_; }

  static la_ssize_t read(struct archive* a, void* self, const void** out) {
    return static_cast<Source*>(self)->read(a, out);
  }
  static la_int64_t skip(struct archive* a, void* self, la_int64_t n) {
    Source& s = *static_cast<Source*>(self);
    if (s.late(a)) return ARCHIVE_FATAL;
    const std::int64_t to = std::min(s.size(), s.at_ + n);
    const std::int64_t skipped = to - s.at_;
    s.at_ = to;
    return skipped;
  }
  static la_int64_t seek(struct archive* a, void* self, la_int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(self);
    if (s.late(a)) return ARCHIVE_FATAL;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = s.at_;
    if (whence == SEEK_END) base = s.size();
    const std::int64_t to = base + offset;
    if (to < 0) {
      archive_set_error(a, EINVAL, "seek before the start of the archive");
      return ARCHIVE_FATAL;
    }
    s.at_ = to;
    return to;
  }

 private:
  bool late(struct archive* a) {
    if (Clock::now() <= deadline_) return false;
    timed_out_ = true;
    archive_set_error(a, ETIMEDOUT, "the archive takes too long to read");
    return true;
  }

  std::int64_t size() {
    if (memory_) return static_cast<std::int64_t>(bytes_.size());
    if (size_ < 0) {
      struct stat st;
      size_ = fstat(fd_, &st) == 0 ? st.st_size : 0;
    }
    return size_;
  }

  la_ssize_t read(struct archive* a, const void** out) {
    if (late(a)) return ARCHIVE_FATAL;
    if (memory_) {
      const std::size_t at = static_cast<std::size_t>(std::min(at_, size()));
      const std::size_t n = std::min(kSlice, bytes_.size() - at);
      *out = bytes_.data() + at;
      at_ += static_cast<std::int64_t>(n);
      return static_cast<la_ssize_t>(n);
    }
    if (at_ < filled_from_ || at_ >= filled_from_ + filled_) {
      ssize_t got;
      do {
        got = pread(fd_, buffer_.get(), kBuffer, at_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        failure_ = std::string("cannot be read: ") + std::strerror(errno);
        archive_set_error(a, errno, "%s", failure_.c_str());
        return ARCHIVE_FATAL;
      }
      filled_from_ = at_;
      filled_ = got;
      if (got == 0) {
        *out = buffer_.get();
        return 0;
      }
    }
    const std::size_t offset = static_cast<std::size_t>(at_ - filled_from_);
    const std::size_t n = std::min<std::size_t>(kSlice, static_cast<std::size_t>(filled_) - offset);
    *out = buffer_.get() + offset;
    at_ += static_cast<std::int64_t>(n);
    return static_cast<la_ssize_t>(n);
  }

  int fd_ = -1;
  std::string_view bytes_;
  bool memory_ = false;
  Clock::time_point deadline_;
  std::int64_t at_ = 0;
  std::int64_t size_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::int64_t filled_from_ = 0;
  std::int64_t filled_ = 0;
  bool timed_out_ = false;
  std::string failure_;
};

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<struct archive, ArchiveFree>;

// The compression filters tar archives come in. libarchive answers ARCHIVE_WARN for one it has
// not been built with and would then run an outside program, so a filter is used only when it
// answered ARCHIVE_OK on a scratch reader.
using FilterSupport = int (*)(struct archive*);
constexpr FilterSupport kFilters[] = {
    archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,   archive_read_support_filter_lzma,
    archive_read_support_filter_lzip, archive_read_support_filter_zstd,
    archive_read_support_filter_lz4,  archive_read_support_filter_compress,
};
constexpr std::size_t kFilterCount = sizeof kFilters / sizeof kFilters[0];

unsigned built_in_filters() {
  static const unsigned mask = [] {
    unsigned m = 0;
    for (std::size_t i = 0; i < kFilterCount; ++i) {
      Archive probe(archive_read_new());
      if (probe && kFilters[i](probe.get()) == ARCHIVE_OK) m |= 1u << i;
    }
    return m;
  }();
  return mask;
}

Archive new_reader() {
  Archive a(archive_read_new());
  if (!a) return a;
  const unsigned filters = built_in_filters();
  for (std::size_t i = 0; i < kFilterCount; ++i) {
    if ((filters & (1u << i)) != 0) kFilters[i](a.get());
  }
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_lha(a.get());
  archive_read_support_format_cab(a.get());
  archive_read_support_format_tar(a.get());
  return a;
}

// FILE_ID.DIZ or DESC.SDI in any letter case at the top of the archive ("./" aside); a "\"
// separates directories too, as archives made on DOS name them.
DizMember member_of(const char* path) {
  if (path == nullptr) return DizMember::kNone;
  std::string_view p(path);
  while (p.starts_with("./")) p.remove_prefix(2);
  if (p.find_first_of("/\\") != std::string_view::npos) return DizMember::kNone;
  const auto is = [p](std::string_view name) {
    return p.size() == name.size() &&
           std::equal(p.begin(), p.end(), name.begin(), [](char a, char b) {
             return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
           });
  };
  if (is("FILE_ID.DIZ")) return DizMember::kFileIdDiz;
  if (is("DESC.SDI")) return DizMember::kDescSdi;
  return DizMember::kNone;
}

std::string_view member_name(DizMember m) {
  return m == DizMember::kFileIdDiz ? "FILE_ID.DIZ" : "DESC.SDI";
}

std::string limit_text(std::size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KB"
                           : std::to_string(bytes) + " bytes";
}

class Reader {
 public:
  Reader(Source& source, const DizLimits& limits) : source_(source), limits_(limits) {}

  Diz run() {
    Archive a = new_reader();
    if (!a) return warn("no memory to read the archive");
    archive_read_set_read_callback(a.get(), Source::read);
    archive_read_set_skip_callback(a.get(), Source::skip);
    archive_read_set_seek_callback(a.get(), Source::seek);
    archive_read_set_callback_data(a.get(), &source_);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
      // No reader took it: a text, a program, an archive of another kind. Not a fault. A
      // compressed stream cut short fails here too, but with the filter's own message.
      if (unrecognized(a.get()) && !source_.timed_out() && source_.failure().empty()) {
        return found_;
      }
      return warn(reason(a.get()));
    }
    struct archive_entry* entry = nullptr;
    for (int headers = 0;; ++headers) {
      if (headers == limits_.max_headers) {
        return warn("more than " + std::to_string(limits_.max_headers) +
                    " members and no FILE_ID.DIZ among them: not read further");
      }
      const int rc = archive_read_next_header(a.get(), &entry);
      if (rc == ARCHIVE_EOF) return found_;
      if (rc < ARCHIVE_WARN) return warn(reason(a.get()));
      const DizMember m = member_of(archive_entry_pathname(entry));
      if (m == DizMember::kNone || archive_entry_filetype(entry) != AE_IFREG) continue;
      // Only the first of each; a DESC.SDI serves until a FILE_ID.DIZ turns up.
      if (m == DizMember::kDescSdi && (found_.member != DizMember::kNone || sdi_seen_)) continue;
      if (m == DizMember::kFileIdDiz && diz_seen_) continue;
      (m == DizMember::kFileIdDiz ? diz_seen_ : sdi_seen_) = true;
      if (archive_entry_is_encrypted(entry)) {
        note(std::string(member_name(m)) + " is encrypted");
        continue;
      }
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
          static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.max_bytes) {
        note(too_large(m));
        continue;
      }
      std::string text;
      if (int got = read_member(a.get(), &text); got != ARCHIVE_OK) {
        if (got == ARCHIVE_WARN) {
          note(too_large(m));
          continue;
        }
        return warn(reason(a.get()));
      }
      found_.member = m;
      found_.text = std::move(text);
      if (m == DizMember::kFileIdDiz) return found_;
    }
  }

 private:
  // The member's bytes, up to the cap: ARCHIVE_OK, ARCHIVE_WARN when it is longer than the
  // cap, or the library's failure.
  int read_member(struct archive* a, std::string* text) {
    char block[8192];
    for (;;) {
      const la_ssize_t got = archive_read_data(a, block, sizeof block);
      if (got < 0) return ARCHIVE_FATAL;
      if (got == 0) return ARCHIVE_OK;
      if (text->size() + static_cast<std::size_t>(got) > limits_.max_bytes) return ARCHIVE_WARN;
      text->append(block, static_cast<std::size_t>(got));
    }
  }

  // libarchive's answer when no reader bid for the bytes.
  static bool unrecognized(struct archive* a) {
    const char* why = archive_error_string(a);
    return archive_errno(a) == EILSEQ && why != nullptr &&
           std::string_view(why) == "Unrecognized archive format";
  }

  std::string too_large(DizMember m) const {
    return std::string(member_name(m)) + " is larger than " + limit_text(limits_.max_bytes) +
           ": not used";
  }

  std::string reason(struct archive* a) const {
    if (source_.timed_out()) {
      return "not read within " + std::to_string(limits_.deadline.count()) + " ms: given up";
    }
    if (!source_.failure().empty()) return source_.failure();
    std::string why = archive_error_string(a) ? archive_error_string(a) : "unreadable";
    while (!why.empty() && static_cast<unsigned char>(why.back()) <= ' ') why.pop_back();
    return "corrupt, truncated or encrypted (" + why + ")";
  }

  // A warning that keeps whatever was found so far.
  void note(std::string w) {
    if (found_.warning.empty()) found_.warning = std::move(w);
  }
  Diz warn(std::string w) {
    note(std::move(w));
    return found_;
  }

  Source& source_;
  const DizLimits& limits_;
  Diz found_;
  bool diz_seen_ = false;
  bool sdi_seen_ = false;
};

}  // namespace

Diz read_diz(int fd, const DizLimits& limits) {
  Source source(fd, Clock::now() + limits.deadline);
  return Reader(source, limits).run();
}

Diz read_diz(std::string_view archive, const DizLimits& limits) {
  Source source(archive, Clock::now() + limits.deadline);
  return Reader(source, limits).run();
}

}  // namespace quillet::uploads
