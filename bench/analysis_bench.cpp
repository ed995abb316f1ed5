// The analysis engine on a 20,000-line program against a plain scan of the same lines (split,
// trim, copy to an output text, as the formatter's benchmark measures it): what reading the
// program's tokens, blocks, symbols and problems costs on top of touching every byte. The
// goal is within 3x of the scan, a ratio of at least 0.33. Also the front end's parse alone, and
// the references of a variable at 2,500, 10,000 and 20,000 lines: time linear in the lines
// (each row against the one before) and the memory taken at its peak, as a counter in bytes per
// byte of text (goal under 3).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "analysis/analysis.h"
#include "analysis/lexer.h"
#include "analysis/queries.h"
#include "bench/plain_scan.h"
#include "bench/ratio_reporter.h"
#include "basic/tree.h"
#include "bench/sample_program.h"
#include "editor/core/syntax.h"

// Every allocation of the process is counted, so a row can report the most it held at once.
namespace {
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const size_t live = g_live += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace an = penlow::analysis;

// The formatter's sample program copied until it has 20,000 lines (bench/sample_program.h).
const std::string& Program() {
  static const std::string text = penlow_bench::LedgerProgram(PENLOW_TEST_DATA, 20000);
  return text;
}

const an::Vocabulary& Vocabulary() {
  static const an::Vocabulary v = [] {
    penlow::SyntaxDefinition d = penlow::ReadSyntaxDefinition(PENLOW_DATA_DIR "/Zelref.txt");
    return an::Vocabulary(d.lists.comments, d.lists.delimiters, d.lists.keywords);
  }();
  return v;
}

void BM_PlainScan(benchmark::State& state) {
  penlow_bench::PlainScan(state, Program(), [](std::string_view text) { return an::SplitLines(text); });
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_Tokens(benchmark::State& state) {
  const std::string& text = Program();
  an::Lexer lexer(Vocabulary());
  for (auto _ : state) {
    an::LexState lex;
    std::vector<an::Token> tokens;
    size_t count = 0;
    an::ForEachLine(text, [&](std::string_view line) {
      tokens.clear();
      lexer.Line(line, lex, tokens);
      count += tokens.size();
    });
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);

void BM_Analyze(benchmark::State& state) {
  const std::string& text = Program();
  if (!an::Analyze(text, Vocabulary()).problems.empty()) state.SkipWithError("the program should have no problems");
  for (auto _ : state) {
    an::Analysis a = an::Analyze(text, Vocabulary());
    benchmark::DoNotOptimize(a.blocks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond);

// The front end alone: tokens, tree, problems.
void BM_Parse(benchmark::State& state) {
  const std::string& text = Program();
  for (auto _ : state) {
    penlow::basic::Tree t = penlow::basic::Parse(text);
    benchmark::DoNotOptimize(t.nodes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// Every use of the variable TOTAL in a program of state.range(0) lines.
void BM_References(benchmark::State& state) {
  const std::string text = penlow_bench::LedgerProgram(PENLOW_TEST_DATA, static_cast<size_t>(state.range(0)));
  const an::NameRef name{an::NameKind::kVariable, "TOTAL", {}};
  size_t found = 0;
  const size_t before = g_live.load();
  g_peak = before;
  for (auto _ : state) {
    std::vector<an::Span> refs = an::FindReferences(text, Vocabulary(), name);
    found = refs.size();
    benchmark::DoNotOptimize(refs.data());
  }
  if (found == 0) state.SkipWithError("no references found");
  state.counters["memory_per_text_byte"] =
      static_cast<double>(g_peak.load() - before) / static_cast<double>(text.size());
  state.counters["references"] = static_cast<double>(found);
}
BENCHMARK(BM_References)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// What an editor redoes after a change: the analysis, its outline and its fold levels.
void BM_AnalyzeOutlineFolds(benchmark::State& state) {
  const std::string& text = Program();
  for (auto _ : state) {
    an::Analysis a = an::Analyze(text, Vocabulary());
    std::vector<an::OutlineEntry> outline = an::Outline(a);
    std::vector<an::FoldLine> folds = an::FoldLines(a);
    benchmark::DoNotOptimize(outline.data());
    benchmark::DoNotOptimize(folds.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnalyzeOutlineFolds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_Analyze", "BM_PlainScan", "analyse 20,000 lines vs plain scan (goal >= 0.33)");
  reporter.add_ratio("BM_AnalyzeOutlineFolds", "BM_PlainScan", "analyse + outline + folds vs plain scan");
  reporter.add_ratio("BM_Tokens", "BM_PlainScan", "tokens alone vs plain scan");
  reporter.add_ratio("BM_Parse", "BM_PlainScan", "front end's parse vs plain scan");
  // Linear time: four times the lines take four times as long, a ratio of 0.25 (twice: 0.5).
  reporter.add_ratio("BM_References/10000", "BM_References/2500", "references 10,000 vs 2,500 lines (linear: 0.25)");
  reporter.add_ratio("BM_References/20000", "BM_References/10000", "references 20,000 vs 10,000 lines (linear: 0.5)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
