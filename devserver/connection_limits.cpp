/*
 * Decides when a server connection has been silent or unfinished too long, and whether a new
 * connection is let in. ConnectionClock belongs to one connection. From its connect time, its
 * login state and the time of the current packet's first byte, it gives the poll wait in seconds,
 * whether a deadline has passed, and a message saying why the connection went quiet.
 * ConnectionGate is shared by the connections of one front. Under a mutex it keeps their entries
 * and the counts of connections waiting for login and logged in. enter runs on accept, log_in
 * after a login, and leave on close. A limit of zero or below turns its check off.
 */
#include "devserver/connection_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

#include "devserver/engine/log.h"

namespace devserver {

namespace {

bool parse_int(std::string_view text, int& out) {
  // The whole text must be a number: "10x" and "" both fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int seconds_until(Clock::time_point now, Clock::time_point end) {
  // A deadline already reached gives 0.
  if (end <= now) return 0;
  // Rounded up: a wait never ends before its deadline, so a wait that runs out has passed it.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
  // Rounded up: 1001 ms remaining gives 2 s.
  return static_cast<int>((ms + 999) / 1000);
}

}  // namespace

// "10:30:60" gives start 10, rate 30, full 60. A single number such as "10" sets start and full to
// 10 with rate 100, so connections are dropped once 10 are waiting. A value out of range leaves
// out untouched and returns false.
bool parse_max_startups(std::string_view text, MaxStartups& out) {
  MaxStartups m;
  size_t a = text.find(':');
  if (a == std::string_view::npos) {
    if (!parse_int(text, m.start)) return false;
    m.full = m.start;
    m.rate = 100;
  } else {
    size_t b = text.find(':', a + 1);
    if (b == std::string_view::npos || !parse_int(text.substr(0, a), m.start) ||
        !parse_int(text.substr(a + 1, b - a - 1), m.rate) || !parse_int(text.substr(b + 1), m.full))
      return false;
  }
  if (m.start < 1 || m.full < m.start || m.full > 100000 || m.rate < 0 || m.rate > 100) return false;
  out = m;
  return true;
}

ConnectionClock::ConnectionClock(const ConnectionLimits& limits, Clock::time_point connected)
    : limits_(limits), connected_(connected) {}

void ConnectionClock::packet_begun(Clock::time_point now) {
  // A later call during the same packet keeps the first byte's time, so the packet deadline counts
  // from that byte.
  if (in_packet_) return;
  in_packet_ = true;
  packet_start_ = now;
}

bool ConnectionClock::login_over(Clock::time_point now) const {
  // The deadline is reached at exactly connect time plus the grace period, since the test is >=.
  return !logged_in_ && limits_.login_grace_time > 0 &&
         now >= connected_ + std::chrono::seconds(limits_.login_grace_time);
}

bool ConnectionClock::packet_over(Clock::time_point now) const {
  return in_packet_ && limits_.packet_timeout > 0 &&
         now >= packet_start_ + std::chrono::seconds(limits_.packet_timeout);
}

int ConnectionClock::wait_seconds(Clock::time_point now) const {
  // Starts at the idle timeout, or -1 for no bound, and each active deadline can only lower it.
  // With idle 300, grace 120 and 30 s since connecting, the wait is 90.
  int wait = limits_.idle_timeout > 0 ? limits_.idle_timeout : -1;
  auto bound = [&](Clock::time_point end) {
    int s = seconds_until(now, end);
    wait = wait < 0 ? s : std::min(wait, s);
  };
  if (!logged_in_ && limits_.login_grace_time > 0) bound(connected_ + std::chrono::seconds(limits_.login_grace_time));
  if (in_packet_ && limits_.packet_timeout > 0) bound(packet_start_ + std::chrono::seconds(limits_.packet_timeout));
  return wait;
}

ConnectionClock::Silence ConnectionClock::silence(size_t held, size_t whole, const char* unit,
                                                  Clock::time_point now) const {
  // For example, "12 of 40 bytes of a frame"; the unit is whatever the caller passes.
  const std::string part = std::to_string(held) + " of " + std::to_string(whole) + " bytes of a " + unit;
  // The login deadline is checked first, then the packet deadline; otherwise the text describes
  // idle silence. Each result pairs a detailed text with a short label.
  if (login_over(now)) {
    std::string why = "not logged in within " + std::to_string(limits_.login_grace_time) + " s of connecting";
    return {in_packet_ ? why + " (" + part + ")" : why, "login deadline"};
  }
  if (packet_over(now))
    return {part + " in the " + std::to_string(limits_.packet_timeout) + " s since its first byte", "packet deadline"};
  const std::string idle = std::to_string(limits_.idle_timeout);
  if (in_packet_) return {part + ", then nothing for " + idle + " s", "silent inside a packet"};
  if (!logged_in_) return {"nothing for " + idle + " s before login", "silent before login"};
  return {"no request for " + idle + " s", "idle"};
}

ConnectionGate::ConnectionGate(const ConnectionLimits& limits, std::string front, unsigned seed)
    : limits_(limits), front_(std::move(front)), random_(seed) {}

bool ConnectionGate::should_drop(size_t waiting) {
  const MaxStartups& m = limits_.startups;
  // Below start nothing is dropped, and at full or more everything is. In between, with start 10,
  // rate 30, full 60 and 35 waiting, p = (30 + 70 × 25 / 50) / 100 = 0.65.
  if (waiting < static_cast<size_t>(m.start)) return false;
  if (waiting >= static_cast<size_t>(m.full)) return true;
  // From `rate` percent at start up to 100 at full, as sshd's.
  const double p = (m.rate + (100.0 - m.rate) * (static_cast<double>(waiting) - m.start) / (m.full - m.start)) / 100.0;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
}

bool ConnectionGate::enter(int id, const std::string& peer, std::function<void()> close) {
  std::lock_guard lk(mu_);
  // The cap counts logged-in connections only. A refusal is logged and returns false without
  // adding an entry.
  if (limits_.max_connections > 0 && logged_in_ >= static_cast<size_t>(limits_.max_connections)) {
    log_peer(peer, "refused: sessions full", "%s %d (%s): refused: %zu connections logged in, the most allowed",
             front_.c_str(), id, peer.c_str(), logged_in_);
    return false;
  }
  // When a drop is drawn, the oldest connection still waiting is closed and removed to make room,
  // and the newcomer is then admitted. The close callback runs while the mutex is held.
  if (should_drop(waiting_)) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.logged_in; });
    if (oldest != entries_.end()) {
      log_peer(oldest->peer, "closed for a newer connection",
               "%s %d (%s): closed for a newer connection: %zu connections waiting for their login (max-startups "
               "%d:%d:%d)",
               front_.c_str(), oldest->id, oldest->peer.c_str(), waiting_, limits_.startups.start,
               limits_.startups.rate, limits_.startups.full);
      oldest->close();
      entries_.erase(oldest);
      --waiting_;
    }
  }
  // A new entry starts as not logged in and is counted as waiting.
  entries_.push_back(Entry{id, peer, std::move(close)});
  ++waiting_;
  return true;
}

bool ConnectionGate::log_in(int id) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  // Returns true again for an id that is already logged in. If the cap is reached, it returns
  // false and the entry stays waiting.
  if (it == entries_.end()) return false;  // closed for a newer connection meanwhile
  if (it->logged_in) return true;
  if (limits_.max_connections > 0 && logged_in_ >= static_cast<size_t>(limits_.max_connections)) return false;
  it->logged_in = true;
  --waiting_;
  ++logged_in_;
  return true;
}

void ConnectionGate::leave(int id) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return;
  // Lowers whichever count the entry was in. An unknown id changes nothing, so leaving after being
  // closed for a newer connection does not count that connection twice.
  --(it->logged_in ? logged_in_ : waiting_);
  entries_.erase(it);
}

size_t ConnectionGate::waiting() const {
  std::lock_guard lk(mu_);
  return waiting_;
}

size_t ConnectionGate::logged_in() const {
  std::lock_guard lk(mu_);
  return logged_in_;
}

std::string tcp_peer(int socket) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Only IPv4 peers give "address:port"; any other family, or a failed getpeername, gives "tcp".
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return "tcp";
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
  // ntohs turns the port from network byte order into a plain number.
  return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
}

}  // namespace devserver
