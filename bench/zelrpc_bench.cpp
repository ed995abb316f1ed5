// zelrpc32: packing and decoding against memcpy of the same bytes, and calls over loopback TCP
// against a raw socket ping-pong of the same byte counts. The library is loaded twice with
// dlopen, as built and with tracing compiled out, and bound through its ordinal table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zelrpc/codec.h"
#include "platform/net/net.h"
#include "loopback_peer.h"
#include "ratio_reporter.h"
#include "zelrpc32.h"

namespace net = platform::net;
using namespace penlow_bench;

namespace {

// ---- codec ----

std::vector<uint8_t> g_big(1 << 20, 0x5A);

// The baseline for packing and decoding: one copy of the same 1 MiB into a buffer 64 bytes larger.
void BM_memcpy_1MiB(benchmark::State& st) {
  std::vector<uint8_t> dst(g_big.size() + 64);
  for (auto _ : st) {
    std::memcpy(dst.data(), g_big.data(), g_big.size());
    benchmark::DoNotOptimize(dst.data());
    // ClobberMemory makes the copied bytes count as observed, so the copy is kept.
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g_big.size()));
}

// The area is grown once, before the loop, to the data size plus 64.
void BM_pack_1MiB_binary(benchmark::State& st) {
  ovrpc_arg a{};
  a.type = OVRPC_BINARY;
  a.length = int32_t(g_big.size());
  // The argument points into g_big without copying it; count and length are both 1,048,576.
  a.value.b = {a.length, reinterpret_cast<char*>(g_big.data())};
  PackBuffer area;
  area.grow(g_big.size() + 64);
  for (auto _ : st) {
    size_t len = 0;
    zelrpc::pack_data(OVRPC_TCP, 1, &a, nullptr, area, len);
    benchmark::DoNotOptimize(area.data);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g_big.size()));
}

