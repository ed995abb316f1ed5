#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace zelrpc {

void trace_write(const char* fmt, ...) {
  char line[2048];
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  int n = snprintf(line, sizeof line, "RPCPID=%d - %02d:%02d:%02d - ", static_cast<int>(getpid()), t.tm_hour, t.tm_min,
                   t.tm_sec);
  va_list ap;
  va_start(ap, fmt);
  int m = vsnprintf(line + n, sizeof line - size_t(n), fmt, ap);
  va_end(ap);
  size_t len = size_t(n) + (m < 0 ? 0 : size_t(m));
  if (len >= sizeof line) {
    len = sizeof line - 1;
    line[len - 1] = '\n';  // a long message is cut, but the line still ends
  }
  fflush(stderr);  // keep order with anything the program wrote through stdio
  const char* p = line;
  while (len > 0) {
    ssize_t w = write(STDERR_FILENO, p, len);
    if (w <= 0) break;
    p += w;
    len -= size_t(w);
  }
}

}  // namespace zelrpc
