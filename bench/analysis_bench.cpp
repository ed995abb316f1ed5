// The analysis engine on a 20,000-line program against a plain scan of the same lines (split,
// trim, copy to an output text, as the formatter's benchmark measures it): what reading the
// program's tokens, blocks, symbols and problems costs on top of touching every byte. The
// goal is within 3x of the scan, a ratio of at least 0.33.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/analysis.h"
#include "analysis/lexer.h"
#include "analysis/queries.h"
#include "bench/plain_scan.h"
#include "bench/ratio_reporter.h"
#include "bench/sample_program.h"
#include "editor/core/syntax.h"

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
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
