// tavrin: the object layer's cost over the call-level library, against a real devserver on
// loopback. A 100-byte record read by the file object's Read (invoked by DISPID, as a
// late-bound client binds it once and calls it) against VTRead of the same record on the same
// handle; and a 1 MiB program read by ZelSeqFile.ReadBlk against VTReadBlk.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "devserver/testing/devserver_fixture.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "ovclnt32.h"
#include "platform/codepage/codepage.h"
#include "ratio_reporter.h"

namespace au = platform::automation;

namespace {

// Invoke receives these DISPIDs directly, with no name lookup, so each must be the number the
// object gives the member named beside it; a wrong one shows up as a failed Invoke and a skipped
// benchmark.
constexpr au::DispId kFileRead = 27;     // IZelFile.Read
constexpr au::DispId kSeqReadBlk = 9;    // IZelSeqFile.ReadBlk
constexpr au::DispId kSeqFileSeek = 14;  // IZelSeqFile.FileSeek
// 1 << 20 is 1,048,576 bytes; both block benchmarks require a read of exactly this length.
constexpr int32_t kProgramSize = 1 << 20;

// One instance, g, is shared by every benchmark: start() must succeed before any of them runs, and
// stop() tears it down afterwards.
struct World {
  std::unique_ptr<devserver::testing::DevServer> server;
  au::Auto session, file, seq;
  int32_t file_handle = 0, seq_handle = 0, session_number = 0;
  // Written under this id in start() and read back by both record benchmarks, which pass its size
  // (4) as the id length.
  std::string record_id = "B100";

  // Returns false at the first failed step, and main then exits with 1 without running anything.
  bool start() {
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) {
      std::fprintf(stderr, "devserver: %s\n", server->why().c_str());
      return false;
    }
    session = au::Auto(au::ComPtr<au::IDispatch>::adopt(new tavrin::ZeloaifCtrl()));
    session.put(u"ShowConnectDialog", 0);
    session.put(u"HostName", au::from_utf8(server->host_spec()));
    session.put(u"UserName", au::from_utf8(server->user()));
    session.put(u"Password", au::from_utf8(server->password()));
    session.put(u"AccountPath", u"DEMO.ORVANE");
    // Identifier is the session number that the call-level benchmarks hand to VTSetSession, so
    // VTRead and VTReadBlk act on this same connected session.
    if (!session.call(u"Connect").value.boolean()) return false;
    session_number = session.get(u"Identifier").value.i4();
    file = au::Auto(au::ComPtr<au::IDispatch>(session.call(u"OpenFile", u"CUSTOMERS").value.dispatch()));
    if (!file) return false;
    file.put(u"RecordId", platform::codepage::to_text(record_id));
    file.put(u"Record", platform::codepage::to_text(std::string(100, 'r')));
    file.call(u"Write");
    // The file object's Identifier serves as the VTRead handle, so both record benchmarks read the
    // same record through the same open file.
    file_handle = file.get(u"Identifier").value.i4();

    std::string program;
    while (program.size() < size_t(kProgramSize)) program += "      PRINT \"a line of the program\"\n";
    // The line is repeated until the text reaches at least 1 MiB, then cut to exactly
    // kProgramSize, so the last line may end partway through.
    program.resize(size_t(kProgramSize));
    au::Auto w(au::ComPtr<au::IDispatch>(session.call(u"OpenSequential", u"BP", u"BIG", true).value.dispatch()));
    if (!w) return false;
    w.call(u"WriteBlk", platform::codepage::to_text(program));
    w.call(u"CloseSeqFile");
    seq = au::Auto(au::ComPtr<au::IDispatch>(session.call(u"OpenSequential", u"BP", u"BIG", false).value.dispatch()));
    if (!seq) return false;
    seq_handle = seq.get(u"Identifier").value.i4();
    // Setup counts as successful only when both objects report Error 0.
    return file.get(u"Error").value.i4() == 0 && seq.get(u"Error").value.i4() == 0;
  }
  // Objects are released before the session, and the session before the server.
  void stop() {
    seq = au::Auto();
    file = au::Auto();
    session = au::Auto();
    server.reset();
  }
};
World g;

