/*
 * Implements the out-of-line parts of Variant (copies, clearing, the factory functions),
 * UTF-8/UTF-16 transcoding, number parsing and the conversions declared in the header. Every
 * conversion first follows a by-reference variant through value(). An object is reduced to a plain
 * value by default_value, which reads its DISPID_VALUE property, and text becomes a number through
 * parse_number. Integer targets go through to_r8 and round_to, except that to_i4 copies integers
 * and Booleans directly. change_type picks one of the to_* functions by target type and wraps the
 * result in a new Variant.
 */
#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/automation/dispatch.h"

namespace platform::automation {

namespace {

// Objects give their value through the default member; a chain of objects ends somewhere.
constexpr int kMaxDefaultDepth = 8;

// Reads the object's default property; when that is itself an object, it recurses with depth + 1,
// so at depth 8 the chain is treated as having no value. On the recursive path, out is replaced by
// the inner result and the inner code is returned, whether or not it succeeded.
HRESULT default_value(const Variant& v, Variant* out, int depth) {
  IDispatch* d = v.dispatch();
  if (d == nullptr || depth >= kMaxDefaultDepth) return DISP_E_TYPEMISMATCH;
  HRESULT hr = d->Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, {}, out, nullptr, nullptr);
  if (failed(hr)) return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
  if (out->type() == VT_DISPATCH) {
    Variant inner;
    hr = default_value(*out, &inner, depth + 1);
    *out = std::move(inner);
  }
  return hr;
}

bool space(char16_t c) { return c == u' ' || c == u'\t'; }

// NaN is checked first because every comparison with NaN is false, so it would pass the range
// test. The range is tested after rounding: for the 16-bit range, 32767.4 gives 32767, while
// 32767.5 rounds to 32768 and overflows; 2.5 gives 2 and 3.5 gives 4.
HRESULT round_to(double d, double lo, double hi, int32_t* out) {
  if (std::isnan(d)) return DISP_E_OVERFLOW;
  double r = std::nearbyint(d);  // the default rounding mode: half to even
  if (r < lo || r > hi) return DISP_E_OVERFLOW;
  *out = static_cast<int32_t>(r);
  return S_OK;
}

// Copies each byte to one UTF-16 unit; it is used only on the ASCII output of to_string and
// snprintf.
std::u16string widen(const char* s) {
  std::u16string out;
  for (; *s != '\0'; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

}  // namespace

// The subtraction is done in 64 bits so that index - lower cannot overflow int32. With lower 1 and
// three items, index 1 maps to items[0], 3 to items[2], and 0 or 4 give null.
Variant* VariantArray::at(int32_t index) {
  int64_t i = int64_t{index} - lower;
  return i >= 0 && i < static_cast<int64_t>(items.size()) ? &items[static_cast<size_t>(i)] : nullptr;
}

// Shares the bounds logic of the non-const overload; that overload does not modify the array.
const Variant* VariantArray::at(int32_t index) const { return const_cast<VariantArray*>(this)->at(index); }

Variant::Variant(IDispatch* v) : vt_(VT_DISPATCH), unk_(v) {
  if (v != nullptr) v->AddRef();
}
Variant::Variant(const ComPtr<IDispatch>& v) : Variant(v.get()) {}
Variant::Variant(VariantArray v) : vt_(VT_ARRAY | VT_VARIANT), array_(std::make_unique<VariantArray>(std::move(v))) {}

Variant Variant::null() {
  Variant v;
  v.vt_ = VT_NULL;
  return v;
}

Variant Variant::omitted() { return error(DISP_E_PARAMNOTFOUND); }

Variant Variant::error(HRESULT code) {
  Variant v;
  v.vt_ = VT_ERROR;
  v.i_ = code;
  return v;
}

Variant Variant::unknown(IUnknown* p) {
  Variant v;
  v.vt_ = VT_UNKNOWN;
  v.unk_ = p;
  if (p != nullptr) p->AddRef();
  return v;
}

// The variant does not own target; every copy of it holds the same pointer, and destroying it
// leaves target untouched.
Variant Variant::by_ref(Variant* target) {
  Variant v;
  v.vt_ = VT_BYREF | VT_VARIANT;
  v.ref_ = target;
  return v;
}

IDispatch* Variant::dispatch() const { return vt_ == VT_DISPATCH ? static_cast<IDispatch*>(unk_) : nullptr; }

// A copy takes its own reference on the object and deep-copies the array, so the two variants
// never share elements.
Variant::Variant(const Variant& o) : vt_(o.vt_), i_(o.i_), r8_(o.r8_), text_(o.text_), unk_(o.unk_), ref_(o.ref_) {
  if (unk_ != nullptr) unk_->AddRef();
  if (o.array_) array_ = std::make_unique<VariantArray>(*o.array_);
}

Variant& Variant::operator=(const Variant& o) {
  // Builds a complete copy first and then move-assigns it, so the old object is released only
  // after the new one is held.
  if (this != &o) *this = Variant(o);
  return *this;
}

void Variant::clear() {
  // In place: every result of a call is cleared first, and most are empty already.
  IUnknown* old = std::exchange(unk_, nullptr);
  vt_ = VT_EMPTY;
  i_ = 0;
  r8_ = 0;
  text_ = std::u16string();
  std::unique_ptr<VariantArray> items = std::move(array_);
  ref_ = nullptr;
  // Released last: the old object may own what the variant held.
  items.reset();
  if (old != nullptr) old->Release();
}

// The lead byte gives the count of continuation bytes. Example: C3 A9 has one extra byte, and cp =
// (0x03 << 6) | 0x29 = 0xE9. An invalid sequence emits U+FFFD and advances a single byte, so the
// bytes after it are read again as new sequences.
std::u16string from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // Requires every continuation byte to lie inside the input; a sequence cut off at the end
    // fails here.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // ok is tested first, so kMin is never indexed with extra = -1. kMin rejects overlong forms:
    // C0 80 decodes to 0, which is below 0x80, and becomes U+FFFD.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high unit D800 + 0x3D = D83D and
    // the low unit DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// A valid surrogate pair is combined into one code point and a lone surrogate becomes U+FFFD; each
// code point is then written as 1 to 4 bytes.
std::string to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Trims spaces and tabs at both ends and takes one sign, then reads either an &H/&O literal or a
// decimal number.
bool parse_number(std::u16string_view text, double* value) {
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  text = text.substr(b, e - b);
  bool negative = false;
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  // The size test requires at least one digit after the prefix. hex_digit also accepts a-f, so
  // octal relies on the d >= base test: &O17 gives 15, while &O18 fails.
  if (text.size() > 2 && text[0] == u'&' &&
      (text[1] == u'H' || text[1] == u'h' || text[1] == u'O' || text[1] == u'o')) {
    int base = (text[1] == u'H' || text[1] == u'h') ? 16 : 8;
    uint64_t v = 0;
    for (char16_t c : text.substr(2)) {
      int d = c < 0x80 ? detail::hex_digit(static_cast<char>(c)) : -1;
      // v is checked before it is multiplied, so the uint64 can never wrap; a fifth hex byte fails
      // on the next digit.
      if (d < 0 || d >= base || v > 0xFFFFFFFFull) return false;
      v = v * base + static_cast<uint64_t>(d);
    }
    if (v > 0xFFFFFFFFull) return false;
    // &H literals are 32-bit patterns: &HFFFFFFFF is -1.
    double r =
        static_cast<double>(v <= 0x7FFFFFFFull ? static_cast<int64_t>(v) : static_cast<int64_t>(v) - 0x100000000ll);
    *value = negative ? -r : r;
    return true;
  }
  // sign handled; now digits [. digits] [E|D [sign] digits]
  std::string ascii;
  size_t i = 0, digits = 0;
  auto take_digits = [&] {
    size_t n = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      ascii.push_back(static_cast<char>(text[i++]));
      ++n;
    }
    return n;
  };
  digits += take_digits();
  if (i < text.size() && text[i] == u'.') {
    ascii.push_back('.');
    ++i;
    digits += take_digits();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == u'E' || text[i] == u'e' || text[i] == u'D' || text[i] == u'd')) {
    ascii.push_back('e');
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ascii.push_back(static_cast<char>(text[i++]));
    if (take_digits() == 0) return false;
  }
  // Any other character left over, such as "12abc" or "1,000", rejects the whole text.
  if (i != text.size()) return false;
  double v = 0;
  // from_chars reports an error for magnitudes a double cannot hold, so "1E400" is not a number.
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  *value = negative ? -v : v;
  return true;
}

