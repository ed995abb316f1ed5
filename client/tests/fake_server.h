// A programmable server for the client library's tests: accepts any number of connections and
// answers each request through a handler chosen by procedure code, so that tests can produce
// statuses and timings that a well-behaved server never would.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scripted_peer.h"

namespace clienttest {

using rpctest::Bytes;
using rpctest::Value;

struct Request {
  int connection = 0;       // 1 for the first connection accepted, and so on
  int code = 0;             // the procedure code (argument 1)
  std::vector<Value> args;  // the arguments after the code
  std::string service;      // the greeting's service name (greeting only)
  bool login = false;       // code 4 as the first call after the greeting
};

// What to send back: zero or more packets, after an optional delay.
struct Answer {
  std::vector<Bytes> packets;
  std::chrono::milliseconds delay{0};
};

Answer reply(std::vector<Value> values);

class FakeServer {
 public:
  using Handler = std::function<Answer(const Request&)>;

  // Starts with handlers for a plain login: greeting, login 0, server facts, map and locale.
  FakeServer();
  ~FakeServer();

  std::string host_spec() const { return "127.0.0.1:" + std::to_string(port_); }
  void on(int code, Handler h);
  void on_login(Handler h);
  // Every request received so far, in order.
  std::vector<Request> requests();
  int requests_with_code(int code);

 private:
  void accept_loop();
  void serve(platform::net::Socket s, int number);

  platform::net::Socket listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<int, Handler> handlers_;
  Handler login_;
  std::vector<Request> log_;
  std::vector<std::thread> threads_;
  std::vector<platform::net::Socket> open_;
  std::thread acceptor_;
};

}  // namespace clienttest
