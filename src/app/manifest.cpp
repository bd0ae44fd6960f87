#include "app/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "app/run_files.h"
#include "platform/cp437.h"

namespace quillet::app {
namespace {

namespace fs = std::filesystem;

std::string absolute_against(const std::string& path, const std::string& base) {
  if (!path.empty() && path.front() == '/') return fs::path(path).lexically_normal().string();
  return (fs::path(base) / path).lexically_normal().string();
}

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

class Checker {
 public:
  Checker(const std::string& path, std::string* error) : path_(path), error_(error) {}

  bool fail(const toml::source_region& where, const std::string& reason) {
    *error_ = path_ + " line " + std::to_string(where.begin.line) + ": " + reason;
    return false;
  }

  // A string value, or a failure naming the key.
  std::optional<std::string> text(const toml::node& node, std::string_view key) {
    if (const auto* s = node.as_string()) return s->get();
    fail(node.source(), std::string(key) + " must be a string");
    return std::nullopt;
  }

 private:
  const std::string& path_;
  std::string* error_;
};

}  // namespace

std::string listing_path(const std::string& output, const std::string& base_dir) {
  const std::string path = absolute_against(output, base_dir);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return (fs::path(path) / "FILES.LST").string();
  return path;
}

bool load_manifest(const std::string& path, Manifest* out, std::string* error) {
  *out = Manifest{};
  out->path = path;
  Checker check(path, error);
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    if (e.source().begin.line == 0) {  // not read at all
      *error = path + ": " + std::string(e.description());
      return false;
    }
    return check.fail(e.source(), std::string(e.description()));
  }
  std::error_code ec;
  out->base_dir = fs::absolute(fs::path(path), ec).parent_path().lexically_normal().string();

  const toml::array* areas = nullptr;
  for (auto&& [key, node] : root) {
    if (key == "drives") {
      const toml::table* drives = node.as_table();
      if (!drives) return check.fail(node.source(), "drives must be a table: [drives]");
      std::map<char, int> named_on;  // the line each letter was named on
      for (auto&& [letter, dir] : *drives) {
        const std::string_view l = letter.str();
        if (l.size() != 1 || !((l[0] >= 'A' && l[0] <= 'Z') || (l[0] >= 'a' && l[0] <= 'z')))
          return check.fail(letter.source(), "unknown key \"" + std::string(l) +
                                                 "\" in [drives]: a drive is one letter");
        const char upper = ascii_upper(l[0]);
        const int line = static_cast<int>(letter.source().begin.line);
        if (const auto it = named_on.find(upper); it != named_on.end()) {
          // The keys come sorted, not in the order they were written: the later line is named.
          const int first = std::min(line, it->second), second = std::max(line, it->second);
          *error = path + " line " + std::to_string(second) + ": drive " + upper +
                   " is named twice in [drives] (also on line " + std::to_string(first) + ")";
          return false;
        }
        named_on[upper] = line;
        const auto host = check.text(dir, std::string("drive ") + std::string(l));
        if (!host) return false;
        if (host->find('\0') != std::string::npos)
          return check.fail(dir.source(), std::string("drive ") + upper + " holds a NUL character");
        out->drives[upper] = absolute_against(*host, out->base_dir);
      }
    } else if (key == "area") {
      areas = node.as_array();
      if (!areas || !areas->is_array_of_tables())
        return check.fail(node.source(), "area must be a table written [[area]]");
    } else {
      return check.fail(key.source(), "unknown key \"" + std::string(key.str()) + "\"");
    }
  }
  if (!areas || areas->empty()) {
    *error = path + ": no [[area]] in the manifest";
    return false;
  }

  for (const toml::node& element : *areas) {
    const toml::table& table = *element.as_table();
    ManifestArea area;
    area.line = static_cast<int>(table.source().begin.line);
    std::optional<std::string> list, dir, output;
    for (auto&& [key, node] : table) {
      const std::string_view k = key.str();
      std::optional<std::string>* slot = k == "list"     ? &list
                                         : k == "dir"    ? &dir
                                         : k == "output" ? &output
                                                         : nullptr;
      if (k == "name") {
        const auto name = check.text(node, k);
        if (!name) return false;
        area.name = *name;
        continue;
      }
      if (!slot)
        return check.fail(key.source(), "unknown key \"" + std::string(k) + "\" in [[area]]");
      *slot = check.text(node, k);
      if (!*slot) return false;
      std::string problem;
      if (slot->value().find('\0') != std::string::npos) {
        return check.fail(node.source(), std::string(k) + " holds a NUL character");
      } else if (k == "list" && slot->value().empty()) {
        return check.fail(node.source(), "list is empty");
      } else if (k == "list" || k == "dir") {
        (k == "list" ? area.list : area.dir) = field_value(
            **slot, k, k == "list" ? FieldKind::kList : FieldKind::kDirectory, &problem);
        if (!problem.empty()) return check.fail(node.source(), problem);
      } else if (**slot == "-") {
        return check.fail(node.source(), "output cannot be - (standard output) in a manifest");
      } else if (slot->value().empty()) {
        return check.fail(node.source(), "output is empty");
      }
    }
    for (const auto& [k, v] : {std::pair{"list", &list}, {"dir", &dir}, {"output", &output}}) {
      if (!*v) return check.fail(table.source(), std::string("[[area]] has no ") + k + " = ...");
    }
    area.output = listing_path(*output, out->base_dir);
    out->areas.push_back(std::move(area));
  }

  // Outputs against each other, the manifest and every list, once every path is resolved the
  // way the run resolves it: lists by DOS's rules and drive letters, outputs as host paths.
  const int base_fd = ::open(out->base_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0) {
    *error = out->base_dir + ": " + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{base_fd};
  platform::DriveMap drives = platform::DriveMap::from_environment();
  for (const auto& [letter, dir] : out->drives) drives.map(letter, dir);
  const RunFile manifest = host_run_file("", AT_FDCWD, path);
  std::vector<RunFile> outputs, lists;
  for (const ManifestArea& a : out->areas) {
    outputs.push_back(host_run_file("", base_fd, a.output));
    lists.push_back(list_run_file("", base_fd, drives, a.list));
  }
  for (std::size_t i = 0; i < out->areas.size(); ++i) {
    const ManifestArea& a = out->areas[i];
    const toml::table& table = *(*areas)[i].as_table();
    const toml::source_region& where = table["output"].node()->source();
    for (std::size_t j = 0; j < i; ++j) {
      if (same_run_file(outputs[i], outputs[j]))
        return check.fail(where, "output " + a.output + " is also the output of the area on line " +
                                     std::to_string(out->areas[j].line));
    }
    if (same_run_file(outputs[i], manifest))
      return check.fail(where, "output " + a.output + " is the manifest");
    for (std::size_t j = 0; j < out->areas.size(); ++j) {
      if (same_run_file(outputs[i], lists[j]))
        return check.fail(where, "output " + a.output + " is the list of the area on line " +
                                     std::to_string(out->areas[j].line));
    }
  }
  return true;
}

}  // namespace quillet::app
