// The Quen class library: the dynamic array's walk and middle replacement against memchr and
// memmove over the same bytes, brSystem round trips against the raw request front, and a
// select list read in blocks against the same ids read one request each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "devserver/testing/devserver_fixture.h"
#include "devserver/tests/quen_client.h"
#include "platform/codepage/codepage.h"
#include "quen/connection/connection.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/environment/environment.h"
#include "quen/file/file.h"
#include "quen/selectlist/select_list.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
namespace au = platform::automation;
using namespace quenclodbc;

// Sets both the number of attributes in walk_text() and the number of items written to LISTIDS.
constexpr int kAttributes = 100000;
constexpr int kListIds = 100000;

// Joins "value0" … "value99999" with kAM, so extract_str(1, 0, 0) reaches "value0" and
// extract_str(100000, 0, 0) reaches the last one.
std::u16string walk_text() {
  std::u16string t;
  for (int i = 0; i < kAttributes; ++i) {
    if (i != 0) t += kAM;
    t += u"value" + au::from_utf8(std::to_string(i));
  }
  return t;
}

void BM_quen_extract_walk_100k(benchmark::State& st) {
  auto a = DynamicArray::make(walk_text(), u"", {}, false);
  for (auto _ : st) {
    size_t total = 0;
    // Attribute positions start at 1, which is why the loop runs from 1 to kAttributes inclusive.
    // Summing the sizes keeps the extractions from being optimized away.
    for (int i = 1; i <= kAttributes; ++i) total += a->extract_str(i, 0, 0).size();
    benchmark::DoNotOptimize(total);
  }
}

void BM_memchr_walk_100k(benchmark::State& st) {
  // The same text as single-byte characters. The walk below splits it at the byte '\xFE'.
  std::string bytes = platform::codepage::to_bytes(walk_text());
  for (auto _ : st) {
    size_t total = 0;
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    for (int i = 0; i < kAttributes; ++i) {
      // Each search only covers the bytes after the previous mark, so the whole text is scanned
      // once per pass.
      const char* m = static_cast<const char*>(std::memchr(p, '\xFE', static_cast<size_t>(end - p)));
      const char* e = m != nullptr ? m : end;
      std::string part(p, e);  // extraction hands out a copy
      total += part.size();
      // After the last attribute no mark is found and p moves to end, which ends the search range.
      p = m != nullptr ? m + 1 : end;
    }
    benchmark::DoNotOptimize(total);
  }
}

// Lines of 1000 'x' are joined by kAM until the text reaches 10 << 20 = 10,485,760 characters.
// That takes 10,476 lines and 10,486,475 characters.
std::u16string big_text() {
  std::u16string t;
  std::u16string line(1000, u'x');
  while (t.size() < (10u << 20)) {
    if (!t.empty()) t += kAM;
    t += line;
  }
  return t;
}

void BM_quen_replace_middle_10MiB(benchmark::State& st) {
  // What brReplaceStr runs: the array's own replacement, its value converted at the edge.
  std::u16string t = big_text();
  // Each line plus its mark takes 1001 characters: 10,486,475 / 1001 = 10,475, and halved gives
  // attribute 5237.
  int32_t middle = static_cast<int32_t>(t.size() / 1001 / 2);
  auto arr = DynamicArray::make(std::move(t), u"", {}, false);
  std::u16string a(999, u'y'), b(1001, u'z');
  bool flip = false;
  for (auto _ : st) {
    // Alternates between 1001 and 999 characters around the original 1000, so the array stays near
    // its starting size instead of growing with every iteration.
    arr->replace(middle, 0, 0, flip ? a : b);
    flip = !flip;
    benchmark::DoNotOptimize(arr.get());
  }
}

void BM_memmove_middle_10MiB(benchmark::State& st) {
  std::string bytes = platform::codepage::to_bytes(big_text());
  bytes.reserve(bytes.size() + 16);
  // The same division as middle in the other replace benchmark, applied to the byte length.
  size_t middle_attr = bytes.size() / 1001 / 2;
  bool flip = false;
  for (auto _ : st) {
    // Find the attribute by its marks, then move the rest by the change in length.
    const char* p = bytes.data();
    // Skips middle_attr − 1 marks, so p ends at the first byte of attribute middle_attr. Every
    // pass repeats this search.
    for (size_t i = 1; i < middle_attr; ++i) p = static_cast<const char*>(std::memchr(p, '\xFE', bytes.size())) + 1;
    // The end of that attribute's 1000 bytes, where the tail starts to move.
    size_t at = static_cast<size_t>(p - bytes.data()) + 1000;
    char* d = bytes.data();
    // The tail moves one byte left or one byte right, and the string's size stays the same in both
    // directions.
    if (flip)
      std::memmove(d + at - 1, d + at, bytes.size() - at);
    else
      std::memmove(d + at + 1, d + at, bytes.size() - at - 1);
    flip = !flip;
    benchmark::DoNotOptimize(d);
  }
}

// The shared state of the library benchmarks: the server, the configuration folder, and the
// library objects, filled by start() before any benchmark runs.
struct World {
  std::unique_ptr<devserver::testing::DevServer> server;
  std::string dir;
  au::ComPtr<Environment> env;
  au::ComPtr<Connection> conn;
  au::ComPtr<File> ids;

