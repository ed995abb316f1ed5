// ovclnt32: VTRead and VTWrite of a 100-byte and a 1 MiB record against a raw loopback
// ping-pong of the same byte counts, measured in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "loopback_peer.h"
#include "ovclnt32.h"
#include "ratio_reporter.h"

using namespace penlow_bench;

namespace {

// The id goes to the peer as a binary of exactly `kIdLen` bytes, so the length must match the
// seven characters of `kId`, without the terminator.
const char kId[] = "ORDER.1";
const int32_t kIdLen = 7;

std::string record_of(size_t n) { return std::string(n, 'r'); }

// Replies of a plain login, then the record for reads and a code for writes.
std::map<int, Bytes> server_replies(const std::string& record) {
  // Each reply is keyed by the procedure code that the peer finds in argument 1 of a request; 37
  // and 61 are the codes that `run_raw` puts on the wire for a read and a write.
  static const char info[] = "bench", name[] = "DEFAULT";
  static const char marks[6] = {'\x80', '\xFB', '\xFC', '\xFD', '\xFE', '\xFF'};
  // Two zero integers, then each of the six bytes of `marks` as its own one-byte binary: a reply
  // of eight arguments.
  std::vector<ovrpc_arg> map{integer(0), integer(0)};
  for (int i = 0; i < 6; ++i) map.push_back(binary(&marks[i], 1));
  return {{4, packet({integer(0)})},
          {69, packet({integer(0), binary(info, 5), integer(1)})},
          {71, packet({integer(0), binary(name, 7)})},
          {70, packet(map)},
          {72, packet({integer(0), integer(0)})},
          {37, packet({integer(0), integer(0), binary(record.data(), int32_t(record.size()))})},
          {61, packet({integer(0), integer(0)})}};
}

// Logs in to the peer and opens a file; returns the file handle, 0 on failure.
int32_t open_file(const LoopbackPeer& peer) {
  std::string host = "127.0.0.1:" + std::to_string(peer.port());
  int32_t status = 0;
  VTBuffer out{};
  int32_t session =
      VTOpenSession(host.c_str(), "bench", "bench", "DEMO", &status, &out, nullptr, nullptr, 1, 0, nullptr);
  if (session == 0) return 0;
  // The peer answers the open with its fallback {0}; a handle of server number 0 is fine.
  return session << 16;
}

// The peer answers any code missing from the map with the fallback `{0}`, which the file open
// relies on.
void run_read(benchmark::State& st, size_t size) {
  std::string record = record_of(size);
  LoopbackPeer peer(server_replies(record), packet({integer(0)}));
  int32_t file = open_file(peer);
  if (file == 0) {
    st.SkipWithError("login failed");
    return;
  }
  for (auto _ : st) {
    VTBuffer rec{};
    int32_t code = 0;
    // A read counts only when the call succeeds and returns the whole prepared record, for example
    // 100 bytes in `BM_VTRead_100B`.
    if (VTRead(file, 0, kIdLen, kId, &rec, &code) != 0 || rec.length != int32_t(size)) {
      st.SkipWithError("read failed");
      break;
    }
    VTFree(rec.data);
  }
  // Bytes are counted the same way in every row, iterations times record size, so the throughput
  // of a VT row and its raw row can be compared directly.
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
  // The peer's destructor joins its serving thread, which ends only when the connection closes, so
  // the sessions are quit before `peer` goes out of scope.
  VTQuitAll();
}

void run_write(benchmark::State& st, size_t size) {
  std::string record = record_of(size);
  LoopbackPeer peer(server_replies(record), packet({integer(0)}));
  int32_t file = open_file(peer);
  if (file == 0) {
    st.SkipWithError("login failed");
    return;
  }
  for (auto _ : st) {
    int32_t code = 0;
    if (VTWrite(file, 0, kIdLen, kId, int32_t(size), record.data(), &code) != 0) {
      st.SkipWithError("write failed");
      break;
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
  VTQuitAll();
}

// The raw exchange of exactly the bytes one call puts on the wire.
void run_raw(benchmark::State& st, size_t size, bool write) {
  std::string record = record_of(size);
  // The request repeats the arguments a VT call sends, so both sides move the same byte count; the
  // raw peer reads exactly `request.size()` bytes before each answer.
  std::vector<ovrpc_arg> req{integer(write ? 61 : 37), integer(0), integer(0), binary(kId, kIdLen)};
  if (write) req.push_back(binary(record.data(), int32_t(size)));
  Bytes request = packet(req);
  // The answers match the ones `server_replies` gives for codes 61 and 37.
  Bytes answer =
      write ? packet({integer(0), integer(0)}) : packet({integer(0), integer(0), binary(record.data(), int32_t(size))});
  LoopbackPeer peer(request.size(), answer);
  platform::net::Socket s = peer.connect_raw();
  Bytes in(answer.size());
  for (auto _ : st) {
    size_t sent = 0;
    // `send` may take only part of the request, so the loop resends the rest.
    while (sent < request.size()) {
      long n = platform::net::send(s, request.data() + sent, request.size() - sent);
      if (n <= 0) break;
      sent += size_t(n);
    }
    if (!LoopbackPeer::read_exact(s, in.data(), in.size())) break;
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(size));
  // Closing the socket ends the peer's read, which lets its thread exit before the join.
  platform::net::close_socket(s);
}

void BM_VTRead_100B(benchmark::State& st) { run_read(st, 100); }
void BM_VTRead_1MiB(benchmark::State& st) { run_read(st, 1 << 20); }
void BM_VTWrite_100B(benchmark::State& st) { run_write(st, 100); }
void BM_VTWrite_1MiB(benchmark::State& st) { run_write(st, 1 << 20); }
void BM_raw_read_100B(benchmark::State& st) { run_raw(st, 100, false); }
void BM_raw_read_1MiB(benchmark::State& st) { run_raw(st, 1 << 20, false); }
void BM_raw_write_100B(benchmark::State& st) { run_raw(st, 100, true); }
void BM_raw_write_1MiB(benchmark::State& st) { run_raw(st, 1 << 20, true); }

}  // namespace

// Wall time is measured, because most of each call is spent waiting on the peer thread and the
// socket, which the calling thread's CPU time would not show.
BENCHMARK(BM_raw_read_100B)->UseRealTime();
BENCHMARK(BM_VTRead_100B)->UseRealTime();
BENCHMARK(BM_raw_write_100B)->UseRealTime();
BENCHMARK(BM_VTWrite_100B)->UseRealTime();
BENCHMARK(BM_raw_read_1MiB)->UseRealTime();
BENCHMARK(BM_VTRead_1MiB)->UseRealTime();
BENCHMARK(BM_raw_write_1MiB)->UseRealTime();
BENCHMARK(BM_VTWrite_1MiB)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The loops pair each VT row with its raw row, for example `BM_VTRead_100B/real_time` against
  // `BM_raw_read_100B/real_time`; the suffix comes from `UseRealTime`.
  for (const char* size : {"100B", "1MiB"}) {
    for (const char* op : {"read", "write"}) {
      std::string vt = std::string("BM_VT") + (op[0] == 'r' ? "Read_" : "Write_") + size + "/real_time";
      std::string raw = std::string("BM_raw_") + op + "_" + size + "/real_time";
      reporter.add_ratio(vt, raw, std::string(op[0] == 'r' ? "VTRead " : "VTWrite ") + size + " vs raw ping-pong");
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
