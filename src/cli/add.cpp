#include "cli/add.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>

#include "app/app.h"
#include "cli/check.h"
#include "cli/directory_locks.h"
#include "cli/manifest.h"
#include "cli/report.h"
#include "errors/errors.h"
#include "platform/cp437.h"
#include "platform/destination.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/listing_replacement.h"
#include "platform/signals.h"
#include "platform/write_all.h"
#include "tables/file_name.h"
#include "values/functions.h"
#include "values/runtime.h"

namespace quillet::cli {
namespace {

constexpr int kSchemaVersion = 1;
// The names a summary gives of each kind, the rest counted.
constexpr std::size_t kNamesShown = 5;

std::string current_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

template <typename T, typename F>
std::string named(const std::vector<T>& items, F text) {
  std::string out;
  std::size_t shown = 0;
  for (const T& item : items) {
    if (shown == kNamesShown) break;
    out += (shown++ == 0 ? "" : ", ") + text(item);
  }
  if (items.size() > kNamesShown)
    out += " and " + std::to_string(items.size() - kNamesShown) + " more";
  return out;
}

// What the check said of a file the board cannot see, as the summary says it.
std::string unseen_reason(const CheckFinding& f) {
  const std::string head = f.name + " ";
  std::string_view m = f.message;
  if (m.starts_with(head)) m.remove_prefix(head.size());
  if (m.starts_with("is no 8.3 name")) return "no 8.3 name";
  return std::string(m.substr(0, m.find(':')));
}

// A file of the directory to add: its DOS name, its host path and its modification time.
struct Candidate {
  std::string name;
  std::string host;
  int fd = -1;
  timespec mtime{};
};

// The lines of one file, from its archive unless `no_diz`.
AddedFile lines_of(const Candidate& c, bool no_diz, const std::string& fallback) {
  AddedFile file;
  file.name = c.name;
  std::vector<std::string> description;
  if (!no_diz) {
    uploads::Diz diz = uploads::read_diz(c.fd);
    file.warning = std::move(diz.warning);
    if (diz.member != uploads::DizMember::kNone) {
      description = uploads::clean_diz(diz.text);
      if (!description.empty()) file.description = diz.member;
    }
  }
  file.lines = uploads::upload_lines(c.name, description, fallback);
  return file;
}

std::string_view description_name(uploads::DizMember m) {
  switch (m) {
    case uploads::DizMember::kFileIdDiz:
      return "FILE_ID.DIZ";
    case uploads::DizMember::kDescSdi:
      return "DESC.SDI";
    default:
      return "default";
  }
}

}  // namespace

nlohmann::ordered_json add_report(const AddJob& job, const AddEnd& end) {
  const AddFacts& facts = end.facts;
  nlohmann::ordered_json added = nlohmann::ordered_json::array();
  for (const AddedFile& f : facts.added) {
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const std::string& line : f.lines) lines.push_back(platform::cp437_to_utf8(line));
    nlohmann::ordered_json entry = {{"name", platform::cp437_to_utf8(f.name)},
                                    {"description", description_name(f.description)},
                                    {"lines", lines}};
    if (!f.warning.empty()) entry["warning"] = f.warning;
    added.push_back(entry);
  }
  nlohmann::ordered_json not_addable = nlohmann::ordered_json::array();
  for (const NotAddable& n : facts.not_addable) {
    not_addable.push_back({{"name", n.name}, {"reason", n.reason}});
  }
  nlohmann::ordered_json report = {{"schema_version", kSchemaVersion},
                                   {"command", "add"},
                                   {"list", job.list_shown},
                                   {"list_path", end.list_path},
                                   {"dir", job.dir_shown},
                                   {"dry_run", facts.dry_run},
                                   {"added", added},
                                   {"not_addable", not_addable},
                                   {"exit_code", end.exit_code}};
  if (!end.message.empty()) report["message"] = end.message;
  return report;
}

