#include "objlib/vt.h"

#include <cstdio>
#include <cstdlib>

namespace tavrin {

Vt& vt() {
  static Vt bound = [] {
    Vt v;
    for (int32_t i = 0; i < ovclnt32_ordinal_count; ++i) {
      const VTOrdinal& e = ovclnt32_ordinals[i];
      switch (e.ordinal) {
        case 4: v.set_session = reinterpret_cast<decltype(v.set_session)>(e.function); break;
        case 73: v.calloc = reinterpret_cast<decltype(v.calloc)>(e.function); break;
        case 74: v.malloc = reinterpret_cast<decltype(v.malloc)>(e.function); break;
        case 75: v.free = reinterpret_cast<decltype(v.free)>(e.function); break;
        default: break;
      }
    }
    // A call-level library without these ordinals is a broken installation, not a runtime
    // condition any caller could handle.
    if (!v.set_session || !v.calloc || !v.malloc || !v.free) {
      std::fputs("tavrin: ovclnt32 lacks an expected ordinal\n", stderr);
      std::abort();
    }
    return v;
  }();
  return bound;
}

}  // namespace tavrin
