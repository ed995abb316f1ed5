// The server's log: one line per event, to standard error or a file, safe from any thread.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

// Sends later lines to the file (appending); "" goes back to standard error. False on failure.
bool set_log_file(const std::string& path);
// Writes "devserver <time> <text>" as one line.
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shown in logs instead of raw client bytes: printable ASCII kept, others as \xHH, cut at max.
std::string printable(const std::string& bytes, size_t max = 64);

// For lines a client can make the server write over and over (refusals, connections closed for
// what they did): the first line of a kind from one peer address in each interval is written, the
// rest only counted, and the count is written once the interval is over. `peer` may carry a port
// (":N"), which is not part of the address: a flood comes on many ports.
void log_peer(const std::string& peer, const char* kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes the counts of intervals that are over; the accept loops call it at least every second.
void flush_peer_log();

// The counting behind log_peer, on a clock the caller gives.
class RepeatCounter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{10};
  explicit RepeatCounter(Clock::duration interval = kInterval) : interval_(interval) {}

  // True when the line is to be written; false when it is counted instead.
  bool first(std::string_view peer, std::string_view kind, Clock::time_point now);
  // A line for each kind and peer whose interval is over and that had lines counted.
  std::vector<std::string> over(Clock::time_point now);

  static std::string address(std::string_view peer);

 private:
  struct Count {
    Clock::time_point since;
    size_t dropped = 0;
  };
  Clock::duration interval_;
  std::map<std::pair<std::string, std::string>, Count> counts_;
};

}  // namespace devserver
