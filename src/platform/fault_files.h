// A FileSystem that passes every call on to another one, except the calls a test chose to
// fail (with a DOS code) or to cut short, so that disk faults happen for real even as root.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_files.h"

namespace quillet::platform {

class FaultSweep;

// Narrows a rule to the calls on files whose DOS name holds `name_part` (the name given to
// create, open or remove, or the name a handle was opened under) and, for writes, to writes
// of exactly `write_size` bytes. Such a rule counts only the calls it matches.
struct FaultFilter {
  std::string name_part;
  std::size_t write_size = 0;  // 0: any size
};

class FaultyFiles : public FileSystem {
 public:
  // Kinds of call; kWrite covers write and write_at, kRead read and read_at, kCreate every
  // create (work files, create_new, open_path with O_CREAT, link_path), kOpen open, open_path,
  // lock and duplicate, kRemove remove and remove_path, kIdentify identify and identify_name,
  // kStatus status_of, link_target, check_access, find_destination and host_path, kSetMode
  // set_mode and set_owner.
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
    kIsCharDevice,
    kIdentify,
    kStatus,
    kSetMode,
    kRename,
    kSync,  // the last: the count of kinds follows from it
  };
  static constexpr std::size_t kOps = static_cast<std::size_t>(Op::kSync) + 1;

  explicit FaultyFiles(FileSystem& inner) : inner_(inner) {}
  // Counts the calls for `sweep` as well (see FaultSweep).
  FaultyFiles(FileSystem& inner, FaultSweep* sweep) : inner_(inner), sweep_(sweep) {}

  // One fault, written out in full, e.g.
  //   {.op = Op::kWrite, .call = 1, .dos_code = kDiskFull, .file = "FILES.LST"}
  struct Fault {
    Op op;
    int call = 1;                // which call of `op` is hit, counted from 1
    int dos_code = 0;            // the DOS code it fails with (0 for a short write)
    int host_errno = 0;          // or the host's errno it fails with (the DOS code follows)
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
  // Work files count as creates (kCreate), under the name given; a new file of create_new
  // under its path and the name of the file it stands for, either of which a filter may name.
  int create_work_file(std::string_view dos_name, Handle* out, FileId* id,
                       bool* in_the_way) override;
  int identify(Handle h, FileId* id) override;
  int identify_name(std::string_view dos_name, FileId* id) override;
  int host_path(std::string_view dos_name, bool for_create, std::string* path) override;
  int status_of(const std::string& path, bool follow_link, struct stat* st) override;
  int link_target(const std::string& path, std::string* target) override;
  int check_access(const std::string& path, int mode) override;
  int open_path(const std::string& path, int flags, Handle* out) override;
  int set_mode(const std::string& path, unsigned mode) override;
  int rename_path(const std::string& from, const std::string& to) override;
  int remove_path(const std::string& path) override;
  int sync(Handle h) override;
  int set_owner(const std::string& path, unsigned uid, unsigned gid) override;
  int link_path(const std::string& from, const std::string& to) override;
  int lock(Handle h) override;
  int duplicate(Handle h, Handle* out) override;
  int find_destination(const std::string& path, Destination* out) override;
  int create_new(const std::string& path, unsigned mode, std::string_view stands_for,
                 Handle* out) override;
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
    int seen;        // matching calls so far, for a narrowed rule
    int host_errno;  // set as errno when the rule fails a call (0: errno left as it is)
  };
  // Counts the call; the rule that applies to it, or nullptr. `name` is the file's DOS name
  // where known, `size` the byte count of a write.
  const Rule* next_call(Op op, std::string_view name = {}, std::size_t size = 0);
  // The DOS code of a failed call, with errno set to the rule's.
  static int failure(const Rule* r);
  std::string_view name_of(Handle h) const;

  FileSystem& inner_;
  FaultSweep* sweep_ = nullptr;
  Rule sweep_rule_{};  // the failure of the sweep's call
  std::vector<Rule> rules_;
  std::vector<std::pair<Handle, std::string>> names_;  // handles opened through this table
  std::array<int, kOps> counts_{};
  int faults_ = 0;
};

// A fault sweep over whole runs: the `nth` host file call among those that can fail with the
// host error `error` (EIO: any but the directory search; ENOSPC: what allocates space, the
// creates, writes, truncates, closes, renames and syncs; EFBIG: writes and
// truncates), counted over every table over() makes (the two sides of a conversion, every area
// of a batch), fails with it. EINTR instead interrupts the nth read or write of the host table
// itself, below its own retry, as a signal that is no termination signal interrupts it.
// A run that makes fewer such calls meets no fault: the sweep is over.
class FaultSweep final : public FileLayer {
 public:
  FaultSweep(int nth, int error) : nth_(nth), error_(error) {}
  FileSystem& over(HostFiles& host) override;
  // Whether the run met the fault, and the kind of call it failed.
  bool hit() const { return hits_.load() > 0; }
  FaultyFiles::Op failed_op() const { return failed_op_.load(); }
  int error() const { return error_; }
  // Counts a call of kind `op`; true when it is the one to fail.
  bool fails(FaultyFiles::Op op);

 private:
  const int nth_;
  const int error_;
  std::atomic<int> calls_{0};
  std::atomic<int> hits_{0};
  std::atomic<FaultyFiles::Op> failed_op_{FaultyFiles::Op::kCreate};
  std::mutex made_;  // the areas of a batch make their tables on threads of their own
  std::deque<FaultyFiles> layers_;
};

}  // namespace quillet::platform
