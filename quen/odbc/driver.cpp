// Connections, statements and their requests, attributes, information and diagnostics.
#include "quen/odbc/driver.h"

#include <odbcinst.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

#include "quen/odbc/connection_string.h"
#include "quen/protocol/quen_protocol.h"

namespace quenodbc {

namespace {

// The server used when neither the connection string nor the data source gives SERVER: the
// loopback address at the protocol's default port.
const std::string kDefaultServer = "127.0.0.1:" + std::to_string(quen::kDefaultPort);
// Shared by prepare and execute, both of which refuse any text that quen::request_of_statement
// does not accept.
constexpr const char* kOnlyRequests = "Only Quen requests (\".-\" or \".\" followed by the request) can be executed";

// Reads one key from the data source's section of odbc.ini. An empty DSN skips the lookup, and an
// absent key comes back as "", so callers treat empty as unset. Values longer than 511 bytes are
// cut to fit the buffer.
std::string dsn_entry(const std::string& dsn, const char* key) {
  if (dsn.empty()) return {};
  char buf[512] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
  return buf;
}

// Seconds as a data source writes them; false for anything else.
bool seconds_of(const std::string& text, unsigned& out) {
  unsigned v = 0;
  // from_chars accepts only digits here, with no sign and no blanks, and the whole text must be
  // consumed. So "30" gives 30, while "30s", " 30" and "" fail. A value too large for unsigned
  // reports an error code and fails too.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  out = v;
  return true;
}

// Overwrites the bytes in place with zeros, leaving the length unchanged. explicit_bzero is used
// because the compiler may not drop it, even though the string is not read again.
void wipe(std::string& s) { explicit_bzero(s.data(), s.size()); }

using Keys = std::map<std::string, std::string>;

// A key of the connection string, else of the data source it names, else `dflt`.
std::string setting(const Keys& keys, const char* k, const char* dflt) {
  // A key given empty in the string ("UID=;") counts as unset and falls through to the data
  // source, then to dflt.
  if (auto it = keys.find(k); it != keys.end() && !it->second.empty()) return it->second;
  auto dsn = keys.find("DSN");
  std::string v = dsn_entry(dsn != keys.end() ? dsn->second : std::string(), k);
  return v.empty() ? std::string(dflt) : v;
}

bool read_wide_high_bytes(Dbc& d, const Keys& keys, bool& on) {
  // Only "0" or "1" is accepted, and an unset key means "0". Any other text records HY024 on the
  // Dbc and leaves on unchanged.
  std::string v = setting(keys, "WIDEHIGHBYTES", "0");
  if (v != "0" && v != "1") {
    d.fail("HY024", "WIDEHIGHBYTES must be 0 or 1, not \"" + v + "\"");
    return false;
  }
  on = v == "1";
  return true;
}

}  // namespace

// Learns only the WIDEHIGHBYTES flag, without connecting. text is taken by value so that this
// copy, and the PWD value parsed from it, can be wiped before returning.
SQLRETURN wide_high_bytes(Dbc& d, std::string text, bool& on) {
  Keys keys = parse_connection_string(text);
  wipe(text);
  if (auto it = keys.find("PWD"); it != keys.end()) wipe(it->second);
  return read_wide_high_bytes(d, keys, on) ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN connect(Dbc& d, std::string text, std::string* completed) {
  d.diags.clear();
  // A second connect on an open link is refused before parsing, but the text holding the password
  // is still wiped.
  if (d.link.open()) {
    wipe(text);
    return d.fail("08002", "Connection name in use");
  }
  auto keys = parse_connection_string(text);
  wipe(text);
  // The DSN is kept only to echo it in the completed string.
  std::string dsn = keys.count("DSN") ? keys["DSN"] : std::string();
  auto key = [&](const char* k, const char* dflt) { return setting(keys, k, dflt); };
  // The password is copied out and the map's copy wiped, so that password is the one live copy.
  // Every return below wipes it.
  std::string password = keys.count("PWD") ? keys["PWD"] : std::string();
  if (auto it = keys.find("PWD"); it != keys.end()) wipe(it->second);
  std::string server = key("SERVER", kDefaultServer.c_str());
  std::string user = key("UID", "");
  std::string account = key("ACCOUNT", "");
  // Each limit is written straight into the Dbc's defaults. An unset value keeps the current
  // default, and anything but plain digits fails with HY024 naming the key.
  for (auto [name, target] : {std::pair{"TIMEOUT", &d.default_timeout}, {"LOGINTIMEOUT", &d.default_login_timeout}}) {
    std::string v = key(name, "");
    if (!v.empty() && !seconds_of(v, *target)) {
      wipe(password);
      return d.fail("HY024", std::string(name) + " must be a number of seconds (0: no limit), not \"" + v + "\"");
    }
  }
  if (!read_wide_high_bytes(d, keys, d.wide_high_bytes)) {
    wipe(password);
    return SQL_ERROR;
  }
  // Both values may come from the string or the data source. They are checked before any network
  // traffic.
  if (user.empty() || account.empty()) {
    wipe(password);
    return d.fail("28000", "The connection needs UID and ACCOUNT (in the string or the data source)");
  }
  // A login timeout set through set_connect_attr wins over the LOGINTIMEOUT key. If both are zero,
  // zero is passed to the link as it is.
  unsigned limit = d.login_timeout != 0 ? d.login_timeout : d.default_login_timeout;
  auto timed_out = [&] {
    return d.fail("HYT00",
                  "Login timeout expired: " + server + " did not answer within " + std::to_string(limit) + " s");
  };
  std::string why;
  // A time-out maps to HYT00. Any other failure maps to 08001 with the link's own reason.
  Link::Outcome o = d.link.connect(server, limit, why);
  if (o != Link::Outcome::kOk) {
    wipe(password);
    return o == Link::Outcome::kTimedOut ? timed_out() : d.fail("08001", why);
  }
  // The frame carries the password, so it is wiped once the exchange is over.
  std::string frame = quen::login_frame(user, password, account);
  wipe(password);
  std::string reply;
  o = d.link.exchange(frame, reply, limit);
  wipe(frame);
  int32_t status = 0;
  std::string_view payload;
  if (o == Link::Outcome::kTimedOut) {
    // Every failed login closes the link, so that d.link.open() is false again and a later connect
    // is not refused with 08002.
    d.link.close();
    return timed_out();
  }
  if (o != Link::Outcome::kOk || !quen::parse_reply<char>(reply, status, payload)) {
    d.link.close();
    return d.fail("08S01", "Communication link failure while logging in to " + server);
  }
  if (status != quen::kOk) {
    d.link.close();
    return d.fail("28000", "Login refused by " + server);
  }
  // The reply's payload becomes the account reported as SQL_DATABASE_NAME. The server string feeds
  // SQL_SERVER_NAME and send's messages. lost is cleared so that an earlier loss is not reported
  // on this new link.
  d.account = std::string(payload);
  d.server = server;
  d.lost.clear();
  // The completed string never repeats the password.
  if (completed != nullptr)
    *completed = (dsn.empty() ? std::string() : "DSN=" + dsn + ";") + "UID=" + user + ";ACCOUNT=" + account +
                 ";SERVER=" + server + ";";
  return SQL_SUCCESS;
}

// Always succeeds. With lost cleared, a later send reports "the connection is closed" rather than
// an old reason.
SQLRETURN disconnect(Dbc& d) {
  d.diags.clear();
  d.link.close();
  d.lost.clear();
  return SQL_SUCCESS;
}

SQLRETURN send(Stmt& s, std::string_view request, std::string& reply) {
  Dbc& d = *s.dbc;
  // d.busy serialises the requests of every statement on one connection, so one reply is never
  // read by another statement.
  std::lock_guard lock(d.busy);
  if (!d.link.open())
    return s.fail("08S01",
                  "Communication link failure: " + (d.lost.empty() ? std::string("the connection is closed") : d.lost));
  // The statement's own time-out first, then the connection's, then the data source's bound.
  const char* state = "HYT00";
  std::string which = "the statement's query time-out";
  // The query time-out is capped at 2^30 before narrowing to unsigned. A statement time-out of 5
  // gives HYT00 after 5 s. With 0 there and a connection time-out of 20, it gives HYT01 after 20
  // s. With both 0, the data source's TIMEOUT applies.
  unsigned limit = static_cast<unsigned>(std::min<SQLULEN>(s.query_timeout, 1u << 30));
  if (limit == 0 && d.connection_timeout != 0) {
    state = "HYT01";
    which = "the connection time-out";
    limit = d.connection_timeout;
  } else if (limit == 0) {
    state = "HYT01";
    which = "the data source's TIMEOUT";
    limit = d.default_timeout;
  }
  switch (d.link.exchange(request, reply, limit)) {
    case Link::Outcome::kOk: return SQL_SUCCESS;
    case Link::Outcome::kTimedOut:
      // lost is what a later send reports once the link is no longer open.
      d.lost = "the connection was closed when " + d.server + " did not reply within " + std::to_string(limit) + " s";
      return s.fail(state, "Timeout expired: no reply from " + d.server + " within " + std::to_string(limit) + " s (" +
                               which + "); the connection is closed");
    case Link::Outcome::kCancelled:
      // lost is only recorded when the cancellation left the link closed. If the link is still
      // open, it stays usable.
      if (!d.link.open()) d.lost = "the connection was closed when a request was cancelled halfway";
      return s.fail("HY008", "Operation canceled");
    case Link::Outcome::kLost: break;
  }
  // kLost leaves the switch and lands here.
  d.lost = "the Quen server at " + d.server + " went away";
  return s.fail("08S01", "Communication link failure: the Quen server went away");
}

SQLRETURN prepare(Stmt& s, std::string sql) {
  s.diags.clear();
  std::string_view request;
  // Only checks that the text is a request. The request found is discarded, and execute parses the
  // stored text again.
  if (!quen::request_of_statement(sql, request)) return s.fail("42000", kOnlyRequests);
  s.prepared = std::move(sql);
  return SQL_SUCCESS;
}

// The reply is the statement's one row of one column.
SQLRETURN execute(Stmt& s, const std::string& sql) {
  s.diags.clear();
  // The previous result is dropped before sending, so a failed request leaves the statement with
  // no result.
  s.close();
  std::string_view request;
  if (!quen::request_of_statement(sql, request)) return s.fail("42000", kOnlyRequests);
  std::string reply;
  if (SQLRETURN r = send(s, request, reply); r != SQL_SUCCESS) return r;
  Result result;
  // A wide client reads the reply as characters, one per byte.
  result.columns.push_back(
      {"REPLY", s.dbc->wide ? SQLSMALLINT{SQL_WLONGVARCHAR} : SQLSMALLINT{SQL_LONGVARCHAR}, reply.size()});
  result.rows.push_back({std::move(reply)});
  s.result = std::move(result);
  return SQL_SUCCESS;
}

SQLRETURN cancel(Stmt& s) {
  // No lock: the whole point is to reach a statement whose thread waits inside send().
  s.dbc->link.cancel();
  return SQL_SUCCESS;
}

SQLRETURN set_connect_attr(Dbc& d, SQLINTEGER attr, SQLPOINTER value) {
  d.diags.clear();
  // ODBC passes integer attributes in the pointer itself, so the pointer's value is the number,
  // narrowed to SQLUINTEGER.
  auto number = static_cast<SQLUINTEGER>(reinterpret_cast<SQLULEN>(value));
  switch (attr) {
    case SQL_ATTR_LOGIN_TIMEOUT: d.login_timeout = number; return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT: d.connection_timeout = number; return SQL_SUCCESS;
    case SQL_ATTR_AUTOCOMMIT:
      // Turning autocommit off is answered with the 01S02 warning, and autocommit stays on.
      if (number == SQL_AUTOCOMMIT_OFF) {
        d.warn("01S02", "Option value changed: every request takes effect when it runs, so autocommit stays on");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    default: return SQL_SUCCESS;  // autocommit and the like: there are no transactions to change
  }
}

SQLRETURN get_connect_attr(Dbc& d, SQLINTEGER attr, SQLPOINTER value) {
  d.diags.clear();
  SQLUINTEGER v = 0;
  switch (attr) {
    case SQL_ATTR_LOGIN_TIMEOUT: v = d.login_timeout; break;
    case SQL_ATTR_CONNECTION_TIMEOUT: v = d.connection_timeout; break;
    case SQL_ATTR_AUTOCOMMIT: v = SQL_AUTOCOMMIT_ON; break;
    // This reflects the link's state only; no request is sent to probe the server.
    case SQL_ATTR_CONNECTION_DEAD: v = d.link.open() ? SQL_CD_FALSE : SQL_CD_TRUE; break;
    case SQL_ATTR_ACCESS_MODE: v = SQL_MODE_READ_WRITE; break;
    case SQL_ATTR_TXN_ISOLATION: v = 0; break;
    default: return d.fail("HY092", "Invalid attribute/option identifier");
  }
  // A null value pointer still returns SQL_SUCCESS, and the value is simply not stored.
  if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = v;
  return SQL_SUCCESS;
}

SQLRETURN set_stmt_attr(Stmt& s, SQLINTEGER attr, SQLPOINTER value) {
  s.diags.clear();
  // Only the query time-out is kept. Every other attribute is accepted and ignored.
  if (attr == SQL_ATTR_QUERY_TIMEOUT) s.query_timeout = reinterpret_cast<SQLULEN>(value);
  return SQL_SUCCESS;
}

SQLRETURN get_stmt_attr(Stmt& s, SQLINTEGER attr, SQLPOINTER value) {
  s.diags.clear();
  SQLULEN v = 0;
  switch (attr) {
    case SQL_ATTR_QUERY_TIMEOUT: v = s.query_timeout; break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    // One row per fetch, and 0 (no limit) for the maximum number of rows.
    case SQL_ATTR_MAX_ROWS: v = attr == SQL_ATTR_ROW_ARRAY_SIZE ? 1 : 0; break;
    case SQL_ATTR_CURSOR_TYPE: v = SQL_CURSOR_FORWARD_ONLY; break;
    case SQL_ATTR_CONCURRENCY: v = SQL_CONCUR_READ_ONLY; break;
    case SQL_ATTR_ROW_NUMBER: v = s.row; break;
    default: return s.fail("HY092", "Invalid attribute/option identifier");
  }
  if (value != nullptr) *static_cast<SQLULEN*>(value) = v;
  return SQL_SUCCESS;
}

SQLRETURN get_info(Dbc& d, SQLUSMALLINT type, Info& out) {
  d.diags.clear();
  switch (type) {
    case SQL_DRIVER_ODBC_VER: out = std::string("03.00"); break;
    case SQL_DRIVER_NAME: out = std::string("libquenodbc.so"); break;
    case SQL_DRIVER_VER: out = std::string("01.00.0000"); break;
    case SQL_DBMS_NAME: out = std::string("Ganth Quen (devserver)"); break;
    case SQL_DBMS_VER: out = std::string("01.00.0000"); break;
    case SQL_DATABASE_NAME: out = d.account; break;
    case SQL_SERVER_NAME: out = d.server; break;
    // A blank reply tells ODBC clients that identifiers are not quoted.
    case SQL_IDENTIFIER_QUOTE_CHAR: out = std::string(" "); break;
    case SQL_CATALOG_NAME_SEPARATOR:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM: out = std::string(); break;
    case SQL_TABLE_TERM: out = std::string("file"); break;
    // The backslash is the escape honoured by the catalog calls' pattern matching.
    case SQL_SEARCH_PATTERN_ESCAPE: out = std::string("\\"); break;
    case SQL_CATALOG_NAME:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_PROCEDURES:
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_MULT_RESULT_SETS:
    case SQL_COLUMN_ALIAS: out = std::string("N"); break;
    case SQL_DATA_SOURCE_READ_ONLY: out = std::string("N"); break;
    case SQL_GETDATA_EXTENSIONS: out = SQLUINTEGER{SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND}; break;
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN: out = SQLUSMALLINT{255}; break;
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    // For these keys, ODBC reads zero as no stated limit.
    case SQL_ACTIVE_STATEMENTS: out = SQLUSMALLINT{0}; break;
    case SQL_TXN_CAPABLE: out = SQLUSMALLINT{SQL_TC_NONE}; break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: out = SQLUSMALLINT{SQL_CB_PRESERVE}; break;
    case SQL_IDENTIFIER_CASE: out = SQLUSMALLINT{SQL_IC_SENSITIVE}; break;
    case SQL_NULL_COLLATION: out = SQLUSMALLINT{SQL_NC_END}; break;
    case SQL_CONCAT_NULL_BEHAVIOR: out = SQLUSMALLINT{SQL_CB_NULL}; break;
    case SQL_CURSOR_SENSITIVITY: out = SQLUINTEGER{SQL_INSENSITIVE}; break;
    case SQL_SCROLL_OPTIONS: out = SQLUINTEGER{SQL_SO_FORWARD_ONLY}; break;
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2: out = SQLUINTEGER{0}; break;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: out = SQLUINTEGER{SQL_CA1_NEXT}; break;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: out = SQLUINTEGER{SQL_CA2_READ_ONLY_CONCURRENCY}; break;
    // An unlisted info type fails with HYC00, and the message names its number.
    default: return d.fail("HYC00", "Optional feature not implemented (SQLGetInfo " + std::to_string(type) + ")");
  }
  return SQL_SUCCESS;
}

const Diag* diag(Handle& h, SQLSMALLINT rec) {
  // Records are numbered from 1. Zero, a negative number, or a number past the count gives
  // nullptr.
  if (rec < 1 || static_cast<size_t>(rec) > h.diags.size()) return nullptr;
  return &h.diags[static_cast<size_t>(rec) - 1];
}

SQLRETURN copy_out(std::string_view s, SQLCHAR* buf, SQLLEN len, SQLSMALLINT* out_len, Handle* h) {
  // The full length is reported even when it is truncated, capped at 32767 so it fits SQLSMALLINT.
  if (out_len != nullptr) *out_len = static_cast<SQLSMALLINT>(std::min<size_t>(s.size(), 32767));
  if (buf == nullptr || len <= 0) return SQL_SUCCESS;
  // One byte is kept for the terminator. With len 5 and "hello", this copies "hell" plus a NUL,
  // then warns with 01004 if a handle is given.
  size_t n = std::min(s.size(), static_cast<size_t>(len) - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  if (n == s.size()) return SQL_SUCCESS;
  if (h != nullptr) h->warn("01004", "String data, right truncated");
  return SQL_SUCCESS_WITH_INFO;
}

bool info_number(const Info& info, SQLPOINTER value, SQLSMALLINT* len) {
  // Numeric answers are copied at their native width, and their size goes into len. A string
  // answer returns false and is left to the caller.
  if (const auto* u = std::get_if<SQLUINTEGER>(&info)) {
    if (value != nullptr) std::memcpy(value, u, sizeof *u);
    if (len != nullptr) *len = sizeof *u;
    return true;
  }
  if (const auto* w = std::get_if<SQLUSMALLINT>(&info)) {
    if (value != nullptr) std::memcpy(value, w, sizeof *w);
    if (len != nullptr) *len = sizeof *w;
    return true;
  }
  return false;
}

Handle* diag_handle(SQLSMALLINT type, SQLHANDLE h) {
  auto* p = static_cast<Handle*>(h);
  // The handle is returned only if its type tag matches the type asked for. A null handle or a tag
  // mismatch gives nullptr.
  return p != nullptr && p->type == type ? p : nullptr;
}

}  // namespace quenodbc