void BM_vt_read(benchmark::State& state) {
  // Set once before the loop; the loop then times VTRead alone.
  VTSetSession(g.session_number);
  for (auto _ : state) {
    VTBuffer rec{};
    int32_t code = 0;
    if (VTRead(g.file_handle, 0, int32_t(g.record_id.size()), g.record_id.data(), &rec, &code) != 0) {
      state.SkipWithError("VTRead failed");
    }
    benchmark::DoNotOptimize(rec.data);
    // A library-filled VTBuffer is released with VTFree, and only when its length is nonzero,
    // since data means nothing at length 0.
    if (rec.length != 0) VTFree(rec.data);
  }
}

void BM_file_read_by_dispid(benchmark::State& state) {
  for (auto _ : state) {
    au::Variant result;
    // Read by DISPID with no arguments, as a client that bound the member once would call it;
    // result is destroyed each iteration.
    au::HRESULT hr = g.file.get()->Invoke(kFileRead, au::DISPATCH_METHOD, {}, &result, nullptr, nullptr);
    if (hr != au::S_OK) state.SkipWithError("Read failed");
  }
}

void BM_vt_read_blk(benchmark::State& state) {
  VTSetSession(g.session_number);
  for (auto _ : state) {
    // Rewinding to offset 0 each time makes every iteration read the whole program.
    if (VTSeek(g.seq_handle, 0, 0) != 0) state.SkipWithError("VTSeek failed");
    VTBuffer block{};
    int32_t code = 0;
    // The requested size, 1,000,000 + 1,048,576 = 2,048,576, exceeds the file, so one call returns
    // it all and its length must be exactly 1,048,576.
    if (VTReadBlk(g.seq_handle, &block, 1000000 + kProgramSize, &code) != 0 || block.length != kProgramSize) {
      state.SkipWithError("VTReadBlk failed");
    }
    if (block.length != 0) VTFree(block.data);
  }
  // Throughput is iterations × 1,048,576 bytes.
  state.SetBytesProcessed(state.iterations() * int64_t{kProgramSize});
}

void BM_seqfile_read_blk(benchmark::State& state) {
  for (auto _ : state) {
    std::array<au::Variant, 2> seek{au::Variant(int32_t{0}), au::Variant(int32_t{0})};
    au::Variant ignored, block;
    g.seq.get()->Invoke(kSeqFileSeek, au::DISPATCH_METHOD, seek, &ignored, nullptr, nullptr);
    std::array<au::Variant, 1> size{au::Variant(int32_t{1000000 + kProgramSize})};
    // ReadSize is set by name on every iteration, to the same 2,048,576 as the call-level side, so
    // that lookup is part of the timed cost.
    g.seq.invoke(u"ReadSize", au::DISPATCH_PROPERTYPUT, size);
    au::HRESULT hr = g.seq.get()->Invoke(kSeqReadBlk, au::DISPATCH_METHOD, {}, &block, nullptr, nullptr);
    if (hr != au::S_OK || block.text().size() != size_t(kProgramSize)) state.SkipWithError("ReadBlk failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kProgramSize});
}

// Record reads are reported in microseconds, block reads in milliseconds.
BENCHMARK(BM_vt_read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_file_read_by_dispid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_vt_read_blk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_seqfile_read_blk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Setup runs after Initialize so the command line has been parsed, and before any benchmark
  // needs g.
  if (!g.start()) {
    std::fprintf(stderr, "tavrin_session_bench: could not set up the session\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  // Each ratio pairs an object-layer benchmark with its call-level counterpart on the same data.
  reporter.add_ratio("BM_file_read_by_dispid", "BM_vt_read", "ZelFile.Read by DISPID vs VTRead (100-byte record)");
  reporter.add_ratio("BM_seqfile_read_blk", "BM_vt_read_blk", "ZelSeqFile.ReadBlk vs VTReadBlk (1 MiB program)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g.stop();
  benchmark::Shutdown();
  return 0;
}