  bool start() {
    std::string tmpl = (fs::temp_directory_path() / "quenclodbc-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    dir = tmpl;
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) return false;
    std::ofstream(dir + "/odbcinst.ini") << "[Penlow Quen]\nDriver = " << QUENODBC_PATH << "\n";
    // This DSN also carries UID, because brOpenConnection below supplies only the DSN name and
    // PWD.
    std::ofstream(dir + "/odbc.ini") << "[PENLOW.QUEN]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:"
                                     << server->quen_port() << "\nACCOUNT = DEMO.QUEN\nUID = " << server->user()
                                     << "\n";
    try {
      env = au::ComPtr<Environment>::adopt(new Environment());
      conn = env->brOpenConnection(u"ODBC", au::from_utf8("PENLOW.QUEN;PWD=" + server->password()));
      // The file that the list benchmarks select from, filled once here with kListIds items.
      conn->run(u"CREATE-FILE DATA LISTIDS 101");
      ids = conn->brOpenFile(u"LISTIDS", u"");
      auto item = DynamicArray::make(u"x", u"", {}, false);
      // Writes the item "x" under keys K0 … K99999, so a select over LISTIDS yields exactly
      // kListIds ids.
      for (int i = 0; i < kListIds; ++i)
        ids->brWrite(*item, au::from_utf8("K" + std::to_string(i)), au::Variant(-1), -1, u"brWrite");
    } catch (const QuenError& e) {
      // The library reports failures as QuenError. Its source and description are printed, and
      // set-up fails.
      std::fprintf(stderr, "set-up failed: %s\n", au::to_utf8(e.source + u" " + e.description).c_str());
      return false;
    }
    return true;
  }
  // Releases the file, the connection and then the environment while the server is still up, and
  // only then stops the server.
  void stop() {
    ids.reset();
    conn.reset();
    env.reset();
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
} g_world;

void BM_quen_front_tcp_system0(benchmark::State& st) {
  devserver::testing::QuenClient c(g_world.server->quen_port());
  c.login(g_world.server->user(), g_world.server->password(), "DEMO.QUEN");
  // Built from std::string("Z") so that + appends to a string rather than adding to a pointer.
  std::string req = std::string("Z") + '\xFE' + "0";
  for (auto _ : st) benchmark::DoNotOptimize(c.call(req));
  st.SetItemsProcessed(st.iterations());
}

// The library counterpart of BM_quen_front_tcp_system0, through the connection opened in start().
void BM_quen_library_brSystem0(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(g_world.conn->brSystem(0));
  st.SetItemsProcessed(st.iterations());
}

void BM_quen_list_blocks_100k(benchmark::State& st) {
  for (auto _ : st) {
    st.PauseTiming();  // making the list (and counting the file) is not the walk
    // A new select each pass, because the brReadnext walk below uses up the list.
    auto l = g_world.ids->brSelect();
    st.ResumeTiming();
    au::Variant id;
    int n = 0;
    while (l->brReadnext(&id)) ++n;
    // Every id of LISTIDS must be read exactly once.
    if (n != kListIds) st.SkipWithError("wrong count");
  }
  st.SetItemsProcessed(st.iterations() * kListIds);
}

// Drives the channel by hand with one N request per id, as the baseline for the block reads of
// brReadnext.
void BM_quen_list_single_100k(benchmark::State& st) {
  const ChannelPtr& ch = g_world.conn->channel();
  for (auto _ : st) {
    st.PauseTiming();
    std::u16string r = u"S";
    r += kAM;
    // Selects by the handle number of the file opened in start().
    r += number_text(g_world.ids->handle_no);
    ch->rsCmd(r);
    // h copies r after rsCmd has run, and every N request below carries it.
    std::u16string h = r;
    st.ResumeTiming();
    int n = 0;
    for (;;) {
      std::u16string q = u"N", status;
      q += kAM;
      q += h;
      ch->rsCmd(q, status);
      // The walk ends at the first status other than "0000". Only successful replies are counted.
      if (status != u"0000") break;
      ++n;
    }
    if (n != kListIds) st.SkipWithError("wrong count");
  }
  st.SetItemsProcessed(st.iterations() * kListIds);
}

BENCHMARK(BM_memchr_walk_100k);
BENCHMARK(BM_quen_extract_walk_100k);
BENCHMARK(BM_memmove_middle_10MiB);
BENCHMARK(BM_quen_replace_middle_10MiB);
BENCHMARK(BM_quen_front_tcp_system0)->UseRealTime();
BENCHMARK(BM_quen_library_brSystem0)->UseRealTime();
// One iteration each, since every pass selects and walks 100,000 ids. This puts
// "/iterations:1/real_time" into the names used in main.
BENCHMARK(BM_quen_list_single_100k)->UseRealTime()->Iterations(1);
BENCHMARK(BM_quen_list_blocks_100k)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g_world.start()) {
    std::fprintf(stderr, "quenclodbc_bench: cannot set up the server\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  // Each pair prints the baseline's time divided by the subject's time.
  reporter.add_ratio("BM_quen_extract_walk_100k", "BM_memchr_walk_100k",
                     "brExtractStr walk of 100,000 attributes vs memchr (goal <= 3)");
  reporter.add_ratio("BM_quen_replace_middle_10MiB", "BM_memmove_middle_10MiB",
                     "brReplace in the middle of 10 MiB vs memchr+memmove (goal <= 2)");
  reporter.add_ratio("BM_quen_library_brSystem0/real_time", "BM_quen_front_tcp_system0/real_time",
                     "brSystem(0) through the library and unixODBC vs the raw front round trip");
  reporter.add_ratio("BM_quen_list_blocks_100k/iterations:1/real_time",
                     "BM_quen_list_single_100k/iterations:1/real_time",
                     "select list of 100,000 ids: brReadnext in blocks vs one N request per id (goal >= 10)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Stops the server and removes the folder only after the benchmark library has shut down.
  g_world.stop();
  return 0;
}
