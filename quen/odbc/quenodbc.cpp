// libquenodbc.so: an ODBC 3 driver for unixODBC that carries each statement ".-" + request (or
// "." + request) to devserver's Quen request front and gives the reply back as one row of one
// character column. The driver manager maps the ODBC 2 calls of its clients onto these entry
// points; wide.cpp holds the wide ones of Unicode clients. Connection keys: DSN or FILEDSN
// (resolved by the driver manager), UID, PWD, ACCOUNT, SERVER (host:port, default
// 127.0.0.1:31439), TIMEOUT and LOGINTIMEOUT (seconds; the bounds of a request and of a login
// when the application sets none, 60 and 15 unless given, 0 for none); a data source's own
// entries fill what the connection string leaves out.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "quen/odbc/driver.h"

using namespace quenodbc;

namespace {

// A null pointer and any negative length other than SQL_NTS both give an empty text; SQL_NTS reads
// up to the terminator.
std::string text_of(const SQLCHAR* p, SQLINTEGER len) {
  if (p == nullptr) return {};
  if (len == SQL_NTS) return reinterpret_cast<const char*>(p);
  return len > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : std::string();
}

// Keeps a null pointer apart from an empty text, which the catalog calls need. The short length
// widens to SQLINTEGER, so SQL_NTS still matches.
Arg arg_of(const SQLCHAR* p, SQLSMALLINT len) {
  if (p == nullptr) return std::nullopt;
  return text_of(p, len);
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// The output is nulled first, so any failure below leaves the caller holding no handle.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (output == nullptr) return SQL_ERROR;
  *output = SQL_NULL_HANDLE;
  switch (type) {
    // An environment needs no parent, so `input` is not looked at.
    case SQL_HANDLE_ENV: *output = new Env(); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      Env* e = as<Env>(input, SQL_HANDLE_ENV);
      if (e == nullptr) return SQL_INVALID_HANDLE;
      *output = new Dbc(e);
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Dbc* d = as<Dbc>(input, SQL_HANDLE_DBC);
      if (d == nullptr) return SQL_INVALID_HANDLE;
      // A statement needs an open link. When the link was lost after connecting, the stored reason
      // is reported as 08S01; otherwise the connection was never made or was closed, which is
      // 08003.
      if (!d->link.open() && !d->lost.empty()) return d->fail("08S01", "Communication link failure: " + d->lost);
      if (!d->link.open()) return d->fail("08003", "Connection not open");
      *output = new Stmt(d);
      return SQL_SUCCESS;
    }
    // An unknown handle type fails with no diagnostic, since no handle exists to hold one.
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV:
      // Each case checks that the handle really is of the stated type; a mismatch or null falls
      // through to SQL_INVALID_HANDLE.
      if (auto* e = as<Env>(h, type)) return delete e, SQL_SUCCESS;
      break;
    case SQL_HANDLE_DBC:
      if (auto* d = as<Dbc>(h, type)) return delete d, SQL_SUCCESS;
      break;
    case SQL_HANDLE_STMT:
      if (auto* s = as<Stmt>(h, type)) return delete s, SQL_SUCCESS;
      break;
    default: break;
  }
  return SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  // Every attribute is accepted and none is stored; only the handle is checked.
  return as<Env>(env, SQL_HANDLE_ENV) != nullptr ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  DBC_OR_INVALID(d);
  return set_connect_attr(*d, attr, value);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* len) {
  DBC_OR_INVALID(d);
  // Always reports a four-byte value, whatever the attribute.
  if (len != nullptr) *len = sizeof(SQLUINTEGER);
  return get_connect_attr(*d, attr, value);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  // Any type other than SQL_HANDLE_DBC is treated as an environment handle.
  Handle* p = type == SQL_HANDLE_DBC ? static_cast<Handle*>(as<Dbc>(h, type)) : as<Env>(h, SQL_HANDLE_ENV);
  if (p == nullptr) return SQL_INVALID_HANDLE;
  // Cleared first, so the records left are those of this call only; a commit succeeds with nothing
  // to do.
  p->diags.clear();
  if (completion == SQL_ROLLBACK)
    return p->fail("HYC00", "Rollback is not possible: every request took effect when it ran");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out,
                                   SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT) {
  DBC_OR_INVALID(d);
  std::string completed;
  // Marks the connection as narrow, so its reply column is a narrow one.
  d->wide = false;
  SQLRETURN r = connect(*d, text_of(in, in_len), &completed);
  if (r != SQL_SUCCESS) return r;
  // A completed string longer than `out_max` is cut and posts 01004 on the connection.
  return copy_out(completed, out, out_max, out_len, d);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsn_len, SQLCHAR* uid, SQLSMALLINT uid_len,
                             SQLCHAR* pwd, SQLSMALLINT pwd_len) {
  DBC_OR_INVALID(d);
  // Built into a connection string so both connect paths share one parser; UID and PWD are wrapped
  // in braces, the ODBC quoting for a value, and a null one leaves its key out.
  std::string s = "DSN=" + text_of(dsn, dsn_len) + ";";
  if (uid != nullptr) s += "UID={" + text_of(uid, uid_len) + "};";
  if (pwd != nullptr) s += "PWD={" + text_of(pwd, pwd_len) + "};";
  d->wide = false;
  return connect(*d, std::move(s), nullptr);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  DBC_OR_INVALID(d);
  return disconnect(*d);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) {
  STMT_OR_INVALID(s);
  return execute(*s, text_of(text, len));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) {
  STMT_OR_INVALID(s);
  return prepare(*s, text_of(text, len));
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  STMT_OR_INVALID(s);
  // Only a non-empty prepared text can run; diagnostics are cleared first, so HY010 is the only
  // record.
  if (s->prepared.empty()) {
    s->diags.clear();
    return s->fail("HY010", "Function sequence error: nothing prepared");
  }
  return execute(*s, s->prepared);
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  STMT_OR_INVALID(s);
  return cancel(*s);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  STMT_OR_INVALID(s);
  if (count != nullptr) *count = s->result ? static_cast<SQLSMALLINT>(s->result->columns.size()) : 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  STMT_OR_INVALID(s);
  // -1: the number of affected rows is not known.
  if (count != nullptr) *count = -1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  STMT_OR_INVALID(s);
  // A statement never has more than one result, so there is never a next one.
  return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  STMT_OR_INVALID(s);
  // Statements take no parameters, so the count is always zero.
  if (count != nullptr) *count = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                   SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
  STMT_OR_INVALID(s);
  s->diags.clear();
  return s->fail("HYC00", "Parameters are not supported: a Quen request is the whole statement");
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT name_max,
                                 SQLSMALLINT* name_len, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
  STMT_OR_INVALID(s);
  std::string n;
  SQLRETURN r = describe_col(*s, col, n, type, size, digits, nullable);
  if (r != SQL_SUCCESS) return r;
  // The column facts are written before the name is copied; a name cut to `name_max` posts 01004
  // on the statement.
  return copy_out(n, name, name_max, name_len, s);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT text_max, SQLSMALLINT* text_len, SQLLEN* number) {
  STMT_OR_INVALID(s);
  std::string t;
  bool is_text = false;
  SQLRETURN r = col_attribute(*s, col, field, t, is_text, number);
  // A number field was already written by col_attribute; only a text field needs copying.
  if (r != SQL_SUCCESS || !is_text) return r;
  return copy_out(t, static_cast<SQLCHAR*>(text), text_max, text_len, s);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  STMT_OR_INVALID(s);
  return fetch(*s);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN buf_len,
                             SQLLEN* ind) {
  STMT_OR_INVALID(s);
  return get_data(*s, col, ctype, buf, buf_len, ind);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len,
                             SQLLEN* ind) {
  STMT_OR_INVALID(s);
  return bind_col(*s, col, ctype, buf, len, ind);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  STMT_OR_INVALID(s);
  return free_stmt(*s, option);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  STMT_OR_INVALID(s);
  // Same as SQLFreeStmt with SQL_CLOSE: drops the result and cursor position, keeps bindings.
  return free_stmt(*s, SQL_CLOSE);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* msg, SQLSMALLINT msg_max, SQLSMALLINT* msg_len) {
  Handle* p = diag_handle(type, h);
  if (p == nullptr) return SQL_INVALID_HANDLE;
  // The state buffer is given six bytes: the five characters and a terminator. Neither copy passes
  // a handle, so reading a record never adds a 01004 record to the list being read.
  return diag_rec(
      *p, rec, native, [&](std::string_view s) { copy_out(s, state, state != nullptr ? 6 : 0, nullptr, nullptr); },
      [&](std::string_view s) { return copy_out(s, msg, msg_max, msg_len, nullptr); });
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER info,
                                  SQLSMALLINT info_max, SQLSMALLINT* info_len) {
  Handle* p = diag_handle(type, h);
  if (p == nullptr) return SQL_INVALID_HANDLE;
  // The text callback is used only for the state and message fields; number fields are written
  // straight into `info`.
  return diag_field(*p, rec, field, info, [&](std::string_view s) {
    return copy_out(s, static_cast<SQLCHAR*>(info), info_max, info_len, nullptr);
  });
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
  DBC_OR_INVALID(d);
  Info info;
  SQLRETURN r = get_info(*d, type, info);
  // info_number writes a number field and returns true; false means the field is text, so the
  // std::get below holds a string.
  if (r != SQL_SUCCESS || info_number(info, value, len)) return r;
  return copy_out(std::get<std::string>(info), static_cast<SQLCHAR*>(value), max, len, d);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  STMT_OR_INVALID(s);
  return set_stmt_attr(*s, attr, value);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* len) {
  STMT_OR_INVALID(s);
  // Always reports SQLULEN's size, whatever the attribute.
  if (len != nullptr) *len = sizeof(SQLULEN);
  return get_stmt_attr(*s, attr, value);
}

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT cat_len, SQLCHAR* schema, SQLSMALLINT schema_len,
                            SQLCHAR* table, SQLSMALLINT table_len, SQLCHAR* types, SQLSMALLINT types_len) {
  STMT_OR_INVALID(s);
  // Each null pointer stays absent, unlike an empty text, so the catalog call can treat the two
  // apart.
  return tables(*s, arg_of(cat, cat_len), arg_of(schema, schema_len), arg_of(table, table_len),
                arg_of(types, types_len));
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT cat_len, SQLCHAR* schema, SQLSMALLINT schema_len,
                             SQLCHAR* table, SQLSMALLINT table_len, SQLCHAR* column, SQLSMALLINT column_len) {
  STMT_OR_INVALID(s);
  return columns(*s, arg_of(cat, cat_len), arg_of(schema, schema_len), arg_of(table, table_len),
                 arg_of(column, column_len));
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  STMT_OR_INVALID(s);
  return type_info(*s, type);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  STMT_OR_INVALID(s);
  // This call and the catalog calls below take no arguments apart from the handle, and always
  // answer with a refusal that names the call.
  return refuse_catalog(*s, "SQLPrimaryKeys");
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLForeignKeys");
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                SQLUSMALLINT, SQLUSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLStatistics");
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                    SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLSpecialColumns");
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLProcedures");
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLProcedureColumns");
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                     SQLSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLTablePrivileges");
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                      SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  STMT_OR_INVALID(s);
  return refuse_catalog(*s, "SQLColumnPrivileges");
}

}  // extern "C"
#pragma GCC visibility pop
