// The import of a large list into FILES.DBF: time, peak memory and the number of write calls.
// Memory must stay flat as the list grows; the writes come in blocks, not one per record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fault_files.h"
#include "platform/host_files.h"
#include "support/fakes.h"
#include "tables/tables.h"
#include "values/values.h"

namespace {

using namespace quillet;

// ru_maxrss is a high-water mark for the whole process: it never falls, even when memory is
// released.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A list in the FILES.BBS form: a name in twelve columns, then the description.
void write_list(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (long i = 0; i < lines; ++i) {
    // The number wraps at 10000, so the longest name, FILE9999.ZIP, fills exactly twelve columns
    // and the padding to 13 leaves at least one blank before the description.
    line = "FILE" + std::to_string(i % 10000) + ".ZIP";
    line.resize(13, ' ');
    line += "Description of file number " + std::to_string(i) + ", with some more words\r\n";
    out << line;
  }
  out << '\x1A';
}

// Builds FILES through a structure table: the one record in $$TEMP describes a character field of
// width 254, and create_from turns it into the new table.
void make_files_table(tables::WorkAreas& wa) {
  wa.create_structure("$$TEMP");
  wa.append_blank();
  wa.replace("FIELD_NAME", values::Value::character("feld"));
  wa.replace("FIELD_TYPE", values::Value::character("c"));
  wa.replace("FIELD_LEN", values::Value::whole(254));
  wa.replace("FIELD_DEC", values::Value::whole(0));
  wa.create_from("FILES", "$$TEMP");
  wa.erase("$$TEMP.DBF");
}

void BM_ImportList(benchmark::State& state) {
  const long lines = state.range(0);
  // mkdtemp overwrites the X's in place, so the path is kept in a writable string.
  std::string dir = (std::filesystem::temp_directory_path() / "quillet_bench_XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  write_list(dir + "/FILES.BBS", lines);

  const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const platform::DriveMap drives;
  platform::HostFiles host(dir_fd, drives);
  platform::FaultyFiles counting(host);
  testing::FakeStops stops;
  testing::Parts parts(stops, &counting, dir_fd);
  // Taken after the list is written, so the growth reported below leaves out the cost of making
  // it.
  const long rss_before = peak_rss_kib();
  int writes = 0;
  for (auto _ : state) {
    make_files_table(parts.areas);
    // Cleared after the table is made, so the count covers just the import and the close.
    counting.clear();
    parts.areas.append_from_text("FILES.BBS");
    parts.areas.close_area();
    writes = counting.calls(platform::FaultyFiles::Op::kWrite);
  }
  const auto size = std::filesystem::file_size(dir + "/FILES.DBF");
  // 66 bytes of header (32 + one 32-byte descriptor + 2), 255 per record (delete flag + 254) and
  // one end mark: 100,000 lines give 25,500,067.
  if (size != 66 + 255 * static_cast<std::uintmax_t>(lines) + 1) {
    state.SkipWithError("FILES.DBF has the wrong length");
  }
  state.counters["write_calls"] = writes;
  state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib());
  state.counters["rss_growth_kib"] = static_cast<double>(peak_rss_kib() - rss_before);
  state.SetItemsProcessed(state.iterations() * lines);
  ::close(dir_fd);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportList)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