namespace {

// A termination signal ends the check of the directory with 128 + its number.
struct EndBySignal final : values::Termination {
  [[noreturn]] void terminate(int signal_number) override {
    throw values::ProgramExit{platform::exit_for_signal(signal_number)};
  }
};

// The run itself; `list_path` and `facts` are filled as far as it gets, for the report.
class AddRun {
 public:
  explicit AddRun(const AddJob& job)
      : o_(job),
        drives_(job.drives ? *job.drives : platform::DriveMap::from_environment()),
        at_(job.base_dir_fd >= 0 ? job.base_dir_fd : AT_FDCWD) {
    facts.dry_run = job.dry_run;
  }
  ~AddRun() {
    for (Candidate& c : candidates_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }

  int run() {
    const std::string completed = tables::complete_file_name(o_.list, "").name;
    if (platform::resolve_file(at_, drives_, completed, false, &list_path) != platform::kOk) {
      list_path = o_.list_shown;
    }
    // One run per directory: the list's directory is this run's until it ends.
    DirectoryLocks locks;
    if (std::string refused;
        o_.take_lock && !o_.dry_run && !locks.take(absolute(list_path), &refused)) {
      return fail(platform::Exit::kStartup, refused);
    }
    // A list without any write bit is the sysop's word that it stays as it is, for root too.
    if (struct stat st{}; !o_.dry_run && ::fstatat(at_, list_path.c_str(), &st, 0) == 0 &&
                          S_ISREG(st.st_mode) && platform::is_read_only(st)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      return fail(platform::Exit::kEndedEarly, o_.list_shown + " is read-only (mode " + mode + ")");
    }

    // The files to add are those the check finds in the directory and on no line.
    const CheckArea area{o_.list, o_.dir, o_.output, o_.base_dir,
                         o_.encoding == ListEncoding::kUtf8};
    CheckResult checked;
    try {
      EndBySignal end_by_signal;
      platform::HostFiles files(at_, drives_);
      files.stat_each_file_once();  // as a conversion searches
      checked = check_area(area, CheckIo{files, drives_, at_, end_by_signal});
    } catch (const values::ProgramExit& e) {
      return e.code;
    }
    if (!checked.list_path.empty()) list_path = checked.list_path;
    if (checked.status == kCheckListNotFound && !checked.directory_not_found)
      return fail(checked.exit_code(), o_.list_shown + ": not found");
    if (checked.status != kCheckClean) return fail(checked.exit_code(), checked.error);
    if (int rc = gather(checked); rc != platform::Exit::kCompleted) return rc;

    for (const Candidate& c : candidates_) {
      facts.added.push_back(lines_of(c, o_.no_diz, o_.fallback));
      if (const int signal = platform::pending_termination_signal(); signal != 0) {
        return platform::exit_for_signal(signal);
      }
    }
    if (o_.dry_run) {
      std::string out;
      for (const AddedFile& f : facts.added) {
        for (const std::string& line : f.lines) out += platform::cp437_to_utf8(line) + "\n";
      }
      if (!platform::write_all(STDOUT_FILENO, out)) {
        return fail(platform::Exit::kEndedEarly,
                    "the lines could not be written to standard output");
      }
      return platform::Exit::kCompleted;
    }
    if (facts.added.empty())
      return platform::Exit::kCompleted;  // the list stays as it is, byte for byte
    return replace_list(completed);
  }

  std::string list_path;
  AddFacts facts;
  std::string message;  // why the run ended early, as said on standard error

 private:
  int fail(int code, const std::string& why) {
    message = why.starts_with("quillet: ") ? why : "quillet: " + why;
    return code;
  }

  // The check's not-listed files that are regular files, oldest first, then by name; the files
  // it found unseen, and any other, as not addable.
  int gather(const CheckResult& checked) {
    const std::string dir_part = app::search_text(values::trim_view(o_.dir), "");
    for (const CheckFinding& f : checked.findings) {
      if (f.kind == CheckKind::kInvisible) {
        facts.not_addable.push_back({f.name, unseen_reason(f)});
        continue;
      }
      if (f.kind != CheckKind::kNotListed) continue;
      Candidate c;
      if (!platform::utf8_to_cp437(f.name, &c.name) ||
          platform::resolve_file(at_, drives_, dir_part + c.name, false, &c.host) !=
              platform::kOk) {
        facts.not_addable.push_back({f.name, "cannot be found again"});
        continue;
      }
      // Opened without waiting, so a FIFO never holds the run; then told apart by what it is.
      c.fd = ::openat(at_, c.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat st {};
      if (c.fd < 0 || ::fstat(c.fd, &st) != 0) {
        facts.not_addable.push_back({f.name, std::strerror(errno)});
        if (c.fd >= 0) ::close(c.fd);
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        facts.not_addable.push_back({f.name, "not a regular file"});
        ::close(c.fd);
        continue;
      }
      c.mtime = st.st_mtim;
      candidates_.push_back(std::move(c));
    }
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
      return std::tie(a.mtime.tv_sec, a.mtime.tv_nsec, a.name) <
             std::tie(b.mtime.tv_sec, b.mtime.tv_nsec, b.name);
    });
    return platform::Exit::kCompleted;
  }

