// An allocator for out-of-memory tests: blocks above a limit are refused, smaller ones come
// from the C library.
#pragma once

#include <cstdlib>

#include "zelrpc/alloc.h"

namespace rpctest {

inline size_t g_allocation_limit = 0;

inline void* limited_malloc(size_t n) { return n > g_allocation_limit ? nullptr : std::malloc(n); }
inline void* limited_calloc(size_t n, size_t m) { return n * m > g_allocation_limit ? nullptr : std::calloc(n, m); }
inline void* limited_realloc(void* p, size_t n) { return n > g_allocation_limit ? nullptr : std::realloc(p, n); }

inline const zelrpc::Allocator kLimitedAllocator{limited_malloc, limited_calloc, limited_realloc, std::free};

}  // namespace rpctest
