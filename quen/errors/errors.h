// The library's error model: every failure leaves as a number, a source and a description; the
// thread keeps the last number for brError; handles are built from a class code and an identity.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/automation/automation.h"
#include "quen/protocol/quen_protocol.h"

namespace quenclodbc {

namespace au = platform::automation;

inline constexpr char16_t kAppTitle[] = u"Quen Class Library (ODBC Only)";

// Numbers the library names. A server status s arrives as kSrvErr + s.
inline constexpr int32_t kSrvErr = static_cast<int32_t>(0x80040400u);
// The library's error classes follow the server's, 256 numbers each (module_info.cpp lists them).
inline constexpr int32_t kErrorClassSize = 256;
inline constexpr int32_t kMiscErr = kSrvErr + 1 * kErrorClassSize;
inline constexpr int32_t kSysErr = kSrvErr + 11 * kErrorClassSize;
inline constexpr int32_t kInternalError = kMiscErr + 1;  // -2147220223
inline constexpr int32_t kNotForOdbc = kSysErr + 251;
inline constexpr int32_t kObsoleteFeature = kSysErr + 252;
inline constexpr int32_t kNotImplemented = kSysErr + 253;
inline constexpr int32_t kReservedError = kSysErr + 254;
inline constexpr int32_t kUnknownSystemError = kSysErr + 255;
inline constexpr int32_t kBadColumn = kSrvErr + quen::kBadAttribute;
inline constexpr int32_t kEndOfListError = kSrvErr + quen::kEndOfList;
inline constexpr int32_t kNoIndexIdError = kSrvErr + quen::kNoIndexId;
// Run-time errors a member catches and raises again, as the automation layer numbers them.
inline constexpr int32_t kTypeMismatch = au::DISP_E_TYPEMISMATCH;
inline constexpr int32_t kOverflow = au::DISP_E_OVERFLOW;
inline constexpr int32_t kSubscript = au::DISP_E_BADINDEX;
inline constexpr int32_t kInvalidArgument = au::E_INVALIDARG;

// A failure on its way out. Numbers raised inside members start with empty texts; by the time
// an error leaves a member, RaiseLibraryError has filled source and description.
struct QuenError : std::exception {
  int32_t number = 0;
  std::u16string source;
  std::u16string description;
  explicit QuenError(int32_t n, std::u16string s = {}, std::u16string d = {})
      : number(n), source(std::move(s)), description(std::move(d)) {}
  const char* what() const noexcept override { return "Quen library error"; }
};

// The thread's last error number (0 before any failure on the thread).
int32_t& last_error_number();

// The message of the library's table for the number; for numbers without a row, a text that
// says what the number is (a server status, a run-time error) rather than nothing.
std::u16string LibraryErrorText(int32_t number);
// Builds the library error (source "Quen Class Library (ODBC Only) (ODBC) " + class + "." +
// context), sets lastErrorNumber and returns it for the caller to throw.
QuenError RaiseLibraryError(int32_t number, std::u16string_view class_name, std::u16string_view context);
// The first group of every handle.
inline constexpr uint16_t kHandleMagic = 0xA55A;
// kHandleMagic + class code (4 hex digits) + identity (8 hex digits), upper case: "A55A...".
std::u16string MakeHandle(uint16_t class_code, uint32_t identity);
// The data source text without the value of a PWD= key, for error contexts.
std::u16string without_password(std::u16string_view database);

// Runs body; a QuenError from it leaves as the library error of this member (the inner number
// with this member's class and context). The context is built only on failure.
template <class Body, class Context>
auto wrap(std::u16string_view class_name, Context&& context, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const QuenError& e) {
    last_error_number() = 0;
    throw RaiseLibraryError(e.number, class_name, context());
  }
}

// A member handler's end: a QuenError becomes the thread's error information.
au::HRESULT raise(const QuenError& e);

template <class Body>
au::HRESULT guarded(Body&& body) {
  try {
    body();
    return au::S_OK;
  } catch (const QuenError& e) {
    return raise(e);
  } catch (const std::bad_alloc&) {
    return raise(RaiseLibraryError(au::E_OUTOFMEMORY, u"", u""));
  }
}

}  // namespace quenclodbc
