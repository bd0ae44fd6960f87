#include "cli/check_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "cli/check.h"
#include "cli/manifest.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/exit_codes.h"
#include "platform/host_files.h"
#include "platform/write_all.h"
#include "values/runtime.h"

namespace quillet::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kSchemaVersion = 1;

// Standard output, handed over in blocks: a report may run to millions of lines. A held
// output keeps its text for take() instead: the report of an area checked beside others.
class Output {
 public:
  enum class Mode { kWrite, kHold };
  explicit Output(Mode mode = Mode::kWrite) : mode_(mode) {}
  ~Output() { flush(); }
  void add(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= 64 * 1024) flush();
  }
  // A finding's line of the text report, made in the buffer itself.
  void add_line(const std::string& list_path, const CheckFinding& f) {
    append_check_text_line(&buffer_, list_path, f);
    if (buffer_.size() >= 64 * 1024) flush();
  }
  // After a failed write nothing more is written: the report is no longer whole.
  void flush() {
    if (mode_ == Mode::kHold) return;
    if (error_ == 0 && !buffer_.empty() && !platform::write_all(STDOUT_FILENO, buffer_))
      error_ = errno != 0 ? errno : EIO;
    buffer_.clear();
  }
  // The errno of the write that failed, 0 when none did.
  int error() const { return error_; }
  std::string take() { return std::move(buffer_); }

 private:
  Mode mode_;
  std::string buffer_;
  int error_ = 0;
};

// The kinds --only and --ignore leave in the report.
CheckKinds shown_kinds(const std::vector<std::string>& only,
                       const std::vector<std::string>& ignore) {
  CheckKinds shown = only.empty() ? kEveryCheckKind : CheckKinds();
  for (const std::string& name : only) {
    if (const auto kind = check_kind_named(name)) shown.set(static_cast<std::size_t>(*kind));
  }
  for (const std::string& name : ignore) {
    if (const auto kind = check_kind_named(name)) shown.reset(static_cast<std::size_t>(*kind));
  }
  return shown;
}

// Hands on the findings of the kinds shown only.
class ShownOnly : public CheckSink {
 public:
  ShownOnly(CheckSink& to, const CheckKinds& shown) : to_(to), shown_(shown) {}
  void begin(const std::string& list_path) override { to_.begin(list_path); }
  void finding(const CheckFinding& f) override {
    if (shown_[static_cast<std::size_t>(f.kind)]) to_.finding(f);
  }

 private:
  CheckSink& to_;
  const CheckKinds& shown_;
};

// The check of an area with the findings of the kinds not shown left out of the report, the
// counts and so the exit code.
CheckResult check_shown(const CheckArea& area, const CheckIo* io, CheckSink& report,
                        const CheckKinds& shown) {
  ShownOnly filter(report, shown);
  CheckResult result = io ? check_area(area, *io, filter) : check_area(area, filter);
  for (std::size_t k = 0; k < kCheckKindCount; ++k) {
    if (!shown[k]) result.counts[k] = 0;
  }
  return result;
}

// `value` as JSON, laid out as a document's dump with an indent of 2 would lay it out at
// nesting depth `depth`. Host names need not be UTF-8; what is not becomes U+FFFD.
std::string json_at(const Json& value, int depth) {
  std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    text.insert(at + 1, indent);
  }
  return text;
}

std::string key_at(std::string_view key, int depth) {
  return std::string(static_cast<std::size_t>(2 * depth), ' ') + Json(key).dump() + ": ";
}

// The text report: each finding as it comes, then the counts.
class TextReport : public CheckSink {
 public:
  TextReport(Output& out, const CheckKinds& shown) : out_(out), shown_(shown) {}
  void begin(const std::string& list_path) override { list_path_ = list_path; }
  void finding(const CheckFinding& f) override { out_.add_line(list_path_, f); }
  void end(const CheckResult& result) {
    if (result.status == kCheckClean) out_.add(check_counts_line(result, shown_));
  }

 private:
  Output& out_;
  const CheckKinds& shown_;
  std::string list_path_;
};

