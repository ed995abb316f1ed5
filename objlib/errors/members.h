// Member-table entries shared by the library's classes: Error, Status and ExceptionOnError.
// T is the class's own type (derived from IDispatch through DispatchObject).
#pragma once

#include "objlib/errors/errors.h"

namespace tavrin {

// Error (get): for an ErrorReporter, reading acknowledges the pending error.
template <class T>
au::MemberInfo error_member(au::DispId id) {
  return {u"Error",
          id,
          au::kGet,
          {},
          au::VT_I4,
          u"The result code of the last operation",
          [](au::IDispatch& d, au::Args&, au::Variant& r) -> au::HRESULT {
            r = au::Variant(static_cast<T&>(d).acknowledge());
            return au::S_OK;
          }};
}

template <class T>
au::MemberInfo status_member(au::DispId id) {
  return {u"Status",
          id,
          au::kGet,
          {},
          au::VT_I4,
          u"The secondary result of the last operation",
          [](au::IDispatch& d, au::Args&, au::Variant& r) -> au::HRESULT {
            r = au::Variant(static_cast<T&>(d).block().status);
            return au::S_OK;
          }};
}

// ExceptionOnError get and put. The put takes any variant: a Boolean conversion would turn 1
// into true, and only -1 may set the flag.
template <class T>
au::MemberInfo exception_on_error_get(au::DispId id) {
  return {u"ExceptionOnError",
          id,
          au::kGet,
          {},
          au::VT_BOOL,
          u"Whether failures raise errors",
          [](au::IDispatch& d, au::Args&, au::Variant& r) -> au::HRESULT {
            r = au::Variant(static_cast<T&>(d).exception_on_error() != 0);
            return au::S_OK;
          }};
}

template <class T>
au::MemberInfo exception_on_error_put(au::DispId id) {
  return {u"ExceptionOnError",
          id,
          au::kPut,
          {},
          au::VT_VARIANT,
          u"Whether failures raise errors",
          [](au::IDispatch& d, au::Args& a, au::Variant&) -> au::HRESULT {
            int32_t v = 0;
            if (au::HRESULT hr = exception_on_error_value(a[0], &v); au::failed(hr)) return hr;
            static_cast<T&>(d).set_exception_on_error(v);
            return au::S_OK;
          }};
}

}  // namespace tavrin
