// Hooks of zelrpc32 for its own tests only: not in the public header, not in the ordinal table.
#pragma once

#include "zelrpc/alloc.h"

#define ZELRPC32_TESTING_API __attribute__((visibility("default")))

// Puts an allocator in place for the library's buffers (null restores the C library's).
extern "C" ZELRPC32_TESTING_API void zelrpc32_testing_set_allocator(const zelrpc::Allocator* a);
