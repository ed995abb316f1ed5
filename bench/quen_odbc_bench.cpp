// One "R" request of a 100-byte item through unixODBC and libquenodbc.so, against the same
// request sent straight to devserver's Quen front over TCP, in the same run.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "quen/protocol/quen_protocol.h"
#include "devserver/testing/devserver_fixture.h"
#include "devserver/tests/quen_client.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
// A one-character string holding quen::kAM, so it can be joined with + to build the request
// strings below.
const std::string AM(1, quen::kAM);

struct World {
  std::unique_ptr<devserver::testing::DevServer> server;
  std::string dir;
  std::string request;  // "R" of the 100-byte item
  std::string item;

  // Builds everything both benchmarks share: a temporary ODBC configuration folder, a running
  // devserver, and one written item. Any false return makes main exit before a benchmark runs.
  bool start() {
    std::string tmpl = (fs::temp_directory_path() / "quen-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created folder's real name
    // from here on.
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    dir = tmpl;
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    server = std::make_unique<devserver::testing::DevServer>();
    if (!server->running()) return false;
    // Registers the driver library under a section name, which the DSN in odbc.ini refers to in
    // its Driver line.
    std::ofstream(dir + "/odbcinst.ini") << "[Penlow Quen]\nDriver = " << QUENODBC_PATH << "\n";
    // The DSN that BM_quen_odbc_read_100B connects to by name, pointing at the fixture's Quen port
    // on loopback.
    std::ofstream(dir + "/odbc.ini") << "[PENLOW.QUEN]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:"
                                     << server->quen_port() << "\nACCOUNT = DEMO.QUEN\n";
    devserver::testing::QuenClient c(server->quen_port());
    // Only this exact reply counts as a login. Any other text, including an error reply, stops the
    // set-up.
    if (c.login(server->user(), server->password(), "DEMO.QUEN") != "0000 DEMO.QUEN") return false;
    // The item is 48 'a' + one AM + 51 'b' = 100 bytes, the size both benchmarks read back.
    item = std::string(48, 'a') + AM + std::string(51, 'b');
    // The "1" in the W request and in request below matches the "1" that the O reply is required
    // to carry.
    if (c.call("O" + AM + "CUSTOMERS") != "0000 1" || c.call("W" + AM + "1" + AM + "B100" + AM + item) != "0000 ")
      return false;
    request = "R" + AM + "1" + AM + "B100" + AM + "0";
    return true;
  }
  // The server goes first, then the folder. remove_all takes an error_code, so a failed removal is
  // dropped rather than thrown.
  void stop() {
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
} g_world;

// Opens its own client, logs in and opens the file outside the timed loop, so only the R round
// trip is measured. These replies are not checked again because start() already saw them succeed.
void BM_quen_front_tcp_read_100B(benchmark::State& st) {
  devserver::testing::QuenClient c(g_world.server->quen_port());
  c.login(g_world.server->user(), g_world.server->password(), "DEMO.QUEN");
  c.call("O" + AM + "CUSTOMERS");
  for (auto _ : st) {
    std::string r = c.call(g_world.request);
    // 105 is the 100-byte item written in start() plus 5 more bytes. Any other length marks the
    // run as failed.
    if (r.size() != 105) st.SkipWithError("wrong reply");
    benchmark::DoNotOptimize(r);
  }
  st.SetItemsProcessed(st.iterations());
}

// Connects through the driver manager using the DSN written in start(), opens the file once, then
// times the statement calls for the same R request per iteration.
void BM_quen_odbc_read_100B(benchmark::State& st) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  std::string cs = "DSN=PENLOW.QUEN;UID=" + g_world.server->user() + ";PWD=" + g_world.server->password();
  SQLCHAR out[256];
  SQLSMALLINT out_len = 0;
  // Only SQL_SUCCESS is accepted, so SQL_SUCCESS_WITH_INFO also ends the benchmark here.
  if (SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out, sizeof out, &out_len,
                       SQL_DRIVER_NOPROMPT) != SQL_SUCCESS) {
    st.SkipWithError("cannot connect");
    return;
  }
  SQLAllocStmt(dbc, &stmt);
  std::string open = ".-O" + AM + "CUSTOMERS";
  SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(open.data()), SQL_NTS);
  // The same R request that the TCP benchmark sends, behind a ".-" prefix.
  std::string sql = ".-" + g_world.request;
  std::string buf;
  for (auto _ : st) {
    // What the library does per request.
    SQLFreeStmt(stmt, SQL_CLOSE);
    // Passes the length explicitly rather than SQL_NTS.
    SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
    SQLFetch(stmt);
    SQLLEN n = 0;
    // Asks for the column's length so the buffer can be sized before the data is fetched.
    SQLColAttributes(stmt, 1, SQL_COLUMN_LENGTH, nullptr, 0, nullptr, &n);
    // One extra byte for the terminating null that SQL_C_CHAR writes. For the expected 105-byte
    // reply, buf holds 106.
    buf.resize(static_cast<size_t>(n) + 1);
    SQLLEN got = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &got);
    // got is the length reported by SQLGetData, held to the same 105 bytes as the TCP reply.
    if (got != 105) st.SkipWithError("wrong reply");
    benchmark::DoNotOptimize(buf);
  }
  st.SetItemsProcessed(st.iterations());
  // Frees in the reverse order of allocation: statement, connection, then environment.
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// Wall-clock time, since most of each request is spent waiting on the server. This also appends
// "/real_time" to the run names that main's ratio refers to.
BENCHMARK(BM_quen_front_tcp_read_100B)->UseRealTime();
BENCHMARK(BM_quen_odbc_read_100B)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Parses the benchmark flags before set-up, so a set-up failure still exits with code 1 before
  // any run.
  benchmark::Initialize(&argc, argv);
  if (!g_world.start()) {
    std::fprintf(stderr, "quen_odbc_bench: cannot set up the server\n");
    return 1;
  }
  penlow_bench::RatioReporter reporter;
  // Printed as baseline time over subject time, so a value below 1.0 means the ODBC path is slower
  // than raw TCP.
  reporter.add_ratio("BM_quen_odbc_read_100B/real_time", "BM_quen_front_tcp_read_100B/real_time",
                     "Quen read 100 B through unixODBC + driver vs straight over TCP");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_world.stop();
  return 0;
}
