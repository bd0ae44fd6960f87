#include "cli/manifest.h"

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
#include <unordered_map>

#include "cli/command_line.h"
#include "cli/run_files.h"
#include "platform/cp437.h"
#include "platform/dos_case.h"
#include "platform/dos_path.h"

namespace quillet::cli {
namespace {

namespace fs = std::filesystem;

std::string absolute_against(const std::string& path, const std::string& base) {
  if (!path.empty() && path.front() == '/') return fs::path(path).lexically_normal().string();
  return (fs::path(base) / path).lexically_normal().string();
}

// A manifest is a short file written by hand; anything larger, or nested deeper, is no manifest,
// and is refused before the TOML parser sees it (a key of 50,000 dotted parts would exhaust its
// stack).
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
constexpr int kMaxNesting = 32;

// Reads the whole manifest, at most kMaxManifestBytes; "" or the reason it is no manifest.
std::string read_manifest(const std::string& path, std::string* text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::strerror(err);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxManifestBytes) {
      ::close(fd);
      return "not a manifest: larger than 1 MB";
    }
  }
  ::close(fd);
  *text = std::move(bytes);
  return {};
}

// The line where the TOML text nests deeper than kMaxNesting (dotted key parts, tables and
// arrays together), 0 when it does not. Strings and comments are passed over as TOML writes them;
// a dot of a number counts as well, which only makes the count larger than TOML's.
std::size_t too_deep_at(std::string_view t) {
  std::size_t line = 1;
  int brackets = 0;  // [ and { open
  int dots = 0;      // dots since the start of the key or value
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\n') {
      ++line;
      dots = 0;
    } else if (c == '#') {
      while (i + 1 < t.size() && t[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      const bool multi = t.compare(i, 3, std::string(3, c)) == 0;
      const std::string end = multi ? std::string(3, c) : std::string(1, c);
      for (i += end.size(); i < t.size(); ++i) {
        if (c == '"' && t[i] == '\\') {
          if (i + 1 < t.size() && t[i + 1] == '\n') ++line;
          ++i;
        } else if (t.compare(i, end.size(), end) == 0) {
          i += end.size() - 1;
          break;
        } else if (t[i] == '\n') {
          if (!multi) break;  // an unclosed string: the parser names it
          ++line;
        }
      }
    } else if (c == '[' || c == '{') {
      ++brackets;
    } else if (c == ']' || c == '}') {
      --brackets;
    } else if (c == '=' || c == ',') {
      dots = 0;
    } else if (c == '.') {
      ++dots;
    }
    if (brackets + dots > kMaxNesting) return line;
  }
  return 0;
}

// What tells whether two files of the manifest are one file: the file itself when it exists, else
// its resolved path (links and ".." resolved) with its name without regard to case, as DOS would
// find it.
struct FileKey {
  bool exists = false;
  std::uint64_t dev = 0, ino = 0;
  std::string name;  // resolved directory, NUL, the name in upper case
};

FileKey key_of(const RunFile& f) {
  FileKey key;
  key.exists = f.exists;
  key.dev = static_cast<std::uint64_t>(f.dev);
  key.ino = static_cast<std::uint64_t>(f.ino);
  key.name = platform::host_dirname(f.resolved) + '\0';
  for (const char c : platform::host_basename(f.resolved))
    key.name.push_back(platform::dos_upper(c));
  return key;
}

// Files seen so far, each with the index of the first area that named it. Whether writing one
// could replace another: the same file when both exist, else the same name in one directory.
class FileIndex {
 public:
  void add(const FileKey& key, std::size_t area) {
    if (key.exists) files_.try_emplace(std::pair{key.dev, key.ino}, area);
    names_.try_emplace(key.name, area);
    if (!key.exists) missing_names_.try_emplace(key.name, area);
  }
  // The first area whose file `key` could replace, or none.
  std::optional<std::size_t> find(const FileKey& key) const {
    std::optional<std::size_t> first;
    const auto take = [&first](const auto& map, const auto& k) {
      if (const auto it = map.find(k); it != map.end() && (!first || it->second < *first))
        first = it->second;
    };
    if (key.exists) {
      take(files_, std::pair{key.dev, key.ino});
      take(missing_names_, key.name);
    } else {
      take(names_, key.name);
    }
    return first;
  }

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
      return std::hash<std::uint64_t>()(p.first) * 31 + std::hash<std::uint64_t>()(p.second);
    }
  };
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, PairHash> files_;
  std::unordered_map<std::string, std::size_t> names_;          // of every file
  std::unordered_map<std::string, std::size_t> missing_names_;  // of files that do not exist
};

class Checker {
 public:
  Checker(const std::string& path, std::string* error) : path_(path), error_(error) {}

  bool fail(const toml::source_region& where, const std::string& reason) {
    *error_ = path_ + " line " + std::to_string(where.begin.line) + ": " + reason;
    return false;
  }

