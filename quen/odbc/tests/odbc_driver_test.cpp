// libquenodbc.so through unixODBC's driver manager, with the ODBC 2 calls the Quen library
// makes: data sources registered without root (ODBCSYSINI), logins, long replies, a lost server.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "quen/protocol/quen_protocol.h"
#include "devserver/testing/devserver_fixture.h"

namespace {

namespace fs = std::filesystem;
using devserver::testing::DevServer;
const std::string AM(1, quen::kAM);

// One odbcinst.ini/odbc.ini pair in a temporary folder, naming the driver and a data source
// that points at the server. The driver manager reads them on every connect.
class Registration {
 public:
  Registration() {
    std::string tmpl = (fs::temp_directory_path() / "quenodbc-test-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    std::ofstream(dir_ + "/odbcinst.ini") << "[Penlow Quen]\nDescription = Ganth Quen requests to devserver\nDriver = "
                                          << QUENODBC_PATH << "\nFileUsage = 1\n";
  }
  ~Registration() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void point_at(int port) {
    std::ofstream(dir_ + "/odbc.ini") << "[PENLOW.QUEN]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:" << port
                                      << "\nACCOUNT = DEMO.QUEN\n";
    std::ofstream(dir_ + "/quen.dsn") << "[ODBC]\nDRIVER = Penlow Quen\nSERVER = 127.0.0.1:" << port
                                      << "\nACCOUNT = DEMO.QUEN\n";
  }
  std::string file_dsn() const { return dir_ + "/quen.dsn"; }

 private:
  std::string dir_;
};

Registration& registration() {
  static Registration r;
  return r;
}

std::string diag_state(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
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
  SQLRETURN open(const std::string& connection) {
    EXPECT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    SQLCHAR out[256];
    std::memset(out, ' ', sizeof out);
    SQLSMALLINT out_len = 0;
    std::string c = connection;
    SQLRETURN r = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(c.data()), static_cast<SQLSMALLINT>(c.size()),
                                   out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
      state_ = diag_state(env_, dbc_, SQL_NULL_HSTMT);
      return r;
    }
    connected_ = true;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(out_len)).find("PWD"), std::string::npos);
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
    return r;
  }
  ~Channel() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_DROP);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeConnect(dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeEnv(env_);
  }
  // One request: close the cursor, execute ".-" + request, fetch, size the buffer from the
  // column length, read the reply in one SQLGetData.
  SQLRETURN cmd(const std::string& request, std::string& reply, const char* prefix = ".-") {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    std::string sql = prefix + request;
    SQLRETURN r = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
      state_ = diag_state(env_, dbc_, stmt_);
      return r;
    }
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    SQLLEN n = 0;
    EXPECT_EQ(SQLColAttributes(stmt_, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &n), SQL_SUCCESS);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    SQLLEN got = 0;
    r = SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &got);
    EXPECT_EQ(r, SQL_SUCCESS);
    reply = buf.substr(0, static_cast<size_t>(got));
    return r;
  }
  SQLHSTMT stmt() const { return stmt_; }
  const std::string& state() const { return state_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
  std::string state_;
};

class QuenOdbc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registration();
    server_ = new DevServer();
    registration().point_at(server_->quen_port());
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server_->stop(), 0) << server_->log();
    delete server_;
  }
  void SetUp() override { ASSERT_TRUE(server_->running()) << server_->why(); }
  static std::string credentials() { return ";UID=" + server_->user() + ";PWD=" + server_->password(); }
  static DevServer* server_;
};
DevServer* QuenOdbc::server_ = nullptr;

TEST_F(QuenOdbc, ConnectsByDataSourceNameFileDsnAndFullString) {
  const std::string strings[] = {
      "DSN=PENLOW.QUEN" + credentials() + ";",
      "DSN=PENLOW.QUEN" + credentials() + ";ACCOUNT=DEMO.QUEN",
      "dsn=PENLOW.QUEN;UID=" + server_->user() + ";PWD={" + server_->password() + "}",
      "FILEDSN=" + registration().file_dsn() + credentials() + ";",
      "DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(server_->quen_port()) + ";ACCOUNT=DEMO.QUEN" + credentials(),
  };
  for (const auto& s : strings) {
    Channel ch;
    ASSERT_EQ(ch.open(s), SQL_SUCCESS) << s << " " << ch.state();
    std::string reply;
    ASSERT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_SUCCESS);
    EXPECT_EQ(reply, "0000 DEMO.QUEN");
    // The engine transport's statement prefix reaches the same procedure.
    ASSERT_EQ(ch.cmd("Z" + AM + "1", reply, "."), SQL_SUCCESS);
    EXPECT_EQ(reply, "0000 " + server_->user());
  }
}

