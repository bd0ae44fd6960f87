// A board with many file areas: the check of its manifest must grow with the number of areas,
// not with its square, and a batch of 2,000 areas of one-line lists should take a few seconds in
// all. The manifest's check alone at 250 to 2,000 areas (with the fitted complexity), then the
// whole batch run of 2,000 areas at -j 1 and -j 4.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/batch.h"
#include "cli/command_line.h"
#include "cli/manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace quillet;

// A scratch board under $TMPDIR: `areas` directories each with a one-line FILES.BBS, a
// directory for the listings and the manifest naming them all.
class Board {
 public:
  explicit Board(int areas) {
    const fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string templ = (base / "quillet-manifest-bench-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    fs::create_directory(root_ + "/lists");
    std::ofstream manifest(root_ + "/areas.toml");
    for (int i = 0; i < areas; ++i) {
      const std::string dir = "bbs/a" + std::to_string(i);
      fs::create_directories(root_ + "/" + dir);
      std::ofstream(root_ + "/" + dir + "/FILES.BBS") << "ONE.ZIP      the only file\r\n";
      manifest << "[[area]]\nname = 'a" << i << "'\nlist = '" << dir << "/FILES.BBS'\ndir = '"
               << dir << "/'\noutput = 'lists/a" << i << ".lst'\n\n";
    }
  }
  ~Board() { fs::remove_all(root_); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  std::string manifest() const { return root_ + "/areas.toml"; }
  std::string root() const { return root_; }

 private:
  std::string root_;
};

void BM_ManifestCheck(benchmark::State& state) {
  const Board board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cli::Manifest m;
    std::string error;
    if (!cli::load_manifest(board.manifest(), &m, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManifestCheck)
    ->RangeMultiplier(2)
    ->Range(250, 2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_BatchOf2000Areas(benchmark::State& state) {
  const Board board(2000);
  cli::BatchOptions o;
  o.manifest = board.manifest();
  o.jobs = static_cast<int>(state.range(0));
  o.quiet = true;
  o.work_dir = board.root();
  for (auto _ : state) {
    if (cli::run_batch(o) != 0) state.SkipWithError("the batch did not complete");
  }
}
BENCHMARK(BM_BatchOf2000Areas)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
