// The screen procedure against the listing model on one area: the procedure runs in-process in
// a session of its own (fields preset, work tables in a directory of their own, a fixed date),
// the model reads the same list with the import's line reader and looks the names up in the
// same directory. Both give the listing bytes and, line by line, the record the procedure
// keeps in FILES2.DBF: name, six blocks and the size text (taken from the table just before
// the procedure erases it), so the search record a blank name takes its size from is compared
// too, though the listing never shows it. Header-only: the fuzz targets use it as well.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/session.h"
#include "listing/listing.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "tables/file_name.h"
#include "tables/line_reader.h"
#include "values/runtime.h"

namespace quillet::testing {

struct DifferentialArea {
  int base_fd = -1;       // the list and the directory of files are taken against it
  int work_fd = -1;       // the procedure's work tables
  std::string work_path;  // the same directory, by path
  std::string list;       // the list field as typed
  std::string dir;        // the directory field as typed
  platform::CalendarDate today{2026, 12, 25};
};

struct DifferentialSide {
  int exit_code = 0;
  std::string listing;
  // Per list line: FELD, FELD2 to FELD7 (44 each) and GROESSE, as FILES2.DBF holds them.
  std::vector<std::string> records;
};

namespace differential_detail {

inline std::string padded(std::string_view s, std::size_t n) {
  std::string out(s);
  if (out.size() < n) out.resize(n, ' ');
  return out;
}

inline std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

// The host's work files, with FILES2.DBF read just before the procedure erases it.
class KeepFiles2 final : public platform::FaultyFiles {
 public:
  KeepFiles2(platform::FileSystem& inner, std::string work_path)
      : FaultyFiles(inner), work_path_(std::move(work_path)) {}
  int remove(std::string_view dos_name) override {
    std::string upper(dos_name);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper == "FILES2.DBF") {
      std::ifstream in(work_path_ + "/FILES2.DBF", std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files2 = bytes.str();
    }
    return FaultyFiles::remove(dos_name);
  }
  std::string files2;

 private:
  std::string work_path_;
};

struct NoTermination final : values::Termination {
  [[noreturn]] void terminate(int) override { std::abort(); }
};

}  // namespace differential_detail

// The record of FILES2.DBF without its deletion mark: name 12, six blocks of 44, size 8.
inline std::vector<std::string> files2_records(const std::string& dbf) {
  std::vector<std::string> out;
  if (dbf.size() < 12) return out;
  const std::uint32_t count = differential_detail::le(dbf, 4, 4);
  const std::uint32_t header = differential_detail::le(dbf, 8, 2);
  const std::uint32_t length = differential_detail::le(dbf, 10, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = header + static_cast<std::size_t>(i) * length;
    if (length < 1 || at + length > dbf.size()) break;
    out.push_back(dbf.substr(at + 1, length - 1));
  }
  return out;
}

inline DifferentialSide procedure_side(const DifferentialArea& area) {
  const platform::DriveMap drives;
  platform::HostFiles work_host(area.work_fd, drives);
  differential_detail::KeepFiles2 work_files(work_host, area.work_path);
  const platform::FixedClock clock(area.today);
  app::SessionConfig config;
  config.work_dir_fd = area.work_fd;
  config.base_dir_fd = area.base_fd;
  config.clock = &clock;
  config.work_files = &work_files;
  config.list_file = area.list;
  config.files_dir = area.dir;
  DifferentialSide side;
  {
    app::Session session(config);
    side.exit_code = session.run().exit_code;
  }
  side.records = files2_records(work_files.files2);
  if (const int fd = ::openat(area.base_fd, "FILES.LST", O_RDONLY | O_CLOEXEC); fd >= 0) {
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    ::unlinkat(area.base_fd, "FILES.LST", 0);
    side.listing = std::move(bytes);
  }
  return side;
}

inline DifferentialSide model_side(const DifferentialArea& area) {
  using differential_detail::padded;
  const platform::DriveMap drives;
  platform::HostFiles files(area.base_fd, drives);
  files.stat_each_file_once();  // as the commands search
  differential_detail::NoTermination termination;
  DifferentialSide side;
  const std::string list = tables::complete_file_name(padded(area.list, 77), "").name;
  platform::Handle h = -1;
  if (files.open(list, platform::Access::kRead, platform::Share::kDenyNone, &h) != platform::kOk) {
    side.exit_code = 3;
    return side;
  }
  tables::LineReader reader(files, termination, h, listing::kListLineWidth + 1);
  listing::ListingModel model(files, padded(area.dir, 77), area.today);
  while (reader.read_line()) {
    const listing::ListedLine& line = model.next(std::string_view(reader.record()).substr(1));
    model.append_rows(&side.listing);
    std::string record(line.name);
    for (const std::string_view block : line.blocks) record += padded(block, listing::kBlockWidth);
    record += line.size;
    side.records.push_back(std::move(record));
  }
  return side;
}

}  // namespace quillet::testing
