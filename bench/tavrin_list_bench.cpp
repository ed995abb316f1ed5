// tavrin: the select list object's cost over the call-level library, against a real devserver
// on loopback. Walking a 100,000-id list with ZelSelectList.Next (invoked by DISPID, as a
// late-bound client binds it once) against VTReadNext; taking it whole with ReadList against
// VTReadList. The list is formed again (untimed) before every pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "devserver/testing/devserver_fixture.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "ovclnt32.h"
#include "ratio_reporter.h"

namespace au = platform::automation;

namespace {

// Invoked directly without GetIDsOfNames, so these numbers must match the list object's dispatch
// table.
constexpr au::DispId kListNext = 7;       // IZelSelectList.Next
constexpr au::DispId kListReadList = 10;  // IZelSelectList.ReadList
constexpr int32_t kIds = 100000;
// The same list number serves SelectList and the VT calls, so both sides walk the same list.
constexpr int32_t kList = 1;

struct World {
  std::unique_ptr<devserver::testing::DevServer> server;
  au::Auto session, list;
  int32_t session_number = 0;
  std::string ids;

  bool start() {
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) {
      std::fprintf(stderr, "devserver: %s\n", server->why().c_str());
      return false;
    }
    // The session control is configured through properties before Connect, with the dialog turned
    // off so that Connect does not prompt.
    session = au::Auto(au::ComPtr<au::IDispatch>::adopt(new tavrin::ZeloaifCtrl()));
    session.put(u"ShowConnectDialog", 0);
    session.put(u"HostName", au::from_utf8(server->host_spec()));
    session.put(u"UserName", au::from_utf8(server->user()));
    session.put(u"Password", au::from_utf8(server->password()));
    session.put(u"AccountPath", u"DEMO.ORVANE");
    if (!session.call(u"Connect").value.boolean()) return false;
    // The session number that form() passes to VTSetSession before each VTFormList.
    session_number = session.get(u"Identifier").value.i4();
    list = au::Auto(au::ComPtr<au::IDispatch>(session.call(u"SelectList", kList).value.dispatch()));
    // Builds "ID000000" … "ID099999" separated by '\xFE': 100,000 × 8 + 99,999 = 899,999 bytes,
    // sent whole by form().
    for (int32_t i = 0; i < kIds; ++i) {
      if (i != 0) ids += '\xFE';
      char id[16];
      std::snprintf(id, sizeof id, "ID%06d", i);
      ids += id;
    }
    // Succeeds only when SelectList returned a list object.
    return bool(list);
  }
  // Fills the list again; false when the server refused.
  bool form() {
    // Selects the session first, so the call-level VTFormList acts on the same session that owns
    // the list object.
    VTSetSession(session_number);
    return VTFormList(int32_t(ids.size()), ids.data(), kList) == 0;
  }
  // Releases the list before the session, and both before the server stops.
  void stop() {
    list = au::Auto();
    session = au::Auto();
    server.reset();
  }
};
World g;

void BM_vt_read_next(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // The list is formed again before every pass with the timer paused, because each walk uses it
    // up.
    if (!g.form()) state.SkipWithError("VTFormList failed");
    state.ResumeTiming();
    int32_t n = 0;
    for (;;) {
      VTBuffer id{};
      const int32_t st = VTReadNext(kList, &id);
      // The buffer is freed whenever it holds data, including on the call whose status ends the
      // walk.
      if (id.length != 0) VTFree(id.data);
      if (st != 0) break;
      ++n;
    }
    if (n != kIds) state.SkipWithError("VTReadNext did not walk the whole list");
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kIds});
}

void BM_list_next_by_dispid(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!g.form()) state.SkipWithError("VTFormList failed");
    state.ResumeTiming();
    int32_t n = 0;
    for (;;) {
      au::Variant id;
      // Ends on a failed Invoke or on an empty id. Either way, a short walk shows up in the count
      // check below.
      if (g.list.get()->Invoke(kListNext, au::DISPATCH_METHOD, {}, &id, nullptr, nullptr) != au::S_OK) break;
      if (id.text().empty()) break;
      ++n;
    }
    if (n != kIds) state.SkipWithError("Next did not walk the whole list");
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kIds});
}

void BM_vt_read_list(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!g.form()) state.SkipWithError("VTFormList failed");
    state.ResumeTiming();
    VTBuffer ids{};
    int32_t count = 0;
    // Both a nonzero status and a count other than kIds count as failure. The buffer is freed
    // either way.
    if (VTReadList(kList, &ids, &count) != 0 || count != kIds) state.SkipWithError("VTReadList failed");
    if (ids.length != 0) VTFree(ids.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kIds});
}

void BM_list_read_list_by_dispid(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!g.form()) state.SkipWithError("VTFormList failed");
    state.ResumeTiming();
    au::Variant array;
    // Checks only that ReadList returned a non-null dispatch object. Its contents are not counted.
    if (g.list.get()->Invoke(kListReadList, au::DISPATCH_METHOD, {}, &array, nullptr, nullptr) != au::S_OK ||
        array.type() != au::VT_DISPATCH || array.dispatch() == nullptr) {
      state.SkipWithError("ReadList failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kIds});
}

// Three passes each for the per-id walks. This puts "/iterations:3" into the names that main
// pairs.
BENCHMARK(BM_vt_read_next)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_list_next_by_dispid)->Unit(benchmark::kMillisecond)->Iterations(3);
// No fixed count here, so the library chooses the number of iterations for the whole-list reads.
BENCHMARK(BM_vt_read_list)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_list_read_list_by_dispid)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g.start()) {
    std::fprintf(stderr, "tavrin_list_bench: could not set up the session\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_list_next_by_dispid/iterations:3", "BM_vt_read_next/iterations:3",
                     "ZelSelectList.Next by DISPID vs VTReadNext (100,000 ids)");
  reporter.add_ratio("BM_list_read_list_by_dispid", "BM_vt_read_list",
                     "ZelSelectList.ReadList by DISPID vs VTReadList (100,000 ids)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Here the session and server are released before Shutdown, unlike the other two programs.
  g.stop();
  benchmark::Shutdown();
  return 0;
}