// The JSON object of one area, written as the findings come: the keys of `head` first, then
// those of check_json(), at nesting depth `depth`.
class JsonReport : public CheckSink {
 public:
  JsonReport(Output& out, int depth, Json head, const CheckArea& area, const CheckKinds& shown)
      : out_(out), depth_(depth), head_(std::move(head)), area_(area), shown_(shown) {}
  void begin(const std::string& list_path) override {
    Json keys = head_;
    keys["list"] = platform::cp437_to_utf8(area_.list);
    keys["list_path"] = list_path;
    keys["dir"] = platform::cp437_to_utf8(area_.dir);
    out_.add("{\n");
    for (const auto& [key, value] : keys.items()) {
      out_.add(key_at(key, depth_ + 1) + json_at(value, depth_ + 1) + ",\n");
    }
    out_.add(key_at("findings", depth_ + 1) + "[");
  }
  void finding(const CheckFinding& f) override {
    out_.add(std::string(count_++ == 0 ? "\n" : ",\n") + std::string(2 * (depth_ + 2), ' ') +
             json_at(check_finding_json(f), depth_ + 2));
  }
  void end(const CheckResult& result) {
    if (count_ > 0) out_.add("\n" + std::string(2 * (depth_ + 1), ' '));
    out_.add("],\n" + key_at("counts", depth_ + 1) +
             json_at(check_counts_json(result, shown_), depth_ + 1));
    out_.add(",\n" + key_at("exit_code", depth_ + 1) + std::to_string(result.exit_code()));
    if (result.status != kCheckClean) {
      out_.add(",\n" + key_at("message", depth_ + 1) + json_at(Json(result.error), 0));
    }
    out_.add("\n" + std::string(2 * depth_, ' ') + "}");
  }

 private:
  Output& out_;
  int depth_;
  Json head_;
  const CheckArea& area_;
  const CheckKinds& shown_;
  int count_ = 0;
};

// A check installs no signal handlers: with nothing to clean up, a termination signal ends it by
// the signal's own action (128 + N to the shell), so no pending termination is ever met here.
struct NoTermination final : values::Termination {
  [[noreturn]] void terminate(int signal_number) override {
    std::_Exit(platform::exit_for_signal(signal_number));
  }
};

std::string current_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

// The total of a batch check: the areas, those with findings, those not checked, and the
// findings of every kind shown.
struct BatchTotal {
  std::size_t areas = 0;
  std::size_t with_findings = 0;
  std::size_t not_checked = 0;
  std::array<std::int64_t, kCheckKindCount> counts{};

  void add(const CheckResult& result) {
    ++areas;
    if (result.status != kCheckClean) ++not_checked;
    if (result.finding_count() > 0) ++with_findings;
    for (std::size_t k = 0; k < kCheckKindCount; ++k) counts[k] += result.counts[k];
  }
  std::int64_t findings() const {
    std::int64_t n = 0;
    for (const std::int64_t c : counts) n += c;
    return n;
  }
  std::string line(const CheckKinds& shown) const {
    std::string out = "total: " + std::to_string(areas) + (areas == 1 ? " area, " : " areas, ") +
                      std::to_string(with_findings) + " with findings, " +
                      std::to_string(not_checked) + " not checked, " + std::to_string(findings()) +
                      (findings() == 1 ? " finding" : " findings");
    const char* separator = ": ";
    for (std::size_t k = 0; k < kCheckKindCount; ++k) {
      if (!shown[k]) continue;
      out += separator + std::string(check_kind_name(static_cast<CheckKind>(k))) + " " +
             std::to_string(counts[k]);
      separator = ", ";
    }
    return out + "\n";
  }
  Json json(const CheckKinds& shown) const {
    Json counts_json = Json::object();
    for (std::size_t k = 0; k < kCheckKindCount; ++k) {
      if (shown[k])
        counts_json[std::string(check_kind_name(static_cast<CheckKind>(k)))] = counts[k];
    }
    return Json{{"areas", areas},
                {"with_findings", with_findings},
                {"not_checked", not_checked},
                {"findings", findings()},
                {"counts", std::move(counts_json)}};
  }
};

