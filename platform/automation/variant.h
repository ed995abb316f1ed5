// Variants: the values that dispatch calls carry, and the conversions between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/types.h"

namespace platform::automation {

struct IDispatch;

enum VarType : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,  // text (UTF-16)
  VT_DISPATCH = 9,
  VT_ERROR = 10,  // a result code; DISP_E_PARAMNOTFOUND marks an omitted optional argument
  VT_BOOL = 11,   // -1 true, 0 false
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_ARRAY = 0x2000,  // with VT_VARIANT: a one-dimensional array of variants
  VT_BYREF = 0x4000,  // with VT_VARIANT: a reference to the caller's variant
};

inline constexpr int16_t VARIANT_TRUE = -1;
inline constexpr int16_t VARIANT_FALSE = 0;

class Variant;

// One-dimensional array of variants whose first index is `lower` (often 0 or 1, any value).
struct PLATFORM_AUTOMATION_API VariantArray {
  int32_t lower = 0;
  std::vector<Variant> items;

  int32_t lbound() const { return lower; }
  int32_t ubound() const;  // defined below, where Variant is complete
  // The element at an index counted from `lower`; null when outside the bounds.
  Variant* at(int32_t index);
  const Variant* at(int32_t index) const;
};

class PLATFORM_AUTOMATION_API Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : vt_(VT_I2), i_(v) {}
  Variant(int32_t v) : vt_(VT_I4), i_(v) {}
  Variant(double v) : vt_(VT_R8), r8_(v) {}
  Variant(bool v) : vt_(VT_BOOL), i_(v ? VARIANT_TRUE : VARIANT_FALSE) {}
  Variant(std::u16string v) : vt_(VT_BSTR), text_(std::move(v)) {}
  Variant(std::u16string_view v) : vt_(VT_BSTR), text_(v) {}
  Variant(const char16_t* v) : vt_(VT_BSTR), text_(v) {}
  Variant(const char*) = delete;  // would silently become a Boolean
  // Holds a reference to the object (null gives an object variant holding nothing).
  Variant(IDispatch* v);
  Variant(const ComPtr<IDispatch>& v);
  Variant(VariantArray v);

  static Variant null();
  // The marker for an optional argument the caller left out.
  static Variant omitted();
  static Variant error(HRESULT code);
  static Variant unknown(IUnknown* v);
  // A reference to `target`, which must outlive the call it is passed to.
  static Variant by_ref(Variant* target);

  Variant(const Variant& o);
  Variant(Variant&& o) noexcept;
  Variant& operator=(const Variant& o);
  Variant& operator=(Variant&& o) noexcept;
  ~Variant();

  void clear();
  uint16_t type() const { return vt_; }
  bool is_empty() const { return vt_ == VT_EMPTY; }
  bool is_null() const { return vt_ == VT_NULL; }
  bool is_omitted() const { return vt_ == VT_ERROR && i_ == DISP_E_PARAMNOTFOUND; }
  bool is_byref() const { return vt_ == (VT_BYREF | VT_VARIANT); }
  bool is_array() const { return vt_ == (VT_ARRAY | VT_VARIANT); }

  // Accessors: valid only for the matching type.
  int16_t i2() const { return static_cast<int16_t>(i_); }
  int32_t i4() const { return i_; }
  double r8() const { return r8_; }
  bool boolean() const { return i_ != 0; }
  HRESULT scode() const { return i_; }
  const std::u16string& text() const { return text_; }
  std::u16string& text() { return text_; }
  IDispatch* dispatch() const;  // VT_DISPATCH (may be null)
  IUnknown* unknown() const { return unk_; }
  VariantArray& array() { return *array_; }
  const VariantArray& array() const { return *array_; }
  Variant* ref() const { return ref_; }
  // Follows a reference; the variant itself otherwise.
  const Variant& value() const { return is_byref() && ref_ != nullptr ? *ref_ : *this; }
  Variant& value() { return is_byref() && ref_ != nullptr ? *ref_ : *this; }

 private:
  uint16_t vt_ = VT_EMPTY;
  int32_t i_ = 0;
  double r8_ = 0;
  std::u16string text_;
  IUnknown* unk_ = nullptr;  // VT_DISPATCH keeps the IDispatch pointer here
  std::unique_ptr<VariantArray> array_;
  Variant* ref_ = nullptr;
};

inline int32_t VariantArray::ubound() const { return lower + static_cast<int32_t>(items.size()) - 1; }

// Moves and destruction are inline: every call by DISPID makes and drops several variants.
inline Variant::Variant(Variant&& o) noexcept
    : vt_(std::exchange(o.vt_, VT_EMPTY)),
      i_(o.i_),
      r8_(o.r8_),
      text_(std::move(o.text_)),
      unk_(std::exchange(o.unk_, nullptr)),
      array_(std::move(o.array_)),
      ref_(std::exchange(o.ref_, nullptr)) {}

inline Variant& Variant::operator=(Variant&& o) noexcept {
  if (this == &o) return *this;
  IUnknown* old = unk_;
  vt_ = std::exchange(o.vt_, VT_EMPTY);
  i_ = o.i_;
  r8_ = o.r8_;
  text_ = std::move(o.text_);
  unk_ = std::exchange(o.unk_, nullptr);
  array_ = std::move(o.array_);
  ref_ = std::exchange(o.ref_, nullptr);
  // Released last: the old object may own what `o` came from.
  if (old != nullptr) old->Release();
  return *this;
}

inline Variant::~Variant() {
  if (unk_ != nullptr) unk_->Release();
}

// Conversions as the object libraries and the editor use them. A reference is followed first.
// Text <- numbers in decimal, Boolean as "True"/"False", empty as "", an object through its
// default member (DISPID 0). Numbers <- text that reads as a number, Boolean as -1/0, empty as 0;
// text that is not a number gives DISP_E_TYPEMISMATCH, a value out of range DISP_E_OVERFLOW,
// null, an omitted argument, an array or an object without a default value DISP_E_TYPEMISMATCH.
// Doubles become integers rounded half to even.
PLATFORM_AUTOMATION_API HRESULT to_text(const Variant& v, std::u16string* out);
PLATFORM_AUTOMATION_API HRESULT to_i4(const Variant& v, int32_t* out);
PLATFORM_AUTOMATION_API HRESULT to_i2(const Variant& v, int16_t* out);
PLATFORM_AUTOMATION_API HRESULT to_r8(const Variant& v, double* out);
// Text "True"/"False" (any case) or a number (non-zero is true).
PLATFORM_AUTOMATION_API HRESULT to_bool(const Variant& v, bool* out);
// Converts to one of VT_I2, VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_DISPATCH, VT_VARIANT.
PLATFORM_AUTOMATION_API HRESULT change_type(const Variant& v, uint16_t type, Variant* out);

// The "is numeric" test: numbers, Booleans and empty are; text is when it reads as a number
// (blanks around it, a sign, digits with one decimal point, an exponent, or &H / &O digits);
// null, objects, arrays and omitted arguments are not.
PLATFORM_AUTOMATION_API bool is_numeric(const Variant& v);
// UTF-8 <-> UTF-16 for names and messages that come from the registry or the system
// (malformed input becomes U+FFFD).
PLATFORM_AUTOMATION_API std::u16string from_utf8(std::string_view s);
PLATFORM_AUTOMATION_API std::string to_utf8(std::u16string_view s);

// The same test on text, with its value.
PLATFORM_AUTOMATION_API bool parse_number(std::u16string_view text, double* value);

}  // namespace platform::automation
