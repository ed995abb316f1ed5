// libquenodbc.so through unixODBC's driver manager, with the ODBC 2 calls the Quen library
// makes: data sources registered without root (ODBCSYSINI), logins, long replies, a lost server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "quen/protocol/frames.h"
#include "quen/protocol/quen_protocol.h"
#include "devserver/testing/devserver_fixture.h"
#include "quen/odbc/tests/registration.h"

namespace {

using devserver::testing::DevServer;
using quenodbc::testing::registration;
// The mark that joins a request's fields: each request below is a letter followed by its fields,
// each field preceded by this mark.
const std::string AM(1, quen::kAM);

// Reads the first diagnostic record through the ODBC 2 SQLError, which takes all three handles and
// reports on the most specific one that is not null. It returns the five-character SQLSTATE, or
// "none" when no record can be read, so tests compare it as a plain string.
std::string diag_state(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  // Five characters and a terminator, zeroed so the string ends even if nothing is written.
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR msg[512];
  SQLSMALLINT len = 0;
  if (SQLError(env, dbc, stmt, state, &native, msg, sizeof msg, &len) != SQL_SUCCESS) return "none";
  return reinterpret_cast<char*>(state);
}

// The channel as the Quen library opens and uses it, with the ODBC 2 calls.
class Channel {
 public:
  // Allocates the environment and the connection, then connects without prompting. On failure it
  // keeps the SQLSTATE in state_ and returns the code, with no statement allocated. On success it
  // marks the connection for SQLDisconnect and allocates the one statement that every cmd reuses.
  SQLRETURN open(const std::string& connection) {
    EXPECT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    SQLCHAR out[256];
    // Gives the buffer defined bytes before the driver writes the completed connection string into
    // it.
    std::memset(out, ' ', sizeof out);
    SQLSMALLINT out_len = 0;
    // A copy, because the call takes a non-const pointer and the parameter is const.
    std::string c = connection;
    SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(c.data()),
                                   static_cast<SQLSMALLINT>(c.size()), out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
      state_ = diag_state(env_, dbc_, SQL_NULL_HSTMT);
      return r;
    }
    connected_ = true;
    // The completed connection string handed back must not echo the password.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(out_len)).find("PWD"), std::string::npos);
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
    return r;
  }
  // Frees handles in reverse order of allocation, skipping any that open never reached, and
  // disconnects only a connection that opened.
  ~Channel() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_DROP);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeConnect(dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeEnv(env_);
  }
  // One request: close the cursor, execute ".-" + request, fetch, size the buffer from the
  // column length, read the reply in one SQLGetData.
  SQLRETURN cmd(const std::string& request, std::string& reply, const char* prefix = ".-") {
    // Ends the cursor of the previous request so the statement can execute again; on a fresh
    // statement there is nothing to close.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    std::string sql = prefix + request;
    // The length is given rather than SQL_NTS, so the request is taken by its size and not cut at
    // a zero byte.
    SQLRETURN r = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
      state_ = diag_state(env_, dbc_, stmt_);
      return r;
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    SQLLEN n = 0;
    // Sizes the read from the column length plus one for the terminator: the 14-byte reply "0000
    // DEMO.QUEN" gets a 15-byte buffer, so SQLGetData returns SQL_SUCCESS rather than a
    // truncation.
    EXPECT_EQ(SQLColAttributes(stmt_, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &n), SQL_SUCCESS);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    SQLLEN got = 0;
    r = SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &got);
    EXPECT_EQ(r, SQL_SUCCESS);
    // got is the byte count without the terminator.
    reply = buf.substr(0, static_cast<size_t>(got));
    return r;
  }
  SQLHSTMT stmt() const { return stmt_; }
  // The SQLSTATE of the last failed open or cmd; a later success leaves it unchanged.
  const std::string& state() const { return state_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  // Set only after SQLDriverConnect succeeds, so the destructor never disconnects a connection
  // that did not open.
  bool connected_ = false;
  std::string state_;
};

// One devserver for the whole suite, with the registered data sources pointed at its port.
class QuenOdbc : public ::testing::Test {
 protected:
  // registration() runs before the server starts; once the port is known, the data sources are
  // pointed at it.
  static void SetUpTestSuite() {
    registration();
    server_ = new DevServer();
    registration().point_at(server_->quen_port());
  }
  static void TearDownTestSuite() {
    // The server must exit with status 0; its log is printed if it does not.
    EXPECT_EQ(server_->stop(), 0) << server_->log();
    delete server_;
  }
  // Skips each test with the server's reason when it is not running.
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->why(); }
  // Begins with ';' so it can be appended directly after a DSN.
  static std::string credentials() { return ";UID=" + server_->user() + ";PWD=" + server_->password(); }
  static DevServer* server_;
};
DevServer* QuenOdbc::server_ = nullptr;

