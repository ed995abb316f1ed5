/*
 * Gives tests a C-linkage entry that swaps the library's allocator.
 */
#include "testing.h"

extern "C" void zelrpc32_testing_set_allocator(const zelrpc::Allocator* a) { zelrpc::set_allocator(a); }
