// National-language maps, locales and the session's mark characters.
#include "internal.h"

using namespace ovclnt;

extern "C" {

int32_t VTSetMap(int32_t name_length, const char* name, int32_t* code) {
  SESSION(s);
  Request q(proc::kSetMap);
  q.binary(name_length, name);
  // Argument 2 is the code and arguments 3 to 8 are the six marks in the order of Mark.
  Reply r(8);
  int st = call(*s, q, r);
  if (st != 0) return st;
  put(code, r.integer(2));
  // Every mark is replaced even when one cannot be kept.
  for (int m = 0; m < kMarkCount; ++m) {
    // st ends as the last failing replace, or the status 0.
    if (int e = r.replace(3 + m, &s->marks[m])) st = e;
  }
  return st;
}

int32_t VTGetMap(VTBuffer* name) {
  SESSION(s);
  Request q(proc::kGetMap);
  return replace_result(*s, q, name);
}

int32_t VTSetLocale(int32_t category, int32_t name_length, const char* name, int32_t* code) {
  SESSION(s);
  Request q(proc::kSetLocale);
  q.integer(category).binary(name_length, name);
  return integer_result(*s, q, code);
}

int32_t VTGetLocale(int32_t category, VTBuffer* name) {
  SESSION(s);
  Request q(proc::kGetLocale);
  q.integer(category);
  return replace_result(*s, q, name);
}

int32_t VTGetMarkValue(int32_t key, VTBuffer* mark) {
  SESSION(s);
  // Keys 1 to 6 select marks[0] to marks[5]; key 1 is the SQL null mark. The value comes from the
  // session's local copy, with no server call.
  if (key < 1 || key > kMarkCount) return VT_BAD_MARK_KEY;
  const VTBuffer& m = s->marks[key - 1];
  return replace_buffer(mark, m.data, m.length);
}

}  // extern "C"
