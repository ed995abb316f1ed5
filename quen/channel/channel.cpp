/*
 * Carries each request of one connection to the server over ODBC and turns the reply row back into
 * a status and a payload. rsInitialize allocates the environment, the connection and one statement
 * handle, and every later send reuses them. close frees them in reverse order; it runs from the
 * destructor and from each failing step of rsInitialize. send converts the request to bytes, wraps
 * it in the statement for the transport chosen at construction, executes it, fetches one row and
 * reads its columns through read_column. The rsCmd and request overloads differ only in whether a
 * nonzero status raises.
 */
#include "quen/channel/channel.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "quen/errors/errors.h"

namespace quenclodbc {

namespace cp = platform::codepage;

namespace {

constexpr char16_t kClass[] = u"clsQuenODBC";

// SQL_SUCCESS_WITH_INFO counts as success; read_column, which needs the info, checks the
// diagnostic itself.
bool ok(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

QuenError internal(std::u16string_view context = {}) { return RaiseLibraryError(kInternalError, kClass, context); }

bool starts_with_dsn(std::u16string_view s) {
  // Matches "dsn=" in any letter case: or-ing 0x20 lowercases ASCII letters, so "DSN=x" and
  // "dSn=x" both pass. The equals sign is compared exactly.
  return s.size() >= 4 && (s[0] | 0x20) == u'd' && (s[1] | 0x20) == u's' && (s[2] | 0x20) == u'n' && s[3] == u'=';
}

// Builds the error without raising it, so the caller throws. The description is the library text
// for kInternalError with the reason in parentheses, and the class is left empty.
QuenError malformed(const char16_t* why) {
  std::u16string d = LibraryErrorText(kInternalError);
  d += u" (";
  d += why;
  d += u')';
  return QuenError(kInternalError, u"", std::move(d));
}

// The state of the statement's first diagnostic ("" when there is none).
std::string state_of(SQLHSTMT stmt) {
  // Five state characters plus the terminator, zero-filled so that a diagnostic writing nothing
  // still reads as "".
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!ok(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, nullptr, 0, &len))) return {};
  return reinterpret_cast<char*>(state);
}

}  // namespace

Reply decode_reply(std::u16string_view text) {
  Reply r;
  std::u16string_view payload;
  quen::ReplyFault why = quen::ReplyFault::kNone;
  // Only kTooShort picks the length message; every other fault parse_reply reports is described as
  // a non-digit status.
  if (!quen::parse_reply(text, r.code, payload, &why))
    throw malformed(why == quen::ReplyFault::kTooShort ? u"the reply is shorter than its four-digit status"
                                                       : u"the reply's status is not four digits");
  // The status is kept as the four characters received, alongside the numeric code.
  r.status = text.substr(0, 4);
  r.payload = payload;
  return r;
}

std::vector<std::u16string> take_counted(std::u16string_view text, size_t count) {
  std::vector<std::u16string> parts;
  if (!quen::take_counted<char16_t>(text, count, parts)) throw QuenError(kInvalidArgument);
  return parts;
}

Channel::Channel(std::u16string domain, std::u16string database)
    : domain_(std::move(domain)), database_(std::move(database)) {
  // The fifth character of the domain picks the transport. "ODBC" or "ODBCX" uses the call
  // interface, while "ODBC;..." uses the engine transport.
  call_interface_ = domain_.size() < 5 || domain_[4] != u';';
}

Channel::~Channel() { close(); }

