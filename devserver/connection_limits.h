// How many connections each front serves at once and how long a connection may take: one thread
// serves each connection, so without bounds idle, half-sent or never-logged-in connections pile
// up. Both fronts (RPC and Quen) use the same rules, from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace devserver {

using Clock = std::chrono::steady_clock;

inline constexpr int kDefaultMaxConnections = 100;
// A logged-in session may sit unused through a working day (an editor left open).
inline constexpr int kDefaultIdleTimeout = 8 * 3600;
// A client logs in with its first requests; a minute covers a slow password check on a busy machine.
inline constexpr int kDefaultLoginGraceTime = 60;
// Once a packet has begun the client has nothing to think about; a minute carries the largest
// packet over any link a development server is used on.
inline constexpr int kDefaultPacketTimeout = 60;

// Connections not yet logged in, sshd's MaxStartups: up to `start` of them are left alone; from
// there to `full`, each new connection closes the one that has waited longest for its login with a
// chance that rises from `rate` percent to 100; at `full` it always does. The new one is never
// turned away: a real client's login then always gets its chance. `start` lets a burst of clients
// logging in at once (a test suite's) through untouched.
struct MaxStartups {
  int start = 32;
  int rate = 30;
  int full = 100;
};
// "N" (start and full N) or "start:rate:full", with 1 <= start <= full and rate 0 to 100.
bool parse_max_startups(std::string_view text, MaxStartups& out);

struct ConnectionLimits {
  int max_connections = kDefaultMaxConnections;   // logged-in connections per front
  int idle_timeout = kDefaultIdleTimeout;         // seconds between requests after login; 0: none
  int login_grace_time = kDefaultLoginGraceTime;  // seconds from connect to login; 0: none
  int packet_timeout = kDefaultPacketTimeout;     // seconds from a packet's first byte to its last; 0: none
  MaxStartups startups;
};

// The waits of one connection. Before login every wait ends by the login deadline, counted from
// the connect whatever the client sends meanwhile; inside a packet (or frame) by that packet's
// deadline, counted from its first byte; and no single wait outlasts the idle time-out. A client
// that trickles bytes or sends requests that are not a login cannot stretch any of them.
class ConnectionClock {
 public:
  explicit ConnectionClock(const ConnectionLimits& limits, Clock::time_point connected = Clock::now());

  void logged_in() { logged_in_ = true; }
  // The first bytes of a packet came (again ignored until it is done).
  void packet_begun(Clock::time_point now = Clock::now());
  void packet_done() { in_packet_ = false; }
  bool in_packet() const { return in_packet_; }

  // Seconds the next wait may last: -1 without end, 0 when a deadline has passed.
  int wait_seconds(Clock::time_point now = Clock::now()) const;
  // Why a wait ended with nothing, for the log: `held` bytes of a `unit` ("packet", "frame") of
  // `whole` bytes are in. `kind` names the rule that ran out, for log_peer.
  struct Silence {
    std::string why;
    const char* kind;
  };
  Silence silence(size_t held, size_t whole, const char* unit, Clock::time_point now = Clock::now()) const;

 private:
  bool login_over(Clock::time_point now) const;
  bool packet_over(Clock::time_point now) const;

  const ConnectionLimits& limits_;
  Clock::time_point connected_;
  Clock::time_point packet_start_{};
  bool logged_in_ = false;
  bool in_packet_ = false;
};

// The connections of one front: those waiting for their login have a cap of their own
// (MaxStartups), and only logged-in ones count against max_connections. However many connect and
// never log in, they hold no session's place, and a new connection is never turned away for them:
// the one that has waited longest for its login makes room instead. Safe from any thread.
class ConnectionGate {
 public:
  // `front` opens the gate's log lines ("conn", "quen conn").
  ConnectionGate(const ConnectionLimits& limits, std::string front, unsigned seed = std::random_device{}());

  // A new connection, counted as waiting for its login; `close` ends it from another thread.
  // False (logged) when every session place is taken, so that no login could succeed. May close
  // the connection that has waited longest.
  bool enter(int id, const std::string& peer, std::function<void()> close);
  // At login: true when a session place is free; the connection then counts as logged in.
  bool log_in(int id);
  void leave(int id);

  size_t waiting() const;
  size_t logged_in() const;

 private:
  struct Entry {
    int id;
    std::string peer;
    std::function<void()> close;
    bool logged_in = false;
  };
  bool should_drop(size_t waiting);

  const ConnectionLimits& limits_;
  std::string front_;
  mutable std::mutex mu_;
  std::list<Entry> entries_;  // in the order they connected
  size_t waiting_ = 0, logged_in_ = 0;
  std::mt19937 random_;
};

// "a.b.c.d:port" of a TCP socket's peer, "tcp" when it has none.
std::string tcp_peer(int socket);

}  // namespace devserver
