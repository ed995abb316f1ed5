// devserver: reads of a 100-byte record over loopback TCP, one client and 16 at once, against
// a raw socket ping-pong of the same byte counts (the request packet and the reply packet)
// measured in the same run. The server runs in this process on a fresh root.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/engine/config.h"
#include "devserver/engine/session.h"
#include "devserver/engine/log.h"
#include "devserver/rpcfront/server.h"
#include "devserver/rpcfront/wire.h"
#include "platform/net/net.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;
namespace net = platform::net;
using namespace devserver;

namespace {

constexpr int kMaxThreads = 16;
const std::string kPassword = "bench-password";

net::Socket connect_to(int port) {
  uint32_t addr = 0;
  net::resolve_ipv4("127.0.0.1", addr);
  net::Socket s = net::tcp_socket();
  if (s == net::kInvalidSocket || net::tcp_connect(s, addr, port) != 0) return net::kInvalidSocket;
  return s;
}

bool send_all(net::Socket s, const uint8_t* p, size_t n) {
  while (n > 0) {
    long w = net::send(s, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool recv_all(net::Socket s, uint8_t* p, size_t n) {
  while (n > 0) {
    long r = net::recv(s, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One reply packet, read as the client library reads it: whatever has come, up to the header,
// in one recv (a small reply usually arrives whole), then the rest of the data area it
// announces. Returns the status argument; -1 when the connection failed or more came than
// one reply (one request is in flight at a time).
int32_t read_reply(net::Socket s, std::vector<uint8_t>& buf) {
  constexpr size_t kRoom = 4096;
  buf.resize(kRoom);
  size_t have = 0;
  while (have < zelrpc::kHeaderSize) {
    long r = net::recv(s, buf.data() + have, buf.size() - have);
    if (r <= 0) return -1;
    have += static_cast<size_t>(r);
  }
  zelrpc::Header h = zelrpc::decode_header(buf.data(), OVRPC_TCP);
  const size_t whole = zelrpc::kHeaderSize + h.message_length;
  if (have > whole) return -1;
  buf.resize(std::max(whole, have));
  if (!recv_all(s, buf.data() + have, whole - have)) return -1;
  buf.resize(whole);
  if (h.return_code != 0 || h.arg_count == 0) return -1;
  return static_cast<int32_t>(zelrpc::get32(buf.data() + zelrpc::kHeaderSize + 8 * h.arg_count, OVRPC_TCP));
}

std::vector<uint8_t> packet(const front::Reply& args) { return args.encode(OVRPC_TCP, 2); }

struct World {
  std::string dir;
  std::unique_ptr<front::Server> server;
  std::thread server_thread;
  std::vector<uint8_t> read_request;  // with the file handle every fresh session gets: 1
  size_t reply_size = 0;

  // The raw ping-pong peer: reads a request's worth of bytes, answers a reply's worth.
  net::Socket echo_listener = net::kInvalidSocket;
  int echo_port = 0;
  std::thread echo_thread;
  std::vector<std::thread> echo_workers;
  std::atomic<bool> stopping{false};

  bool start() {
    std::string t = (fs::temp_directory_path() / "devserver-bench-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) return false;
    dir = t;
    set_log_file(dir + "/server.log");
    engine::Engine eng;
    engine::AccountInfo acct{"BENCH", dir + "/accounts/BENCH", engine::Kind::Orvane};
    std::string why;
    if (!engine::create_account(eng, acct, {{"DATA", false}}, why)) return false;
    {
      engine::Session s(eng, acct, "bench");
      int32_t h = 0, type = 0, code = 0;
      if (s.open_file(false, "DATA", h, type) != 0) return false;
      std::string rec(100, 'r');
      rec[20] = engine::kFieldMark;
      rec[60] = engine::kFieldMark;
      if (s.write(h, 0, "R100", rec, code) != 0) return false;
    }
    engine::Config cfg;
    cfg.accounts.push_back(acct);
    cfg.users["bench"] = engine::hash_password(kPassword);
    if (!cfg.save(dir, why)) return false;

    front::ServerOptions o;
    o.root = dir;
    o.port = 0;
    o.pipe = false;
    server = std::make_unique<front::Server>(o);
    if (!server->start(why)) return false;
    server_thread = std::thread([this] { server->run(); });

    read_request = packet(front::Reply().integer(37).integer(1).integer(0).binary("R100"));
    front::Reply answer;
    answer.integer(0).integer(0).binary(std::string(100, 'r'));
    reply_size = packet(answer).size();

    echo_listener = net::tcp_listen("127.0.0.1", 0, echo_port);
    if (echo_listener == net::kInvalidSocket) return false;
    echo_thread = std::thread([this] {
      while (!stopping) {
        net::Socket c = net::tcp_accept(echo_listener);
        if (c == net::kInvalidSocket || stopping) break;
        echo_workers.emplace_back([this, c] {
          std::vector<uint8_t> in(read_request.size()), out(reply_size, 'p');
          while (recv_all(c, in.data(), in.size()) && send_all(c, out.data(), out.size())) {
          }
          net::close_socket(c);
        });
      }
    });
    return true;
  }

  void stop() {
    stopping = true;
    if (server) server->stop();
    if (server_thread.joinable()) server_thread.join();
    net::Socket poke = connect_to(echo_port);  // wakes the accept
    if (poke != net::kInvalidSocket) net::close_socket(poke);
    if (echo_thread.joinable()) echo_thread.join();
    for (auto& w : echo_workers) w.join();
    net::close_socket(echo_listener);
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

World g_world;

// A logged-in session with the DATA file open as handle 1.
net::Socket devserver_session() {
  net::Socket s = connect_to(g_world.server->port());
  if (s == net::kInvalidSocket) return s;
  std::string pw = kPassword;
  for (char& c : pw) c = static_cast<char>(static_cast<uint8_t>(c) ^ front::password_xor_key());
  std::vector<uint8_t> buf;
  for (const auto& p : {packet(front::Reply().string("defcs")),
                        packet(front::Reply().integer(4).integer(6).binary("bench").binary(pw).binary("BENCH")),
                        packet(front::Reply().integer(34).integer(0).binary("DATA"))}) {
    if (!send_all(s, p.data(), p.size()) || read_reply(s, buf) < 0) {
      net::close_socket(s);
      return net::kInvalidSocket;
    }
  }
  return s;
}

// CPU time of the whole process: client, server and ping-pong threads alike. On a shared
// machine the clock also counts others' work; this counts only ours.
double process_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// With one client the process does nothing but its requests, so its CPU time per request is
// what one request costs at both ends.
class CpuPerItem {
 public:
  explicit CpuPerItem(benchmark::State& st) : st_(st), start_(st.threads() == 1 ? process_cpu_ns() : 0) {}
  ~CpuPerItem() {
    if (st_.threads() == 1)
      st_.counters["process_cpu_ns"] =
          benchmark::Counter(process_cpu_ns() - start_, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& st_;
  double start_;
};

void BM_raw_pingpong_read_sized(benchmark::State& st) {
  net::Socket s = connect_to(g_world.echo_port);
  std::vector<uint8_t> in(g_world.reply_size);
  CpuPerItem cpu(st);
  for (auto _ : st) {
    if (!send_all(s, g_world.read_request.data(), g_world.read_request.size()) || !recv_all(s, in.data(), in.size())) {
      st.SkipWithError("ping-pong failed");
      break;
    }
  }
  st.SetItemsProcessed(st.iterations());
  net::close_socket(s);
}

void BM_devserver_read_100B(benchmark::State& st) {
  net::Socket s = devserver_session();
  if (s == net::kInvalidSocket) {
    st.SkipWithError("no devserver session");
    for (auto _ : st) {
    }
    return;
  }
  std::vector<uint8_t> buf;
  CpuPerItem cpu(st);
  for (auto _ : st) {
    if (!send_all(s, g_world.read_request.data(), g_world.read_request.size()) || read_reply(s, buf) != 0) {
      st.SkipWithError("read failed");
      break;
    }
    if (buf.size() != g_world.reply_size) {
      st.SkipWithError("unexpected reply size");
      break;
    }
  }
  st.SetItemsProcessed(st.iterations());
  net::close_socket(s);
}

BENCHMARK(BM_raw_pingpong_read_sized)->UseRealTime()->Threads(1)->Threads(kMaxThreads);
BENCHMARK(BM_devserver_read_100B)->UseRealTime()->Threads(1)->Threads(kMaxThreads);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!g_world.start()) {
    std::fprintf(stderr, "devserver_bench: cannot set up the server (see %s)\n", g_world.dir.c_str());
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  reporter.add_ratio("BM_devserver_read_100B/real_time/threads:1", "BM_raw_pingpong_read_sized/real_time/threads:1",
                     "devserver read 100 B vs raw ping-pong, 1 client");
  reporter.add_ratio("BM_devserver_read_100B/real_time/threads:16", "BM_raw_pingpong_read_sized/real_time/threads:16",
                     "devserver read 100 B vs raw ping-pong, 16 clients");
  // What 16 clients gain over one; the raw ping-pong's own gain is the most the machine gives.
  reporter.add_ratio("BM_devserver_read_100B/real_time/threads:16", "BM_devserver_read_100B/real_time/threads:1",
                     "devserver read 100 B, 16 clients vs 1 client");
  reporter.add_ratio("BM_raw_pingpong_read_sized/real_time/threads:16",
                     "BM_raw_pingpong_read_sized/real_time/threads:1", "raw ping-pong, 16 clients vs 1 client");
  reporter.add_counter_ratio("BM_devserver_read_100B/real_time/threads:1",
                             "BM_raw_pingpong_read_sized/real_time/threads:1", "process_cpu_ns",
                             "CPU per read, devserver vs raw ping-pong, 1 client");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_world.stop();
  return 0;
}
