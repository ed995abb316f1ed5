// Hooks of ovclnt32 for its own tests only: not in the public header, not in the ordinal table.
#pragma once

#include "zelrpc/alloc.h"

#define OVCLNT32_TESTING_API __attribute__((visibility("default")))

// Puts an allocator in place for every block the library makes or frees, VTMalloc's included
// (null restores the C library's).
extern "C" OVCLNT32_TESTING_API void ovclnt32_testing_set_allocator(const zelrpc::Allocator* a);
