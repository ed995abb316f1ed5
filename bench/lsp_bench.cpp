// The language server's answer to typing: a didChange of one character in a 20,000-line
// program, taken by the server in-process (the change applied, the program analysed again and
// its diagnostics published as JSON), against the checker alone on the same text. The goal is
// within 2x of the checker, a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/analysis.h"
#include "bench/ratio_reporter.h"
#include "editor/core/syntax.h"
#include "lsp/server.h"

namespace {

namespace an = penlow::analysis;
using json = nlohmann::json;

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The formatter's sample program copied until it has 20,000 lines, its labels renamed in each
// copy, as the analysis benchmark builds it; one problem at the end, so that there is a
// diagnostic to publish.
const std::string& Program() {
  static const std::string text = [] {
    std::ifstream f(PENLOW_TEST_DATA "/ledger.bas", std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string one = s.str();
    std::string all;
    for (int copy = 0; an::SplitLines(all).size() < 20000; ++copy) {
      const std::string n = std::to_string(copy);
      all += Replace(Replace(Replace(one, "GOSUB 900", "GOSUB 9" + n), "900:", "9" + n + ":"), "100 PRINT", "1" + n + " PRINT");
    }
    return all + "GOTO NOWHERE\n";
  }();
  return text;
}

void BM_Checker(benchmark::State& state) {
  penlow::SyntaxDefinition d = penlow::ReadSyntaxDefinition(PENLOW_DATA_DIR "/Zelref.txt");
  const an::Vocabulary v(d.lists.comments, d.lists.delimiters, d.lists.keywords);
  const std::string& text = Program();
  for (auto _ : state) {
    an::Analysis a = an::Analyze(text, v);
    benchmark::DoNotOptimize(a.problems.data());
  }
}
BENCHMARK(BM_Checker)->Unit(benchmark::kMillisecond);

void BM_DidChangeOneCharacter(benchmark::State& state) {
  size_t published = 0, sent_bytes = 0;
  penlow::lsp::Server server(
      PENLOW_DATA_DIR,
      [&](const std::string& body) {
        sent_bytes += body.size();
        if (body.find("publishDiagnostics") != std::string::npos) ++published;
      },
      [](const std::string&) {});
  server.Receive(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  server.Receive(json{{"jsonrpc", "2.0"},
                      {"method", "textDocument/didOpen"},
                      {"params", {{"textDocument", {{"uri", "file:///bench/LEDGER"}, {"version", 1}, {"text", Program()}}}}}}
                     .dump());
  // Typing in the middle: one character in, then out again, so the text stays the same size.
  const int line = 10000;
  int version = 1;
  for (auto _ : state) {
    const bool insert = version % 2 == 1;
    json change = {{"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", insert ? 0 : 1}}}}},
                   {"text", insert ? "X" : ""}};
    server.Receive(json{{"jsonrpc", "2.0"},
                        {"method", "textDocument/didChange"},
                        {"params", {{"textDocument", {{"uri", "file:///bench/LEDGER"}, {"version", ++version}}}, {"contentChanges", {change}}}}}
                       .dump());
  }
  if (published != static_cast<size_t>(state.iterations()) + 1) state.SkipWithError("not every change was answered with diagnostics");
  benchmark::DoNotOptimize(sent_bytes);
}
BENCHMARK(BM_DidChangeOneCharacter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_DidChangeOneCharacter", "BM_Checker",
                     "didChange of 1 char + diagnostics vs checker, 20,000 lines (goal >= 0.5)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
