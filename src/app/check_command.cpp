#include "app/check_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/check.h"
#include "app/manifest.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/write_all.h"
#include "values/runtime.h"

namespace quillet::app {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kSchemaVersion = 1;

// Standard output, handed over in blocks: a report may run to millions of lines.
class Output {
 public:
  ~Output() { flush(); }
  void add(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= 64 * 1024) flush();
  }
  void flush() {
    platform::write_all(STDOUT_FILENO, buffer_);
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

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
  explicit TextReport(Output& out) : out_(out) {}
  void begin(const std::string& list_path) override { list_path_ = list_path; }
  void finding(const CheckFinding& f) override { out_.add(check_text_line(list_path_, f)); }
  void end(const CheckResult& result) {
    if (result.status == kCheckClean) out_.add(check_counts_line(result));
  }

 private:
  Output& out_;
  std::string list_path_;
};

// The JSON object of one area, written as the findings come: the keys of `head` first, then
// those of check_json(), at nesting depth `depth`.
class JsonReport : public CheckSink {
 public:
  JsonReport(Output& out, int depth, Json head, const CheckArea& area)
      : out_(out), depth_(depth), head_(std::move(head)), area_(area) {}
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
             json_at(check_counts_json(result), depth_ + 1));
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
  int count_ = 0;
};

// A check installs no signal handlers: with nothing to clean up, a termination signal ends it by
// the signal's own action (128 + N to the shell), so no pending termination is ever met here.
struct NoTermination final : values::Termination {
  [[noreturn]] void terminate(int signal_number) override { std::_Exit(128 + signal_number); }
};

std::string current_directory() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

}  // namespace

int run_check(const CheckOptions& o) {
  std::string problem;
  const std::string list = field_value(o.list, "LIST", FieldKind::kList, &problem);
  if (!problem.empty()) return usage_error(problem, "check");
  const std::string dir = field_value(o.dir, "DIR", FieldKind::kDirectory, &problem);
  if (!problem.empty()) return usage_error(problem, "check");
  // A conversion here would write FILES.LST in the current directory: not a file to list.
  const CheckArea area{list, dir, listing_path("FILES.LST", current_directory()), "",
                       o.encoding == ListEncoding::kUtf8};
  Output out;
  CheckResult result;
  if (o.json) {
    JsonReport report(out, 0, Json{{"schema_version", kSchemaVersion}}, area);
    result = check_area(area, report);
    report.end(result);
    out.add("\n");
  } else {
    TextReport report(out);
    result = check_area(area, report);
    report.end(result);
  }
  out.flush();
  if (result.status == kCheckListNotFound) {
    say("quillet: " + (result.directory_not_found ? result.error : o.list + ": not found"));
  }
  if (result.status == kCheckUnreadable) say("quillet: " + result.error);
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

  Output out;
  if (o.json) {
    out.add("{\n" + key_at("schema_version", 1) + std::to_string(kSchemaVersion) + ",\n" +
            key_at("manifest", 1) + json_at(Json(o.manifest), 1) + ",\n" + key_at("areas", 1) +
            "[");
  }
  int highest = 0;
  for (std::size_t i = 0; i < manifest.areas.size(); ++i) {
    const ManifestArea& a = manifest.areas[i];
    // The command line over the area's own choice (its key, else [defaults]).
    const ListEncoding encoding =
        o.choices.encoding.value_or(a.choices.encoding.value_or(ListEncoding::kCp437));
    const CheckArea area{a.list, a.dir, a.output, manifest.base_dir,
                         encoding == ListEncoding::kUtf8};
    platform::HostFiles files(base_fd, drives);  // each area reads its directories afresh
    files.stat_each_file_once();                 // as a conversion searches
    const CheckIo io{files, drives, base_fd, no_termination};
    CheckResult result;
    if (o.json) {
      out.add(std::string(i == 0 ? "\n" : ",\n") + "    ");
      JsonReport report(out, 2, a.name.empty() ? Json::object() : Json{{"area", a.name}}, area);
      result = check_area(area, io, report);
      report.end(result);
    } else {
      TextReport report(out);
      result = check_area(area, io, report);
      report.end(result);
    }
    highest = std::max(highest, result.exit_code());
    if (result.status != kCheckClean) {
      out.flush();
      const std::string label = a.name.empty() ? result.list_path : a.name;
      say("quillet: " + label + ": " +
          (result.status == kCheckListNotFound && !result.directory_not_found
               ? std::string("list not found")
               : result.error));
    }
  }
  if (o.json) {
    out.add(std::string(manifest.areas.empty() ? "" : "\n  ") + "],\n" + key_at("exit_code", 1) +
            std::to_string(highest) + "\n}\n");
  }
  ::close(base_fd);
  return highest;
}

}  // namespace quillet::app
