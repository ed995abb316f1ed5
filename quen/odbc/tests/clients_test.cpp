// ODBC clients that nobody on this project wrote, with their default settings, against the
// driver and a devserver: unixODBC's isql (narrow calls) and iusql (wide calls), and pyodbc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "devserver/testing/devserver_fixture.h"
#include "quen/odbc/tests/registration.h"

namespace {

using devserver::testing::DevServer;
using quenodbc::testing::registration;
const std::string AM(1, '\xfe'), VM(1, '\xfd');

struct Ran {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs a client with `input` on its standard input. The clients are not built with the
// sanitizers that the driver may be built with: their runtime goes first.
Ran run(const std::vector<std::string>& argv, const std::string& input = "") {
  Ran r;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
#ifdef CLIENT_PRELOAD
    setenv("LD_PRELOAD", CLIENT_PRELOAD, 1);
    // The clients' own leaks and string calls are not the driver's.
    setenv("ASAN_OPTIONS", "detect_leaks=0:replace_str=0:intercept_strlen=0:intercept_strchr=0:intercept_strndup=0", 1);
#endif
    setenv("PYTHONIOENCODING", "utf-8", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty()) [[maybe_unused]]
    ssize_t w = write(in[1], input.data(), input.size());
  close(in[1]);
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(out[0], buf.data(), buf.size())) > 0) r.out.append(buf.data(), static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool has(const Ran& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

class Clients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registration();
    server_ = new DevServer();
    stopped_ = new DevServer();
    registration().point_at(server_->quen_port(), stopped_->quen_port());
  }
  static void TearDownTestSuite() {
    stopped_->thaw();
    delete server_;
    delete stopped_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << server_->why();
    ASSERT_TRUE(stopped_->running()) << stopped_->why();
  }
  static std::string string_to(const DevServer& s, const std::string& extra = "") {
    return "DRIVER={Penlow Quen};SERVER=127.0.0.1:" + std::to_string(s.quen_port()) +
           ";ACCOUNT=DEMO.QUEN;UID=" + s.user() + ";PWD=" + s.password() + extra;
  }
  static Ran python(const std::string& check, const std::string& connection) {
    return run({PYTHON3, PYODBC_CLIENT, check, connection});
  }
  static DevServer* server_;
  static DevServer* stopped_;  // frozen by the tests that need a silent server
};
DevServer* Clients::server_ = nullptr;
DevServer* Clients::stopped_ = nullptr;

// A request whose reply shows the marks travelled as single bytes: MCU upper-cases the value
// around them, and a mark sent as two bytes would come back as something else.
const std::string kMarks = ".-1" + AM + "MCU" + AM + "ab" + VM + AM + "cd\xe9\n";
const std::string kMarksBack = "0000 AB" + VM + AM + "CD\xe9";

TEST_F(Clients, IsqlByDataSourceAndByConnectionString) {
  const std::vector<std::string> ways[] = {
      {"isql", "-b", "-v", "PENLOW.QUEN", server_->user(), server_->password()},
      {"isql", "-b", "-v", "-k", string_to(*server_)},
  };
  for (const auto& argv : ways) {
    Ran r = run(argv, kMarks + "help\nhelp CUSTOMERS\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, kMarksBack)) << r.out;
    // The catalog: the account's files, and the two columns of one.
    EXPECT_TRUE(has(r, "| CUSTOMERS")) << r.out;
    EXPECT_TRUE(has(r, "| BP")) << r.out;
    EXPECT_TRUE(has(r, "| RECORD")) << r.out;
  }
  Ran wrong = run({"isql", "-b", "-v", "PENLOW.QUEN", server_->user(), "wrong"});
  EXPECT_NE(wrong.status, 0);
  EXPECT_TRUE(has(wrong, "[28000]")) << wrong.out;
  EXPECT_FALSE(has(wrong, server_->password()));
}

TEST_F(Clients, IusqlReadsAndWritesTheMarks) {
  // iusql widens its bytes as signed chars: the mark 0xFE arrives as U+FFFE, a byte only
  // where the data source says so.
  Ran r = run({"iusql", "-b", "-v", "PENLOW.QUEN.IUSQL", server_->user(), server_->password()}, kMarks + "help\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r, kMarksBack)) << r.out;
  EXPECT_TRUE(has(r, "| CUSTOMERS")) << r.out;
  Ran plain = run({"iusql", "-b", "-v", "PENLOW.QUEN", server_->user(), server_->password()}, kMarks);
  EXPECT_TRUE(has(plain, "Character U+FFFE (at 4) has no byte")) << plain.out;
  EXPECT_FALSE(has(plain, kMarksBack)) << plain.out;
  Ran wrong = run({"iusql", "-b", "-v", "PENLOW.QUEN.IUSQL", server_->user(), "wrong"});
  EXPECT_NE(wrong.status, 0);
  EXPECT_TRUE(has(wrong, "Login refused")) << wrong.out;
}

TEST_F(Clients, PyodbcWithItsDefaults) {
  Ran bytes = python("every-byte", string_to(*server_));
  EXPECT_EQ(bytes.status, 0) << bytes.out;
  EXPECT_TRUE(has(bytes, "write 0000 \n")) << bytes.out;
  EXPECT_TRUE(has(bytes, "every byte back\n")) << bytes.out;

  Ran dsn = python("account", "DSN=PENLOW.QUEN;UID=" + server_->user() + ";PWD=" + server_->password());
  EXPECT_TRUE(has(dsn, "account 0000 DEMO.QUEN\n")) << dsn.out;

  Ran tables = python("tables", string_to(*server_));
  EXPECT_TRUE(has(tables, " CUSTOMERS ")) << tables.out;
  EXPECT_TRUE(has(tables, "columns ID RECORD\n")) << tables.out;

  Ran wrong = python("login", "DSN=PENLOW.QUEN;UID=" + server_->user() + ";PWD=wrong");
  EXPECT_TRUE(has(wrong, "refused 28000")) << wrong.out;
}

TEST_F(Clients, ASlowOrCancelledRequestEndsAndTheConnectionGoesOn) {
  // The server sleeps 30 s over this request; the client's one-second time-out ends the wait.
  Ran slow = python("query-timeout", string_to(*server_));
  EXPECT_TRUE(has(slow, "ended HYT00 in time")) << slow.out;

  Ran cancelled = python("cancel", string_to(*server_));
  EXPECT_TRUE(has(cancelled, "cancelled HY008 in time")) << cancelled.out;
  EXPECT_TRUE(has(cancelled, "next 0000 DEMO.QUEN\n")) << cancelled.out;
}

TEST_F(Clients, AStoppedServerHangsNoClient) {
  stopped_->freeze();
  // isql sets no time-out of its own: the data source's bound of two seconds ends the login.
  auto start = std::chrono::steady_clock::now();
  Ran isql = run({"isql", "-b", "-v", "PENLOW.QUEN.SHORT", stopped_->user(), stopped_->password()}, ".-Z" + AM + "2\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_NE(isql.status, 0);
  // An ODBC 2 client such as isql is given the state's ODBC 2 name.
  EXPECT_TRUE(has(isql, "T00][unixODBC][Penlow][QuenODBC]Login timeout expired")) << isql.out;

  // pyodbc tries the wide call, then the narrow one: two time-outs of two seconds.
  start = std::chrono::steady_clock::now();
  Ran py = python("login", string_to(*stopped_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(has(py, "refused HYT00")) << py.out;
  stopped_->thaw();

  // Logged in, then the server stops: the request ends in the bound and says so.
  Ran request = run({"isql", "-b", "-v", "PENLOW.QUEN.SHORT", stopped_->user(), stopped_->password()},
                    ".-1" + AM + "U407A" + AM + "30\n.-Z" + AM + "2\n");
  EXPECT_TRUE(has(request, "[HYT01]")) << request.out;
  // The next request: the connection was closed, and why.
  EXPECT_TRUE(has(request, "[08S01][Penlow][QuenODBC]Communication link failure: the connection was closed when"))
      << request.out;
}

}  // namespace