  // A date or encoding key of an area or of [defaults] into `choices`. False (and no failure)
  // for any other key; *failed after a failure naming the line.
  bool listing_key(std::string_view key, const toml::node& node, ListingChoices* choices,
                   bool* failed) {
    *failed = false;
    if (key != "date" && key != "encoding") return false;
    const auto value = text(node, key);
    if (!value) {
      *failed = true;
    } else if (key == "date" && (*value == "run" || *value == "file")) {
      choices->date = *value == "file" ? DateColumn::kFile : DateColumn::kRun;
    } else if (key == "encoding" && (*value == "cp437" || *value == "utf-8")) {
      choices->encoding = *value == "utf-8" ? ListEncoding::kUtf8 : ListEncoding::kCp437;
    } else {
      fail(node.source(), key == "date" ? "date must be \"run\" or \"file\""
                                        : "encoding must be \"cp437\" or \"utf-8\"");
      *failed = true;
    }
    return true;
  }

  // A max_not_found key into *limit: a number from 0 to 100, as --max-not-found takes it.
  bool max_not_found(const toml::node& node, std::optional<double>* limit) {
    const std::optional<double> value = node.value<double>();  // an integer or a float
    if (!node.is_number() || !value || !(*value >= 0 && *value <= 100)) {
      return fail(node.source(), "max_not_found must be a number from 0 to 100 (percent)");
    }
    *limit = *value;
    return true;
  }

  // A key that is a flag on the command line (backup, add) into *set: true or false.
  bool flag(const toml::node& node, std::string_view key, std::optional<bool>* set) {
    const auto* b = node.as_boolean();
    if (!b) return fail(node.source(), std::string(key) + " must be true or false");
    *set = b->get();
    return true;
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
  std::string text;
  if (const std::string unread = read_manifest(path, &text); !unread.empty()) {
    *error = path + ": " + unread;
    return false;
  }
  if (const std::size_t line = too_deep_at(text); line != 0) {
    *error = path + " line " + std::to_string(line) + ": not a manifest: nested deeper than " +
             std::to_string(kMaxNesting) + " levels";
    return false;
  }
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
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
        const char upper = platform::dos_upper(l[0]);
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
    } else if (key == "defaults") {
      const toml::table* defaults = node.as_table();
      if (!defaults) return check.fail(node.source(), "defaults must be a table: [defaults]");
      for (auto&& [k, value] : *defaults) {
        if (k.str() == "max_not_found") {
          if (!check.max_not_found(value, &out->default_max_not_found)) return false;
          continue;
        }
        if (k.str() == "backup" || k.str() == "add") {
          if (!check.flag(value, k.str(),
                          k.str() == "add" ? &out->default_add : &out->default_backup))
            return false;
          continue;
        }
        bool failed = false;
        if (!check.listing_key(k.str(), value, &out->defaults, &failed))
          return check.fail(k.source(),
                            "unknown key \"" + std::string(k.str()) + "\" in [defaults]");
        if (failed) return false;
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
    area.choices = out->defaults;
    area.max_not_found = out->default_max_not_found;
    area.backup = out->default_backup;
    area.add = out->default_add;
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
      if (k == "max_not_found") {
        if (!check.max_not_found(node, &area.max_not_found)) return false;
        continue;
      }
      if (k == "backup" || k == "add") {
        if (!check.flag(node, k, k == "add" ? &area.add : &area.backup)) return false;
        continue;
      }
      bool failed = false;
      if (check.listing_key(k, node, &area.choices, &failed)) {
        if (failed) return false;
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
  // way the run resolves it (lists by DOS's rules and drive letters, outputs as host paths):
  // each path is looked at once, and found again through an index, so the check grows with the
  // areas.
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
  FileIndex lists;
  for (std::size_t i = 0; i < out->areas.size(); ++i) {
    const RunFile list = list_run_file("", base_fd, drives, out->areas[i].list);
    if (!list.resolved.empty()) lists.add(key_of(list), i);
  }
  FileIndex outputs;
  for (std::size_t i = 0; i < out->areas.size(); ++i) {
    const ManifestArea& a = out->areas[i];
    const toml::table& table = *(*areas)[i].as_table();
    const toml::source_region& where = table["output"].node()->source();
    const RunFile output = host_run_file("", base_fd, a.output);
    const FileKey key = key_of(output);
    if (const auto j = outputs.find(key))
      return check.fail(where, "output " + a.output + " is also the output of the area on line " +
                                   std::to_string(out->areas[*j].line));
    if (same_run_file(output, manifest))
      return check.fail(where, "output " + a.output + " is the manifest");
    if (const auto j = lists.find(key))
      return check.fail(where, "output " + a.output + " is the list of the area on line " +
                                   std::to_string(out->areas[*j].line));
    outputs.add(key, i);
  }
  return true;
}

}  // namespace quillet::cli
