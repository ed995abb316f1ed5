// The Ganth Quen request front: a TCP listener (loopback by default) beside the RPC front,
// sharing its engine, so item and file locks are one set for every session of an account.
// One thread per connection, within the connection limit; each frame in is one request, each
// frame out one reply.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devserver/connection_limits.h"
#include "devserver/quenfront/quen_session.h"
#include "quen/protocol/frames.h"
#include "platform/net/net.h"

namespace devserver::quenfront {

inline constexpr int kDefaultQuenPort = quen::kDefaultPort;

struct QuenOptions {
  std::string root;
  std::string listen = "127.0.0.1";
  int port = kDefaultQuenPort;  // 0 picks a free port
  // Logs each request's verb and fixed arguments (never its free text: item contents,
  // commands, stacked input), for tests and diagnosis.
  bool log_requests = false;
  ConnectionLimits limits;
  int max_select_lists = kDefaultMaxSelectLists;
};

class QuenServer {
 public:
  QuenServer(engine::Engine& engine, QuenOptions options);
  ~QuenServer();
  QuenServer(const QuenServer&) = delete;
  QuenServer& operator=(const QuenServer&) = delete;

  bool start(std::string& why);
  int port() const { return port_; }
  // Accepts connections until stop().
  void run();
  // Safe from a signal handler.
  void stop();

 private:
  struct Conn;
  void serve(Conn& conn);
  void reap(bool all);

  engine::Engine& engine_;
  QuenOptions options_;
  FrontContext ctx_;
  ConnectionGate gate_;
  platform::net::Socket listener_ = platform::net::kInvalidSocket;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::list<std::unique_ptr<Conn>> conns_;
  int next_id_ = 1;
};

}  // namespace devserver::quenfront
