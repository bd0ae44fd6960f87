// The conversion run without screen or keys: stream_conversion() reads the list and writes the
// listing through RoutedFiles, which sends the listing to a temporary file beside its target (or
// to standard output) in the conversion's own large blocks, keeps the host's reason of the
// last failed file call and the list's size for the progress line; the run's
// facts come typed from the listing model. What ends a run early is said as the sysop knows the
// files: the host path and the host's reason (host_names.h), never the DOS name.
#include "cli/unattended.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "app/app.h"
#include "cli/command_line.h"
#include "cli/host_names.h"
#include "cli/streamed_conversion.h"
#include "lookup/lookup.h"
#include "platform/cp437.h"
#include "platform/destination.h"
#include "platform/dos_case.h"
#include "platform/dos_error.h"
#include "platform/dos_name.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/listing_replacement.h"
#include "platform/pass_through_files.h"
#include "platform/signals.h"
#include "platform/utf8_list_files.h"
#include "platform/write_all.h"
#include "values/functions.h"

namespace quillet::cli {
namespace {

// Whether the procedure's `dos_name` is FILES.LST of the current directory, which this run
// writes where the command line said instead: no drive, no directory, the name in any case.
bool names_the_listing(std::string_view dos_name) {
  const platform::DosNameParts parts = platform::split_dos_name(values::trim_view(dos_name));
  return parts.head.empty() && platform::equal_ignoring_case(parts.last, "FILES.LST");
}

// The directory search, the checks of which file a name is and the host-path calls go on to the
// run's table unchanged (the pass-through base); the calls below are the ones it changes.
class RoutedFiles final : public platform::PassThroughFiles, public platform::ListingFiles {
 public:
  // The file functions of the run: the list, the directory of files, the listing.
  RoutedFiles(platform::FileSystem& host, const ConversionJob& job,
              const platform::DriveMap& drives)
      : PassThroughFiles(host), host_(host), listing_file_(host), job_(job), drives_(&drives) {}
  ~RoutedFiles() override { drop_listing(); }

