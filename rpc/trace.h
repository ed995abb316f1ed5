// Trace lines on standard error, gated by the process-wide level.
#pragma once

#include <cstdint>

#include "state.h"

namespace zelrpc {

// Writes one line "RPCPID=<pid> - hh:mm:ss - <message>" to standard error in a single write.
void trace_write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zelrpc

// The level test stays inline so that tracing off costs one comparison. ZELRPC_NO_TRACE builds
// the library with every trace line removed, as the benchmark's baseline for that comparison.
#ifdef ZELRPC_NO_TRACE
#define OVTRACING(level) false
#define OVTRACE(level, ...)                        \
  do {                                             \
    if (false) ::zelrpc::trace_write(__VA_ARGS__); \
  } while (0)
#else
#define OVTRACING(level) (::zelrpc::g_state.trace_level >= (level))
#define OVTRACE(level, ...)                                                           \
  do {                                                                                \
    if (::zelrpc::g_state.trace_level >= (level)) ::zelrpc::trace_write(__VA_ARGS__); \
  } while (0)
#endif
