// The language server's answer to typing: a didChange of one character in a 20,000-line
// program, taken by the server in-process (the change applied, the program analysed again and
// its diagnostics published as JSON), against the checker alone on the same text. The goal is
// within 2x of the checker, a ratio of at least 0.5. And the references of a variable in
// programs of 2,500 to 20,000 lines against the checker on each, with the memory they take per
// byte of the program: both stay flat as the program grows when the cost is linear.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <thread>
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
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Allocated bytes, live and at their peak, counted by every allocation of the program.
std::atomic<size_t> g_live{0}, g_peak{0};
constexpr size_t kHeader = alignof(std::max_align_t);

// The formatter's sample program copied until it has that many lines, its labels renamed in
// each copy, as the analysis benchmark builds it; one problem at the end, so that there is a
// diagnostic to publish.
std::string MakeProgram(size_t lines) {
  std::ifstream f(PENLOW_TEST_DATA "/ledger.bas", std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  const std::string one = s.str();
  std::string all;
  for (int copy = 0; an::SplitLines(all).size() < lines; ++copy) {
    const std::string n = std::to_string(copy);
    all += Replace(Replace(Replace(one, "GOSUB 900", "GOSUB 9" + n), "900:", "9" + n + ":"), "100 PRINT",
                   "1" + n + " PRINT");
  }
  return all + "GOTO NOWHERE\n";
}

const std::string& Program() {
  static const std::string text = MakeProgram(20000);
  return text;
}

const an::Vocabulary& Vocabulary() {
  static const an::Vocabulary v = [] {
    penlow::SyntaxDefinition d = penlow::ReadSyntaxDefinition(PENLOW_DATA_DIR "/Zelref.txt");
    return an::Vocabulary(d.lists.comments, d.lists.delimiters, d.lists.keywords);
  }();
  return v;
}

void BM_Checker(benchmark::State& state) {
  const std::string& text = Program();
  for (auto _ : state) {
    an::Analysis a = an::Analyze(text, Vocabulary());
    benchmark::DoNotOptimize(a.problems.data());
  }
}
BENCHMARK(BM_Checker)->Unit(benchmark::kMillisecond);

void BM_CheckerOfLines(benchmark::State& state) {
  const std::string text = MakeProgram(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    an::Analysis a = an::Analyze(text, Vocabulary());
    benchmark::DoNotOptimize(a.problems.data());
  }
}
BENCHMARK(BM_CheckerOfLines)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// textDocument/references of TOTAL (a variable on every few lines), answered as JSON.
void BM_ReferencesOfAVariable(benchmark::State& state) {
  const std::string text = MakeProgram(static_cast<size_t>(state.range(0)));
  std::atomic<size_t> answered{0};
  size_t most = 0, asked = 0;
  penlow::lsp::Server server(
      PENLOW_DATA_DIR, [&](const std::string& body) { answered += body.find("\"id\":2") != std::string::npos; },
      [](const std::string&) {});
  server.Receive(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}})");
  server.Receive(json{{"jsonrpc", "2.0"},
                      {"method", "textDocument/didOpen"},
                      {"params", {{"textDocument", {{"uri", "file:///bench/LEDGER"}, {"version", 1}, {"text", text}}}}}}
                     .dump());
  const std::string request =
      json{{"jsonrpc", "2.0"},
           {"id", 2},
           {"method", "textDocument/references"},
           {"params",
            {{"textDocument", {{"uri", "file:///bench/LEDGER"}}}, {"position", {{"line", 12}, {"character", 1}}}}}}
          .dump();
  for (auto _ : state) {
    const size_t before = g_live.load();
    g_peak = before;
    server.Receive(request);
    // Answered by the server's search thread.
    ++asked;
    while (answered.load() < asked) std::this_thread::yield();
    most = std::max(most, g_peak.load() - before);
  }
  if (answered != static_cast<size_t>(state.iterations())) state.SkipWithError("not every request was answered");
  state.counters["memory_per_text_byte"] = static_cast<double>(most) / static_cast<double>(text.size());
}
BENCHMARK(BM_ReferencesOfAVariable)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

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
  server.Receive(
      json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", "file:///bench/LEDGER"}, {"version", 1}, {"text", Program()}}}}}}
          .dump());
  // Typing in the middle: one character in, then out again, so the text stays the same size.
  const int line = 10000;
  int version = 1;
  for (auto _ : state) {
    const bool insert = version % 2 == 1;
    json change = {
        {"range",
         {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", insert ? 0 : 1}}}}},
        {"text", insert ? "X" : ""}};
    server.Receive(json{
        {"jsonrpc", "2.0"},
        {"method", "textDocument/didChange"},
        {"params",
         {{"textDocument", {{"uri", "file:///bench/LEDGER"}, {"version", ++version}}}, {"contentChanges", {change}}}}}
                       .dump());
  }
  if (published != static_cast<size_t>(state.iterations()) + 1)
    state.SkipWithError("not every change was answered with diagnostics");
  benchmark::DoNotOptimize(sent_bytes);
}
BENCHMARK(BM_DidChangeOneCharacter)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  const size_t live = g_live += n;
  for (size_t peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {
  }
  return static_cast<char*>(p) + kHeader;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - kHeader;
  g_live -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
// The sanitizers' own would hand out blocks without the header the deletes above read.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_DidChangeOneCharacter", "BM_Checker",
                     "didChange of 1 char + diagnostics vs checker, 20,000 lines (goal >= 0.5)");
  for (const char* lines : {"2500", "10000", "20000"})
    reporter.add_ratio(std::string("BM_ReferencesOfAVariable/") + lines, std::string("BM_CheckerOfLines/") + lines,
                       std::string("references of a variable vs checker, ") + lines + " lines (flat when linear)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