// Five ways of naming the same server. Each must log in to DEMO.QUEN and answer both request
// prefixes.
TEST_F(QuenOdbc, ConnectsByDataSourceNameFileDsnAndFullString) {
  // The variations are a trailing ';', an explicit ACCOUNT, a lower-case keyword with a braced
  // password, a file DSN, and a full driver string with no data source.
  const std::string strings[] = {
      "DSN=PENLOW.QUEN" + credentials() + ";",
      "DSN=PENLOW.QUEN" + credentials() + ";ACCOUNT=DEMO.QUEN",
      "dsn=PENLOW.QUEN;UID=" + server_->user() + ";PWD={" + server_->password() + "}",
      "FILEDSN=" + registration().file_dsn() + credentials() + ";",
      "DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(server_->quen_port()) + ";ACCOUNT=DEMO.QUEN" +
          credentials(),
  };
  for (const auto& s : strings) {
    Channel ch;
    ASSERT_EQ(ch.open(s), SQL_SUCCESS) << s << " " << ch.state();
    std::string reply;
    // Replies are a four-digit status, a space, then the value: field 2 of Z gives the account and
    // field 1 gives the user.
    ASSERT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_SUCCESS);
    EXPECT_EQ(reply, "0000 DEMO.QUEN");
    // The engine transport's statement prefix reaches the same procedure.
    ASSERT_EQ(ch.cmd("Z" + AM + "1", reply, "."), SQL_SUCCESS);
    EXPECT_EQ(reply, "0000 " + server_->user());
  }
}

