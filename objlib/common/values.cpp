#include "objlib/common/values.h"

#include <cstdio>

namespace tavrin {

// Written out rather than through <charconv> or std::to_string: their tables are unique
// symbols, which would keep the library loaded after its last object is gone.
bool parse_decimal(std::string_view text, int32_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

std::string decimal(int32_t value) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%d", value);
  return std::string(buf, n > 0 ? size_t(n) : 0);
}

}  // namespace tavrin