// Objects are not asked for a default value here, so any object reads as non-numeric.
bool is_numeric(const Variant& in) {
  const Variant& v = in.value();
  switch (v.type()) {
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BOOL: return true;
    case VT_BSTR: {
      double d;
      return parse_number(v.text(), &d);
    }
    default: return false;
  }
}

// Booleans are stored as -1/0, so True converts to -1.0. An object is reduced by default_value,
// and its result is converted again.
HRESULT to_r8(const Variant& in, double* out) {
  const Variant& v = in.value();
  switch (v.type()) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_BOOL: *out = v.i4(); return S_OK;
    case VT_R8: *out = v.r8(); return S_OK;
    case VT_BSTR: return parse_number(v.text(), out) ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_DISPATCH: {
      Variant d;
      HRESULT hr = default_value(v, &d, 0);
      return failed(hr) ? hr : to_r8(d, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Integers and Booleans are copied exactly; everything else goes through a double, so the text
// "2.5" gives 2 and "3.5" gives 4.
HRESULT to_i4(const Variant& in, int32_t* out) {
  const Variant& v = in.value();
  if (v.type() == VT_I2 || v.type() == VT_I4 || v.type() == VT_BOOL) {
    *out = v.i4();
    return S_OK;
  }
  double d = 0;
  HRESULT hr = to_r8(v, &d);
  return failed(hr) ? hr : round_to(d, -2147483648.0, 2147483647.0, out);
}

// Everything goes through to_r8, so an I4 of 70000 gives DISP_E_OVERFLOW; out is written only on
// success.
HRESULT to_i2(const Variant& in, int16_t* out) {
  int32_t i = 0;
  double d = 0;
  HRESULT hr = to_r8(in, &d);
  if (succeeded(hr)) hr = round_to(d, -32768.0, 32767.0, &i);
  if (succeeded(hr)) *out = static_cast<int16_t>(i);
  return hr;
}

// Spaces and tabs are dropped anywhere in the text, not only at the ends, and A-Z is lowercased,
// so " T RUE" matches. Any other text falls through to number parsing: "0" is false and "abc" is a
// type mismatch.
HRESULT to_bool(const Variant& in, bool* out) {
  const Variant& v = in.value();
  if (v.type() == VT_BSTR) {
    std::u16string t;
    for (char16_t c : v.text()) {
      if (!space(c)) t.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
    if (t == u"true") {
      *out = true;
      return S_OK;
    }
    if (t == u"false") {
      *out = false;
      return S_OK;
    }
  }
  double d = 0;
  HRESULT hr = to_r8(v, &d);
  if (succeeded(hr)) *out = d != 0;
  return hr;
}

HRESULT to_text(const Variant& in, std::u16string* out) {
  const Variant& v = in.value();
  switch (v.type()) {
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_BSTR: *out = v.text(); return S_OK;
    case VT_I2:
    case VT_I4: *out = widen(std::to_string(v.i4()).c_str()); return S_OK;
    case VT_BOOL: *out = v.boolean() ? u"True" : u"False"; return S_OK;
    case VT_R8: {
      char buf[40];
      // 15 significant digits with trailing zeros dropped: 0.1 + 0.2 prints as "0.3", and 1e20 as
      // "1E+20".
      std::snprintf(buf, sizeof buf, "%.15G", v.r8());
      *out = widen(buf);
      return S_OK;
    }
    case VT_DISPATCH: {
      Variant d;
      HRESULT hr = default_value(v, &d, 0);
      return failed(hr) ? hr : to_text(d, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// VT_VARIANT copies the dereferenced value. An unknown becomes an object only when its
// QueryInterface succeeds, and any failure there is reported as a type mismatch.
HRESULT change_type(const Variant& in, uint16_t type, Variant* out) {
  const Variant& v = in.value();
  HRESULT hr = S_OK;
  switch (type) {
    case VT_VARIANT: *out = v; return S_OK;
    case VT_I2: {
      int16_t x = 0;
      hr = to_i2(v, &x);
      if (succeeded(hr)) *out = Variant(x);
      return hr;
    }
    case VT_I4: {
      int32_t x = 0;
      hr = to_i4(v, &x);
      if (succeeded(hr)) *out = Variant(x);
      return hr;
    }
    case VT_R8: {
      double x = 0;
      hr = to_r8(v, &x);
      if (succeeded(hr)) *out = Variant(x);
      return hr;
    }
    case VT_BOOL: {
      bool x = false;
      hr = to_bool(v, &x);
      if (succeeded(hr)) *out = Variant(x);
      return hr;
    }
    case VT_BSTR: {
      std::u16string x;
      hr = to_text(v, &x);
      if (succeeded(hr)) *out = Variant(std::move(x));
      return hr;
    }
    case VT_DISPATCH:
      if (v.type() == VT_DISPATCH) {
        *out = v;
        return S_OK;
      }
      if (v.type() == VT_UNKNOWN && v.unknown() != nullptr) {
        ComPtr<IDispatch> d;
        hr = v.unknown()->QueryInterface(IDispatch::iid, d.out());
        if (failed(hr)) return DISP_E_TYPEMISMATCH;
        *out = Variant(d);
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    // Other target types only copy a value that already has that type: VT_NULL to VT_NULL
    // succeeds, while an I4 converted to VT_ERROR gives DISP_E_BADVARTYPE.
    default:
      if (v.type() == type) {
        *out = v;
        return S_OK;
      }
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace platform::automation