// ODBC 2 handles throughout, freed by hand at the end in reverse order.
TEST_F(QuenOdbc, ConnectsWithSqlConnectAndRunsPreparedStatements) {
  // What isql does: SQLConnect with the data source, user and password, then prepare and execute.
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  std::string dsn = "PENLOW.QUEN", user = server_->user(), pw = server_->password(), wrong = "wrong";
  auto c = [](std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); };
  // The refused attempt must leave the connection handle usable for the right password that
  // follows.
  EXPECT_EQ(SQLConnect(dbc, c(dsn), SQL_NTS, c(user), SQL_NTS, c(wrong), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(diag_state(env, dbc, SQL_NULL_HSTMT), "28000");
  ASSERT_EQ(SQLConnect(dbc, c(dsn), SQL_NTS, c(user), SQL_NTS, c(pw), SQL_NTS), SQL_SUCCESS)
      << diag_state(env, dbc, SQL_NULL_HSTMT);
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  std::string sql = ".-Z" + AM + "2";
  // Prepared once and executed twice; the SQL_CLOSE at the end of each pass is what lets the
  // second SQLExecute run.
  ASSERT_EQ(SQLPrepare(stmt, c(sql), SQL_NTS), SQL_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // 64 bytes is enough for the 14-byte reply, so SQLGetData returns SQL_SUCCESS.
    char buf[64];
    SQLLEN got = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &got), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "0000 DEMO.QUEN");
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// Each string must be refused with its own SQLSTATE. The cases are a wrong password, an account
// the user may not use, no UID, an unknown data source, and port 1, where nothing listens.
TEST_F(QuenOdbc, RefusedLoginsGiveSqlstates) {
  const std::pair<std::string, std::string> rows[] = {
      {"DSN=PENLOW.QUEN;UID=" + server_->user() + ";PWD=wrong", "28000"},
      {"DSN=PENLOW.QUEN;UID=" + server_->user() + ";PWD=" + server_->password() + ";ACCOUNT=DEMO.ORVANE", "28000"},
      {"DSN=PENLOW.QUEN;PWD=x", "28000"},
      {"DSN=NO.SUCH.SOURCE" + credentials(), "IM002"},  // the driver manager's own answer
      {"DRIVER={Penlow Quen};SERVER=127.0.0.1:1;ACCOUNT=DEMO.QUEN" + credentials(), "08001"},
  };
  for (const auto& [s, state] : rows) {
    Channel ch;
    // open stops before allocating a statement, and the destructor still frees the environment and
    // connection.
    EXPECT_EQ(ch.open(s), SQL_ERROR) << s;
    EXPECT_EQ(ch.state(), state) << s;
  }
}

TEST_F(QuenOdbc, ReadsAReplyOf100KilobytesWholeAndInPieces) {
  Channel ch;
  ASSERT_EQ(ch.open("DSN=PENLOW.QUEN" + credentials()), SQL_SUCCESS) << ch.state();
  std::string reply;
  // The reply to O is "0000 " and a handle; substr(5) keeps only the handle.
  ASSERT_EQ(ch.cmd("O" + AM + "CUSTOMERS", reply), SQL_SUCCESS);
  std::string h = reply.substr(5);
  std::string item;
  // Appends numbered lines carrying bytes above 0x7F and the mark until the item reaches at least
  // 100 KiB.
  for (int i = 0; item.size() < 100 * 1024; ++i) item += "line " + std::to_string(i) + " \x80\xfd\xfc" + AM;
  ASSERT_EQ(ch.cmd("W" + AM + h + AM + "BIG" + AM + item, reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0000 ");
  ASSERT_EQ(ch.cmd("R" + AM + h + AM + "BIG" + AM + "0", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0000 " + item);
  // The same reply read in pieces: 01004 until the last piece, then no more data.
  SQLFreeStmt(ch.stmt(), SQL_CLOSE);
  std::string sql = ".-R" + AM + h + AM + "BIG" + AM + "0";
  ASSERT_EQ(SQLExecDirect(ch.stmt(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(ch.stmt()), SQL_SUCCESS);
  std::string whole;
  // With a 4096-byte buffer, each truncated call returns 4095 bytes plus a terminator. That makes
  // about 25 pieces for 100 KiB, which is why more than 20 are expected.
  char piece[4096];
  SQLLEN left = 0;
  SQLRETURN r;
  int pieces = 0;
  // SQL_SUCCESS_WITH_INFO means the piece was cut and more remains; the loop ends on the first
  // other code.
  while ((r = SQLGetData(ch.stmt(), 1, SQL_C_CHAR, piece, sizeof piece, &left)) == SQL_SUCCESS_WITH_INFO) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // A null message buffer: only the state is wanted.
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, ch.stmt(), state, &native, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "01004");
    // left is the length still to come from the current position, counting this piece, not the
    // length of this piece alone.
    EXPECT_EQ(static_cast<size_t>(left), reply.size() - whole.size());
    // The last byte of a full piece is the terminator, so only 4095 bytes are data.
    whole.append(piece, sizeof piece - 1);
    ++pieces;
  }
  ASSERT_EQ(r, SQL_SUCCESS);
  // The final call fits the rest, and left is exactly its length.
  whole.append(piece, static_cast<size_t>(left));
  EXPECT_EQ(whole, reply);
  EXPECT_GT(pieces, 20);
  // Once the column is fully read, further reads give SQL_NO_DATA, and the reply is the only row.
  EXPECT_EQ(SQLGetData(ch.stmt(), 1, SQL_C_CHAR, piece, sizeof piece, &left), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(ch.stmt()), SQL_NO_DATA);
  // The item written above is taken away again with D, answered 0000.
  ASSERT_EQ(ch.cmd("D" + AM + h + AM + "BIG", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0000 ");
}

// Status codes other than 0000 still arrive as successful rows, while a statement without a
// request prefix fails.
TEST_F(QuenOdbc, StatusesAndStatementsThatAreNoRequests) {
  Channel ch;
  ASSERT_EQ(ch.open("DSN=PENLOW.QUEN" + credentials()), SQL_SUCCESS) << ch.state();
  std::string reply;
  ASSERT_EQ(ch.cmd("O" + AM + "NOSUCH", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0009 ");
  ASSERT_EQ(ch.cmd("Q", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0006 ");
  // An empty request with "SELECT 1" as the prefix sends that statement as it stands.
  EXPECT_EQ(ch.cmd("", reply, "SELECT 1"), SQL_ERROR);
  EXPECT_EQ(ch.state(), "37000");  // 42000, as the driver manager gives it to an ODBC 2 client
  ASSERT_EQ(ch.cmd("E" + AM + "TIME", reply), SQL_SUCCESS);
  // Only the start of the reply is compared.
  EXPECT_TRUE(reply.starts_with("0000 20" + AM)) << reply;
}

// Uses its own server rather than the suite's, because it stops that server.
TEST(QuenOdbcLost, ARequestAfterTheServerStoppedGives08S01) {
  registration();
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  // The driver manager keeps odbc.ini as it first read it, so this server is named in the string.
  Channel ch;
  ASSERT_EQ(ch.open("DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(server.quen_port()) +
                    ";ACCOUNT=DEMO.QUEN;UID=" + server.user() + ";PWD=" + server.password()),
            SQL_SUCCESS)
      << ch.state();
  std::string reply;
  ASSERT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_SUCCESS);
  // A clean stop; the open channel is not told.
  EXPECT_EQ(server.stop(), 0);
  // The first request after the stop finds the link gone.
  EXPECT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_ERROR);
  EXPECT_EQ(ch.state(), "08S01");
  // The connection stays dead; later requests say so again rather than crash.
  EXPECT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_ERROR);
  EXPECT_EQ(ch.state(), "08S01");
}

}  // namespace

namespace {

// Sends the request with SQL_NTS, so it ends at its first zero byte; requests here must hold none.
SQLRETURN exec(SQLHSTMT stmt, const std::string& request) {
  std::string sql = ".-" + request;
  return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
}

// Returns a marker rather than failing, so a mismatch shows what happened. A reply of 256 bytes or
// more is cut, which returns SQL_SUCCESS_WITH_INFO and gives "(no data)". The cursor is closed
// only after a whole read.
std::string reply_of(SQLHSTMT stmt) {
  if (SQLFetch(stmt) != SQL_SUCCESS) return "(no row)";
  char buf[256];
  SQLLEN got = 0;
  if (SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &got) != SQL_SUCCESS) return "(no data)";
  SQLFreeStmt(stmt, SQL_CLOSE);
  return std::string(buf, static_cast<size_t>(got));
}

// A connection to a server of the test's own, which the test may stop with SIGSTOP.
class Silent : public ::testing::Test {
 protected:
  // server_ is a member, so each test gets a fresh server that it may freeze.
  void SetUp() override {
    registration();
    ASSERT_TRUE(server_.running()) << server_.why();
  }
  // Resumes a server left frozen by a failed assertion before it is destroyed.
  void TearDown() override { server_.thaw(); }
  std::string string(const std::string& extra = "") {
    return "DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(server_.quen_port()) +
           ";ACCOUNT=DEMO.QUEN;UID=" + server_.user() + ";PWD=" + server_.password() + extra;
  }
  DevServer server_;
};

// The ODBC 3 handles of one connection.
struct Odbc3 {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // The ODBC 3 version must be set on the environment before a connection handle is allocated from
  // it.
  Odbc3() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  }
  // Takes the string by value so data() is writable. A statement is allocated only on success, so
  // stmt stays null after a refused connect.
  SQLRETURN connect(std::string s) {
    SQLRETURN r = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(s.data()), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(r)) SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    return r;
  }
  // Reads the first diagnostic record of the given handle; "none" when there is none.
  std::string state(SQLSMALLINT type, SQLHANDLE h) const {
    SQLCHAR st[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLCHAR msg[512];
    if (SQLGetDiagRec(type, h, 1, st, &native, msg, sizeof msg, &len) != SQL_SUCCESS) return "none";
    return reinterpret_cast<char*>(st);
  }
  // The statement is freed before the connection it belongs to, and the connection before its
  // environment.
  ~Odbc3() {
    if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

// Each of three time-outs must end a wait on a frozen server with its own SQLSTATE, and must leave
// the connection closed.
TEST_F(Silent, EachTimeOutEndsTheWaitWithItsStateAndClosesTheConnection) {
  struct Row {
    const char* what;
    SQLINTEGER attr;  // set to one second on the statement or the connection, or -1 for none
    const char* extra;
    const char* state;
  };
  // A TIMEOUT of 1 in the string or a connection time-out gives HYT01; a query time-out gives
  // HYT00.
  const Row rows[] = {
      {"the data source's bound", -1, ";TIMEOUT=1", "HYT01"},
      {"query time-out", SQL_ATTR_QUERY_TIMEOUT, "", "HYT00"},
      {"connection time-out", SQL_ATTR_CONNECTION_TIMEOUT, "", "HYT01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Odbc3 c;
    // The connection time-out is set before connecting; the query time-out needs the statement,
    // which exists only after connecting.
    if (row.attr == SQL_ATTR_CONNECTION_TIMEOUT) {
      ASSERT_EQ(SQLSetConnectAttr(c.dbc, row.attr, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    }
    ASSERT_EQ(c.connect(string(row.extra)), SQL_SUCCESS) << c.state(SQL_HANDLE_DBC, c.dbc);
    if (row.attr == SQL_ATTR_QUERY_TIMEOUT) {
      ASSERT_EQ(SQLSetStmtAttr(c.stmt, row.attr, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    }
    // One answered request first, to show the connection works before the server is frozen.
    ASSERT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_SUCCESS);
    EXPECT_EQ(reply_of(c.stmt), "0000 DEMO.QUEN");
    server_.freeze();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_ERROR);
    // Ten seconds leaves room for a one-second limit while still catching a wait that never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), row.state);
    server_.thaw();
    // The late reply could be taken for the next one's: the connection is closed instead.
    EXPECT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_ERROR);
    EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), "08S01");
  }
}

// A login to a frozen server ends in HYT00 whether the limit comes from the attribute (empty
// extra) or from LOGINTIMEOUT=1 in the string.
TEST_F(Silent, ALoginToAStoppedServerEndsInItsTimeOut) {
  server_.freeze();
  for (const char* extra : {"", ";LOGINTIMEOUT=1"}) {
    Odbc3 c;
    if (*extra == '\0') {
      ASSERT_EQ(SQLSetConnectAttr(c.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.connect(string(extra)), SQL_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(c.state(SQL_HANDLE_DBC, c.dbc), "HYT00") << extra;
  }
  Odbc3 c;
  // A value that is not a number is refused as HY024.
  EXPECT_EQ(c.connect(string(";LOGINTIMEOUT=soon")), SQL_ERROR);
  EXPECT_EQ(c.state(SQL_HANDLE_DBC, c.dbc), "HY024");
}

TEST_F(Silent, CancelFromAnotherThreadEndsTheWaitAndTheLateReplyIsDropped) {
  Odbc3 c;
  ASSERT_EQ(c.connect(string()), SQL_SUCCESS) << c.state(SQL_HANDLE_DBC, c.dbc);
  // Nothing waits: a cancel changes nothing.
  EXPECT_EQ(SQLCancel(c.stmt), SQL_SUCCESS);
  ASSERT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_SUCCESS);
  EXPECT_EQ(reply_of(c.stmt), "0000 DEMO.QUEN");

  server_.freeze();
  // Cancelled again and again until the request ends: a cancel before the wait began would
  // change nothing.
  std::atomic<bool> ended{false};
  // Sends a cancel every 100 ms. ended is checked again after each sleep, so no cancel goes out
  // once the main thread has marked the request over.
  std::thread canceller([&] {
    while (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended) SQLCancel(c.stmt);
    }
  });
  auto start = std::chrono::steady_clock::now();
  // Z with field 1 asks for the user name, a reply different from the DEMO.QUEN that the next
  // request expects.
  EXPECT_EQ(exec(c.stmt, "Z" + AM + "1"), SQL_ERROR);
  ended = true;
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), "HY008");
  server_.thaw();
  // The user name that the cancelled request asked for arrives first and is not this reply.
  ASSERT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_SUCCESS) << c.state(SQL_HANDLE_STMT, c.stmt);
  // DEMO.QUEN here shows the connection skipped the cancelled request's reply.
  EXPECT_EQ(reply_of(c.stmt), "0000 DEMO.QUEN");
}

TEST_F(QuenOdbc, WideReadsAndBoundColumnsTakeEveryByte) {
  Odbc3 c;
  ASSERT_EQ(c.connect("DSN=PENLOW.QUEN" + credentials()), SQL_SUCCESS);
  std::string value;
  // Bytes 1 to 255 only: the requests are sent with SQL_NTS, where a zero byte would end the
  // statement.
  for (int b = 1; b < 256; ++b) value += static_cast<char>(b);
  std::string sql = ".-O" + AM + "CUSTOMERS";
  ASSERT_EQ(SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
  char h[32];
  SQLLEN n = 0;
  ASSERT_EQ(SQLGetData(c.stmt, 1, SQL_C_CHAR, h, sizeof h, &n), SQL_SUCCESS);
  // The handle is what follows the five characters "0000 ".
  std::string handle(h + 5, static_cast<size_t>(n) - 5);
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  sql = ".-W" + AM + handle + AM + "EVERYBYTE" + AM + value;
  ASSERT_EQ(SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(c.stmt, SQL_CLOSE);

  // Characters, in pieces of 100: one per byte, of the byte's code.
  sql = ".-R" + AM + handle + AM + "EVERYBYTE" + AM + "0";
  ASSERT_EQ(SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
  std::u16string wide;
  // 101 characters hold 100 plus a terminator. The 260-character reply ("0000 " and 255 bytes)
  // comes back as 100, 100, then 60, the last with SQL_SUCCESS and n in bytes.
  SQLWCHAR piece[101];
  SQLRETURN r;
  while ((r = SQLGetData(c.stmt, 1, SQL_C_WCHAR, piece, sizeof piece, &n)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(r));
    // A cut piece always holds 100 characters; only the last piece's size comes from n.
    size_t got = r == SQL_SUCCESS ? static_cast<size_t>(n) / sizeof(SQLWCHAR) : 100;
    wide.append(reinterpret_cast<char16_t*>(piece), got);
  }
  ASSERT_EQ(wide.size(), 5 + value.size());
  for (size_t i = 0; i < value.size(); ++i)
    ASSERT_EQ(wide[5 + i], static_cast<char16_t>(static_cast<unsigned char>(value[i]))) << i;
  SQLFreeStmt(c.stmt, SQL_CLOSE);

  // A bound buffer is filled by the fetch; one too short is cut and says so.
  char whole[512], small[8];
  SQLLEN whole_len = 0, small_len = 0;
  ASSERT_EQ(SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.stmt, 1, SQL_C_CHAR, whole, sizeof whole, &whole_len), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(c.stmt), SQL_SUCCESS);
  EXPECT_EQ(std::string(whole, static_cast<size_t>(whole_len)), "0000 " + value);
  SQLFreeStmt(c.stmt, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(c.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(c.stmt, 1, SQL_C_CHAR, small, sizeof small, &small_len), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(c.stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(small), "0000 \x01\x02");
  // The length still reports the whole 260 bytes, not the 7 that fitted.
  EXPECT_EQ(static_cast<size_t>(small_len), 5 + value.size());
  EXPECT_EQ(SQLFetch(c.stmt), SQL_NO_DATA);
}

// The length is passed, and sql is taken by value so its data is writable.
SQLRETURN exec_wide(SQLHSTMT stmt, std::u16string sql) {
  return SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
}

// Turns each char into a code unit of the same value; used only for ASCII text.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The wide counterpart of Odbc3::connect, with an explicit length, allocating the statement only
// on success.
SQLRETURN connect_wide(Odbc3& c, std::u16string s) {
  SQLRETURN r = SQLDriverConnectW(c.dbc, nullptr, reinterpret_cast<SQLWCHAR*>(s.data()),
                                  static_cast<SQLSMALLINT>(s.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(r)) SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt);
  return r;
}

// U+FF80..U+FFFF are real characters (U+FFFD the replacement character); only a data source
// that says its client widens bytes as signed chars has them taken as the bytes 0x80..0xFF.
TEST_F(QuenOdbc, WideHighCharactersAreBytesOnlyWhereTheDataSourceSaysSo) {
  struct Row {
    const char* extra;
    std::u16string value;
    const char* state;   // of the write, or "" when it is taken
    std::string stored;  // the item then
  };
  // Without the option, U+FFFD, U+FFE5 and U+FFFE are refused. With it, U+FF80 to U+FFFF become
  // their low byte, e.g. U+FFFD becomes 0xFD and U+FFE5 becomes 0xE5.
  const Row rows[] = {
      {"", u"a\uFFFDb", "22018", ""},
      {"", u"\uFFE5", "22018", ""},
      {"", u"\uFFFE", "22018", ""},
      {"", u"\u20AC\u00FD", "", "\x80\xFD"},  // windows-1252 and the marks as always
      {";WIDEHIGHBYTES=1", u"a\uFFFDb", "",
       "a\xFD"
       "b"},
      {";WIDEHIGHBYTES=1", u"\u20AC\uFFE5", "", "\x80\xE5"},
  };
  for (const Row& row : rows) {
    // Names the row by its option and its first code unit in decimal.
    SCOPED_TRACE(std::string(row.extra) + " " + std::to_string(static_cast<unsigned>(row.value[0])));
    Odbc3 c;
    ASSERT_EQ(connect_wide(c, u16("DSN=PENLOW.QUEN" + credentials() + row.extra)), SQL_SUCCESS)
        << c.state(SQL_HANDLE_DBC, c.dbc);
    ASSERT_EQ(exec_wide(c.stmt, u".-O\u00feCUSTOMERS"), SQL_SUCCESS);
    std::string opened = reply_of(c.stmt);
    // The narrow reply after "0000 " is widened byte by byte into the wide request.
    std::u16string handle(opened.begin() + 5, opened.end());
    SQLRETURN r = exec_wide(c.stmt, u".-W\u00fe" + handle + u"\u00feWIDE\u00fe" + row.value);
    // A refused write ends the row; nothing is read back.
    if (*row.state != '\0') {
      EXPECT_EQ(r, SQL_ERROR);
      EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), row.state);
      continue;
    }
    ASSERT_EQ(r, SQL_SUCCESS) << c.state(SQL_HANDLE_STMT, c.stmt);
    EXPECT_EQ(reply_of(c.stmt), "0000 ");
    ASSERT_EQ(exec_wide(c.stmt, u".-R\u00fe" + handle + u"\u00feWIDE\u00fe0"), SQL_SUCCESS);
    EXPECT_EQ(reply_of(c.stmt), "0000 " + row.stored);
  }
  // The connection string itself: a password with U+FFE5 is refused unless the string turns
  // the option on (and then it is the byte 0xE5, a wrong password); any other value is refused.
  const std::u16string password = u16("DSN=PENLOW.QUEN;UID=" + server_->user() + ";PWD=x") + u"\uFFE5";
  // Without the option, the U+FFE5 in the password is refused. With it, the login reaches the
  // server as a wrong password. A non-numeric value for the option is HY024.
  const std::pair<std::u16string, const char*> connects[] = {
      {password, "22018"},
      {password + u";WIDEHIGHBYTES=1", "28000"},
      {u16("DSN=PENLOW.QUEN" + credentials() + ";WIDEHIGHBYTES=yes"), "HY024"},
  };
  for (const auto& [string, state] : connects) {
    Odbc3 c;
    EXPECT_EQ(connect_wide(c, string), SQL_ERROR);
    // The size stands in for the string, which cannot be streamed.
    EXPECT_EQ(c.state(SQL_HANDLE_DBC, c.dbc), state) << string.size();
  }
}

// A request front of the test's own: it answers the login, then does only what the test says,
// so that a reply can stop exactly where the test wants it.
class ScriptedFront {
 public:
  // Binds to port 0 on loopback so the kernel picks a free port, then reads the port back. port_
  // stays 0 if any step fails.
  ScriptedFront() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    timeval limit{5, 0};  // bounds accept() too
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~ScriptedFront() {
    if (conn_ >= 0) ::close(conn_);
    if (listener_ >= 0) ::close(listener_);
  }
  // TIMEOUT=5 bounds the driver's waits, so a request the front leaves unanswered still ends.
  std::string string() const {
    return "DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(port_) +
           ";ACCOUNT=DEMO.QUEN;UID=u;PWD=p;TIMEOUT=5";
  }
  // Must run on another thread while the driver connects, since the driver waits for this reply.
  // The login request is read whole and its contents are ignored.
  bool accept_login() {
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_ < 0) return false;
    timeval limit{5, 0};
    ::setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return take_request() && put(frame("0000 DEMO.QUEN"));
  }
  // Reads the 4-byte header, takes the body length from it, then reads and discards the body.
  // Fails on a closed socket or after five seconds of silence.
  bool take_request() {
    unsigned char h[4];
    if (!take(reinterpret_cast<char*>(h), 4)) return false;
    std::string body(quen::frame_length(h), '\0');
    return take(body.data(), body.size());
  }
  // MSG_NOSIGNAL makes a closed driver end an error return instead of a SIGPIPE that would end the
  // test process.
  bool put(std::string_view bytes) {
    return ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // True once all that was put has reached the driver's socket and the driver has read it.
  bool taken() const {
    // Polls every 5 ms up to 1000 times, about five seconds. Nothing unacknowledged on the front's
    // side and nothing unread on the driver's side means the driver has read all of it. Returns
    // false when the driver's socket is not found.
    int driver = driver_socket();
    for (int i = 0; i < 1000 && driver >= 0; ++i) {
      int unacked = -1, unread = -1;
      if (::ioctl(conn_, SIOCOUTQ, &unacked) == 0 && ::ioctl(driver, FIONREAD, &unread) == 0 && unacked == 0 &&
          unread == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Wraps the body with the header that append_frame builds.
  static std::string frame(std::string_view body) {
    std::string out;
    quen::append_frame(out, body);
    return out;
  }

 private:
  // recv may return fewer bytes than asked, so the loop continues until n are in; zero or less
  // covers both a closed peer and the receive time-out.
  bool take(char* p, size_t n) {
    while (n > 0) {
      ssize_t r = ::recv(conn_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  // The driver's end of the connection, which lives in this process.
  int driver_socket() const {
    // The peer port of conn_ is the driver's local port. Both ports are compared as stored, in
    // network order, so no conversion is needed.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(conn_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    const uint16_t driver_port = a.sin_port;
    // Scans descriptors 0 to 4095 for an IPv4 socket with that local port, other than conn_.
    for (int fd = 0; fd < 4096; ++fd) {
      sockaddr_in b{};
      len = sizeof b;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&b), &len) == 0 && b.sin_family == AF_INET &&
          b.sin_port == driver_port && fd != conn_)
        return fd;
    }
    return -1;
  }
  // Bounded by the five-second receive limit, which also ends accept().
  int listener_ = -1;
  // -1 until accept_login succeeds.
  int conn_ = -1;
  // 0 until the bind, listen and lookup all succeed.
  int port_ = 0;
};

// The request runs while `server` plays the front's part on another thread, which cancels the
// request once that part is played (and leaves it to the time-out otherwise).
SQLRETURN exec_cancelled(SQLHSTMT stmt, const std::string& request, const std::function<bool()>& server) {
  // The thread captures by reference, so it is joined before the function returns.
  std::thread canceller([&] {
    if (server()) SQLCancel(stmt);
  });
  SQLRETURN r = exec(stmt, request);
  canceller.join();
  return r;
}

TEST(QuenOdbcLink, ACancelThatCutsAFrameShortClosesTheConnection) {
  registration();
  // After the cut the rest arrives, two whole frames that a connection out of step would take
  // for the next replies.
  const std::string rest = ScriptedFront::frame("0000 STALE") + ScriptedFront::frame("0000 WRONG");
  // A 4-byte length, high byte first, followed by the part of the body actually sent. In the first
  // two rows the length is 3 plus the size of rest, so the rest sent later exactly completes the
  // cut frame.
  auto head = [](uint32_t length, const std::string& part) {
    const char h[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                       static_cast<char>(length)};
    return std::string(h, 4) + part;
  };
  struct Row {
    const char* what;
    bool late;         // the cut frame is the late reply of a request cancelled before
    std::string sent;  // of the cut frame, before the cancel
  };
  // The last row declares a length one over quen::kMaxFrame and sends four bytes of it.
  const Row rows[] = {
      {"the request's own reply", false, head(3 + static_cast<uint32_t>(rest.size()), "000")},
      {"a late reply being dropped", true, head(3 + static_cast<uint32_t>(rest.size()), "000")},
      {"a late reply too long to keep, being skipped", true, head(quen::kMaxFrame + 1, "0000")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedFront front;
    Odbc3 c;
    // The login is served on a thread because connect waits for the front's reply.
    std::thread login([&] { front.accept_login(); });
    SQLRETURN connected = c.connect(front.string());
    login.join();
    ASSERT_EQ(connected, SQL_SUCCESS) << c.state(SQL_HANDLE_DBC, c.dbc);
    // First a request cancelled before any of its reply is sent. Its reply is then cut, and the
    // second request is cancelled once the driver has read the cut part.
    if (row.late) {
      // Cancelled with nothing of its reply read: the connection goes on and drops it later.
      ASSERT_EQ(exec_cancelled(c.stmt, "Z" + AM + "1", [&] { return front.take_request(); }), SQL_ERROR);
      ASSERT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), "HY008");
      ASSERT_TRUE(front.put(row.sent));
      EXPECT_EQ(exec_cancelled(c.stmt, "Z" + AM + "2", [&] { return front.taken(); }), SQL_ERROR);
    } else {
      // The front takes the request, sends the cut part, waits until the driver has read it, and
      // only then cancels.
      EXPECT_EQ(exec_cancelled(c.stmt, "Z" + AM + "2",
                               [&] { return front.take_request() && front.put(row.sent) && front.taken(); }),
                SQL_ERROR);
    }
    EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), "HY008");
    // The two whole frames arrive next. The request after them must fail with 08S01, not return
    // STALE or WRONG; reply_of shows what was read if it does not fail.
    ASSERT_TRUE(front.put(rest));
    EXPECT_EQ(exec(c.stmt, "Z" + AM + "2"), SQL_ERROR) << reply_of(c.stmt);
    EXPECT_EQ(c.state(SQL_HANDLE_STMT, c.stmt), "08S01");
  }
}

}  // namespace
