// What one connection says and hears: the greeting, the login, then one handler per procedure
// code from a table. Commands, conversions, string functions, NLS, subroutines and indexes add
// their handlers to the same table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/rpcfront/wire.h"
#include "devserver/shell/commands.h"

namespace devserver::front {

// What every connection of one server shares.
struct ServerContext {
  engine::Engine& engine;
  std::string root;  // the configuration is read from here at every login
  bool nls = true;   // false: national language support is switched off (codes 70 to 73 refuse)
};

class Connection;
using Handler = void (*)(Connection& c, const Request& req, Reply& reply);

struct HandlerEntry {
  int32_t code;
  const char* name;
  Handler fn;
};

// The table, in ascending order of code; nullptr for a code the server does not serve.
std::span<const HandlerEntry> handlers();
const HandlerEntry* find_handler(int32_t code);

class Connection {
 public:
  Connection(ServerContext& ctx, int id, std::string peer);
  ~Connection();

  // Handles one request. Appends the reply packets (a finished command brings a second one).
  // False when the connection should end after they are sent.
  bool handle(const Request& req, std::vector<Reply>& replies);

  // Tells lock waits how to notice that the client has gone.
  void set_hung_up(std::function<bool()> f) { hung_up_ = std::move(f); }
  // Asked at a login that would succeed: false when no session place is free.
  void set_admit(std::function<bool()> f) { admit_ = std::move(f); }

  int id() const { return id_; }
  const std::string& peer() const { return peer_; }
  bool logged_in() const { return session_ != nullptr; }
  engine::Session& session() { return *session_; }
  engine::CommandProcessor& commands() { return *commands_; }
  const std::string& service() const { return service_; }
  ServerContext& context() { return ctx_; }
  // For handlers: the extra packets to send after the reply.
  std::vector<Reply>& trailers() { return trailers_; }
  // Why the current request was refused, for the log line.
  void refuse(std::string why) { refusal_ = std::move(why); }
  // Logs in without the protocol: for the fuzz harness and the engine's own tools.
  void adopt(std::unique_ptr<engine::Session> s, std::string service);

 private:
  bool greet(const Request& req, Reply& reply);
  bool login(const Request& req, Reply& reply);

  ServerContext& ctx_;
  int id_;
  std::string peer_;
  std::string service_;
  bool greeted_ = false;
  int failed_logins_ = 0;
  std::unique_ptr<engine::Session> session_;
  std::unique_ptr<engine::CommandProcessor> commands_;
  std::function<bool()> hung_up_;
  std::function<bool()> admit_;
  std::vector<Reply> trailers_;
  std::string refusal_;
};

namespace detail {
inline bool take_one(const Request& r, size_t i, int32_t& v) { return r.integer(i, v); }
inline bool take_one(const Request& r, size_t i, std::string_view& v) { return r.bytes(i, v); }
}  // namespace detail

// Takes request arguments 1, 2, ... (after the procedure code) into the outputs: int32_t for
// an integer argument, std::string_view for a string or binary one. False, with the reply set
// to the bad-request status, when one is missing or of the wrong type.
template <typename... Ts>
bool take(Connection& c, const Request& req, Reply& reply, Ts&... out) {
  size_t i = 1;
  bool ok = true;
  ((ok = ok && detail::take_one(req, i++, out)), ...);
  if (!ok) {
    reply.clear();
    reply.integer(kBadRequest);
    c.refuse("arguments missing or of the wrong type");
  }
  return ok;
}

}  // namespace devserver::front
