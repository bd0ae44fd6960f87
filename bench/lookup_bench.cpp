// One FILE_FIND per list line, as the import does it: 100,000 lookups of typed (upper-case)
// names in directories of 1,000 and 100,000 mixed-case files, nine in ten of them present.
// The floor is the I/O the lookup cannot avoid: one stat per present name.
//
// QUILLET_BENCH_DIR names a directory to keep the trees in between runs (so that a run under
// strace -c counts the lookups, not the file creation); without it a temporary one is used.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "platform/dos_path.h"
#include "values/value.h"

namespace {

constexpr int kLookups = 100'000;

std::string host_name(int i) {
  char name[32];
  // Mixed case on disk, as an FTP upload or a Windows copy leaves it.
  std::snprintf(name, sizeof name,
                i % 3 == 0 ? "Fi%06d.Zip" : (i % 3 == 1 ? "fi%06d.zip" : "FI%06d.ZIP"), i);
  return name;
}

struct Tree {
  std::string dir;
  std::vector<std::string> typed;    // what the list names: upper case, 90% present
  std::vector<std::string> present;  // host paths of the present ones (the floor's stats)
};

std::string bench_root() {
  static const std::string root = [] {
    if (const char* d = std::getenv("QUILLET_BENCH_DIR")) {
      std::filesystem::create_directories(d);
      return std::string(d);
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillet_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_root(), ec);
    });
    return tmpl;
  }();
  return root;
}

const Tree& tree(int files) {
  static std::vector<std::pair<int, Tree>> trees;
  for (const auto& [n, t] : trees) {
    if (n == files) return t;
  }
  Tree t;
  t.dir = bench_root() + "/area" + std::to_string(files);
  const std::string marker = t.dir + "/.complete";
  if (!std::filesystem::exists(marker)) {
    std::filesystem::create_directories(t.dir);
    for (int i = 0; i < files; ++i) {
      const int fd = ::open((t.dir + "/" + host_name(i)).c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      if (i % 7 == 0 && ::write(fd, "PK", 2) != 2) std::abort();
      ::close(fd);
    }
    ::close(::open(marker.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  for (int k = 0; k < kLookups; ++k) {
    const int i = static_cast<int>((static_cast<long long>(k) * 7919) % files);
    char name[32];
    if (k % 10 == 9) {
      std::snprintf(name, sizeof name, "NO%06d.ZIP", i);  // listed but not on disk
    } else {
      std::snprintf(name, sizeof name, "FI%06d.ZIP", i);
      t.present.push_back(t.dir + "/" + host_name(i));
    }
    t.typed.push_back(t.dir + "/" + name);
  }
  trees.emplace_back(files, std::move(t));
  return trees.back().second;
}

void BM_FileFind(benchmark::State& state) {
  const Tree& t = tree(static_cast<int>(state.range(0)));
  const quillet::platform::DriveMap drives;
  quillet::platform::HostFiles host(AT_FDCWD, drives);
  quillet::lookup::Lookup lookup(host);
  using quillet::values::Value;
  Value params[1] = {Value::character("")};
  params[0].set_text(t.typed.front());  // the index is built once, outside the timing
  benchmark::DoNotOptimize(lookup.FILE_FIND(params));
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& name : t.typed) {
      params[0].set_text(name);
      const Value v = lookup.FILE_FIND(params);
      if (!v.text().empty()) found += lookup.FILE_SIZE({}).whole_value() >= 0;
    }
  }
  if (found != static_cast<std::int64_t>(t.present.size()) * state.iterations()) {
    state.SkipWithError("lookups found the wrong number of files");
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLookups,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StatFloor(benchmark::State& state) {
  const Tree& t = tree(static_cast<int>(state.range(0)));
  struct stat st {};
  for (auto _ : state) {
    for (const std::string& path : t.present) benchmark::DoNotOptimize(::stat(path.c_str(), &st));
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLookups,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FileFind)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatFloor)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
