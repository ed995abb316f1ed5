// The driver's end of one connection to the Quen request front: a socket that is never waited
// on for longer than the caller allows, and whose wait another thread can end.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace quenodbc {

class Link {
 public:
  enum class Outcome { kOk, kTimedOut, kCancelled, kLost };

  Link();
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool open() const { return fd_ >= 0; }
  // Connects to "host:port" within `seconds` (0: no limit); `why` says what failed.
  Outcome connect(const std::string& server, unsigned seconds, std::string& why);
  // One frame out, one frame in, within `seconds` (0: no limit). The replies of requests that
  // were cancelled after they went out arrive first and are dropped. A time-out closes the
  // link, since a reply may still come and would be taken for the next one's; so does a cancel
  // that leaves part of a frame sent or read, this one's or a dropped one's.
  Outcome exchange(std::string_view body, std::string& reply, unsigned seconds);
  // From any thread: ends the wait of the exchange in progress, if there is one.
  void cancel();
  void close();

 private:
  class Wire;
  int fd_ = -1;
  int wake_ = -1;  // an eventfd that cancel() signals
  std::mutex mutex_;
  bool waiting_ = false;
  unsigned stale_ = 0;  // replies owed to cancelled requests
};

}  // namespace quenodbc
