/*
 * Writes timestamped log lines to the chosen file or to standard error, and throttles lines a
 * client can provoke. Output goes through one mutex, so lines from different threads never
 * interleave. log_line and log_peer format into a fixed buffer and hand the text to write_line.
 * log_peer first asks a shared RepeatCounter, under its own mutex, whether the line is the first
 * of its kind from that address in the interval. flush_peer_log later writes a summary line for
 * each interval that has ended. printable renders client bytes for such lines.
 */
#include "devserver/engine/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace devserver {

namespace {
// Guards g_file and serializes every write. set_log_file and write_line both take it, so a file
// swap never happens in the middle of a line.
std::mutex g_mu;
FILE* g_file = nullptr;

// A separate lock, so counting never waits on output. It is always released before write_line
// takes g_mu, so the two locks are never held together.
std::mutex g_repeat_mu;
RepeatCounter g_repeats;

void write_line(const char* text) {
  // The clock is read before taking g_mu. The milliseconds are tv_nsec / 1000000, printed with
  // %03ld: 5000000 ns prints as "005".
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
  std::lock_guard lk(g_mu);
  FILE* out = g_file != nullptr ? g_file : stderr;
  std::fprintf(out, "devserver %s.%03ld %s\n", when, ts.tv_nsec / 1000000, text);
  // Flushed after each line, so the line is in the file or on the terminal as soon as the call
  // returns.
  std::fflush(out);
}

void write_formatted(const char* format, va_list ap) {
  // vsnprintf truncates longer text to 1023 characters plus the terminator, so an overlong line is
  // cut and never overflows.
  char text[1024];
  std::vsnprintf(text, sizeof text, format, ap);
  write_line(text);
}

}  // namespace

bool set_log_file(const std::string& path) {
  std::lock_guard lk(g_mu);
  // In the mode, "a" appends to the file and "e" asks glibc to open it close-on-exec.
  if (g_file != nullptr) std::fclose(g_file);
  g_file = nullptr;
  // An empty path leaves g_file null, and write_line then falls back to stderr.
  if (path.empty()) return true;
  g_file = std::fopen(path.c_str(), "ae");
  return g_file != nullptr;
}

void log_line(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  write_formatted(format, ap);
  va_end(ap);
}

void log_peer(const std::string& peer, const char* kind, const char* format, ...) {
  {
    std::lock_guard lk(g_repeat_mu);
    // When the counter says the line is a repeat, the arguments are never formatted. The lock is
    // dropped before the line is formatted and written.
    if (!g_repeats.first(peer, kind, RepeatCounter::Clock::now())) return;
  }
  va_list ap;
  va_start(ap, format);
  write_formatted(format, ap);
  va_end(ap);
}

void flush_peer_log() {
  std::vector<std::string> lines;
  {
    std::lock_guard lk(g_repeat_mu);
    // The summary lines are collected under the counter lock and written only after it is
    // released.
    lines = g_repeats.over(RepeatCounter::Clock::now());
  }
  for (const auto& l : lines) write_line(l.c_str());
}

std::string RepeatCounter::address(std::string_view peer) {
  size_t colon = peer.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == peer.size()) return std::string(peer);
  for (char c : peer.substr(colon + 1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::string(peer);
  return std::string(peer.substr(0, colon));
}

bool RepeatCounter::first(std::string_view peer, std::string_view kind, Clock::time_point now) {
  // The key is the address without its port plus the kind. try_emplace builds the Count only when
  // the key is new.
  auto [it, fresh] = counts_.try_emplace({address(peer), std::string(kind)}, Count{now});
  Count& c = it->second;
  // Once lines have been counted, the next one waits for their count to be written first.
  if (fresh || (c.dropped == 0 && now - c.since >= interval_)) {
    c = Count{now};
    return true;
  }
  ++c.dropped;
  return false;
}

std::vector<std::string> RepeatCounter::over(Clock::time_point now) {
  std::vector<std::string> out;
  for (auto it = counts_.begin(); it != counts_.end();) {
    Count& c = it->second;
    // Entries still inside their interval are left alone.
    if (now - c.since < interval_) {
      ++it;
      continue;
    }
    // Quiet entries are erased once their interval ends. The map then holds only peers seen within
    // the last interval or with a count still to write.
    if (c.dropped == 0) {
      it = counts_.erase(it);
      continue;
    }
    // The elapsed seconds are truncated: 10.7 s is reported as 10 s.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - c.since).count();
    out.push_back(std::to_string(c.dropped) + " more \"" + it->first.second + "\" from " + it->first.first +
                  " in the last " + std::to_string(secs) + " s");
    // The next interval starts counting at once: a flood goes on being summed, one line per interval.
    c = Count{now};
    ++it;
  }
  return out;
}

// Each byte becomes one character or a four-character \xHH, and max counts input bytes. A
// backslash is escaped as well, so a literal "\x" in the input cannot pass for an escape: "a\nb"
// becomes a\x0Ab.
std::string printable(const std::string& bytes, size_t max) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

}  // namespace devserver
