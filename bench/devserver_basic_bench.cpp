// devserver: the BASIC and FORMAT commands on a 20,000-line program, against reading the same
// program from its directory file (the cost of the check over the cost of the I/O), measured in
// the same run. The engine runs in this process on a fresh account; writes are synced as the
// server does them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "devserver/basic/basic.h"
#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/shell/commands.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;
using namespace devserver;
using namespace devserver::engine;

namespace {

constexpr int kBlocks = 2000;  // ten lines each

// A program of nested blocks, loops, cases, strings and comments, unindented so that FORMAT
// has every line to do.
std::string program() {
  std::string p = "* generated program for the benchmark";
  for (int i = 0; i < kBlocks; ++i) {
    std::string n = std::to_string(i);
    p += "\xFE"
         "L" +
         n + ": FOR I" + n + " = 1 TO 10";
    p += "\xFE"
         "IF I" +
         n + " > 5 THEN";
    p += "\xFE"
         "CRT \"big \" : I" +
         n + " ; * trailing comment";
    p += "\xFE"
         "END ELSE";
    p += "\xFE"
         "BEGIN CASE";
    p += "\xFE"
         "CASE I" +
         n + " = 1 ; CRT 'one'";
    p += "\xFE"
         "CASE 1 ; X = (I" +
         n + " + 2) * 3";
    p += "\xFE"
         "END CASE";
    p += "\xFE"
         "END";
    p += "\xFE"
         "NEXT I" +
         n;
  }
  p += "\xFE"
       "END";
  return p;
}

struct World {
  std::string dir;
  AccountInfo account;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<Session> session;
  std::string messy;
  int lines = 0;

  bool start() {
    std::string t = (fs::temp_directory_path() / "devserver-basic-bench-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) return false;
    dir = t;
    account = {"BENCH", dir + "/BENCH", Kind::Orvane};
    engine = std::make_unique<Engine>();
    std::string why;
    if (!create_account(*engine, account, {{"BP", true}, {"BP.O", true}}, why)) return false;
    session = std::make_unique<Session>(*engine, account, "bench");
    messy = program();
    lines = static_cast<int>(basic::split_lines(messy).size());
    return put(messy) && basic::check(messy).ok();
  }
  bool put(const std::string& text) {
    int32_t h = 0, type = 0, code = 0;
    if (session->open_file(false, "BP", h, type) != kOk) return false;
    bool ok = session->write(h, 0, "BIG", text, code) == kOk;
    session->close_file(h);
    return ok;
  }
  void stop() {
    session.reset();
    engine.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }
};

World g_world;

void BM_read_program(benchmark::State& state) {
  Session& s = *g_world.session;
  for (auto _ : state) {
    int32_t h = 0, type = 0, code = 0;
    std::string rec;
    s.open_file(false, "BP", h, type);
    if (s.read(h, 0, "BIG", rec, code) != kOk) state.SkipWithError("read failed");
    s.close_file(h);
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetItemsProcessed(state.iterations() * g_world.lines);
}

void BM_check_only(benchmark::State& state) {
  for (auto _ : state) {
    basic::CheckResult r = basic::check(g_world.messy);
    benchmark::DoNotOptimize(r.statements);
  }
  state.SetItemsProcessed(state.iterations() * g_world.lines);
}

// BASIC BP BIG: read, check, listing, object written (synced).
void BM_basic_command(benchmark::State& state) {
  CommandProcessor cp(*g_world.session);
  for (auto _ : state) {
    CommandResult r = cp.execute("BASIC BP BIG", 1 << 20);
    if (r.status != kCommandDone || r.value1 != 0) state.SkipWithError("BASIC failed");
  }
  state.SetItemsProcessed(state.iterations() * g_world.lines);
}

// FORMAT BP BIG on the unindented program each time: read, re-indent, written back (synced).
void BM_format_command(benchmark::State& state) {
  CommandProcessor cp(*g_world.session);
  for (auto _ : state) {
    state.PauseTiming();
    g_world.put(g_world.messy);
    state.ResumeTiming();
    CommandResult r = cp.execute("FORMAT BP BIG", 1 << 20);
    if (r.status != kCommandDone || r.value1 != 0) state.SkipWithError("FORMAT failed");
  }
  state.SetItemsProcessed(state.iterations() * g_world.lines);
}

BENCHMARK(BM_read_program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_basic_command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_format_command)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g_world.start()) {
    std::fprintf(stderr, "devserver_basic_bench: cannot set up the account in %s\n", g_world.dir.c_str());
    g_world.stop();
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_check_only", "BM_read_program", "syntax check alone vs reading the program");
  reporter.add_ratio("BM_basic_command", "BM_read_program", "BASIC command vs reading the program");
  reporter.add_ratio("BM_format_command", "BM_read_program", "FORMAT command vs reading the program");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_world.stop();
  return 0;
}