  // The list replaced whole: a temporary file beside it (or beside the target of a link the
  // listing's rules follow) with its permission bits and, for root, its owner, flushed and
  // renamed over it. Any early end leaves the list as it was.
  int replace_list(const std::string& completed) {
    std::string bytes;
    if (std::string why; !read_list(&bytes, &why)) return fail(platform::Exit::kEndedEarly, why);
    const std::string replaced = list_with_lines(bytes, lines());

    // A directory handle, not AT_FDCWD: the listing's rules find a link's target through it.
    if (o_.base_dir_fd >= 0) return replace_through(o_.base_dir_fd, completed, replaced);
    const int cwd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cwd < 0)
      return fail(platform::Exit::kEndedEarly,
                  std::string("cannot open .: ") + std::strerror(errno));
    const int code = replace_through(cwd, completed, replaced);
    ::close(cwd);
    return code;
  }

  int replace_through(int cwd, const std::string& completed, const std::string& replaced) {
    platform::HostFiles files(cwd, drives_);
    platform::ListingReplacement list(files, "list");
    platform::Handle h = -1;
    std::string path;
    if (files.host_path(completed, true, &path) != platform::kOk ||
        list.open(path, &h, completed) != platform::kOk) {
      return fail(platform::Exit::kEndedEarly,
                  "cannot replace " + list_path + ": " + std::strerror(errno));
    }
    // Closes the list's handle once, whatever ends the replacement.
    const auto done = [&](int code) {
      list.discard();
      files.close(h);
      return code;
    };
    std::size_t at = 0;
    while (at < replaced.size()) {
      std::size_t written = 0;
      if (files.write(h, replaced.data() + at, replaced.size() - at, &written) != platform::kOk ||
          written == 0) {
        const std::string why = std::strerror(errno);
        return done(fail(platform::Exit::kEndedEarly, "cannot write " + list_path + ": " + why));
      }
      at += written;
    }
    // The new list is on the disk before the last look at a signal, so that nothing slow
    // stands between that look and the rename.
    if (files.sync(h) != platform::kOk) {
      const std::string why = std::strerror(errno);
      return done(fail(platform::Exit::kEndedEarly, "cannot write " + list_path + ": " + why));
    }
    // A signal that came until now leaves the old list.
    if (const int signal = platform::pending_termination_signal(); signal != 0) {
      return done(platform::exit_for_signal(signal));
    }
    // The backup is made just before the rename, of the file the rename replaces.
    using Failed = platform::ListingReplacement::Failed;
    const platform::ListingReplacement::Outcome put = list.commit(o_.backup);
    if (put.failed == Failed::kBackup) {
      return done(fail(platform::Exit::kEndedEarly, put.message));
    }
    if (put.failed != Failed::kNothing) {
      return done(fail(platform::Exit::kEndedEarly,
                       "cannot replace " + list_path + ": " + std::strerror(put.err)));
    }
    return done(platform::Exit::kCompleted);
  }

  bool read_list(std::string* bytes, std::string* why) {
    const int fd = ::openat(at_, list_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      *why = "cannot read " + list_path + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      *why = list_path + " is no regular file, so it cannot be replaced whole";
      return false;
    }
    char block[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *why = "cannot read " + list_path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      if (got == 0) break;
      bytes->append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
  }

  // The lines to add, as the list holds its text: code page 437, or UTF-8 for a list in UTF-8.
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (const AddedFile& f : facts.added) {
      for (const std::string& line : f.lines) {
        all.push_back(o_.encoding == ListEncoding::kUtf8 ? platform::cp437_to_utf8(line) : line);
      }
    }
    return all;
  }

