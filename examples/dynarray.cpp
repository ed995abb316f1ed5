// A C++ program using the automation layer: creates a dynamic array of the object library by
// its ProgID and calls it by member name. The library must be registered in the store that
// PENLOW_REGISTRY names (regsvr libtavrin.so).
// Build against an installed tree:
//   c++ dynarray.cpp $(pkg-config --cflags --libs penlow-automation) -o dynarray
#include <cstdio>
#include <string>

#include <platform/automation/automation.h>

namespace au = platform::automation;

int main() {
  au::Auto array;
  au::HRESULT hr = au::Auto::create("Tavrin.ZelDynArray", &array);
  if (!au::succeeded(hr)) {
    std::fprintf(stderr, "cannot create Tavrin.ZelDynArray: %s\n", au::describe(hr).c_str());
    return 1;
  }
  std::u16string record = u"ALPHA";
  record += char16_t(0xFE);
  record += u"BETA";
  if (au::CallResult r = array.put(u"StringValue", record); !r) {
    std::fprintf(stderr, "StringValue: %s\n", au::describe(r.hr).c_str());
    return 1;
  }
  au::CallResult count = array.call(u"Count");
  int32_t fields = 0;
  if (!count || !au::succeeded(au::to_i4(count.value, &fields))) return 1;
  std::printf("%d fields\n", fields);
  return fields == 2 ? 0 : 1;
}
