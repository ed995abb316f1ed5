// The memory functions of the RPC library and the packet code, behind one table so that tests
// can make an allocation fail and check the status that follows.
#pragma once

#include <cstddef>

namespace zelrpc {

struct Allocator {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
};

// The table in force: the C library's unless a test put another in place.
const Allocator& allocator();
// Null restores the C library's functions.
void set_allocator(const Allocator* a);

}  // namespace zelrpc
