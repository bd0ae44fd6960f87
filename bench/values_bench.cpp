// The per-line path of the import split and of the listing: resolved slots, in-place text
// assignment, trimming, the character comparison, and positioned printer output.
#include <benchmark/benchmark.h>

#include <string>

#include "console/print_device.h"
#include "platform/host_files.h"
#include "support/fakes.h"
#include "values/functions.h"
#include "values/operators.h"
#include "values/substitution.h"
#include "values/variables.h"

namespace {

using namespace quillet;

// Slots are resolved by name once before the loop, so each timed iteration pays only for the
// assignments, the cutting, the trim and the comparison.
void BM_SplitLine(benchmark::State& state) {
  testing::FakeStops stops;
  values::Variables vars(stops);
  const auto alles = vars.slot("VAR_ALLES");
  const auto datei = vars.slot("VAR_DATEI");
  const values::Variables::Slot bez[6] = {vars.slot("VAR_BEZ_1"), vars.slot("VAR_BEZ_2"),
                                          vars.slot("VAR_BEZ_3"), vars.slot("VAR_BEZ_4"),
                                          vars.slot("VAR_BEZ_5"), vars.slot("VAR_BEZ_6")};
  // Columns count from 1, in steps of 44. The 13-character name part puts the 120 d's in columns
  // 14 to 133: two full blocks, then 32 d's and 12 blanks from column 102, then blanks. The last
  // block starts at 234, so the 254-column line leaves it only 21 characters.
  static constexpr int kStart[6] = {14, 58, 102, 146, 190, 234};
  std::string line = "ALPHA.ZIP    " + std::string(120, 'd');
  line.resize(254, ' ');
  for (auto _ : state) {
    vars.assign_text(alles, line);
    // This is a view, not a copy, so VAR_ALLES must stay unassigned until the last block has been
    // cut from it.
    const std::string_view a = vars.get(alles).text();
    vars.assign_text(datei, values::substr_view(a, 1, 12));
    for (int i = 0; i < 6; ++i) vars.assign_text(bez[i], values::substr_view(a, kStart[i], 44));
    const std::string_view name = values::trim_view(vars.get(datei).text());
    benchmark::DoNotOptimize(values::char_equal("ALPHA.ZIP", name, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplitLine);

void BM_SubstituteWholeReference(benchmark::State& state) {
  testing::FakeStops stops;
  values::Variables vars(stops);
  vars.assign_text(vars.slot("VAR_SUCH"), "F:\\KESTREL\\SOFTWARE\\TOOLS95\\ALPHA.ZIP");
  // Declared outside the loop so that its buffer can be kept from one iteration to the next.
  std::string out;
  for (auto _ : state) {
    values::substitute_into(vars, "&var_such", false, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SubstituteWholeReference);

// A file system that takes every write and keeps nothing, to count the device's own cost.
class SinkFiles : public platform::ListingFiles {
 public:
  int create_listing(std::string_view, platform::Handle* out) override {
    *out = 3;
    return 0;
  }
  // Reports all n bytes as written, so the caller never sees a short write, and counts calls
  // rather than bytes.
  int write(platform::Handle, const void*, std::size_t n, std::size_t* written) override {
    *written = n;
    ++writes;
    return 0;
  }
  bool is_char_device(platform::Handle) override { return false; }
  int commit_listing(platform::Handle) override { return 0; }
  int discard_listing(platform::Handle) override { return 0; }
  int close(platform::Handle) override { return 0; }
  std::int64_t writes = 0;
};

// The sink and the stops are declared before the parts that use them, and so outlive them.
// Redirection happens once, outside the timing.
void BM_ListingLine(benchmark::State& state) {
  SinkFiles sink;
  testing::FakeStops stops;
  testing::Parts parts(stops, sink);
  auto& p = parts.printer;
  p.redirect("FILES.LST");
  const std::string block(44, 'x');
  std::int64_t row = 0;
  for (auto _ : state) {
    // The pieces go left to right without overlapping: the name fills columns 0 to 11, the block
    // 31 to 74.
    p.at_write(row, 0, "ALPHA.ZIP   ");
    p.at_write(row, 13, "     512");
    p.at_write(row, 22, "03");
    p.at_write(row, 24, "-");
    p.at_write(row, 25, "15");
    p.at_write(row, 27, "-");
    p.at_write(row, 28, "97");
    p.at_write(row, 31, block);
    ++row;
  }
  // Row equals the number of lines printed, so this is the average number of write calls per line.
  state.counters["writes_per_line"] =
      benchmark::Counter(static_cast<double>(sink.writes) / static_cast<double>(row));
}
BENCHMARK(BM_ListingLine);

}  // namespace

BENCHMARK_MAIN();
