// The screen procedure against the listing model on random areas: a directory of files (case
// twins, long names, names with bytes above 0x7F, subdirectories, sizes of every width) and a
// list naming them (as on disk, in other letter case, with wildcards, with a path, blank
// names, names running into column 13, descriptions of any length with bytes above 0x7F) and
// ending its lines in every form (CR LF, lone CR, lone LF, NUL bytes, 0x1A, no end). Both must
// give the same listing bytes and the same record per line; the procedure is the reference.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing_differential.h"
#include "table_fuzzing.h"

namespace fs = std::filesystem;
namespace q = quillet::testing;

namespace {

std::string flip_case(std::string name, std::uint32_t mask) {
  for (std::size_t i = 0; i < name.size(); ++i, mask >>= 1) {
    const char c = name[i];
    if ((mask & 1) == 0) continue;
    if (c >= 'a' && c <= 'z')
      name[i] = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      name[i] = static_cast<char>(c + 32);
  }
  return name;
}

std::string host_name(FuzzedDataProvider& in) {
  static const char* const kStems[] = {"alpha", "Beta",         "A",       "readme", "verylongname",
                                       "x~1",   "\xc3\xa4rger", "file\x8e"};
  static const char* const kExts[] = {".zip", ".TXT", "", ".z", ".arj.bak", ".longext"};
  if (in.ConsumeBool()) {
    std::string name = in.ConsumeRandomLengthString(14);
    std::string clean;
    for (const char c : name) {
      if (c != '/' && c != '\0') clean.push_back(c);
    }
    return clean;
  }
  const std::string name = std::string(in.PickValueInArray(kStems)) + in.PickValueInArray(kExts);
  return flip_case(name, in.ConsumeIntegral<std::uint32_t>());
}

std::string listed_name(FuzzedDataProvider& in, const std::vector<std::string>& names) {
  const std::string known =
      names.empty() ? std::string("NONE.ZIP")
                    : names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return "";  // a continuation line
    case 1:
      return in.ConsumeRandomLengthString(16);
    case 2: {  // a wildcard in place of a character, or at the end
      std::string name = known;
      if (!name.empty()) {
        name[in.ConsumeIntegralInRange<std::size_t>(0, name.size() - 1)] =
            in.ConsumeBool() ? '?' : '*';
      }
      return name;
    }
    case 3:
      return (in.ConsumeBool() ? "..\\" : "SUB\\") + known;
    default:
      return flip_case(known, in.ConsumeIntegral<std::uint32_t>());
  }
}

std::string line_end(FuzzedDataProvider& in) {
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "", "\x1a", "\r\r\n", "\n\r"};
  const int pick = in.ConsumeIntegralInRange(0, 8);
  if (pick == 7) return std::string("\0\r\n", 3);
  if (pick == 8) return std::string("\r\0\n", 3);
  return kEnds[pick];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillet::fuzz::enter_fuzz_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fs::path root = quillet::fuzz::fuzz_dir();
  const fs::path base = root / "base", work = root / "work";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::remove_all(work, ec);
  fs::create_directories(base / "files" / "SUB");
  fs::create_directories(work);

  std::vector<std::string> names;
  const int files = in.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < files; ++i) {
    const std::string name = host_name(in);
    const bool directory = in.ConsumeIntegralInRange(0, 7) == 0;
    const std::size_t bytes = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
    if (name.empty() || name == "." || name == ".." || fs::exists(base / "files" / name, ec)) {
      continue;
    }
    if (directory) {
      fs::create_directory(base / "files" / name, ec);
    } else if (std::FILE* f = std::fopen((base / "files" / name).c_str(), "wb")) {
      const std::string fill(bytes, 'x');
      std::fwrite(fill.data(), 1, fill.size(), f);
      std::fclose(f);
    }
    names.push_back(name);
  }

  std::string list;
  const int lines = in.ConsumeIntegralInRange(0, 24);
  for (int i = 0; i < lines; ++i) {
    std::string name = listed_name(in, names);
    if (in.ConsumeIntegralInRange(0, 5) != 0)
      name.resize(std::max<std::size_t>(name.size(), 12), ' ');
    std::string l = name + (in.ConsumeBool() ? " " : "");
    // A description of up to six blocks and beyond, blank blocks among them.
    const int blocks = in.ConsumeIntegralInRange(0, 7);
    for (int b = 0; b < blocks; ++b) {
      std::string block =
          in.ConsumeBool() ? std::string(44, ' ') : in.ConsumeRandomLengthString(50);
      l += block;
    }
    list += l + line_end(in);
  }
  static const char* const kDirs[] = {"files",    "files\\", "files/",    "FILES",
                                      "nosuch\\", "",        "files\\SUB"};
  const char* const dir = in.PickValueInArray(kDirs);
  list += in.ConsumeRemainingBytesAsString();
  if (std::FILE* f = std::fopen((base / "files.bbs").c_str(), "wb")) {
    std::fwrite(list.data(), 1, list.size(), f);
    std::fclose(f);
  }

  const int base_fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int work_fd = ::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (base_fd < 0 || work_fd < 0) std::abort();
  q::DifferentialArea area;
  area.base_fd = base_fd;
  area.work_fd = work_fd;
  area.work_path = work.string();
  area.list = "files.bbs";
  area.dir = dir;
  const q::DifferentialSide procedure = q::procedure_side(area);
  const q::DifferentialSide model = q::model_side(area);
  ::close(base_fd);
  ::close(work_fd);
  if (procedure.exit_code != 0) {
    std::fprintf(stderr, "the procedure ended with %d\n", procedure.exit_code);
    std::abort();
  }
  if (model.records != procedure.records || model.listing != procedure.listing) {
    std::fprintf(stderr, "model and procedure differ: %zu and %zu records, %zu and %zu bytes\n",
                 model.records.size(), procedure.records.size(), model.listing.size(),
                 procedure.listing.size());
    for (std::size_t i = 0; i < std::min(model.records.size(), procedure.records.size()); ++i) {
      if (model.records[i] != procedure.records[i]) {
        std::fprintf(stderr, "line %zu:\n  model     [%s]\n  procedure [%s]\n", i + 1,
                     model.records[i].c_str(), procedure.records[i].c_str());
        break;
      }
    }
    std::abort();
  }
  return 0;
}
