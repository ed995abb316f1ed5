#include "objlib/vt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

Vt& vt() {
  static Vt bound = [] {
    Vt v;
    for (int32_t i = 0; i < ovclnt32_ordinal_count; ++i) {
      const VTOrdinal& e = ovclnt32_ordinals[i];
      switch (e.ordinal) {
#define TAVRIN_VT_BIND(m, f, n) \
  case n: v.m = reinterpret_cast<decltype(v.m)>(e.function); break;
        TAVRIN_VT_FUNCTIONS(TAVRIN_VT_BIND)
#undef TAVRIN_VT_BIND
        default: break;
      }
    }
    // A call-level library without these ordinals is a broken installation, not a runtime
    // condition any caller could handle.
    bool complete = true;
#define TAVRIN_VT_CHECK(m, f, n) complete = complete && v.m != nullptr;
    TAVRIN_VT_FUNCTIONS(TAVRIN_VT_CHECK)
#undef TAVRIN_VT_CHECK
    if (!complete) {
      std::fputs("tavrin: ovclnt32 lacks an expected ordinal\n", stderr);
      std::abort();
    }
    return v;
  }();
  return bound;
}

bool VtBuffer::assign(std::string_view bytes) {
  reset();
  if (bytes.empty()) return true;
  auto* p = static_cast<char*>(vt().malloc(length_of(bytes)));
  if (p == nullptr) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  b_.data = p;
  b_.length = length_of(bytes);
  return true;
}

}  // namespace tavrin
