// Fixtures for the file tests: a fresh temporary directory tree, a change of the current
// directory and a drive mapping, each undone when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_index.h"

namespace quillet::testing {

class ScratchDir {
 public:
  // `base` picks another parent, e.g. a memory file system for trees of many files.
  explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / "quillet_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Writes a file (parents created) and returns its host path.
  std::string file(std::string_view rel, std::string_view content = "") const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string dir(std::string_view rel) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

// The names in `dir`, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What `path` itself is (a link is not followed); all zero when nothing has the name.
inline struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets a host file's modification time to a local date and time.
inline void set_mtime(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

// Waits until the directory cache checks again (it looks at most once a millisecond).
inline void let_cache_check() {
  const std::int64_t start = platform::monotonic_ms();
  while (platform::monotonic_ms() - start < 2) {
  }
}

class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

class DriveMapping {
 public:
  DriveMapping(char letter, std::optional<std::string> dir)
      : var_(std::string("QUILLET_DRIVE_") + letter) {
    if (const char* old = std::getenv(var_.c_str())) old_ = old;
    if (dir) {
      setenv(var_.c_str(), dir->c_str(), 1);
    } else {
      unsetenv(var_.c_str());
    }
  }
  ~DriveMapping() {
    if (old_) {
      setenv(var_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(var_.c_str());
    }
  }

 private:
  std::string var_;
  std::optional<std::string> old_;
};

}  // namespace quillet::testing