  int create(std::string_view dos_name, platform::Handle* out) override {
    if (names_the_listing(dos_name)) return open_listing(out);
    const int rc = host_.create(dos_name, out);
    note(rc);
    return rc;
  }
  int create_work_file(std::string_view dos_name, platform::Handle* out, platform::FileId* id,
                       bool* in_the_way) override {
    const int rc = host_.create_work_file(dos_name, out, id, in_the_way);
    note(rc);
    return rc;
  }
  // The listing goes where the command line said, through a file of its own until the commit.
  int create_listing(std::string_view, platform::Handle* out) override { return open_listing(out); }
  int commit_listing(platform::Handle h) override {
    if (h != listing_) return platform::kOk;
    const CommitFailure failed = put_listing_in_place();
    if (failed.action.empty() && failed.backup.empty()) return platform::kOk;
    reason_ = failed.backup.empty() ? failed.reason : failed.backup;
    return platform::kWriteFault;
  }
  int discard_listing(platform::Handle h) override {
    if (h == listing_) {
      drop_listing();
      return platform::kOk;
    }
    return close(h);
  }
  int open(std::string_view dos_name, platform::Access access, platform::Share share,
           platform::Handle* out) override {
    if (const std::string link = refused_link(dos_name); !link.empty()) {
      reason_ = platform::refused_link_reason(link);
      errno = EACCES;
      return platform::kAccessDenied;
    }
    const int rc = host_.open(dos_name, access, share, out);
    note(rc);
    if (rc != platform::kOk) return rc;
    if (access == platform::Access::kRead) {  // the list
      list_handle_ = *out;
      struct stat st {};
      list_size_ = ::fstat(*out, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      list_read_ = 0;
    }
    return rc;
  }
  int read(platform::Handle h, void* buf, std::size_t n, std::size_t* got) override {
    const int rc = host_.read(h, buf, n, got);
    note(rc);
    if (rc == platform::kOk && h == list_handle_) {
      list_read_ += *got;
      if (job_.progress && list_size_ > kProgressMinimumBytes)
        job_.progress->imported(list_read_, list_size_);
    }
    return rc;
  }
  int write(platform::Handle h, const void* buf, std::size_t n, std::size_t* written) override {
    const int rc = host_.write(h, buf, n, written);
    if (rc != platform::kOk && h == listing_ && errno == EPIPE) reader_gone_ = true;
    note(rc);
    // Nothing written and no error is how a full disk shows.
    if (rc == platform::kOk && n > 0 && *written == 0) reason_ = std::strerror(ENOSPC);
    if (rc == platform::kOk && h == listing_) wrote_listing(*written);
    return rc;
  }
  int read_at(platform::Handle h, std::int64_t offset, void* buf, std::size_t n,
              std::size_t* got) override {
    const int rc = host_.read_at(h, offset, buf, n, got);
    note(rc);
    return rc;
  }
  int write_at(platform::Handle h, std::int64_t offset, const void* buf, std::size_t n,
               std::size_t* written) override {
    if (h == listing_ && job_.listing.empty()) {  // standard output is written in order
      return write(h, buf, n, written);
    }
    const int rc = host_.write_at(h, offset, buf, n, written);
    note(rc);
    if (rc == platform::kOk && h == listing_) wrote_listing(*written);
    return rc;
  }
  int truncate(platform::Handle h, std::int64_t length) override {
    if (h == listing_ && !listing_regular_) return platform::kOk;  // a pipe has no length
    const int rc = host_.truncate(h, length);
    note(rc);
    return rc;
  }
  int close(platform::Handle h) override {
    if (h == list_handle_) list_handle_ = -1;
    if (h == listing_) {
      listing_open_ = false;
      if (listing_regular_ && listing_file_.pending() && host_.sync(h) != platform::kOk) {
        listing_failed_ = errno ? errno : EIO;
      }
    }
    const int rc = host_.close(h);
    if (h == listing_) listing_file_.closed();
    note(rc);
    return rc;
  }
  int remove(std::string_view dos_name) override {
    const int rc = host_.remove(dos_name);
    note(rc);
    return rc;
  }
  // Also a call of the listing's own interface, so it is stated here for both.
  bool is_char_device(platform::Handle h) override { return host_.is_char_device(h); }
  // The host's reason for the last file call that failed, "" when none did.
  const std::string& reason() const { return reason_; }
  // "OUTPUT is read-only (mode 0444)" when the listing was refused for that, else "": said
  // instead of the question's message.
  const std::string& read_only() const { return read_only_; }
  // The listing went to a pipe whose reader closed it (`| head`).
  bool reader_gone() const { return reader_gone_; }

  // What went wrong putting the listing in place: the call that failed ("create": the listing
  // could not take its target's place; "write": it could not be written whole) and the host's
  // reason, or the whole message of a backup that could not be made.
  struct CommitFailure {
    std::string action;  // "" when the listing is in place
    std::string reason;
    std::string backup;  // set instead of action and reason when the backup failed
  };
  // Puts the finished listing in place of its target. A listing that the lookups refuse is
  // discarded instead.
  CommitFailure put_listing_in_place();
  // Whether the listing's lookups refuse it (too many names not found).
  std::optional<Refusal> refusal() const;
  // The lookups of the run, as the listing model counted them, for refusal().
  LookupTally tally;
  // How a listing that could not be made failed: "create" for a file, "write" for a FIFO or a
  // device written in place (and standard output).
  const char* listing_action() const { return listing_in_place_ ? "write" : "create"; }
  // Removes an unfinished temporary listing.
  void drop_listing() {
    if (listing_ >= 0 && listing_open_) {
      host_.close(listing_);
      listing_file_.closed();
    }
    listing_open_ = false;
    listing_file_.discard();
  }

 private:
  void note(int rc) {
    if (rc != platform::kOk) reason_ = std::strerror(errno);
  }

  int open_listing(platform::Handle* out);

  // The link another user planted on the path of `dos_name`, "" when there is none.
  std::string refused_link(std::string_view dos_name) const {
    const int at = job_.base_dir_fd >= 0 ? job_.base_dir_fd : AT_FDCWD;
    std::string host;
    if (platform::resolve_file(at, *drives_, dos_name, false, &host) != platform::kOk) return {};
    platform::Destination d;
    return platform::find_destination(at, host, &d) == EACCES ? d.refused_link : std::string();
  }

  // The temporary listing is sent on its way to the disk as it grows, so that the flush before
  // the commit waits for its last part only, not for all of it at once: the host is asked to
  // start writing what it holds every kWriteBehind bytes (starting only; it does not wait, and
  // a failure to write shows up at the flush before the commit as before).
  static constexpr std::uint64_t kWriteBehind = 8 * 1024 * 1024;
  void wrote_listing(std::size_t n) {
    if (!listing_regular_ || !listing_file_.pending()) return;
    listing_unsent_ += n;
    if (listing_unsent_ < kWriteBehind) return;
    listing_unsent_ = 0;
    ::sync_file_range(listing_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  platform::FileSystem& host_;
  platform::ListingReplacement listing_file_;  // through the host's table, below the gathering
  const ConversionJob& job_;
  const platform::DriveMap* drives_;
  std::string reason_;  // the host's reason of the last failed call
  platform::Handle list_handle_ = -1;
  std::uint64_t list_size_ = 0;  // the list's size, for the progress line
  std::uint64_t list_read_ = 0;
  platform::Handle listing_ = -1;
  bool listing_open_ = false;
  bool listing_regular_ = false;
  int listing_failed_ = 0;
  bool reader_gone_ = false;
  std::uint64_t listing_unsent_ = 0;  // written since the host was last asked to send it on
  std::string read_only_;
  bool listing_in_place_ = false;
};

int RoutedFiles::open_listing(platform::Handle* out) {
  drop_listing();
  const int rc = listing_file_.open(job_.listing, out);
  listing_in_place_ = listing_file_.in_place();
  if (rc != platform::kOk) {
    const int err = errno;
    if (const std::string& mode = listing_file_.read_only_mode(); !mode.empty()) {
      read_only_ = job_.listing_shown + " is read-only (mode " + mode + ")";
    }
    const std::string& link = listing_file_.refused_link();
    reason_ = link.empty() ? std::strerror(err) : platform::refused_link_reason(link);
    return rc;
  }
  listing_ = *out;
  listing_open_ = true;
  listing_regular_ = listing_file_.pending();
  listing_failed_ = 0;
  listing_unsent_ = 0;
  return platform::kOk;
}

std::optional<Refusal> RoutedFiles::refusal() const {
  return not_found_refusal(tally, job_.max_not_found, job_.dir_shown);
}

RoutedFiles::CommitFailure RoutedFiles::put_listing_in_place() {
  if (!listing_file_.pending()) return {};  // standard output, a FIFO or a device: written
  if (refusal()) {                          // the previous listing stays; the run says why
    drop_listing();
    return {};
  }
  using Failed = platform::ListingReplacement::Failed;
  const platform::ListingReplacement::Outcome done =
      listing_file_.commit(job_.backup, listing_failed_);
  switch (done.failed) {
    case Failed::kNothing:
      return {};
    case Failed::kBackup:
      return {"", "", done.message};
    case Failed::kWrite:
      return {"write", std::strerror(done.err), ""};
    case Failed::kPlace:
      return {"create", std::strerror(done.err), ""};
  }
  return {};
}

}  // namespace

ConversionEnd run_conversion(const ConversionJob& job) {
  const auto start = std::chrono::steady_clock::now();
  RunFacts& facts = *job.facts;
  facts.started = true;
  const platform::DriveMap drives =
      job.drives ? *job.drives : platform::DriveMap::from_environment();
  const int base_fd = job.base_dir_fd >= 0 ? job.base_dir_fd : AT_FDCWD;
  // A directory of files that is not there would list every file NotFound: refused before
  // anything is written, once the list is known to be there (a missing list is said first).
  {
    platform::HostFiles probe(base_fd, drives);
    std::string list(job.list);
    if (list.size() < kFieldWidth) list.resize(kFieldWidth, ' ');
    if (lookup::Lookup(probe).FILE(values::Value::character(list))) {
      if (std::string missing = missing_files_directory(job.dir, base_fd, drives, job.base_dir);
          !missing.empty()) {
        facts.exit_code = platform::Exit::kListNotFound;
        facts.message = "quillet: " + missing;
        facts.refused = "directory not found";
        facts.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {platform::Exit::kListNotFound, std::move(missing)};
      }
    }
  }
  platform::HostFiles base_host(base_fd, drives);
  // A conversion takes the files as it first meets them: one look at each, however often the
  // list names it.
  base_host.stat_each_file_once();
  RoutedFiles files(job.layer ? job.layer->over(base_host) : base_host, job, drives);

  // A list in UTF-8 is read through a table that hands out its code page 437 form.
  platform::Utf8ListFiles utf8_files(files);
  const bool from_utf8 = job.encoding == ListEncoding::kUtf8;
  platform::FileSystem& list_files =
      from_utf8 ? static_cast<platform::FileSystem&>(utf8_files) : files;
  StreamJob stream;
  stream.options.list_from_utf8 = from_utf8;
  stream.options.date_from_files = job.date == DateColumn::kFile;
  stream.list = job.list;
  stream.dir = job.dir;
  stream.today = platform::SystemClock().today();
  stream.line_done = [&facts](std::int64_t line, const listing::ListedLine& l) {
    if (!l.shown_not_found()) return;
    ++facts.not_found_count;
    if (facts.keep_all_not_found || facts.not_found.size() < 5) {
      facts.not_found.push_back({std::string(values::trim_view(l.name)), line});
    }
  };
  StreamResult r = stream_conversion(list_files, files, stream);
  facts.list_lines = r.counts.lines;
  facts.files_listed = r.counts.files_listed;
  facts.left_out = r.counts.left_out;
  files.tally = {r.counts.looked_up, r.counts.looked_up_not_found};
  // A directory that is there but may not be read makes every file NotFound, which the listing
  // cannot tell from files that are missing; it is said once.
  if (r.unreadable_directory && job.notice) {
    job.notice("quillet: the directory of the files (" + r.directory +
               ") cannot be read; its files are listed as NotFound\n");
  }

  ConversionEnd end;
  // The host's reason of the call that failed; a DOS code the host gave no reason for (a fault
  // of a test's layer, a short write) in words.
  const auto reason = [&files](int dos_code) {
    return files.reason().empty() ? dos_reason(dos_code) : files.reason();
  };
  const std::string listing_name = job.listing.empty() ? "standard output" : job.listing;
  int code = platform::Exit::kCompleted;
  switch (r.end) {
    case StreamEnd::kDone:
      break;
    case StreamEnd::kListNotFound:
      code = platform::Exit::kListNotFound;
      end.message = list_not_found_message(job.list_shown, job.list, base_fd, job.base_dir, drives);
      break;
    case StreamEnd::kListUnreadable:
      code = platform::Exit::kEndedEarly;
      end.message = "cannot read " +
                    host_path_of(r.list_name, base_fd, job.base_dir, drives, false) + ": " +
                    reason(r.dos_code);
      break;
    case StreamEnd::kListingNotCreated:
      code = platform::Exit::kEndedEarly;
      end.message = !files.read_only().empty() ? files.read_only()
                                               : std::string("cannot ") + files.listing_action() +
                                                     " " + listing_name + ": " + reason(r.dos_code);
      break;
    case StreamEnd::kListingNotWritten:
      code = platform::Exit::kEndedEarly;
      end.message = "cannot write " + listing_name + ": " + reason(r.dos_code);
      break;
    case StreamEnd::kSignal:
      code = platform::exit_for_signal(r.signal);
      end.message = std::string("ended by signal ") + std::to_string(r.signal);
      break;
  }
  if (code == platform::Exit::kCompleted) {
    if (auto refusal = files.refusal()) {
      // Standard output has had its rows already; a file keeps its previous listing.
      code = platform::Exit::kEndedEarly;
      end.message = std::move(refusal->message);
      facts.refused = std::move(refusal->reason);
    }
  }
  if (code == platform::Exit::kCompleted) {
    if (const RoutedFiles::CommitFailure failed = files.put_listing_in_place();
        !failed.action.empty() || !failed.backup.empty()) {
      code = platform::Exit::kEndedEarly;
      // A backup that cannot be made names the backup; the listing then stays as it was.
      end.message = !failed.backup.empty()
                        ? failed.backup
                        : "cannot " + failed.action + " " + listing_name + ": " + failed.reason;
    }
    files.close(r.listing);
  }
  files.drop_listing();
  if (code != platform::Exit::kCompleted && files.reader_gone()) {
    // Ended as a filter ends when its reader goes: nothing to say, the report still tells.
    end.quiet = true;
    if (end.message.empty()) end.message = std::string("standard output: ") + std::strerror(EPIPE);
  }
  end.exit_code = code;
  facts.exit_code = code;
  facts.message = end.message.empty() ? "" : "quillet: " + end.message;
  facts.encoding = from_utf8 ? "utf-8" : "cp437";
  facts.date = job.date == DateColumn::kFile ? "file" : "run";
  facts.not_in_code_page = static_cast<std::int64_t>(utf8_files.replaced());
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return end;
}

}  // namespace quillet::cli
