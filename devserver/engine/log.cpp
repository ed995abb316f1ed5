#include "devserver/engine/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace devserver {

namespace {
std::mutex g_mu;
FILE* g_file = nullptr;
}  // namespace

bool set_log_file(const std::string& path) {
  std::lock_guard lk(g_mu);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = nullptr;
  if (path.empty()) return true;
  g_file = std::fopen(path.c_str(), "ae");
  return g_file != nullptr;
}

void log_line(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
  std::lock_guard lk(g_mu);
  FILE* out = g_file != nullptr ? g_file : stderr;
  std::fprintf(out, "devserver %s.%03ld %s\n", when, ts.tv_nsec / 1000000, text);
  std::fflush(out);
}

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
