// The call-level library functions the object library uses, bound by ordinal through
// ovclnt32's ordinal table (as the library was designed to bind them).
#pragma once

#include "ovclnt32.h"

namespace tavrin {

struct Vt {
  decltype(&VTSetSession) set_session = nullptr;  // 4
  decltype(&VTCalloc) calloc = nullptr;           // 73
  decltype(&VTMalloc) malloc = nullptr;           // 74
  decltype(&VTFree) free = nullptr;               // 75
};

// Bound on first use. Mutable so that tests can put fakes in (one thread, as everything here).
Vt& vt();

}  // namespace tavrin
