/*
 * Turns the facts of a run into the summary line and JSON, reads that JSON back, and writes the
 * finished text to its destination. facts_json builds the object that the single and the batch
 * report share, and facts_from_json reverses it, so a field changed in one has to be changed in
 * the other. write_whole_file and check_report_path judge a destination through the same
 * report_destination. ProgressLine stands apart: its updates pass due(), which sets the pace, and
 * then draw().
 */
#include "cli/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/cp437.h"
#include "platform/destination.h"
#include "platform/dos_path.h"
#include "platform/write_all.h"

namespace quillet::cli {
namespace {

constexpr int kSchemaVersion = 1;
// With seven names not found, the line gives five and ends with "and 2 more".
constexpr std::size_t kNamesInSummary = 5;

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string utf8(const std::string& cp437) {
  return platform::cp437_to_utf8(cp437);
}

// The list, the directory and the names not found are converted to UTF-8; the other texts go in as
// they are. "area" and "add" are left out when empty, and facts_from_json reads their absence as
// "".
nlohmann::json facts_json(const RunFacts& f) {
  nlohmann::json j;
  if (!f.area.empty()) j["area"] = f.area;
  j["list"] = utf8(f.list);
  j["dir"] = utf8(f.dir);
  j["output"] = f.output;
  j["ran"] = f.started;
  j["exit_code"] = f.exit_code;
  j["message"] = f.message;
  j["refused"] = f.refused;
  j["list_lines"] = f.list_lines;
  j["files_listed"] = f.files_listed;
  j["left_out"] = f.left_out;
  j["date"] = f.date;
  j["encoding"] = f.encoding;
  j["not_in_code_page"] = f.not_in_code_page;
  nlohmann::json missing = nlohmann::json::array();
  for (const auto& m : f.not_found) missing.push_back({{"name", utf8(m.name)}, {"line", m.line}});
  j["not_found"] = std::move(missing);
  // The count can exceed the names kept when only the first few were stored; the maximum keeps it
  // from falling below the names given.
  j["not_found_count"] =
      std::max<std::int64_t>(f.not_found_count, static_cast<std::int64_t>(f.not_found.size()));
  j["seconds"] = f.seconds;
  // `add` already holds JSON text, so it is parsed to nest as an object and not appear as a quoted
  // string.
  if (!f.add.empty()) j["add"] = nlohmann::json::parse(f.add, nullptr, false);
  return j;
}

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

std::string summary_line(const std::string& label, const RunFacts& f) {
  const std::int64_t missing =
      std::max<std::int64_t>(f.not_found_count, static_cast<std::int64_t>(f.not_found.size()));
  std::string line = label + ": ";
  if (!f.refused.empty()) {
    line += "refused (" + f.refused + ")";
    if (f.list_lines == 0) return line;  // refused before the list was read
    line += ": ";
  }
  line += plural(f.files_listed, "file listed", "files listed") + ", " + std::to_string(missing) +
          " not found";
  if (!f.not_found.empty()) {
    line += " (";
    for (std::size_t i = 0; i < f.not_found.size() && i < kNamesInSummary; ++i) {
      if (i > 0) line += ", ";
      line += utf8(f.not_found[i].name);
    }
    // Measured on the full count and not on the names stored: 12 missing with five kept gives "and
    // 7 more".
    if (missing > static_cast<std::int64_t>(kNamesInSummary))
      line +=
          " and " + std::to_string(missing - static_cast<std::int64_t>(kNamesInSummary)) + " more";
    line += ")";
  }
  line += ", " + plural(f.list_lines, "list line", "list lines") + ", " +
          std::to_string(f.left_out) + " left out";
  if (f.not_in_code_page > 0) {
    line += ", " + plural(f.not_in_code_page, "character", "characters") + " not in code page 437";
  }
  return line;
}

std::string report_json(const RunFacts& facts) {
  nlohmann::json j = facts_json(facts);
  j["schema_version"] = kSchemaVersion;
  return j.dump(2) + "\n";
}

// Fields read with at() must be present and of the right type, or the exception turns into false;
// those read with value() have a default. The fields are filled in order, so after false *f may
// hold a mix of new and old values.
bool facts_from_json(const std::string& json, RunFacts* f) {
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    // Names come back in UTF-8; the code page 437 form is what the facts hold.
    const auto cp437 = [](const std::string& text) {
      std::string out;
      // Text with no code page 437 form is kept as it came.
      return platform::utf8_to_cp437(text, &out) ? out : text;
    };
    f->area = j.value("area", "");
    f->list = cp437(j.at("list").get<std::string>());
    f->dir = cp437(j.at("dir").get<std::string>());
    f->output = j.at("output").get<std::string>();
    f->started = j.at("ran").get<bool>();
    f->exit_code = j.at("exit_code").get<int>();
    f->message = j.at("message").get<std::string>();
    f->refused = j.value("refused", "");
    f->list_lines = j.at("list_lines").get<std::int64_t>();
    f->files_listed = j.at("files_listed").get<std::int64_t>();
    f->left_out = j.at("left_out").get<std::int64_t>();
    f->date = j.value("date", "run");
    f->encoding = j.value("encoding", "cp437");
    f->not_in_code_page = j.value("not_in_code_page", std::int64_t{0});
    // Emptied first, so facts that are used again do not keep names of an earlier reading.
    f->not_found.clear();
    f->not_found_count = j.at("not_found_count").get<std::int64_t>();
    for (const auto& m : j.at("not_found"))
      f->not_found.push_back(
          {cp437(m.at("name").get<std::string>()), m.at("line").get<std::int64_t>()});
    f->seconds = j.at("seconds").get<double>();
    // Turned back into text, the form RunFacts holds and facts_json parses.
    f->add = j.contains("add") ? j.at("add").dump() : "";
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

// The areas have the same form as a single report, but the schema version stands once, at the top
// of the document.
std::string batch_report_json(const std::string& manifest, const std::vector<RunFacts>& areas,
                              int exit_code, double seconds) {
  nlohmann::json j;
  j["schema_version"] = kSchemaVersion;
  j["manifest"] = manifest;
  j["exit_code"] = exit_code;
  j["seconds"] = seconds;
  nlohmann::json list = nlohmann::json::array();
  for (const RunFacts& f : areas) list.push_back(facts_json(f));
  j["areas"] = std::move(list);
  return j.dump(2) + "\n";
}

namespace {

// Where the report goes, or the reason it cannot go there.
std::string report_destination(const std::string& path, platform::Destination* d) {
  // A link refused under the ownership rule has its own wording; other failures are told by their
  // errno.
  if (const int err = platform::find_destination(AT_FDCWD, path, d); err != 0) {
    return d->refused_link.empty() ? std::strerror(err)
                                   : platform::refused_link_reason(d->refused_link);
  }
  if (!d->exists || S_ISREG(d->st.st_mode) || S_ISFIFO(d->st.st_mode) || S_ISCHR(d->st.st_mode))
    return {};
  if (S_ISDIR(d->st.st_mode)) return std::strerror(EISDIR);
  return "not a regular file, a FIFO or a character device";
}

// `text` written whole to `fd`; 0 or the errno of the failure (a write that took nothing is a
// full disk).
int write_text(int fd, std::string_view text) {
  // Cleared first, so an errno left by an earlier call is not reported as the cause of this
  // failure.
  errno = 0;
  if (platform::write_all(fd, text)) return 0;
  return errno != 0 ? errno : ENOSPC;
}

}  // namespace

std::string check_report_path(const std::string& path) {
  platform::Destination d;
  const std::string reason = report_destination(path, &d);
  // A missing directory is the write's failure at the end, as it always was.
  if (!reason.empty() && d.refused_link.empty() && !d.exists && d.path.empty()) return {};
  return reason;
}

std::string write_whole_file(const std::string& path, const std::string& text) {
  platform::Destination d;
  if (const std::string reason = report_destination(path, &d); !reason.empty())
    return path + ": " + reason;
  if (d.exists && !S_ISREG(d.st.st_mode)) {
    // A FIFO or a device is written in place; a FIFO that nobody reads is refused at once.
    const int fd = ::open(d.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return path + ": " + std::strerror(errno);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Non-blocking mode served only the open. With it cleared, a full pipe makes the write wait
    // for the reader and not fail with EAGAIN.
    int failed = write_text(fd, text);
    // The first failure is the one reported; an error from close() counts only when the write
    // succeeded.
    if (::close(fd) != 0 && !failed) failed = errno;
    return failed ? path + ": " + std::strerror(failed) : std::string();
  }
  static std::atomic<unsigned> counter{0};
  // The temporary file lies in the destination's own directory, since rename() cannot cross file
  // systems. The process id and the counter keep names apart between processes and between calls.
  const std::string dir = platform::host_dirname(d.path);
  const std::string temp = platform::join_host_path(
      dir, ".quillet-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
  // O_EXCL refuses a name that is already there. A replacement starts at 0600, so its text is not
  // open to others before the old bits are set; a new report gets 0666 less the umask.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        d.exists ? 0600 : 0666);
  if (fd < 0) return path + ": " + std::strerror(errno);
  int failed = 0;
  if (d.exists) {  // the report keeps its permission bits, and run as root its owner and group
    if (::fchmod(fd, d.st.st_mode & 07777) != 0) failed = errno;
    if (!failed && ::geteuid() == 0 && ::fchown(fd, d.st.st_uid, d.st.st_gid) != 0) failed = errno;
  }
  if (!failed) failed = write_text(fd, text);
  // The data is forced to disk before the rename, so that a crash does not leave the report's name
  // on a file whose text never arrived.
  if (!failed && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && !failed) failed = errno;
  // Until this step the old report is untouched, and a failure up to here removes only the
  // temporary file.
  if (!failed && ::rename(temp.c_str(), d.path.c_str()) != 0) failed = errno;
  if (failed) {
    ::unlink(temp.c_str());
    return path + ": " + std::strerror(failed);
  }
  // Syncing the directory makes the rename itself last through a crash. Its result is not looked
  // at, because the report is already in place.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

ProgressLine::ProgressLine(int fd, bool enabled, Clock clock)
    : fd_(fd), enabled_(enabled), clock_(clock ? std::move(clock) : Clock(now_ns)) {}

ProgressLine::~ProgressLine() {
  finish();
}

// Shares its pace with listed(): a draw by either holds back both for a tenth of a second. A MB
// here is 1048576 bytes, so 1572864 bytes show as 1.5.
void ProgressLine::imported(std::uint64_t bytes, std::uint64_t total) {
  if (!due()) return;
  char text[96];
  std::snprintf(text, sizeof text, "quillet: imported %.1f of %.1f MB", bytes / 1048576.0,
                total / 1048576.0);
  draw(text);
}

void ProgressLine::listed(std::uint64_t records, std::uint64_t total) {
  if (!due()) return;
  char text[96];
  std::snprintf(text, sizeof text, "quillet: listed %llu of %llu records",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(total));
  draw(text);
}

// Returns to the first column and erases to the end of the line. A second call writes nothing, so
// the destructor may follow an explicit finish().
void ProgressLine::finish() {
  if (!shown_) return;
  platform::write_all(fd_, "\r\x1b[K");
  shown_ = false;
}

bool ProgressLine::due() {
  // At most ten redraws a second: a terminal that is slow to draw must not slow the run, and
  // an update that draws nothing is not even formatted (the listing updates once per record).
  if (!enabled_) return false;
  const std::int64_t now = clock_();
  // The first update passes whatever the clock reads. After a draw at 0 ms, one at 99 ms is
  // dropped and one at 100 ms is drawn.
  if (draws_ > 0 && now - last_draw_ns_ < 100000000) return false;
  last_draw_ns_ = now;
  return true;
}

void ProgressLine::draw(const std::string& text) {
  ++draws_;
  // The erase after the text removes what a longer earlier line left behind it.
  platform::write_all(fd_, "\r" + text + "\x1b[K");
  shown_ = true;
}

}  // namespace quillet::cli
