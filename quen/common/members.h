// What the member tables of the library's classes share: the parameter and result helpers and
// the QM macro that turns a member's body into its dispatch handler (arguments converted, failures
// guarded). Each class keeps its table beside its code; only the sources of the tables include this.
#pragma once

#include <string>
#include <vector>

#include "quen/common/quen_object.h"

namespace quenclodbc::members {

using au::kGet;
using au::kMethod;
using au::kPut;
using au::Variant;
using au::VT_BOOL;
using au::VT_BSTR;
using au::VT_DISPATCH;
using au::VT_EMPTY;
using au::VT_I2;
using au::VT_I4;
using au::VT_VARIANT;

// Parameter descriptions for the tables: in is required, opt may be omitted, ref is passed by
// reference and optref is both; ref and optref are always variants.
inline au::ParamInfo in(const char16_t* n, uint16_t t = VT_VARIANT) { return {n, t, 0}; }
inline au::ParamInfo opt(const char16_t* n, uint16_t t = VT_VARIANT) { return {n, t, au::kOptional}; }
inline au::ParamInfo ref(const char16_t* n) { return {n, VT_VARIANT, au::kByRef}; }
inline au::ParamInfo optref(const char16_t* n) { return {n, VT_VARIANT, au::kByRef | au::kOptional}; }

template <class T>
Variant obj(const au::ComPtr<T>& p) {
  // A null pointer gives the same result as nothing(): a dispatch variant holding null.
  return Variant(static_cast<au::IDispatch*>(p.get()));
}
inline Variant nothing() { return Variant(static_cast<au::IDispatch*>(nullptr)); }

template <class T>
T& need(const Variant& v) {
  T* o = object_of<T>(v);
  // An argument that is not a library object of class T, including null or an object of another
  // class, is a type mismatch.
  if (o == nullptr) throw QuenError(kTypeMismatch);
  return *o;
}

// An omitted argument takes the default given; a present one goes through the conversion, whose
// failure is that argument's run-time error.
inline int32_t opt_long(au::Args& a, size_t i, int32_t dflt) { return a.omitted(i) ? dflt : long_of(a[i]); }
inline bool opt_bool(au::Args& a, size_t i, bool dflt) { return a.omitted(i) ? dflt : bool_of(a[i]); }
inline std::u16string opt_text(au::Args& a, size_t i) { return a.omitted(i) ? std::u16string() : text_of(a[i]); }

}  // namespace quenclodbc::members

#define PS(...) \
  std::vector<au::ParamInfo> { __VA_ARGS__ }
// Builds one member entry whose handler casts the dispatch object to Self, which each table must
// declare in scope, and runs the body inside guarded, so a throw becomes the handler's HRESULT; a
// and r are voided for bodies that use neither.
#define QM(name, id, kind, params, type, help, ...)                                                     \
  au::MemberInfo {                                                                                      \
    name, id, kind, params, type, help, [](au::IDispatch& d_, au::Args& a, Variant& r) -> au::HRESULT { \
      [[maybe_unused]] Self& self = static_cast<Self&>(d_);                                             \
      (void)a;                                                                                          \
      (void)r;                                                                                          \
      return guarded([&] { __VA_ARGS__ });                                                              \
    }                                                                                                   \
  }
// Expands to two entries with one id, a get and a put, so it fills two places in a table.
#define TEXT_PROP(name, id, field, help)                             \
  QM(name, id, kGet, PS(), VT_BSTR, help, r = Variant(self.field);), \
      QM(name, id, kPut, PS(), VT_BSTR, help, self.field = a[0].text();)
#define IS_ODBC(id) \
  QM(u"brIsODBC", id, kGet, PS(), VT_BOOL, u"True: the library reaches Quen through ODBC", r = Variant(true);)
#define HANDLE(id) QM(u"brHandle", id, kGet, PS(), VT_BSTR, u"The object's handle", r = Variant(self.handle());)
