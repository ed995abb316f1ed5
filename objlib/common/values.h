// Small conversions every server-backed class uses between automation values and the bytes
// the call-level library carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/automation.h"
#include "platform/codepage/codepage.h"

namespace tavrin {

namespace au = platform::automation;

// Text to bytes through the ANSI code page (every character; NUL and marks included).
inline std::string bytes_of(std::u16string_view text) { return platform::codepage::to_bytes(text); }
// Bytes to text, each byte the character of the same code, as the code page gives them.
inline std::u16string widen(std::string_view bytes) { return platform::codepage::to_text(bytes); }
inline au::Variant text_of(std::string_view bytes) { return au::Variant(widen(bytes)); }

inline std::u16string_view up_to_nul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

// An object result: the object's dispatch interface, or "no object" (a null reference).
template <class T>
au::Variant object_of(const au::ComPtr<T>& p) {
  return au::Variant(static_cast<au::IDispatch*>(p.get()));
}

// A decimal number, as the server writes one into a subroutine argument: optional blanks and
// sign, then digits; false when there are no digits or the value does not fit.
bool parse_decimal(std::string_view text, int32_t* value);
// A number in decimal.
std::string decimal(int32_t value);

}  // namespace tavrin
