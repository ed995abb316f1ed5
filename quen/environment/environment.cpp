/*
 * Implements the root environment object. Its constructor fills the currency, decimal and grouping
 * texts from the C locale. Its methods open connections and dynamic arrays that depend on its
 * settings. Opening a connection records the domain and data source on the environment before the
 * connection is initialised from it, so brDomain and brDatabase show the last connection's values.
 * Dynamic arrays opened here are bound to the environment, so their comparison mode follows
 * brCasing.
 */
#include "quen/environment/environment.h"

#include <clocale>
#include <cstdio>
#include <random>

#include "quen/command/tcl_command.h"
#include "quen/common/about.h"
#include "quen/common/members.h"
#include "quen/connection/connection.h"
#include "quen/dynarray/dynamic_array.h"

namespace quenclodbc {

namespace {
// A null lconv field becomes empty text instead of being passed to the conversion.
std::u16string locale_text(const char* s) { return au::from_utf8(s != nullptr ? s : ""); }
}  // namespace

Environment::Environment() {
  // The POSIX locale stands in for the user's default locale items.
  const std::lconv* lc = std::localeconv();
  // Under the default "C" locale, currency_symbol and thousands_sep are empty and decimal_point is
  // ".", unless setlocale has changed the locale.
  currency = locale_text(lc->currency_symbol);
  decimal = locale_text(lc->decimal_point);
  grouping = locale_text(lc->thousands_sep);
}

std::u16string Environment::version() { return u"1.0.0"; }
std::u16string Environment::copyright() { return u"Copyright (C) the Penlow developers"; }

std::u16string Environment::brUniqueId() {
  // One generator per thread, seeded once from random_device, so threads share no generator state.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  // A random (version 4) UUID written as the parts of a GUID.
  uint32_t d1 = static_cast<uint32_t>(a >> 32);
  uint16_t d2 = static_cast<uint16_t>(a >> 16);
  // Keeps the low 12 bits of a and sets the top nibble to 4, the version field.
  uint16_t d3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  // Clears the top two bits of b and then sets the highest one, giving the variant bits 10.
  b = (b & ~(uint64_t{0xC0} << 56)) | (uint64_t{0x80} << 56);
  char buf[64];
  // The first three groups come from a. The last eight bytes of b follow, written from the highest
  // byte down.
  int n = std::snprintf(buf, sizeof buf, "%X-%X-%X-", d1, d2, d3);
  for (int i = 7; i >= 0; --i)
    n +=
        std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%X", static_cast<unsigned>((b >> (i * 8)) & 0xFF));
  return au::from_utf8(buf);
}

// The first lambda builds the context text handed to wrap, with the password removed from the
// source. The second lambda does the work.
au::ComPtr<Connection> Environment::brOpenConnection(std::u16string d, std::u16string source) {
  return wrap(
      u"clsQuenEnvironment", [&] { return u"brOpenConnection " + d + u" " + without_password(source); },
      [&] {
        // A domain starting with ODBC in any case, such as "odbc:x", is kept as given. Any other
        // domain is recorded as "ODBC".
        bool odbc =
            d.size() >= 4 && fold(d[0]) == u'O' && fold(d[1]) == u'D' && fold(d[2]) == u'B' && fold(d[3]) == u'C';
        // Both fields are set before rsInitialize, which is given the whole environment.
        domain = odbc ? d : u"ODBC";
        database = source;
        auto c = au::ComPtr<Connection>::adopt(new Connection());
        c->rsInitialize(*this);
        return c;
      });
}

au::ComPtr<DynamicArray> Environment::brOpenDynamicArray(const au::Variant& initial) {
  // An omitted argument gives empty text. The text is also kept in initial_text on the
  // environment.
  initial_text = initial.value().is_omitted() ? std::u16string() : text_of(initial);
  // bound is true, so the new array's comparison mode follows this environment's casing.
  return DynamicArray::make(initial_text, u"", au::ComPtr<Environment>(this), true);
}

// The member table, in the order clients and the type library know it.
using namespace members;

const au::InterfaceInfo& Environment::interface_info() {
  using Self = Environment;
  // brError returns the thread's last error number and also writes it into ErrorNumber when that
  // argument is given.
  static const au::InterfaceInfo info(
      kIidEnvironment, u"_clsQuenEnvironment", u"The root object: settings and connections", {
        TEXT_PROP(u"brCurrency", 1, currency, u"The currency sign"),
            TEXT_PROP(u"brDecimal", 2, decimal, u"The decimal separator"),
            TEXT_PROP(u"brGrouping", 3, grouping, u"The grouping separator"),
            QM(u"brCasing", 4, kGet, PS(), VT_BOOL, u"Case-sensitive comparisons", r = Variant(self.casing);),
            QM(u"brCasing", 4, kPut, PS(), VT_BOOL, u"Case-sensitive comparisons", self.set_casing(a[0].boolean());),
            QM(u"brDomain", 5, kGet, PS(), VT_BSTR, u"Domain of the last connection", r = Variant(self.domain);),
            QM(u"brDatabase", 6, kGet, PS(), VT_BSTR, u"Data source of the last connection",
               r = Variant(self.database);),
            QM(u"brVersion", 7, kGet, PS(), VT_BSTR, u"The library's version", r = Variant(Environment::version());),
            QM(u"brDescription", 8, kGet, PS(), VT_BSTR, u"The library's description", r = Variant(kAppTitle);),
            QM(u"brType", 9, kGet, PS(), VT_BSTR, u"The library's type", r = Variant(u"ODBC32");),
            QM(u"brName", 10, kGet, PS(), VT_BSTR, u"The library's name", r = Variant(kAppTitle);),
            QM(u"brCopyright", 11, kGet, PS(), VT_BSTR, u"The library's copyright",
               r = Variant(Environment::copyright());),
            QM(u"brError", 12, kMethod, PS(optref(u"ErrorNumber")), VT_I4, u"The thread's last error number",
               r = Variant(last_error_number());
               if (!a.omitted(0)) a[0] = Variant(last_error_number());),
            QM(u"brAbout", 13, kMethod, PS(), VT_EMPTY, u"Shows the About window", show_about();),
            QM(u"brOpenConnection", 14, kMethod, PS(in(u"Domain", VT_BSTR), in(u"DataSource", VT_BSTR)), VT_DISPATCH,
               u"Opens a connection to a Quen data source", r = obj(self.brOpenConnection(a[0].text(), a[1].text()));),
            QM(u"brOpenDynamicArray", 15, kMethod, PS(optref(u"Initial")), VT_DISPATCH, u"A new dynamic array",
               r = obj(self.brOpenDynamicArray(a.omitted(0) ? Variant::omitted() : a[0]));),
            QM(u"brCloseConnection", 16, kMethod, PS(ref(u"Connection")), VT_EMPTY, u"Releases a connection",
               wrap(
                   u"clsQuenEnvironment", [] { return std::u16string(u"brCloseConnection "); },
                   [&] {
                     // An empty variant, or a null object reference, is accepted without releasing
                     // anything.
                     if (!a[0].value().is_empty() &&
                         !(a[0].value().type() == VT_DISPATCH && a[0].value().dispatch() == nullptr))
                       need<Connection>(a[0]).release_tcl();
                     // The caller's variable is reset even when nothing was released.
                     a[0].value() = nothing();
                   });),
            HANDLE(17),
            QM(u"brUniqueId", 18, kMethod, PS(), VT_BSTR, u"A new unique text",
               r = Variant(Environment::brUniqueId());),
      });
  return info;
}

}  // namespace quenclodbc
