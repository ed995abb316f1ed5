/*
 * Keeps one process-wide allocator table, initially the C library's functions; set_allocator swaps
 * it, and null restores that default.
 */
#include "zelrpc/alloc.h"

#include <cstdlib>

namespace zelrpc {
namespace {

const Allocator kSystem{std::malloc, std::calloc, std::realloc, std::free};
const Allocator* g_allocator = &kSystem;

}  // namespace

const Allocator& allocator() { return *g_allocator; }
void set_allocator(const Allocator* a) { g_allocator = a != nullptr ? a : &kSystem; }

}  // namespace zelrpc