void Channel::rsInitialize() {
  // Both transports run on the call interface; they differ in the statement prefix and in how
  // the reply row is read.
  if (!ok(SQLAllocEnv(&env_))) {
    // The handle is reset so that close never frees a handle the failed call left unset.
    env_ = SQL_NULL_HENV;
    throw internal();
  }
  if (!ok(SQLAllocConnect(env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    close();
    throw internal();
  }
  // At most two connection strings are tried, in order. A database already starting with "DSN=" is
  // passed as written; any other name is tried first as a data source name and then as a file data
  // source.
  std::u16string attempts[2];
  int n = 0;
  if (starts_with_dsn(database_)) {
    attempts[n++] = database_;
  } else {
    attempts[n++] = u"DSN=" + database_ + u";";
    attempts[n++] = u"FILEDSN=" + database_ + u";";
  }
  bool connected = false;
  for (int i = 0; i < n && !connected; ++i) {
    std::string text = cp::to_bytes(attempts[i]);
    SQLCHAR out[256];
    std::memset(out, ' ', sizeof out);
    SQLSMALLINT out_len = 0;
    SQLRETURN r =
        SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                         out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    // The connection text and the completed string the driver writes back can carry credentials.
    // Both are wiped after every attempt, whether or not it succeeded.
    explicit_bzero(text.data(), text.size());
    explicit_bzero(out, sizeof out);
    connected = ok(r);
  }
  if (!connected) {
    close();
    throw internal();
  }
  // initialized_ is still false here, so close would not disconnect. The connection is
  // disconnected and freed by hand before close frees the environment.
  if (!ok(SQLAllocStmt(dbc_, &stmt_))) {
    stmt_ = SQL_NULL_HSTMT;
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    dbc_ = SQL_NULL_HDBC;
    close();
    throw internal();
  }
  initialized_ = true;
}

void Channel::close() {
  // Frees in reverse order of allocation. SQLDisconnect runs only once rsInitialize has completed,
  // because before that the connection is not open or has already been disconnected by hand.
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_DROP);
  if (initialized_ && dbc_ != SQL_NULL_HDBC) SQLDisconnect(dbc_);
  if (dbc_ != SQL_NULL_HDBC) SQLFreeConnect(dbc_);
  if (env_ != SQL_NULL_HENV) SQLFreeEnv(env_);
  // Every handle is reset, so a failed rsInitialize followed by the destructor frees nothing
  // twice.
  stmt_ = SQL_NULL_HSTMT;
  dbc_ = SQL_NULL_HDBC;
  env_ = SQL_NULL_HENV;
  initialized_ = false;
}

std::string Channel::read_column(SQLUSMALLINT column) {
  SQLLEN n = 0;
  // Any reported length outside 1 to 2^24 - 1, including zero or negative, falls back to a
  // 4096-character first buffer. One more byte holds the driver's terminator.
  SQLColAttributes(stmt_, column, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &n);
  // The reported length only sizes the first read: the column is read until the driver says
  // it is complete, so a reply longer than reported is never cut.
  std::string buf(static_cast<size_t>(n > 0 && n < (1 << 24) ? n : 4096) + 1, '\0');
  std::string out;
  for (;;) {
    SQLLEN got = 0;
    SQLRETURN r = SQLGetData(stmt_, column, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &got);
    if (r == SQL_NO_DATA) return out;
    if (!ok(r)) throw internal();
    // SQLSTATE 01004 means the string data was right-truncated: the buffer filled and more of the
    // column remains. Any other info is taken as a complete read.
    bool more = r == SQL_SUCCESS_WITH_INFO && state_of(stmt_) == "01004";
    if (!more) {
      // Capping got at the buffer minus its terminator keeps a got that reports more than was
      // written from reading past the buffer.
      if (got > 0) out.append(buf.data(), std::min(static_cast<size_t>(got), buf.size() - 1));
      return out;
    }
    out.append(buf.data(), buf.size() - 1);
    // Example: a reported length of 10 gives an 11-byte buffer. For a 25-character reply, the
    // first call appends 10 and reports 25, so the buffer becomes 25 - 10 + 1 = 16 and the second
    // call returns the last 15. With SQL_NO_TOTAL the buffer keeps its size and the loop reads in
    // equal pieces.
    if (got != SQL_NO_TOTAL && got > 0 && static_cast<size_t>(got) + 1 > buf.size())
      buf.assign(static_cast<size_t>(got) - (buf.size() - 1) + 1, '\0');
  }
}

Reply Channel::send(std::u16string_view request) {
  // send requires a completed rsInitialize; otherwise it raises kInternalError with the request
  // text as context.
  if (!initialized_) throw internal(u"rsCmd " + std::u16string(request));
  std::string sql = quen::statement(cp::to_bytes(request),
                                    call_interface_ ? quen::Transport::kCallInterface : quen::Transport::kEngine);
  // Closes any cursor left by the previous request so that the same statement handle can execute
  // again.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  if (!ok(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()))))
    throw internal();
  // A reply row that cannot be fetched is a failure of the channel, not an empty success.
  if (!ok(SQLFetch(stmt_))) throw internal();
  SQLSMALLINT columns = 1;
  // The call interface reads only column 1. The engine transport asks the driver how many columns
  // there are, and if that call fails, columns stays 1.
  if (!call_interface_) SQLNumResultCols(stmt_, &columns);
  // The engine transport's row may carry the status and the payload in several fields.
  std::u16string first = cp::to_text(read_column(1));
  Reply r;
  try {
    r = decode_reply(first);
  } catch (const QuenError& e) {
    QuenError x = RaiseLibraryError(e.number, kClass, u"");
    x.description = e.description;
    throw x;
  }
  if (columns > 1) {
    // With several columns, the payload from column 1 is dropped and columns 2 onward are joined
    // with no separator; the status still comes from column 1.
    r.payload.clear();
    for (SQLUSMALLINT c = 2; c <= static_cast<SQLUSMALLINT>(columns); ++c) r.payload += cp::to_text(read_column(c));
  }
  return r;
}

void Channel::rsCmd(std::u16string& request) {
  Reply r = send(request);
  request = std::move(r.payload);
  // Status 0000 is the only one that does not raise.
  if (r.code != 0) throw RaiseLibraryError(kSrvErr + r.code, kClass, u"");
}

void Channel::rsCmd(std::u16string& request, std::u16string& status) {
  Reply r = send(request);
  request = std::move(r.payload);
  status = std::move(r.status);
}

std::u16string Channel::request(quen::Verb verb, std::initializer_list<std::u16string_view> args) {
  std::u16string r = quen::request<char16_t>(verb, args);
  rsCmd(r);
  return r;
}

std::u16string Channel::request(quen::Verb verb, std::initializer_list<std::u16string_view> args, int32_t& status) {
  // This overload does not go through rsCmd, so no status raises. Channel failures still raise
  // from send.
  Reply r = send(quen::request<char16_t>(verb, args));
  status = r.code;
  return std::move(r.payload);
}

}  // namespace quenclodbc
