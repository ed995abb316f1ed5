/*
 * Holds the settings every connection inherits: number formats read from the C locale at
 * construction, plus the domain and database that brOpenConnection sets before the connection
 * reads them. It also makes random identifiers and opens dynamic arrays bound to itself.
 */
#include <clocale>
#include <cstdio>
#include <random>

#include "quen/classes/objects.h"

namespace quenclodbc {

namespace {
std::u16string locale_text(const char* s) { return au::from_utf8(s != nullptr ? s : ""); }
}  // namespace

Environment::Environment() {
  // The POSIX locale stands in for the user's default locale items.
  const std::lconv* lc = std::localeconv();
  currency = locale_text(lc->currency_symbol);
  decimal = locale_text(lc->decimal_point);
  grouping = locale_text(lc->thousands_sep);
}

std::u16string Environment::version() { return u"1.0.0"; }
std::u16string Environment::copyright() { return u"Copyright (C) the Penlow developers"; }

std::u16string Environment::brUniqueId() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  uint64_t a = rng(), b = rng();
  // A random (version 4) UUID written as the parts of a GUID.
  uint32_t d1 = static_cast<uint32_t>(a >> 32);
  uint16_t d2 = static_cast<uint16_t>(a >> 16);
  // Forces the version nibble to 4, and sets the two top bits of b to binary 10, the standard UUID
  // variant.
  uint16_t d3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  b = (b & ~(uint64_t{0xC0} << 56)) | (uint64_t{0x80} << 56);
  char buf[64];
  // %X writes no leading zeros, so the parts can be shorter than the usual widths: a d2 of 0x00AB
  // prints "AB" and a byte 0x05 prints "5". The eight bytes of b follow with no hyphens.
  int n = std::snprintf(buf, sizeof buf, "%X-%X-%X-", d1, d2, d3);
  for (int i = 7; i >= 0; --i) n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%X", static_cast<unsigned>((b >> (i * 8)) & 0xFF));
  return au::from_utf8(buf);
}

au::ComPtr<Connection> Environment::brOpenConnection(std::u16string d, std::u16string source) {
  return wrap(u"clsQuenEnvironment", [&] { return u"brOpenConnection " + d + u" " + without_password(source); },
              [&] {
                // A domain starting with ODBC in any case is kept as given. Anything else becomes
                // plain "ODBC", which Channel runs on the call interface.
                bool odbc = d.size() >= 4 && fold(d[0]) == u'O' && fold(d[1]) == u'D' && fold(d[2]) == u'B' &&
                            fold(d[3]) == u'C';
                domain = odbc ? d : u"ODBC";
                database = source;
                auto c = au::ComPtr<Connection>::adopt(new Connection());
                c->rsInitialize(*this);
                return c;
              });
}

au::ComPtr<DynamicArray> Environment::brOpenDynamicArray(const au::Variant& initial) {
  // An omitted argument gives an empty array; the text is also kept in initial_text.
  initial_text = initial.value().is_omitted() ? std::u16string() : text_of(initial);
  return DynamicArray::make(initial_text, u"", au::ComPtr<Environment>(this), true);
}

}  // namespace quenclodbc