  // A host path as the host takes it from anywhere: relative ones against the base directory.
  std::string absolute(const std::string& path) const {
    if (path.empty() || path.front() == '/' || o_.base_dir.empty()) return path;
    return o_.base_dir + "/" + path;
  }

  const AddJob& o_;
  const platform::DriveMap drives_;
  const int at_;
  std::vector<Candidate> candidates_;
};

constexpr CommandHelp kAddHelp = {
    "usage: quillet add LIST DIR [--dry-run] [--no-diz] [--default TEXT] [--backup]\n"
    "                   [--encoding cp437|utf-8] [--report FILE] [-q]\n",
    "Adds the new files of DIR to the list LIST: exactly those `quillet check` calls\n"
    "not-listed (regular files of the directory's 8.3 view that no line names), oldest first,\n"
    "then by name, after the last line of the list (before a final Ctrl-Z). Each file gets a\n"
    "named line and continuation lines holding the description inside its archive\n"
    "(FILE_ID.DIZ, else DESC.SDI, at the archive's top level; ZIP, 7z, RAR, LHA, CAB and tar\n"
    "archives, told by their content), at most 10 lines of it, each line one listing row of\n"
    "at most 44 characters; a file without one gets the default text.\n"};

constexpr char kAddFooter[] =
    "\n"
    "The list is replaced whole (a temporary file beside it, flushed, renamed over it), with\n"
    "its permission bits and, run as root, its owner; its line ends (CR LF, or LF) are kept.\n"
    "Any early end leaves it as it was; with nothing to add it is not touched. --backup keeps\n"
    "the list it replaces as LIST~. A list without any write bit is read-only, for root too:\n"
    "the run is refused. With --encoding utf-8 the list is read as UTF-8 and the new lines\n"
    "are written in UTF-8. Files the board cannot see (no 8.3 name, a case twin) are not added;\n"
    "the summary names them, and the archives that could not be read (encrypted, corrupt,\n"
    "truncated), which get the default text.\n"
    "\n";

constexpr ExitMeaning kAddExits[] = {
    {platform::Exit::kCompleted, "done, or nothing to add"},
    {platform::Exit::kStartup, "another run is using the list's directory"},
    {platform::Exit::kListNotFound, "the list or the directory was not found"},
    {platform::Exit::kEndedEarly, "the run ended early (the list as it was)"},
    {platform::Exit::kUsage, "a command-line usage error"},
    {platform::Exit::kSignalBase, "ended by signal N"},
};

CLI::App* add_add(CLI::App& program, AddOptions* o) {
  CLI::App* sub =
      add_command(program, "add", "add the directory's unlisted files to the list", kAddHelp);
  add_list_and_dir(sub, &o->list, &o->dir);
  sub->add_flag("--dry-run", o->dry_run, "print the lines that would be added; write nothing");
  sub->add_flag("--no-diz", o->no_diz, "the default text for every file; read no archive");
  sub->add_option("--default", o->default_text,
                  "the description of a file without one (No description available)")
      ->type_name("TEXT");
  sub->add_flag("--backup", o->backup, "keep the list it replaces as LIST~");
  add_encoding(sub, &o->encoding,
               "the list's text: cp437 (default) or utf-8, in which the new lines are written "
               "too");
  sub->add_option("--report", o->report, "write the facts of the run as JSON to FILE")
      ->type_name("FILE");
  sub->add_flag("-q,--quiet", o->quiet, "no summary line");
  sub->footer(kAddFooter + exit_table(kAddExits));
  return sub;
}

// An empty --report is refused as convert and batch refuse it; the rest is checked by CLI11 or
// by the run itself.
std::string add_problem(const CLI::App& command, const AddOptions& o) {
  return empty_file_name(command, "--report", "--report", o.report);
}

}  // namespace

