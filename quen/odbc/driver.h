// The driver's own forms of its calls, on byte texts. The narrow entry points (quenodbc.cpp)
// and the wide ones (wide.cpp) both come here; they never call each other by name, since a call
// by name from inside the driver would bind to the driver manager's function of that name.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quen/odbc/handles.h"

namespace quenodbc {

template <typename T>
T* as(SQLHANDLE h, SQLSMALLINT type) {
  auto* p = static_cast<Handle*>(h);
  return p != nullptr && p->type == type ? static_cast<T*>(p) : nullptr;
}

// The handle an entry point was given, or SQL_INVALID_HANDLE from it.
#define STMT_OR_INVALID(name)                                                 \
  quenodbc::Stmt* name = quenodbc::as<quenodbc::Stmt>(stmt, SQL_HANDLE_STMT); \
  if (name == nullptr) return SQL_INVALID_HANDLE
#define DBC_OR_INVALID(name)                                              \
  quenodbc::Dbc* name = quenodbc::as<quenodbc::Dbc>(dbc, SQL_HANDLE_DBC); \
  if (name == nullptr) return SQL_INVALID_HANDLE

// A text argument: absent (a null pointer) or its bytes.
using Arg = std::optional<std::string>;

SQLRETURN connect(Dbc& d, std::string text, std::string* completed);
// WIDEHIGHBYTES of a connection string or of the data source it names, for the wide entry
// points to read the string's own texts before connect() does; HY024 on `d` when it is
// neither 0 nor 1.
SQLRETURN wide_high_bytes(Dbc& d, std::string text, bool& on);
SQLRETURN disconnect(Dbc& d);
SQLRETURN prepare(Stmt& s, std::string sql);
SQLRETURN execute(Stmt& s, const std::string& sql);
SQLRETURN cancel(Stmt& s);
// One request over the statement's connection, the reply's bytes in `reply`. A failure is
// the statement's diagnostic: HYT00/HYT01 for a time-out, HY008 when cancelled, 08S01 when lost.
SQLRETURN send(Stmt& s, std::string_view request, std::string& reply);

SQLRETURN fetch(Stmt& s);
SQLRETURN get_data(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len, SQLLEN* ind);
SQLRETURN bind_col(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN len, SQLLEN* ind);
SQLRETURN free_stmt(Stmt& s, SQLUSMALLINT option);
// Column facts for SQLDescribeCol: the name in `name`.
SQLRETURN describe_col(Stmt& s, SQLUSMALLINT col, std::string& name, SQLSMALLINT* type, SQLULEN* size,
                       SQLSMALLINT* digits, SQLSMALLINT* nullable);
// One field of SQLColAttribute: a text field in `text` (and true in *is_text), else a number.
SQLRETURN col_attribute(Stmt& s, SQLUSMALLINT col, SQLUSMALLINT field, std::string& text, bool& is_text,
                        SQLLEN* number);

using Info = std::variant<std::string, SQLUINTEGER, SQLUSMALLINT>;
SQLRETURN get_info(Dbc& d, SQLUSMALLINT type, Info& out);

SQLRETURN set_connect_attr(Dbc& d, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN get_connect_attr(Dbc& d, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN set_stmt_attr(Stmt& s, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN get_stmt_attr(Stmt& s, SQLINTEGER attr, SQLPOINTER value);

// Catalog calls: the account's files as tables of two columns, ID and RECORD.
SQLRETURN tables(Stmt& s, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& types);
SQLRETURN columns(Stmt& s, const Arg& catalog, const Arg& schema, const Arg& table, const Arg& column);
SQLRETURN type_info(Stmt& s, SQLSMALLINT type);
// The catalog calls the driver answers with a refusal that names them.
SQLRETURN refuse_catalog(Stmt& s, const char* call);

// Diagnostic record `rec` (1-based) of a handle, or null.
const Diag* diag(Handle& h, SQLSMALLINT rec);

// Copies a text into a narrow buffer of `len` bytes with its terminator; when cut, 01004 on
// `h`. A diagnostic call passes no handle: reading the records posts none.
SQLRETURN copy_out(std::string_view s, SQLCHAR* buf, SQLLEN len, SQLSMALLINT* out_len, Handle* h);

// A number that SQLGetInfo gives (false for a text, which each width copies out its own way).
bool info_number(const Info& info, SQLPOINTER value, SQLSMALLINT* len);

// SQLGetDiagRec and SQLGetDiagField for either width; `text(s)` copies a text field out.
Handle* diag_handle(SQLSMALLINT type, SQLHANDLE h);
template <class Text>
SQLRETURN diag_field(Handle& h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER info, Text text) {
  if (field == SQL_DIAG_NUMBER) {
    if (info != nullptr) *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(h.diags.size());
    return SQL_SUCCESS;
  }
  const Diag* d = diag(h, rec);
  if (d == nullptr) return SQL_NO_DATA;
  switch (field) {
    case SQL_DIAG_SQLSTATE: return text(d->state);
    case SQL_DIAG_MESSAGE_TEXT: return text(d->message);
    case SQL_DIAG_NATIVE:
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = 0;
      return SQL_SUCCESS;
    default: return SQL_NO_DATA;
  }
}
// `state(s)` writes the five characters of the state, `message(s)` copies the message out.
template <class State, class Message>
SQLRETURN diag_rec(Handle& h, SQLSMALLINT rec, SQLINTEGER* native, State state, Message message) {
  if (rec < 1) return SQL_ERROR;
  const Diag* d = diag(h, rec);
  if (d == nullptr) return SQL_NO_DATA;
  state(d->state);
  if (native != nullptr) *native = 0;
  return message(d->message);
}

}  // namespace quenodbc
