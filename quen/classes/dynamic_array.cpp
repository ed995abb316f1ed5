/*
 * Builds DynamicArray objects and compares their text. It also supplies the conversions from
 * automation Variants, and to and from decimal text, that the other classes use. A failed Variant
 * conversion raises QuenError carrying the conversion's result code.
 */
#include <cmath>

#include "quen/classes/objects.h"

namespace quenclodbc {

au::ComPtr<DynamicArray> DynamicArray::make(std::u16string text, std::u16string name, au::ComPtr<Environment> env,
                                            bool bound) {
  auto a = au::ComPtr<DynamicArray>::adopt(new DynamicArray());
  a->text_ = std::move(text);
  a->name_ = std::move(name);
  a->env_ = std::move(env);
  a->bound_ = bound;
  return a;
}

bool DynamicArray::equal_str(std::u16string_view s) const {
  double x = 0, y = 0;
  if (au::parse_number(text_, &x) && au::parse_number(s, &y)) {
    // When both texts are numbers, they are compared as rounded 32-bit integers: "2.5" equals "2"
    // and "3.5" equals "4". A value outside the int32 range raises kOverflow. Otherwise the texts
    // are compared as elements in mode().
    auto to_long = [](double v) {
      double r = std::nearbyint(v);  // halves to even in the default rounding mode
      if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw QuenError(kOverflow);
      return static_cast<int32_t>(r);
    };
    return to_long(x) == to_long(y);
  }
  return compare_element(text_, s, false, mode()) == 0;
}

au::ComPtr<SelectList> DynamicArray::brSelect() {
  auto l = au::ComPtr<SelectList>::adopt(new SelectList());
  l->rsInitializeDynamicArray(*this);
  return l;
}

std::u16string text_of(const au::Variant& v) {
  std::u16string s;
  if (au::HRESULT hr = au::to_text(v, &s); au::failed(hr)) throw QuenError(hr);
  return s;
}

int32_t long_of(const au::Variant& v) {
  int32_t n = 0;
  if (au::HRESULT hr = au::to_i4(v, &n); au::failed(hr)) throw QuenError(hr);
  return n;
}

bool bool_of(const au::Variant& v) {
  bool b = false;
  if (au::HRESULT hr = au::to_bool(v, &b); au::failed(hr)) throw QuenError(hr);
  return b;
}

std::u16string number_text(int64_t n) { return au::from_utf8(std::to_string(n)); }

bool read_number(std::u16string_view s, int32_t& out) {
  bool neg = !s.empty() && s[0] == u'-';
  if (neg) s.remove_prefix(1);
  // Accepts at most ten digits after an optional minus; a plus sign, blanks or empty text fail.
  // The int64 sum cannot overflow, so the range check admits -2147483648 and rejects 2147483648.
  // out is untouched on failure.
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace quenclodbc