constexpr CommandEntry<AddOptions> kAddCommand(add_add, add_problem, run_add);

std::string list_with_lines(std::string_view list, const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string(list);
  const std::size_t end = std::min(list.find('\x1a'), list.size());
  // The form of the list's first line end: CR LF, LF, or (a list from an old Mac) CR.
  std::string_view line_end = "\r\n";
  if (const std::size_t at = list.substr(0, end).find_first_of("\r\n");
      at != std::string_view::npos) {
    if (list[at] == '\n') {
      line_end = "\n";
    } else if (at + 1 >= end || list[at + 1] != '\n') {
      line_end = "\r";
    }
  }
  std::string out(list.substr(0, end));
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += line_end;
  for (const std::string& line : lines) {
    out += line;
    out += line_end;
  }
  out += list.substr(end);
  return out;
}

std::string add_summary(const std::string& label, const AddFacts& facts) {
  std::size_t with = 0;
  for (const AddedFile& f : facts.added) with += f.description != uploads::DizMember::kNone;
  std::string out = label + ": " + plural(facts.added.size(), "file", "files") +
                    (facts.dry_run ? " to add" : " added");
  if (!facts.added.empty()) {
    out += " (" + std::to_string(with) + " with FILE_ID.DIZ, " +
           std::to_string(facts.added.size() - with) + " without)";
  }
  if (!facts.not_addable.empty()) {
    out += ", " + std::to_string(facts.not_addable.size()) + " not addable (" +
           named(facts.not_addable, [](const NotAddable& n) { return n.name + ": " + n.reason; }) +
           ")";
  }
  std::vector<const AddedFile*> warned;
  for (const AddedFile& f : facts.added) {
    if (!f.warning.empty()) warned.push_back(&f);
  }
  if (!warned.empty()) {
    out += ", " + plural(warned.size(), "archive", "archives") + " not read (" +
           named(warned,
                 [](const AddedFile* f) {
                   return platform::cp437_to_utf8(f->name) + ": " + f->warning;
                 }) +
           ")";
  }
  return out;
}

AddEnd add_new_files(const AddJob& job) {
  AddRun run(job);
  AddEnd end;
  end.exit_code = run.run();
  end.message = std::move(run.message);
  end.list_path = std::move(run.list_path);
  end.facts = std::move(run.facts);
  return end;
}

int run_add(const AddOptions& o) {
  AddJob job;
  std::string problem;
  job.list = field_value(o.list, "LIST", FieldKind::kList, &problem);
  if (!problem.empty()) return usage_error(problem, "add");
  job.dir = field_value(o.dir, "DIR", FieldKind::kDirectory, &problem);
  if (!problem.empty()) return usage_error(problem, "add");
  // The default is a description like any other: code page 437, something to show, no
  // control characters.
  if (!platform::utf8_to_cp437(o.default_text, &job.fallback)) {
    return usage_error("--default: the text has no code page 437 form", "add");
  }
  if (values::trim_view(job.fallback).empty() ||
      std::any_of(job.fallback.begin(), job.fallback.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return usage_error("--default needs a text to show, without control characters", "add");
  }
  if (const int failed = errors::startup_checks(); failed != platform::Exit::kCompleted)
    return failed;

  job.list_shown = o.list;
  job.dir_shown = o.dir;
  job.output = listing_path("FILES.LST", current_directory());
  job.dry_run = o.dry_run;
  job.no_diz = o.no_diz;
  job.backup = o.backup;
  job.encoding = o.encoding.value_or(ListEncoding::kCp437);
  platform::install_signal_handlers();
  const AddEnd end = add_new_files(job);
  const int code = end.exit_code;
  if (!end.message.empty()) say(end.message);
  if (!o.quiet && code == platform::Exit::kCompleted) say(add_summary(o.list, end.facts));
  if (!o.report.empty()) {
    const std::string json = add_report(job, end).dump(2) + "\n";
    if (const std::string failed = write_whole_file(o.report, json); !failed.empty()) {
      say("quillet: --report " + failed);
      return code == platform::Exit::kCompleted ? platform::Exit::kEndedEarly : code;
    }
  }
  return code;
}

}  // namespace quillet::cli
