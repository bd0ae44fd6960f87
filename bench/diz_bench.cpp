// The description bomb: a ZIP upload whose FILE_ID.DIZ inflates to 200 MB. The reader must give
// up on it within a second and 64 MB, both when the headers tell the size and when they claim a
// small one (the data then inflates until the reader's own cap stops it). A run that breaks
// either bound ends with an error.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/scratch_dir.h"
#include "uploads/archives.h"
#include "uploads/uploads.h"

namespace {

constexpr std::int64_t kBombBytes = 200LL * 1024 * 1024;

// The ZIP, written in 1 MB pieces so that making it holds no 200 MB in memory.
std::string write_bomb(const std::string& path) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error("cannot write " + path);
  }
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "FILE_ID.DIZ");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, kBombBytes);
  archive_write_header(a, e);
  std::string piece;
  while (piece.size() < 1024 * 1024)
    piece += "THE GREATEST UPLOAD OF ALL TIME, SAYS ITS OWN DIZ\r\n";
  piece.resize(1024 * 1024);
  for (std::int64_t written = 0; written < kBombBytes;
       written += static_cast<std::int64_t>(piece.size())) {
    archive_write_data(a, piece.data(), piece.size());
  }
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return quillet::testing::read_file(path);
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void read_bomb(benchmark::State& state, bool claims_small) {
  static quillet::testing::ScratchDir dir;
  static const std::string honest = write_bomb(dir / "BOMB.ZIP");
  const std::string path = dir / (claims_small ? "LIAR.ZIP" : "BOMB.ZIP");
  if (claims_small) dir.file("LIAR.ZIP", quillet::testing::zip_claiming_size(honest, 1000));
  const int fd = open(path.c_str(), O_RDONLY);
  double slowest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const quillet::uploads::Diz diz = quillet::uploads::read_diz(fd);
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (diz.member != quillet::uploads::DizMember::kNone || diz.warning.empty()) {
      state.SkipWithError("the bomb was taken as a description");
    }
    benchmark::DoNotOptimize(diz);
  }
  close(fd);
  const double peak_mb = static_cast<double>(peak_rss_kb()) / 1024.0;
  state.counters["slowest_s"] = slowest;
  state.counters["peak_rss_mb"] = peak_mb;
  state.counters["zip_kb"] = static_cast<double>(honest.size()) / 1024.0;
  if (slowest > 1.0) state.SkipWithError("a read took more than a second");
  if (peak_mb > 64.0) state.SkipWithError("the process grew beyond 64 MB");
}

void BM_DizBombSizeTold(benchmark::State& state) {
  read_bomb(state, false);
}
void BM_DizBombSizeHidden(benchmark::State& state) {
  read_bomb(state, true);
}
BENCHMARK(BM_DizBombSizeTold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DizBombSizeHidden)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
