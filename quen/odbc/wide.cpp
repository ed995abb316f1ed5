// The wide entry points of Unicode clients (iusql, pyodbc). The server works on bytes; a wide
// character stands for the byte of the same code (U+00FE is the attribute mark 0xFE), and the
// windows-1252 characters of 0x80..0x9F (the euro sign, curly quotes) for those bytes, as
// everywhere else in the system. A character with no byte is refused, never sent as '?'.
// Some clients (iusql) widen their bytes as signed C chars, so 0xFE arrives as U+FFFE; for
// them the data source's WIDEHIGHBYTES takes U+FF80..U+FFFF as 0x80..0xFF. It is off unless
// asked for, since those are real characters too (U+FFFD would become a value mark).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "quen/odbc/driver.h"

using namespace quenodbc;

namespace {

size_t wide_length(const SQLWCHAR* p, SQLINTEGER len) {
  if (len != SQL_NTS) return len > 0 ? static_cast<size_t>(len) : 0;
  size_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

// The bytes of a wide text, or false (with 22018 on the handle) at its first character
// that has none. high_bytes: WIDEHIGHBYTES.
bool narrow(const SQLWCHAR* p, SQLINTEGER len, std::string& out, Handle& h, bool high_bytes) {
  explicit_bzero(out.data(), out.size());  // a connect reads its password twice
  out.clear();
  if (p == nullptr) return true;
  size_t n = wide_length(p, len);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<char16_t>(p[i]);
    char b = high_bytes && c >= 0xFF80 ? static_cast<char>(c & 0xFF) : platform::codepage::to_byte(c);
    if (b == '?' && c != u'?') {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      h.fail("22018", std::string("Character ") + code + " (at " + std::to_string(i + 1) +
                          ") has no byte in the server's code page (windows-1252)" +
                          (c >= 0xFF80 ? "; a client that widens bytes as signed chars needs WIDEHIGHBYTES=1" : ""));
      return false;
    }
    out += b;
  }
  return true;
}

// A statement's text, read as its connection's data source says.
bool narrow(const SQLWCHAR* p, SQLINTEGER len, std::string& out, Stmt& s) {
  return narrow(p, len, out, s, s.dbc->wide_high_bytes);
}

Arg arg_of(const SQLWCHAR* p, SQLSMALLINT len, Stmt& st, bool& ok) {
  if (p == nullptr) return std::nullopt;
  std::string s;
  if (!narrow(p, len, s, st)) ok = false;
  return s;
}

void wipe(std::string& s) { explicit_bzero(s.data(), s.size()); }

// The texts of a connect, which name the data source that says how to read them: read first
// with U+FF80..U+FFFF as bytes (which makes none of them a separator, a brace or a key), then
// again without unless WIDEHIGHBYTES is on. `read(high_bytes)` narrows them all, `string` is
// the connection string they make.
template <class Read, class String>
SQLRETURN read_connect_texts(Dbc& d, Read read, String string) {
  bool on = false;
  if (!read(true)) return SQL_ERROR;
  if (wide_high_bytes(d, string(), on) != SQL_SUCCESS) return SQL_ERROR;
  return on || read(false) ? SQL_SUCCESS : SQL_ERROR;
}

// A byte text into a wide buffer of `room` characters with its terminator; the length written
// back is in characters. When cut, 01004 on `h` (none for a diagnostic call).
SQLRETURN widen_out(std::string_view s, SQLWCHAR* buf, SQLLEN room, SQLSMALLINT* out_len, Handle* h) {
  if (out_len != nullptr) *out_len = static_cast<SQLSMALLINT>(std::min<size_t>(s.size(), 32767));
  if (buf == nullptr || room <= 0) return SQL_SUCCESS;
  size_t n = std::min(s.size(), static_cast<size_t>(room) - 1);
  for (size_t i = 0; i < n; ++i) buf[i] = static_cast<SQLWCHAR>(static_cast<unsigned char>(s[i]));
  buf[n] = 0;
  if (n == s.size()) return SQL_SUCCESS;
  if (h != nullptr) h->warn("01004", "String data, right truncated");
  return SQL_SUCCESS_WITH_INFO;
}

// The same for the calls whose lengths are in bytes (SQLColAttributeW, SQLGetInfoW, SQLGetDiagFieldW).
SQLRETURN widen_out_bytes(std::string_view s, SQLPOINTER buf, SQLLEN bytes, SQLSMALLINT* out_bytes, Handle* h) {
  SQLSMALLINT chars = 0;
  SQLRETURN r = widen_out(s, static_cast<SQLWCHAR*>(buf), bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR)), &chars, h);
  if (out_bytes != nullptr) *out_bytes = static_cast<SQLSMALLINT>(std::min<size_t>(s.size() * sizeof(SQLWCHAR), 32766));
  return r;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT in_len, SQLWCHAR* out,
                                    SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT) {
  DBC_OR_INVALID(d);
  d->diags.clear();
  std::string text;
  SQLRETURN ok = read_connect_texts(
      *d, [&](bool high) { return narrow(in, in_len, text, *d, high); }, [&] { return text; });
  if (ok != SQL_SUCCESS) {
    wipe(text);
    return ok;
  }
  std::string completed;
  d->wide = true;
  SQLRETURN r = connect(*d, std::move(text), &completed);
  if (r != SQL_SUCCESS) return r;
  return widen_out(completed, out, out_max, out_len, d);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsn_len, SQLWCHAR* uid, SQLSMALLINT uid_len,
                              SQLWCHAR* pwd, SQLSMALLINT pwd_len) {
  DBC_OR_INVALID(d);
  d->diags.clear();
  std::string name, user, password;
  SQLRETURN ok = read_connect_texts(
      *d,
      [&](bool high) {
        return narrow(dsn, dsn_len, name, *d, high) && narrow(uid, uid_len, user, *d, high) &&
               narrow(pwd, pwd_len, password, *d, high);
      },
      [&] { return "DSN=" + name + ";"; });
  if (ok != SQL_SUCCESS) {
    wipe(password);
    return ok;
  }
  std::string s = "DSN=" + name + ";";
  if (uid != nullptr) s += "UID={" + user + "};";
  if (pwd != nullptr) s += "PWD={" + password + "};";
  wipe(password);
  d->wide = true;
  return connect(*d, std::move(s), nullptr);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER len) {
  STMT_OR_INVALID(s);
  s->diags.clear();
  std::string sql;
  if (!narrow(text, len, sql, *s)) return SQL_ERROR;
  return execute(*s, sql);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER len) {
  STMT_OR_INVALID(s);
  s->diags.clear();
  std::string sql;
  if (!narrow(text, len, sql, *s)) return SQL_ERROR;
  return prepare(*s, std::move(sql));
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT name_max,
                                  SQLSMALLINT* name_len, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
  STMT_OR_INVALID(s);
  std::string n;
  SQLRETURN r = describe_col(*s, col, n, type, size, digits, nullable);
  if (r != SQL_SUCCESS) return r;
  return widen_out(n, name, name_max, name_len, s);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT text_max, SQLSMALLINT* text_len, SQLLEN* number) {
  STMT_OR_INVALID(s);
  std::string t;
  bool is_text = false;
  SQLRETURN r = col_attribute(*s, col, field, t, is_text, number);
  if (r != SQL_SUCCESS || !is_text) return r;
  return widen_out_bytes(t, text, text_max, text_len, s);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLWCHAR* state, SQLINTEGER* native,
                                 SQLWCHAR* msg, SQLSMALLINT msg_max, SQLSMALLINT* msg_len) {
  Handle* p = diag_handle(type, h);
  if (p == nullptr) return SQL_INVALID_HANDLE;
  return diag_rec(
      *p, rec, native, [&](std::string_view s) { widen_out(s, state, state != nullptr ? 6 : 0, nullptr, nullptr); },
      [&](std::string_view s) { return widen_out(s, msg, msg_max, msg_len, nullptr); });
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER info,
                                   SQLSMALLINT info_max, SQLSMALLINT* info_len) {
  Handle* p = diag_handle(type, h);
  if (p == nullptr) return SQL_INVALID_HANDLE;
  return diag_field(*p, rec, field, info,
                    [&](std::string_view s) { return widen_out_bytes(s, info, info_max, info_len, nullptr); });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
  DBC_OR_INVALID(d);
  Info info;
  SQLRETURN r = get_info(*d, type, info);
  if (r != SQL_SUCCESS || info_number(info, value, len)) return r;
  return widen_out_bytes(std::get<std::string>(info), value, max, len, d);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER len) {
  DBC_OR_INVALID(d);
  (void)len;
  return set_connect_attr(*d, attr, value);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER max, SQLINTEGER* len) {
  DBC_OR_INVALID(d);
  if (len != nullptr) *len = sizeof(SQLUINTEGER);
  (void)max;
  return get_connect_attr(*d, attr, value);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  STMT_OR_INVALID(s);
  return set_stmt_attr(*s, attr, value);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* len) {
  STMT_OR_INVALID(s);
  if (len != nullptr) *len = sizeof(SQLULEN);
  return get_stmt_attr(*s, attr, value);
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT cat_len, SQLWCHAR* schema,
                             SQLSMALLINT schema_len, SQLWCHAR* table, SQLSMALLINT table_len, SQLWCHAR* types,
                             SQLSMALLINT types_len) {
  STMT_OR_INVALID(s);
  s->diags.clear();
  bool ok = true;
  Arg c = arg_of(cat, cat_len, *s, ok), sc = arg_of(schema, schema_len, *s, ok), t = arg_of(table, table_len, *s, ok),
      ty = arg_of(types, types_len, *s, ok);
  if (!ok) return SQL_ERROR;
  return tables(*s, c, sc, t, ty);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT cat_len, SQLWCHAR* schema,
                              SQLSMALLINT schema_len, SQLWCHAR* table, SQLSMALLINT table_len, SQLWCHAR* column,
                              SQLSMALLINT column_len) {
  STMT_OR_INVALID(s);
  s->diags.clear();
  bool ok = true;
  Arg c = arg_of(cat, cat_len, *s, ok), sc = arg_of(schema, schema_len, *s, ok), t = arg_of(table, table_len, *s, ok),
      co = arg_of(column, column_len, *s, ok);
  if (!ok) return SQL_ERROR;
  return columns(*s, c, sc, t, co);
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  STMT_OR_INVALID(s);
  return type_info(*s, type);
}

}  // extern "C"
#pragma GCC visibility pop