// The report of one area of a batch check, and the line for standard error when the area could
// not be checked.
struct AreaReport {
  CheckResult result;
  std::string said;
};

constexpr CommandHelp kCheckHelp = {
    "usage: quillet check LIST DIR [--only KIND,...] [--ignore KIND,...] [--json]\n"
    "                     [--encoding cp437|utf-8]\n",
    "Tells what the listing of LIST will show, and why, before anything is written: reads the\n"
    "list and the directory DIR as a conversion does (the same line reading, the same cut into\n"
    "name and description blocks, the same 8.3 view of the directory and the same lookup) and\n"
    "reports every line the listing will get wrong or leave out and every file it will never\n"
    "mention. Writes nothing: no work table, no listing, no temporary file.\n"};

// Check's help: the paragraph that names every kind of finding, from the kinds' own table,
// then the rest.
constexpr char kCheckFindingsText[] =
    "One finding per line, PATH:LINE: kind: message (PATH: kind: message for the directory's "
    "files), then the count of every kind. Kinds: ";
constexpr char kCheckFooter[] =
    "--json gives one JSON document (UTF-8) with the findings and the counts instead.\n"
    "--only and --ignore (comma-separated kinds, also together) choose the kinds reported;\n"
    "the counts and the exit code hold only those.\n"
    "\n";

constexpr ExitMeaning kCheckExits[] = {
    {platform::Exit::kCompleted, "no findings"},
    {platform::Exit::kFindings, "findings reported"},
    {platform::Exit::kListNotFound, "the list file or the directory of files was not found"},
    {platform::Exit::kEndedEarly, "the directory or the list could not be read"},
    {platform::Exit::kUsage, "a command-line usage error"},
    {platform::Exit::kSignalBase, "ended by signal N"},
};

CLI::App* add_check(CLI::App& program, CheckOptions* o) {
  CLI::App* sub =
      add_command(program, "check", "tell what the listing will show, writing nothing", kCheckHelp);
  add_list_and_dir(sub, &o->list, &o->dir);
  sub->add_flag("--json", o->json, "the report as one JSON document");
  add_kind_filters(sub, &o->only, &o->ignore, "");
  add_encoding(sub, &o->encoding);
  sub->footer("\n" + wrapped(kCheckFindingsText + check_kind_names() + ".") + kCheckFooter +
              exit_table(kCheckExits));
  return sub;
}

std::string check_problem(const CLI::App&, const CheckOptions& o) {
  return unknown_kind(o.only, o.ignore);
}

}  // namespace

constexpr CommandEntry<CheckOptions> kCheckCommand(add_check, check_problem, run_check);

int run_check(const CheckOptions& o) {
  std::string problem;
  const std::string list = field_value(o.list, "LIST", FieldKind::kList, &problem);
  if (!problem.empty()) return usage_error(problem, "check");
  const std::string dir = field_value(o.dir, "DIR", FieldKind::kDirectory, &problem);
  if (!problem.empty()) return usage_error(problem, "check");
  const CheckKinds shown = shown_kinds(o.only, o.ignore);
  // A conversion here would write FILES.LST in the current directory: not a file to list.
  const CheckArea area{list, dir, listing_path("FILES.LST", current_directory()), "",
                       o.encoding == ListEncoding::kUtf8};
  Output out;
  CheckResult result;
  if (o.json) {
    JsonReport report(out, 0, Json{{"schema_version", kSchemaVersion}}, area, shown);
    result = check_shown(area, nullptr, report, shown);
    report.end(result);
    out.add("\n");
  } else {
    TextReport report(out, shown);
    result = check_shown(area, nullptr, report, shown);
    report.end(result);
  }
  out.flush();
  if (out.error() != 0) return output_failed(out.error());
  if (result.status != kCheckClean) say("quillet: " + result.error);
  return result.exit_code();
}

