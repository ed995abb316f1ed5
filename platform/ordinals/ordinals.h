// Binding a library's functions by ordinal, through the table every C-level library of this
// system exports ({ordinal, name, function} entries; gaps have a null function).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace platform::ordinals {

// The function listed under `ordinal`, or null.
template <class Entry>
void (*find(const Entry* table, int32_t count, int32_t ordinal))(void) {
  for (int32_t i = 0; i < count; ++i)
    if (table[i].ordinal == ordinal) return table[i].function;
  return nullptr;
}

// Binds one pointer per ordinal, then require() checks that every one was found:
//   Binder("zelrpc32", zelrpc32_ordinals, zelrpc32_ordinal_count)(3, call)(4, close).require();
template <class Entry>
class Binder {
 public:
  Binder(const char* library, const Entry* table, int32_t count) : library_(library), table_(table), count_(count) {}

  template <class Fn>
  Binder& operator()(int32_t ordinal, Fn*& fn) {
    fn = reinterpret_cast<Fn*>(find(table_, count_, ordinal));
    if (fn == nullptr && missing_ == 0) missing_ = ordinal;
    return *this;
  }

  // The first ordinal the table lacked, or 0.
  int32_t missing() const { return missing_; }

  // A library without an ordinal its caller was built against is a broken installation, not a
  // condition any caller could handle: say which, and stop.
  void require() const {
    if (missing_ == 0) return;
    std::fprintf(stderr, "%s lacks ordinal %d\n", library_, static_cast<int>(missing_));
    std::abort();
  }

 private:
  const char* library_;
  const Entry* table_;
  int32_t count_;
  int32_t missing_ = 0;
};

}  // namespace platform::ordinals
