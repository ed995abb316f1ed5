// libquenodbc.so: an ODBC 3 driver for unixODBC that carries each statement ".-" + request (or
// "." + request) to devserver's Quen request front and gives the reply back as one row of one
// character column. The driver manager maps the ODBC 2 calls of its clients onto these entry
// points. Connection keys: DSN or FILEDSN (resolved by the driver manager), UID, PWD, ACCOUNT,
// SERVER (host:port, default 127.0.0.1:31439); a data source's own entries fill what the
// connection string leaves out.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quen/odbc/connection_string.h"
#include "quen/protocol/quen_protocol.h"
#include "quen/protocol/socket_stream.h"

namespace {

const std::string kDefaultServer = "127.0.0.1:" + std::to_string(quen::kDefaultPort);
constexpr const char* kOnlyRequests = "Only Quen requests (\".-\" or \".\" followed by the request) can be executed";

struct Diag {
  std::string state;
  std::string message;
};

struct Handle {
  SQLSMALLINT type;
  std::vector<Diag> diags;
  explicit Handle(SQLSMALLINT t) : type(t) {}
  SQLRETURN fail(const char* state, std::string message) {
    diags.push_back({state, "[Penlow][QuenODBC]" + std::move(message)});
    return SQL_ERROR;
  }
};

struct Env : Handle {
  Env() : Handle(SQL_HANDLE_ENV) {}
};

struct Dbc : Handle {
  explicit Dbc(Env* e) : Handle(SQL_HANDLE_DBC), env(e) {}
  ~Dbc() { drop(); }
  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  Env* env;
  int fd = -1;
  std::string account;
};

struct Stmt : Handle {
  explicit Stmt(Dbc* d) : Handle(SQL_HANDLE_STMT), dbc(d) {}
  Dbc* dbc;
  bool has_result = false;
  bool fetched = false;
  bool done = false;  // the row was fetched past
  std::string reply;
  size_t offset = 0;  // bytes of the reply SQLGetData has given
  std::string prepared;
};

template <typename T>
T* as(SQLHANDLE h, SQLSMALLINT type) {
  auto* p = static_cast<Handle*>(h);
  return p != nullptr && p->type == type ? static_cast<T*>(p) : nullptr;
}

std::string text_of(const SQLCHAR* p, SQLINTEGER len) {
  if (p == nullptr) return {};
  if (len == SQL_NTS) return reinterpret_cast<const char*>(p);
  return len > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : std::string();
}

std::string dsn_entry(const std::string& dsn, const char* key) {
  if (dsn.empty()) return {};
  char buf[512] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
  return buf;
}

// One frame out, one frame in.
bool exchange(int fd, std::string_view body, std::string& reply) {
  quen::SocketStream stream(fd);  // the driver waits as long as the server takes
  std::string out;
  return quen::write_frame(stream, body, out) && quen::read_frame(stream, reply, quen::kMaxFrame).result == quen::FrameResult::kOk;
}

int connect_to(const std::string& server, std::string& why) {
  std::string host = server, port = std::to_string(quen::kDefaultPort);
  if (size_t colon = server.rfind(':'); colon != std::string::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    why = "cannot resolve " + server + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = res; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      why = "cannot connect to " + server + ": " + std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

SQLRETURN copy_out(const std::string& s, SQLCHAR* buf, SQLSMALLINT len, SQLSMALLINT* out_len, Handle& h) {
  if (out_len != nullptr) *out_len = static_cast<SQLSMALLINT>(std::min<size_t>(s.size(), 32767));
  if (buf == nullptr || len <= 0) return SQL_SUCCESS;
  size_t n = std::min(s.size(), static_cast<size_t>(len) - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  if (n < s.size()) {
    h.diags.push_back({"01004", "[Penlow][QuenODBC]String data, right truncated"});
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (output == nullptr) return SQL_ERROR;
  *output = SQL_NULL_HANDLE;
  switch (type) {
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
      if (d->fd < 0) return d->fail("08003", "Connection not open");
      *output = new Stmt(d);
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  switch (type) {
    case SQL_HANDLE_ENV:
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
  return as<Env>(env, SQL_HANDLE_ENV) != nullptr ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return as<Dbc>(dbc, SQL_HANDLE_DBC) != nullptr ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

}  // extern "C"
#pragma GCC visibility pop

namespace {

// The entry points call these, never each other: a call by name from inside the driver would
// bind to the driver manager's function of that name.
SQLRETURN driver_connect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out, SQLSMALLINT out_max,
                         SQLSMALLINT* out_len) {
  Dbc* d = as<Dbc>(dbc, SQL_HANDLE_DBC);
  if (d == nullptr) return SQL_INVALID_HANDLE;
  d->diags.clear();
  if (d->fd >= 0) return d->fail("08002", "Connection name in use");
  std::string text = text_of(in, in_len);
  auto keys = quenodbc::parse_connection_string(text);
  std::string dsn = keys.count("DSN") ? keys["DSN"] : std::string();
  auto key = [&](const char* k, const char* dflt) {
    if (auto it = keys.find(k); it != keys.end() && !it->second.empty()) return it->second;
    std::string v = dsn_entry(dsn, k);
    return v.empty() ? std::string(dflt) : v;
  };
  std::string server = key("SERVER", kDefaultServer.c_str());
  std::string user = key("UID", "");
  std::string account = key("ACCOUNT", "");
  std::string password = keys.count("PWD") ? keys["PWD"] : std::string();
  if (user.empty() || account.empty()) {
    explicit_bzero(password.data(), password.size());
    explicit_bzero(text.data(), text.size());
    return d->fail("28000", "The connection needs UID and ACCOUNT (in the string or the data source)");
  }
  std::string why;
  int fd = connect_to(server, why);
  if (fd < 0) {
    explicit_bzero(password.data(), password.size());
    explicit_bzero(text.data(), text.size());
    return d->fail("08001", why);
  }
  std::string frame = quen::login_frame(user, password, account);
  std::string reply;
  bool sent = exchange(fd, frame, reply);
  explicit_bzero(frame.data(), frame.size());
  explicit_bzero(password.data(), password.size());
  explicit_bzero(text.data(), text.size());
  int32_t status = 0;
  std::string_view payload;
  if (!sent || !quen::parse_reply(reply, status, payload)) {
    ::close(fd);
    return d->fail("08S01", "Communication link failure while logging in to " + server);
  }
  if (status != quen::kOk) {
    ::close(fd);
    return d->fail("28000", "Login refused by " + server);
  }
  d->fd = fd;
  d->account = std::string(payload);
  // The completed string never repeats the password.
  std::string done = (dsn.empty() ? std::string() : "DSN=" + dsn + ";") + "UID=" + user + ";ACCOUNT=" + account +
                     ";SERVER=" + server + ";";
  if (copy_out(done, out, out_max, out_len, *d) != SQL_SUCCESS) return SQL_SUCCESS_WITH_INFO;
  return SQL_SUCCESS;
}

SQLRETURN free_stmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  switch (option) {
    case SQL_CLOSE:
      s->has_result = s->fetched = s->done = false;
      s->reply.clear();
      s->offset = 0;
      return SQL_SUCCESS;
    case SQL_DROP: delete s; return SQL_SUCCESS;
    case SQL_UNBIND:
    case SQL_RESET_PARAMS: return SQL_SUCCESS;
    default: return s->fail("HY092", "Invalid attribute/option identifier");
  }
}

// Sends one statement's request and keeps the reply as the statement's one row.
SQLRETURN execute(Stmt& s, const std::string& sql) {
  s.diags.clear();
  s.has_result = s.fetched = s.done = false;
  s.reply.clear();
  s.offset = 0;
  std::string_view request;
  if (!quen::request_of_statement(sql, request))
    return s.fail("42000", kOnlyRequests);
  if (s.dbc->fd < 0) return s.fail("08S01", "Communication link failure: the connection is closed");
  if (!exchange(s.dbc->fd, request, s.reply)) {
    s.dbc->drop();
    return s.fail("08S01", "Communication link failure: the Quen server went away");
  }
  s.has_result = true;
  return SQL_SUCCESS;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT in_len, SQLCHAR* out,
                                   SQLSMALLINT out_max, SQLSMALLINT* out_len, SQLUSMALLINT) {
  return driver_connect(dbc, in, in_len, out, out_max, out_len);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsn_len, SQLCHAR* uid, SQLSMALLINT uid_len,
                             SQLCHAR* pwd, SQLSMALLINT pwd_len) {
  std::string s = "DSN=" + text_of(dsn, dsn_len) + ";";
  if (uid != nullptr) s += "UID={" + text_of(uid, uid_len) + "};";
  if (pwd != nullptr) s += "PWD={" + text_of(pwd, pwd_len) + "};";
  SQLRETURN r = driver_connect(dbc, reinterpret_cast<SQLCHAR*>(s.data()), static_cast<SQLSMALLINT>(s.size()), nullptr,
                               0, nullptr);
  explicit_bzero(s.data(), s.size());
  return r;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  Dbc* d = as<Dbc>(dbc, SQL_HANDLE_DBC);
  if (d == nullptr) return SQL_INVALID_HANDLE;
  d->diags.clear();
  d->drop();
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  return execute(*s, text_of(text, len));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER len) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  std::string sql = text_of(text, len);
  std::string_view request;
  if (!quen::request_of_statement(sql, request))
    return s->fail("42000", kOnlyRequests);
  s->prepared = std::move(sql);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (s->prepared.empty()) {
    s->diags.clear();
    return s->fail("HY010", "Function sequence error: nothing prepared");
  }
  return execute(*s, s->prepared);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (count != nullptr) *count = s->has_result ? 1 : 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  if (count != nullptr) *count = -1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT name_max,
                                 SQLSMALLINT* name_len, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  if (!s->has_result) return s->fail("24000", "Invalid cursor state");
  if (col != 1) return s->fail("07009", "Invalid descriptor index");
  if (type != nullptr) *type = SQL_LONGVARCHAR;
  if (size != nullptr) *size = s->reply.size();
  if (digits != nullptr) *digits = 0;
  if (nullable != nullptr) *nullable = SQL_NO_NULLS;
  return copy_out("REPLY", name, name_max, name_len, *s);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                  SQLSMALLINT text_max, SQLSMALLINT* text_len, SQLLEN* number) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  if (!s->has_result) return s->fail("24000", "Invalid cursor state");
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    if (number != nullptr) *number = 1;
    return SQL_SUCCESS;
  }
  if (col != 1) return s->fail("07009", "Invalid descriptor index");
  SQLLEN value = 0;
  switch (field) {
    // The column is as long as this reply, so a buffer of that size plus one takes it whole.
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_DISPLAY_SIZE: value = static_cast<SQLLEN>(s->reply.size()); break;
    case SQL_COLUMN_TYPE:
    case SQL_DESC_TYPE: value = SQL_LONGVARCHAR; break;
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE: value = SQL_NO_NULLS; break;
    case SQL_COLUMN_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
      return copy_out("REPLY", static_cast<SQLCHAR*>(text), text_max, text_len, *s);
    default: value = 0; break;
  }
  if (number != nullptr) *number = value;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  if (!s->has_result) return s->fail("24000", "Invalid cursor state");
  if (s->fetched) {
    s->done = true;
    return SQL_NO_DATA;
  }
  s->fetched = true;
  s->offset = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER buf, SQLLEN buf_len,
                             SQLLEN* ind) {
  Stmt* s = as<Stmt>(stmt, SQL_HANDLE_STMT);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  s->diags.clear();
  if (!s->has_result || !s->fetched || s->done) return s->fail("24000", "Invalid cursor state");
  if (col != 1) return s->fail("07009", "Invalid descriptor index");
  bool text = ctype == SQL_C_CHAR || ctype == SQL_C_DEFAULT;
  if (!text && ctype != SQL_C_BINARY) return s->fail("07006", "Restricted data type attribute violation");
  size_t left = s->reply.size() - s->offset;
  // Data already given whole: the next call says so, as for any column read in pieces.
  if (left == 0 && s->offset > 0) return SQL_NO_DATA;
  if (ind != nullptr) *ind = static_cast<SQLLEN>(left);
  if (buf == nullptr || buf_len < 0) return buf == nullptr ? SQL_SUCCESS : s->fail("HY090", "Invalid buffer length");
  size_t room = static_cast<size_t>(buf_len);
  if (text) room = room > 0 ? room - 1 : 0;
  size_t n = std::min(left, room);
  std::memcpy(buf, s->reply.data() + s->offset, n);
  if (text && buf_len > 0) static_cast<char*>(buf)[n] = '\0';
  s->offset += n;
  if (n < left) {
    s->diags.push_back({"01004", "[Penlow][QuenODBC]String data, right truncated"});
    return SQL_SUCCESS_WITH_INFO;
  }
  if (left == 0) s->offset = 1;  // an empty reply: a second call finds no more data
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) { return free_stmt(stmt, option); }

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) { return free_stmt(stmt, SQL_CLOSE); }

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native,
                                SQLCHAR* msg, SQLSMALLINT msg_max, SQLSMALLINT* msg_len) {
  auto* p = static_cast<Handle*>(h);
  if (p == nullptr || p->type != type) return SQL_INVALID_HANDLE;
  if (rec < 1) return SQL_ERROR;
  if (static_cast<size_t>(rec) > p->diags.size()) return SQL_NO_DATA;
  const Diag& d = p->diags[static_cast<size_t>(rec) - 1];
  if (state != nullptr) {
    std::memcpy(state, d.state.c_str(), 5);
    state[5] = 0;
  }
  if (native != nullptr) *native = 0;
  return copy_out(d.message, msg, msg_max, msg_len, *p) == SQL_SUCCESS ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER info,
                                  SQLSMALLINT info_max, SQLSMALLINT* info_len) {
  auto* p = static_cast<Handle*>(h);
  if (p == nullptr || p->type != type) return SQL_INVALID_HANDLE;
  if (field == SQL_DIAG_NUMBER) {
    if (info != nullptr) *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(p->diags.size());
    return SQL_SUCCESS;
  }
  if (rec < 1 || static_cast<size_t>(rec) > p->diags.size()) return SQL_NO_DATA;
  const Diag& d = p->diags[static_cast<size_t>(rec) - 1];
  switch (field) {
    case SQL_DIAG_SQLSTATE: return copy_out(d.state, static_cast<SQLCHAR*>(info), info_max, info_len, *p);
    case SQL_DIAG_MESSAGE_TEXT: return copy_out(d.message, static_cast<SQLCHAR*>(info), info_max, info_len, *p);
    case SQL_DIAG_NATIVE:
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = 0;
      return SQL_SUCCESS;
    default: return SQL_NO_DATA;
  }
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT max, SQLSMALLINT* len) {
  Dbc* d = as<Dbc>(dbc, SQL_HANDLE_DBC);
  if (d == nullptr) return SQL_INVALID_HANDLE;
  d->diags.clear();
  switch (type) {
    case SQL_DRIVER_ODBC_VER: return copy_out("03.00", static_cast<SQLCHAR*>(value), max, len, *d);
    case SQL_DRIVER_NAME: return copy_out("libquenodbc.so", static_cast<SQLCHAR*>(value), max, len, *d);
    case SQL_DRIVER_VER: return copy_out("01.00.0000", static_cast<SQLCHAR*>(value), max, len, *d);
    case SQL_DBMS_NAME: return copy_out("Ganth Quen (devserver)", static_cast<SQLCHAR*>(value), max, len, *d);
    case SQL_DATABASE_NAME: return copy_out(d->account, static_cast<SQLCHAR*>(value), max, len, *d);
    case SQL_GETDATA_EXTENSIONS:
      if (value != nullptr) *static_cast<SQLUINTEGER*>(value) = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER;
      return SQL_SUCCESS;
    default: return d->fail("HYC00", "Optional feature not implemented");
  }
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return as<Stmt>(stmt, SQL_HANDLE_STMT) != nullptr ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

}  // extern "C"
#pragma GCC visibility pop
