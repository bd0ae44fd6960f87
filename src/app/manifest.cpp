/*
 * Turns a TOML manifest into a checked Manifest, with defaults merged into each area and output
 * paths made absolute. load_manifest goes through the top-level keys first and the areas
 * afterwards, since an area starts from the defaults. Checker puts the line number into a message,
 * and the first failure ends the load, leaving *out partly filled. The comparison of outputs with
 * each other and with the lists comes last, because it needs the resolved paths of all areas.
 */
#include "app/manifest.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "platform/cp437.h"

namespace quillet::app {
namespace {

namespace fs = std::filesystem;

// Works on the text alone: ../files.bbs against /srv/bbs gives /srv/files.bbs, without resolving
// links.
std::string absolute_against(const std::string& path, const std::string& base) {
  if (!path.empty() && path.front() == '/') return fs::path(path).lexically_normal().string();
  return (fs::path(base) / path).lexically_normal().string();
}

// Links and ".." resolved as far as the path exists, so two spellings of one file compare equal.
std::string canonical(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

// Folds a to z only; the bytes of any other letter pass unchanged and must match exactly.
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// Whether writing `output` could replace the list at `list`: the same file, or the same name
// in the same directory as DOS would find it (without regard to case).
bool same_file(const std::string& output, const std::string& list) {
  struct stat a {
  }, b{};
  // When both exist, device and inode decide: a hard link counts as the same file, while files.bbs
  // and FILES.BBS as two separate files do not. If either is missing, the names decide, so a new
  // FILES.BBS beside the list files.bbs is still refused.
  if (::stat(output.c_str(), &a) == 0 && ::stat(list.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  const fs::path o(canonical(output)), l(canonical(list));
  return o.parent_path() == l.parent_path() &&
         equal_ignoring_case(o.filename().string(), l.filename().string());
}

class Checker {
 public:
  Checker(const std::string& path, std::string* error) : path_(path), error_(error) {}

  // The result is false in every case, so a caller can report and leave in one return statement.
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
      // Key and value are tested together above, so a known key with the other key's value, such
      // as date = "cp437", also ends here.
      fail(node.source(), key == "date" ? "date must be \"run\" or \"file\""
                                        : "encoding must be \"cp437\" or \"utf-8\"");
      *failed = true;
    }
    return true;
  }

  // A string value, or a failure naming the key.
  std::optional<std::string> text(const toml::node& node, std::string_view key) {
    if (const auto* s = node.as_string()) return s->get();
    fail(node.source(), std::string(key) + " must be a string");
    return std::nullopt;
  }

 private:
  // Held by reference: the path must outlive the checker.
  const std::string& path_;
  std::string* error_;
};

}  // namespace

std::string listing_path(const std::string& output, const std::string& base_dir) {
  const std::string path = absolute_against(output, base_dir);
  std::error_code ec;
  // Only a directory that already exists gets FILES.LST added; a path that does not exist yet is
  // taken as the name of the listing itself.
  if (fs::is_directory(path, ec)) return (fs::path(path) / "FILES.LST").string();
  return path;
}

std::string host_path_of_list(const std::string& cp437_value, const std::string& base_dir,
                              const std::map<char, std::string>& drives) {
  // Drops the trailing blanks. For a value of blanks only, find_last_not_of gives npos, and npos +
  // 1 wraps to 0, which leaves an empty string.
  std::string value = cp437_value.substr(0, cp437_value.find_last_not_of(' ') + 1);
  std::string root = base_dir;
  if (value.size() >= 2 && value[1] == ':' &&
      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'))) {
    const char letter = ascii_upper(value[0]);
    // The manifest's [drives] come before the environment. A relative directory from the
    // environment counts from base_dir, as the manifest's own do.
    if (const auto it = drives.find(letter); it != drives.end()) {
      root = it->second;
    } else if (const char* env = std::getenv((std::string("QUILLET_DRIVE_") + letter).c_str())) {
      root = absolute_against(env, base_dir);
    } else {
      return {};  // a drive without a mapping names no host file
    }
    value.erase(0, 2);
  } else if (!value.empty() && (value.front() == '/' || value.front() == '\\')) {
    root = "/";
  }
  // The leading slashes must go, or absolute_against would take the rest as absolute and ignore
  // root. With drive F at /srv, F:\bbs\files.bbs becomes bbs/files.bbs and then
  // /srv/bbs/files.bbs.
  for (char& c : value) {
    if (c == '\\') c = '/';
  }
  while (!value.empty() && value.front() == '/') value.erase(0, 1);
  return absolute_against(platform::cp437_to_utf8(value), root);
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
  // Relative paths in the manifest count from the directory that holds it, not from the current
  // directory.
  out->base_dir = fs::absolute(fs::path(path), ec).parent_path().lexically_normal().string();

  // The parsed table is iterated in key order, which puts area before defaults and drives. The
  // areas are therefore only remembered here and read after the loop.
  const toml::array* areas = nullptr;
  for (auto&& [key, node] : root) {
    if (key == "drives") {
      const toml::table* drives = node.as_table();
      if (!drives) return check.fail(node.source(), "drives must be a table: [drives]");
      for (auto&& [letter, dir] : *drives) {
        const std::string_view l = letter.str();
        if (l.size() != 1 || !((l[0] >= 'A' && l[0] <= 'Z') || (l[0] >= 'a' && l[0] <= 'z')))
          return check.fail(letter.source(), "unknown key \"" + std::string(l) +
                                                 "\" in [drives]: a drive is one letter");
        const auto host = check.text(dir, std::string("drive ") + std::string(l));
        if (!host) return false;
        // Stored in upper case, the form in which host_path_of_list looks a letter up.
        out->drives[ascii_upper(l[0])] = absolute_against(*host, out->base_dir);
      }
    } else if (key == "defaults") {
      const toml::table* defaults = node.as_table();
      if (!defaults) return check.fail(node.source(), "defaults must be a table: [defaults]");
      for (auto&& [k, value] : *defaults) {
        bool failed = false;
        // False means an unknown key, which still needs a message; `failed` means a known key with
        // a bad value, whose message is already set.
        if (!check.listing_key(k.str(), value, &out->defaults, &failed))
          return check.fail(k.source(),
                            "unknown key \"" + std::string(k.str()) + "\" in [defaults]");
        if (failed) return false;
      }
    } else if (key == "area") {
      areas = node.as_array();
      // This test also keeps the as_table() dereferences further down valid, since such an array
      // holds nothing but tables.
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
    // The area starts with a copy of the defaults, so its own date or encoding replaces just that
    // one choice.
    area.choices = out->defaults;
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
      bool failed = false;
      if (check.listing_key(k, node, &area.choices, &failed)) {
        if (failed) return false;
        continue;
      }
      // The name, date and encoding keys have left the loop body by now, so a null slot means an
      // unknown key.
      if (!slot)
        return check.fail(key.source(), "unknown key \"" + std::string(k) + "\" in [[area]]");
      *slot = check.text(node, k);
      if (!*slot) return false;
      std::string problem;
      if (k == "list" || k == "dir") {
        (k == "list" ? area.list : area.dir) = field_value(
            **slot, k, k == "list" ? FieldKind::kList : FieldKind::kDirectory, &problem);
        if (!problem.empty()) return check.fail(node.source(), problem);
      } else if (**slot == "-") {
        return check.fail(node.source(), "output cannot be - (standard output) in a manifest");
      } else if (slot->value().empty()) {
        // Without this test an empty output would resolve to the manifest's directory, and so to a
        // FILES.LST there.
        return check.fail(node.source(), "output is empty");
      }
    }
    // An area may leave out its name, date and encoding, but not these three.
    for (const auto& [k, v] : {std::pair{"list", &list}, {"dir", &dir}, {"output", &output}}) {
      if (!*v) return check.fail(table.source(), std::string("[[area]] has no ") + k + " = ...");
    }
    area.output = listing_path(*output, out->base_dir);
    out->areas.push_back(std::move(area));
  }

  // Outputs against each other and against every list, once every path is resolved.
  for (std::size_t i = 0; i < out->areas.size(); ++i) {
    const ManifestArea& a = out->areas[i];
    const toml::table& table = *(*areas)[i].as_table();
    // The node exists because an area without an output was refused above, and index i fits both
    // arrays because each table added exactly one area.
    const toml::source_region& where = table["output"].node()->source();
    // Comparing with earlier areas only tests each pair once and puts the failure on the later of
    // the two.
    for (std::size_t j = 0; j < i; ++j) {
      if (canonical(out->areas[j].output) == canonical(a.output) ||
          same_file(a.output, out->areas[j].output))
        return check.fail(where, "output " + a.output + " is also the output of the area on line " +
                                     std::to_string(out->areas[j].line));
    }
    // Covers the area's own list too. A list on a drive without a mapping has no host path and is
    // passed over.
    for (const ManifestArea& other : out->areas) {
      const std::string list = host_path_of_list(other.list, out->base_dir, out->drives);
      if (!list.empty() && same_file(a.output, list))
        return check.fail(where, "output " + a.output + " is the list of the area on line " +
                                     std::to_string(other.line));
    }
  }
  return true;
}

}  // namespace quillet::app
