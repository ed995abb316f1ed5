// The local formatter on a 20,000-line program against a plain scan of the same lines (split,
// trim, copy to an output text): what the keyword rules cost on top of touching every byte.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bench/plain_scan.h"
#include "bench/ratio_reporter.h"
#include "editor/core/formatter.h"

namespace {

const std::string& Program() {
  static const std::string text = [] {
    std::ifstream f(PENLOW_TEST_DATA "/ledger.bas", std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    std::string one = s.str(), all;
    while (penlow::SplitLines(all).size() < 20000) all += one;
    return all;
  }();
  return text;
}

void BM_PlainScan(benchmark::State& state) {
  penlow_bench::PlainScan(state, Program(), [](std::string_view text) { return penlow::SplitLines(text); });
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_FormatSource(benchmark::State& state) {
  const std::string& text = Program();
  for (auto _ : state) {
    std::string out = penlow::FormatText(text, {});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatSource)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_FormatSource", "BM_PlainScan", "format 20,000 lines vs plain scan (goal >= 0.2)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
