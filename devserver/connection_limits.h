// How many connections each front serves at once and how long a connection may stay silent:
// one thread serves each connection, so without bounds idle or half-sent connections pile up.
#pragma once

#include <algorithm>
#include <cstddef>

namespace devserver {

inline constexpr int kDefaultMaxConnections = 100;
// A logged-in session may sit unused through a working day (an editor left open).
inline constexpr int kDefaultIdleTimeout = 8 * 3600;
// Before login, and inside a request that has begun, the client has nothing to think about:
// silence this long means it is gone (or never meant to talk).
inline constexpr int kQuietTimeout = 30;

struct ConnectionLimits {
  int max_connections = kDefaultMaxConnections;  // per front
  int idle_timeout = kDefaultIdleTimeout;        // seconds between requests after login; 0: none

  // Seconds a wait for the client's next byte may last: between requests after login, the idle
  // time-out; else the quiet one, or the idle one when that is shorter. -1: no limit.
  int wait_seconds(bool logged_in, bool inside_request) const {
    if (logged_in && !inside_request) return idle_timeout > 0 ? idle_timeout : -1;
    return idle_timeout > 0 ? std::min(idle_timeout, kQuietTimeout) : kQuietTimeout;
  }
};

}  // namespace devserver
