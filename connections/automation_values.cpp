/*
 * Turns the results of automation calls into plain values: text through the code page, dispatch
 * objects into Auto, flags through to_bool and numbers through to_i4. A failed call or a failed
 * conversion gives an empty string, empty Auto, false or 0.
 */
#include "connections/automation_values.h"

#include "platform/codepage/codepage.h"

namespace penlow::automation_values {

namespace au = platform::automation;
namespace cp = platform::codepage;

std::u16string Text(std::string_view bytes) { return cp::to_text(bytes); }

std::string Bytes(const au::CallResult& r) {
  if (!r.ok()) return {};
  // Text comes back as text: read in place rather than copied first.
  if (r.value.value().type() == au::VT_BSTR) return cp::to_bytes(r.value.value().text());
  std::u16string t;
  if (au::failed(au::to_text(r.value, &t))) return {};
  return cp::to_bytes(t);
}

au::Auto Object(const au::CallResult& r) {
  const au::Variant& v = r.value.value();
  // A dispatch value holding null also gives an empty Auto.
  if (!r.ok() || v.type() != au::VT_DISPATCH || v.dispatch() == nullptr) return {};
  return au::Auto(au::ComPtr<au::IDispatch>(v.dispatch()));
}

bool Flag(const au::CallResult& r) {
  bool b = false;
  return r.ok() && au::succeeded(au::to_bool(r.value, &b)) && b;
}

int32_t Number(const au::CallResult& r) {
  int32_t n = 0;
  return r.ok() && au::succeeded(au::to_i4(r.value, &n)) ? n : 0;
}

}  // namespace penlow::automation_values
