// The listening side: TCP (loopback by default) and the local named pipe, one thread per
// connection, within the connection limit. A connection that sends a malformed packet, or goes away, ends alone; its
// session's locks, lists and files end with it.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devserver/connection_limits.h"
#include "devserver/engine/engine.h"
#include "devserver/rpcfront/dispatch.h"
#include "platform/net/net.h"
#include "zelrpc/wire.h"

namespace devserver::front {

inline constexpr int kDefaultPort = OVRPC_DEFAULT_PORT;  // the port the client library dials by default
inline constexpr const char* kDefaultPipe = "\\\\." OVRPC_PIPE_PATH;

struct ServerOptions {
  std::string root;
  std::string listen = "127.0.0.1";
  int port = kDefaultPort;  // 0 picks a free port
  bool tcp = true;
  bool pipe = true;
  std::string pipe_name = kDefaultPipe;
  bool sync = true;
  bool nls = true;  // --no-nls switches national language support off
  ConnectionLimits limits;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Takes the root (one server per root), binds the listeners. False with the reason.
  bool start(std::string& why);
  int port() const { return port_; }
  // Accepts connections until stop().
  void run();
  // Safe from a signal handler.
  void stop();

  engine::Engine& engine() { return engine_; }

 private:
  struct Conn;
  void serve(Conn* conn);
  void converse(Connection& front, Conn& conn);
  void reap(bool all);

  ServerOptions options_;
  engine::Engine engine_;
  ServerContext ctx_;
  ConnectionGate gate_;
  int root_lock_ = -1;
  platform::net::Socket listener_ = platform::net::kInvalidSocket;
  std::unique_ptr<platform::net::PipeServer> pipe_server_;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::list<std::unique_ptr<Conn>> conns_;
  int next_id_ = 1;
};

}  // namespace devserver::front
