/*
 * vt binds every function listed in TAVRIN_VT_FUNCTIONS by its ordinal once and calls require
 * before returning the table; VtBuffer::assign drops the old block and copies bytes into a new one
 * from the library's malloc.
 */
#include "objlib/vt.h"

#include "platform/ordinals/ordinals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

Vt& vt() {
  static Vt bound = [] {
    Vt v;
    platform::ordinals::Binder binder("ovclnt32", ovclnt32_ordinals, ovclnt32_ordinal_count);
#define TAVRIN_VT_BIND(m, f, n) binder(n, v.m);
    TAVRIN_VT_FUNCTIONS(TAVRIN_VT_BIND)
#undef TAVRIN_VT_BIND
    binder.require();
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
