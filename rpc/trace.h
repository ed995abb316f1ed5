// Trace lines on standard error, gated by the process-wide level.
#pragma once

#include <cstdint>

namespace zelrpc {

extern int32_t g_trace_level;

// Writes one line "RPCPID=<pid> - hh:mm:ss - <message>" to standard error in a single write.
void trace_write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zelrpc

// The level test stays inline so that tracing off costs one comparison.
#define OVTRACE(level, ...)                                    \
  do {                                                         \
    if (::zelrpc::g_trace_level >= (level)) ::zelrpc::trace_write(__VA_ARGS__); \
  } while (0)