void BM_decode_1MiB_binary(benchmark::State& st) {
  ovrpc_arg a{};
  a.type = OVRPC_BINARY;
  a.length = int32_t(g_big.size());
  a.value.b = {a.length, reinterpret_cast<char*>(g_big.data())};
  PackBuffer area;
  size_t len = 0;
  // Packed once, outside the loop; every iteration then decodes the same len bytes from area.v.
  zelrpc::pack_data(OVRPC_TCP, 1, &a, nullptr, area, len);
  ovrpc_arg r[1];
  for (auto _ : st) {
    int32_t n = 0;
    zelrpc::unpack_data(OVRPC_TCP, area.v.data(), int32_t(len), 1, 0, r, 1, n);
    // A caller copies what it keeps: that copy is the decoder's real cost.
    std::vector<uint8_t> copy(reinterpret_cast<uint8_t*>(r[0].value.b.data),
                              reinterpret_cast<uint8_t*>(r[0].value.b.data) + r[0].value.b.count);
    // Keeping the copy observed stops the copy-out, which the ratio counts as decode cost, from
    // being dropped.
    benchmark::DoNotOptimize(copy.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(g_big.size()));
}

// 100 small arguments: integers and short strings, as a typical call carries.
struct Small {
  // Every string is stored before any pointer is taken in the second loop, because push_back may
  // reallocate and move earlier strings' bytes.
  std::vector<std::string> texts;
  std::vector<ovrpc_arg> args;
  size_t value_bytes = 0;
  Small() {
    for (int i = 0; i < 100; ++i) texts.push_back("field-" + std::to_string(i));
    for (int i = 0; i < 100; ++i) {
      ovrpc_arg a{};
      // Even i gives an integer and odd i a string, so there are 50 of each.
      if (i % 2 == 0) {
        a.type = OVRPC_INTEGER;
        a.length = 1;
        a.value.i = i;
        value_bytes += 4;
      } else {
        a.type = OVRPC_STRING;
        a.length = int32_t(texts[size_t(i)].size());
        a.value.s = texts[size_t(i)].data();
        value_bytes += size_t(a.length) + 1;
      }
      args.push_back(a);
    }
  }
};
Small g_small;

// Lays the same values end to end: 50 × 4 integer bytes plus 50 strings of their length + 1, that
// is 5 × 8 + 45 × 9 = 445, 645 bytes in all, well under the 4096 available.
void BM_memcpy_100_small(benchmark::State& st) {
  std::vector<uint8_t> dst(4096);
  for (auto _ : st) {
    uint8_t* p = dst.data();
    for (const auto& a : g_small.args) {
      if (a.type == OVRPC_INTEGER) {
        std::memcpy(p, &a.value.i, 4);
        p += 4;
      } else {
        // The + 1 also copies the zero that ends each std::string's bytes.
        std::memcpy(p, a.value.s, size_t(a.length) + 1);
        p += a.length + 1;
      }
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void BM_pack_100_small(benchmark::State& st) {
  PackBuffer area;
  area.grow(8192);
  for (auto _ : st) {
    size_t len = 0;
    // All 100 arguments are packed into an area grown beforehand to 8192.
    zelrpc::pack_data(OVRPC_TCP, 100, g_small.args.data(), nullptr, area, len);
    benchmark::DoNotOptimize(area.data);
    benchmark::ClobberMemory();
  }
}

void BM_decode_100_small(benchmark::State& st) {
  PackBuffer area;
  size_t len = 0;
  zelrpc::pack_data(OVRPC_TCP, 100, g_small.args.data(), nullptr, area, len);
  std::vector<uint8_t> pristine(area.v.begin(), area.v.begin() + long(len));
  ovrpc_arg r[100];
  for (auto _ : st) {
    int32_t n = 0;
    // Decodes the same packed bytes each time and leaves the results in r without copying them,
    // unlike the 1 MiB decode.
    zelrpc::unpack_data(OVRPC_TCP, area.v.data(), int32_t(len), 100, 0, r, 100, n);
    benchmark::DoNotOptimize(r);
  }
}

// ---- calls over loopback ----

constexpr size_t kPayload = 100;
char g_payload[kPayload] = {};

// The peer sends this back for every request: integer 0 as the status, then the 100 payload bytes.
Bytes reply_packet() { return packet({integer(0), binary(g_payload, kPayload)}); }

// The library bound by ordinal, as a client does.
struct Lib {
  decltype(&ovrpc_init) init = nullptr;
  decltype(&ovrpc_connect) connect = nullptr;
  decltype(&ovrpc_call) call = nullptr;
  decltype(&ovrpc_close) close = nullptr;

  explicit Lib(const char* path) {
    // RTLD_DEEPBIND makes each loaded copy resolve its own symbols within itself, so the traced
    // and untraced builds can be loaded side by side; a failed load ends the process.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (h == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
      std::exit(1);
    }
    auto* table = static_cast<const ovrpc_ordinal*>(dlsym(h, "zelrpc32_ordinals"));
    // Entry k of the table is ordinal k + 1, so ordinals 6, 5, 3 and 4 give init, connect, call
    // and close, the same ordinals framework.cpp binds for those members.
    init = reinterpret_cast<decltype(init)>(table[6 - 1].function);
    connect = reinterpret_cast<decltype(connect)>(table[5 - 1].function);
    call = reinterpret_cast<decltype(call)>(table[3 - 1].function);
    close = reinterpret_cast<decltype(close)>(table[4 - 1].function);
    // Each loaded copy is initialised exactly once, when it is bound.
    init();
  }
};

void run_calls(benchmark::State& st, const Lib& lib) {
  LoopbackPeer peer(std::map<int, Bytes>{}, reply_packet());
  ovrpc_wait w{30, 0};
  int32_t status = 0;
  std::string host = "127.0.0.1:" + std::to_string(peer.port());
  // Connects with a wait of {30, 0} to the peer's loopback port; a connection of 0 means failure.
  int32_t conn = lib.connect(host.c_str(), "defcs", &w, &status);
  if (conn == 0) {
    st.SkipWithError("connect failed");
    return;
  }
  ovrpc_arg a = binary(g_payload, kPayload);
  ovrpc_arg r[4];
  for (auto _ : st) {
    // n is reset to 4 each time because the call uses it as the room for results on the way in and
    // the count received on the way out.
    int32_t n = 4;
    if (lib.call(conn, nullptr, 1, &a, &n, r, &w) != 0) {
      st.SkipWithError("call failed");
      break;
    }
  }
  lib.close(conn);
}

// Function-local statics load each copy on first use by its benchmark and keep it for the rest of
// the process.
const Lib& traced() {
  static Lib lib(ZELRPC32_PATH);
  return lib;
}
const Lib& untraced() {
  static Lib lib(ZELRPC32_NOTRACE_PATH);
  return lib;
}

void BM_call_100B_level0(benchmark::State& st) { run_calls(st, traced()); }
void BM_call_100B_no_tracing(benchmark::State& st) { run_calls(st, untraced()); }

void BM_raw_pingpong_100B(benchmark::State& st) {
  // The same byte counts as one call: the request packet and the reply packet.
  const size_t request = zelrpc::kHeaderSize + 8 + kPayload;
  Bytes answer = reply_packet();
  LoopbackPeer peer(request, answer);
  platform::net::Socket s = peer.connect_raw();
  Bytes out(request, 1), in(answer.size());
  for (auto _ : st) {
    platform::net::send(s, out.data(), out.size());
    // The loop ends as soon as a full reply cannot be read.
    if (!LoopbackPeer::read_exact(s, in.data(), in.size())) break;
  }
  platform::net::close_socket(s);
}

}  // namespace

BENCHMARK(BM_memcpy_1MiB);
BENCHMARK(BM_pack_1MiB_binary);
BENCHMARK(BM_decode_1MiB_binary);
BENCHMARK(BM_memcpy_100_small);
BENCHMARK(BM_pack_100_small);
BENCHMARK(BM_decode_100_small);
// Real time is measured because most of each round trip is spent waiting on the socket, not using
// this thread's CPU.
BENCHMARK(BM_raw_pingpong_100B)->UseRealTime();
BENCHMARK(BM_call_100B_level0)->UseRealTime();
BENCHMARK(BM_call_100B_no_tracing)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_pack_1MiB_binary", "BM_memcpy_1MiB", "pack 1 MiB binary vs memcpy");
  reporter.add_ratio("BM_decode_1MiB_binary", "BM_memcpy_1MiB", "decode (and copy out) 1 MiB binary vs memcpy");
  reporter.add_ratio("BM_pack_100_small", "BM_memcpy_100_small", "pack 100 small arguments vs memcpy of them");
  reporter.add_ratio("BM_decode_100_small", "BM_memcpy_100_small", "decode 100 small arguments vs memcpy");
  // These benchmarks use real time, so they are reported under names ending in /real_time and the
  // ratios must use those names.
  reporter.add_ratio("BM_call_100B_level0/real_time", "BM_raw_pingpong_100B/real_time",
                     "ovrpc_call 100 B vs raw ping-pong");
  reporter.add_ratio("BM_call_100B_level0/real_time", "BM_call_100B_no_tracing/real_time",
                     "trace level 0 vs tracing compiled out");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