TEST_F(QuenOdbc, ConnectsWithSqlConnectAndRunsPreparedStatements) {
  // What isql does: SQLConnect with the data source, user and password, then prepare and execute.
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  std::string dsn = "PENLOW.QUEN", user = server_->user(), pw = server_->password(), wrong = "wrong";
  auto c = [](std::string& s) { return reinterpret_cast<SQLCHAR*>(s.data()); };
  EXPECT_EQ(SQLConnect(dbc, c(dsn), SQL_NTS, c(user), SQL_NTS, c(wrong), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(diag_state(env, dbc, SQL_NULL_HSTMT), "28000");
  ASSERT_EQ(SQLConnect(dbc, c(dsn), SQL_NTS, c(user), SQL_NTS, c(pw), SQL_NTS), SQL_SUCCESS)
      << diag_state(env, dbc, SQL_NULL_HSTMT);
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  std::string sql = ".-Z" + AM + "2";
  ASSERT_EQ(SQLPrepare(stmt, c(sql), SQL_NTS), SQL_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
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
    EXPECT_EQ(ch.open(s), SQL_ERROR) << s;
    EXPECT_EQ(ch.state(), state) << s;
  }
}

TEST_F(QuenOdbc, ReadsAReplyOf100KilobytesWholeAndInPieces) {
  Channel ch;
  ASSERT_EQ(ch.open("DSN=PENLOW.QUEN" + credentials()), SQL_SUCCESS) << ch.state();
  std::string reply;
  ASSERT_EQ(ch.cmd("O" + AM + "CUSTOMERS", reply), SQL_SUCCESS);
  std::string h = reply.substr(5);
  std::string item;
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
  char piece[4096];
  SQLLEN left = 0;
  SQLRETURN r;
  int pieces = 0;
  while ((r = SQLGetData(ch.stmt(), 1, SQL_C_CHAR, piece, sizeof piece, &left)) == SQL_SUCCESS_WITH_INFO) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, ch.stmt(), state, &native, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "01004");
    EXPECT_EQ(static_cast<size_t>(left), reply.size() - whole.size());
    whole.append(piece, sizeof piece - 1);
    ++pieces;
  }
  ASSERT_EQ(r, SQL_SUCCESS);
  whole.append(piece, static_cast<size_t>(left));
  EXPECT_EQ(whole, reply);
  EXPECT_GT(pieces, 20);
  EXPECT_EQ(SQLGetData(ch.stmt(), 1, SQL_C_CHAR, piece, sizeof piece, &left), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(ch.stmt()), SQL_NO_DATA);
  ASSERT_EQ(ch.cmd("D" + AM + h + AM + "BIG", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0000 ");
}

TEST_F(QuenOdbc, StatusesAndStatementsThatAreNoRequests) {
  Channel ch;
  ASSERT_EQ(ch.open("DSN=PENLOW.QUEN" + credentials()), SQL_SUCCESS) << ch.state();
  std::string reply;
  ASSERT_EQ(ch.cmd("O" + AM + "NOSUCH", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0009 ");
  ASSERT_EQ(ch.cmd("Q", reply), SQL_SUCCESS);
  EXPECT_EQ(reply, "0006 ");
  EXPECT_EQ(ch.cmd("", reply, "SELECT 1"), SQL_ERROR);
  EXPECT_EQ(ch.state(), "37000");  // 42000, as the driver manager gives it to an ODBC 2 client
  ASSERT_EQ(ch.cmd("E" + AM + "TIME", reply), SQL_SUCCESS);
  EXPECT_TRUE(reply.starts_with("0000 20" + AM)) << reply;
}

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
  EXPECT_EQ(server.stop(), 0);
  EXPECT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_ERROR);
  EXPECT_EQ(ch.state(), "08S01");
  // The connection stays dead; later requests say so again rather than crash.
  EXPECT_EQ(ch.cmd("Z" + AM + "2", reply), SQL_ERROR);
  EXPECT_EQ(ch.state(), "08S01");
}

}  // namespace
