// Result codes, identifiers, reference-counted interfaces and the smart pointer that holds them.
//
// Threading: single-threaded apartment only. Every object, the thread's error information and
// the table of loaded libraries belong to the thread that uses them; nothing here takes a lock,
// and reference counts are plain integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#define PLATFORM_AUTOMATION_API __attribute__((visibility("default")))

namespace platform::automation {

using HRESULT = int32_t;
using DispId = int32_t;

constexpr HRESULT make_hr(uint32_t v) { return static_cast<HRESULT>(v); }
constexpr bool failed(HRESULT hr) { return hr < 0; }
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = make_hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = make_hr(0x80004002);
inline constexpr HRESULT E_POINTER = make_hr(0x80004003);
inline constexpr HRESULT E_FAIL = make_hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = make_hr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = make_hr(0x80070005);
inline constexpr HRESULT E_HANDLE = make_hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = make_hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = make_hr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = make_hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = make_hr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = make_hr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = make_hr(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = make_hr(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = make_hr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = make_hr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = make_hr(0x800401F9);
inline constexpr HRESULT SELFREG_E_TYPELIB = make_hr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = make_hr(0x80040201);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = make_hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = make_hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = make_hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = make_hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = make_hr(0x80020006);
inline constexpr HRESULT DISP_E_BADVARTYPE = make_hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = make_hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = make_hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = make_hr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = make_hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = make_hr(0x8002000F);

// A Win32 error number (as the registry layer returns) as a result code.
constexpr HRESULT hr_from_win32(long code) {
  return code <= 0 ? static_cast<HRESULT>(code) : make_hr(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
}

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
  }
};

namespace detail {
constexpr int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); false when malformed.
constexpr bool parse_guid(std::string_view s, Guid* out) {
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  uint8_t bytes[16] = {};
  int n = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    int hi = detail::hex_digit(s[i]), lo = detail::hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  Guid g;
  g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  *out = g;
  return true;
}

// For identifiers written in the source: a malformed literal does not compile.
consteval Guid make_guid(std::string_view s) {
  Guid g;
  if (!parse_guid(s, &g)) throw "malformed GUID literal";
  return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry keeps it.
PLATFORM_AUTOMATION_API std::string to_string(const Guid& g);

inline constexpr Guid kNullGuid{};

struct GuidHash {
  size_t operator()(const Guid& g) const {
    uint64_t a = (uint64_t{g.data1} << 32) | (uint64_t{g.data2} << 16) | g.data3;
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | g.data4[i];
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

// The root of every interface. Objects are destroyed by their last Release, never by delete
// through an interface pointer.
struct IUnknown {
  static constexpr Guid iid = make_guid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Holds one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference (AddRef).
  explicit ComPtr(T* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}
  ~ComPtr() { reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Adopts a reference the caller already owns (as a creation or query hands out).
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For functions that hand out a new reference through a void**.
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p_);
  }
  T* detach() { return std::exchange(p_, nullptr); }

  template <class U>
  HRESULT query(ComPtr<U>* out) const {
    if (p_ == nullptr) return E_POINTER;
    return p_->QueryInterface(U::iid, out->out());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace platform::automation
