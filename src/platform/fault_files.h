// A FileSystem that passes every call on to another one, except the calls a test chose to
// fail (with a DOS code) or to cut short, so that disk faults happen for real even as root.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_files.h"

namespace quillet::platform {

// Narrows a rule to the calls on files whose DOS name holds `name_part` (the name given to
// create, open or remove, or the name a handle was opened under) and, for writes, to writes
// of exactly `write_size` bytes. Such a rule counts only the calls it matches.
struct FaultFilter {
  std::string name_part;
  std::size_t write_size = 0;  // 0: any size
};

class FaultyFiles : public FileSystem {
 public:
  // Kinds of call; kWrite covers write and write_at, kRead read and read_at.
  enum class Op {
    kCreate,
    kOpen,
    kRead,
    kWrite,
    kTruncate,
    kClose,
    kRemove,
    kFindFirst,
    kFindNext,
    kIsCharDevice
  };

  explicit FaultyFiles(FileSystem& inner) : inner_(inner) {}

  // One fault, written out in full, e.g.
  //   {.op = Op::kWrite, .call = 1, .dos_code = kDiskFull, .file = "FILES.LST"}
  struct Fault {
    Op op;
    int call = 1;                // which call of `op` is hit, counted from 1
    int dos_code = 0;            // the DOS code it fails with (0 for a short write)
    bool from_then_on = false;   // every call from that one on
    std::string file = {};       // only calls on files whose DOS name holds this; "" for any
    std::size_t write_size = 0;  // only writes of exactly this many bytes; 0 for any
    std::size_t missing = 0;     // a short write: the bytes left unwritten, reported as success
  };
  void inject(const Fault& fault);

  // The `nth` call of `op` (counted from 1) fails with `dos_code`; with `from_then_on`, every
  // call from the nth on. A failed close still closes the handle underneath, so nothing leaks.
  void fail(Op op, int nth, int dos_code, bool from_then_on = false, FaultFilter only = {});
  // The `nth` write writes only n - `missing` bytes and reports that count with success.
  void short_write(int nth, std::size_t missing, bool from_then_on = false, FaultFilter only = {});
  // Calls of `op` so far, failed ones included.
  int calls(Op op) const { return counts_[static_cast<std::size_t>(op)]; }
  // Faults injected so far: a test checks that its fault happened.
  int faults() const { return faults_; }
  void clear();

  int create(std::string_view dos_name, Handle* out) override;
  // Work files and the listing count as creates (kCreate), under the name given.
  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override;
  int identify(Handle h, FileId* id) override { return inner_.identify(h, id); }
  int identify_name(std::string_view dos_name, FileId* id) override {
    return inner_.identify_name(dos_name, id);
  }
  int create_listing_file(std::string_view dos_name, Handle* out) override;
  int commit_listing_file(Handle h) override { return inner_.commit_listing_file(h); }
  int discard_listing_file(Handle h) override;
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

 private:
  struct Rule {
    Op op;
    int nth;
    bool from_then_on;
    int dos_code;  // 0 for a short write
    std::size_t missing;
    FaultFilter only;
    int seen;  // matching calls so far, for a narrowed rule
  };
  // Counts the call; the rule that applies to it, or nullptr. `name` is the file's DOS name
  // where known, `size` the byte count of a write.
  const Rule* next_call(Op op, std::string_view name = {}, std::size_t size = 0);
  std::string_view name_of(Handle h) const;

  FileSystem& inner_;
  std::vector<Rule> rules_;
  std::vector<std::pair<Handle, std::string>> names_;  // handles opened through this table
  std::array<int, 10> counts_{};
  int faults_ = 0;
};

}  // namespace quillet::platform