int run_batch_check(const BatchOptions& o) {
  Manifest manifest;
  std::string error;
  if (!load_manifest(o.manifest, &manifest, &error)) return usage_error(error, "batch");
  // The manifest's relative names are taken against its directory and its drive letters as it
  // maps them, as each of its conversions takes them.
  const int base_fd = ::open(manifest.base_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    say("quillet: " + manifest.base_dir + ": " + std::strerror(errno));
    return kCheckUnreadable;
  }
  platform::DriveMap drives = platform::DriveMap::from_environment();
  for (const auto& [letter, host] : manifest.drives) drives.map(letter, host);
  NoTermination no_termination;
  const CheckKinds shown = shown_kinds(o.only, o.ignore);

  // Area i checked with its report added to `out`.
  const auto check_one = [&](std::size_t i, Output& out) {
    const ManifestArea& a = manifest.areas[i];
    // The command line over the area's own choice (its key, else [defaults]).
    const ListEncoding encoding =
        o.choices.encoding.value_or(a.choices.encoding.value_or(ListEncoding::kCp437));
    const CheckArea area{a.list, a.dir, a.output, manifest.base_dir,
                         encoding == ListEncoding::kUtf8};
    platform::HostFiles files(base_fd, drives);  // each area reads its directories afresh
    search_as_check(files);
    const CheckIo io{files, drives, base_fd, no_termination};
    AreaReport done;
    if (o.json) {
      out.add(std::string(i == 0 ? "\n" : ",\n") + "    ");
      JsonReport report(out, 2, a.name.empty() ? Json::object() : Json{{"area", a.name}}, area,
                        shown);
      done.result = check_shown(area, &io, report, shown);
      report.end(done.result);
    } else {
      TextReport report(out, shown);
      done.result = check_shown(area, &io, report, shown);
      report.end(done.result);
    }
    if (done.result.status != kCheckClean) {
      const std::string label = a.name.empty() ? done.result.list_path : a.name;
      done.said = "quillet: " + label + ": " + done.result.error;
    }
    return done;
  };

  Output out;
  if (o.json) {
    out.add("{\n" + key_at("schema_version", 1) + std::to_string(kSchemaVersion) + ",\n" +
            key_at("manifest", 1) + json_at(Json(o.manifest), 1) + ",\n" + key_at("areas", 1) +
            "[");
  }
  int highest = kCheckClean;
  BatchTotal total;
  // Each area's report in the manifest's order, its line on standard error after it.
  const auto report_done = [&](const AreaReport& done) {
    highest = std::max(highest, done.result.exit_code());
    total.add(done.result);
    if (!done.said.empty()) {
      out.flush();
      say(done.said);
    }
  };
  const std::size_t threads = std::min<std::size_t>(o.jobs, manifest.areas.size());
  if (threads <= 1) {
    for (std::size_t i = 0; i < manifest.areas.size(); ++i) report_done(check_one(i, out));
  } else {
    // Up to `threads` areas at once, each report held until those before it are out.
    struct Slot {
      bool ready = false;
      AreaReport done;
      std::string text;
    };
    std::vector<Slot> slots(manifest.areas.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < slots.size();) {
        Output held(Output::Mode::kHold);
        AreaReport done = check_one(i, held);
        const std::lock_guard<std::mutex> lock(mutex);
        slots[i].done = std::move(done);
        slots[i].text = held.take();
        slots[i].ready = true;
        ready.notify_all();
      }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
    for (Slot& slot : slots) {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&] { return slot.ready; });
      const std::string text = std::move(slot.text);
      const AreaReport done = std::move(slot.done);
      slot = Slot{true, {}, {}};
      lock.unlock();
      out.add(text);
      report_done(done);
    }
    for (std::thread& w : workers) w.join();
  }
  if (o.json) {
    out.add(std::string(manifest.areas.empty() ? "" : "\n  ") + "],\n" + key_at("total", 1) +
            json_at(total.json(shown), 1) + ",\n" + key_at("exit_code", 1) +
            std::to_string(highest) + "\n}\n");
  } else {
    out.add(total.line(shown));
  }
  ::close(base_fd);
  out.flush();
  if (out.error() != 0) return output_failed(out.error());
  return highest;
}

}  // namespace quillet::cli
