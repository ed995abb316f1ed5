/*
 * Checks the networking layer against fixed expectations: how pipe names map onto socket files,
 * how message-mode pipes split reads and report a peer that has left, which numbers and words
 * errors come out as, and how the TCP helpers behave on refusal, unknown names and silence. The
 * PipeDir fixture gives every pipe test its own empty folder, named by an environment variable set
 * for the test, and removes it afterwards. The plain Net tests need no folder.
 */
#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace net = platform::net;

namespace {

class PipeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test binaries running at the same time from sharing
    // socket files.
    dir_ = std::filesystem::temp_directory_path() / ("net-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Set before any pipe call so every name in the test resolves inside dir_; the final 1
    // overwrites a value inherited from the environment.
    setenv("PENLOW_PIPE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PENLOW_PIPE_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// By these cases a host of '.' or 'localhost' becomes 'local', other hosts and all components are
// lowercased, and the rest of the name is joined with dots after '@'. A refused name maps to an
// empty string.
TEST_F(PipeDir, PipeNamesMapToSocketFilesInsideTheFolder) {
  struct Case {
    const char* name;
    const char* file;  // "" when refused
  } cases[] = {
      {R"(\\.\PIPE\TRELAN\Orvane\ovrpc)", "local@pipe.trelan.orvane.ovrpc"},
      {R"(\\localhost\pipe\trelan\orvane\ovrpc)", "local@pipe.trelan.orvane.ovrpc"},
      {R"(\\DBHOST\PIPE\TRELAN\Orvane\ovrpc)", "dbhost@pipe.trelan.orvane.ovrpc"},
      {R"(\\dbhost\PIPE\x)", "dbhost@pipe.x"},
      {R"(\\dbhost\PIPE)", ""},            // no pipe name
      {R"(\\dbhost\FILE\x)", ""},          // not a pipe
      {R"(\\..\PIPE\x)", ""},              // host that would climb out
      {R"(\\dbhost\PIPE\..\..\etc)", ""},  // components that would climb out
      {R"(\\db/host\PIPE\x)", ""},         // path separator in the host
      {R"(\\dbhost\PIPE\x\)", ""},         // trailing backslash
      {R"(dbhost\PIPE\x)", ""},            // not a UNC name
  };
  for (const auto& c : cases) {
    std::string p = net::pipe_path(c.name);
    // An empty expected file marks a name that pipe_path must refuse.
    if (*c.file == '\0') {
      EXPECT_EQ(p, "") << c.name;
    } else {
      EXPECT_EQ(p, (dir_ / c.file).string()) << c.name;
    }
  }
}

TEST_F(PipeDir, MessageModeKeepsBoundariesAndReportsMoreData) {
  int err = -1;
  auto server = net::PipeServer::listen(R"(\\.\PIPE\test\msg)", err);
  ASSERT_TRUE(server) << err;
  // The server side runs on its own thread because accept waits for the client opened below; a
  // failed ASSERT inside the lambda only ends the lambda.
  std::thread peer([&] {
    int e = 0;
    auto p = server->accept(e);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->write("hello world", 11), 0);
    EXPECT_EQ(p->write("xy", 2), 0);
    char buf[64];
    size_t got = 0;
    EXPECT_EQ(p->read(buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), "ping");
  });
  // Opened under another spelling of the server's name (localhost, lower-case pipe, upper-case
  // components) to show that both spellings reach one socket.
  auto client = net::Pipe::open(R"(\\localhost\pipe\TEST\MSG)", err);
  ASSERT_TRUE(client) << err;
  char buf[64];
  size_t got = 0;
  // A 4-byte buffer against the 11-byte first message: the first 4 bytes arrive, got is set to 4,
  // and kErrorMoreData says the message goes on.
  EXPECT_EQ(client->read(buf, 4, got), net::kErrorMoreData);
  EXPECT_EQ(std::string(buf, got), "hell");
  EXPECT_EQ(client->read(buf, 64, got), 0);  // the rest of the same message, not the next one
  EXPECT_EQ(std::string(buf, got), "o world");
  EXPECT_EQ(client->read(buf, 64, got), 0);
  EXPECT_EQ(std::string(buf, got), "xy");
  EXPECT_EQ(client->write("ping", 4), 0);
  peer.join();
  // Once the peer thread has returned, its end of the pipe is gone, so a further read reports a
  // broken pipe.
  EXPECT_EQ(client->read(buf, 64, got), net::kErrorBrokenPipe);  // peer gone
  EXPECT_EQ(client->close(), 0);
}

TEST_F(PipeDir, OpeningAMissingPipeFails) {
  int err = 0;
  EXPECT_FALSE(net::Pipe::open(R"(\\.\PIPE\nobody\here)", err));
  EXPECT_EQ(err, net::kErrorFileNotFound);
  // A name that maps to no valid path fails with an invalid-name error rather than a not-found
  // one.
  EXPECT_FALSE(net::Pipe::open(R"(\\.\PIPE\..)", err));
  EXPECT_EQ(err, net::kErrorInvalidName);
}

TEST(Net, ErrnoMapsToWindowsSocketNumbers) {
  EXPECT_EQ(net::wsa_from_errno(EINTR), 10004);
  EXPECT_EQ(net::wsa_from_errno(ETIMEDOUT), 10060);
  EXPECT_EQ(net::wsa_from_errno(ECONNREFUSED), 10061);
  EXPECT_EQ(net::wsa_from_errno(ECONNRESET), 10054);
}

TEST(Net, RefusedConnectionAndServiceFallback) {
  int port = 0;
  // Port 0 lets the system choose a free port, which tcp_listen writes back into port.
  net::Socket l = net::tcp_listen("127.0.0.1", 0, port);
  ASSERT_NE(l, net::kInvalidSocket);
  net::close_socket(l);  // the port is now free and nothing listens on it
  uint32_t addr = 0;
  ASSERT_TRUE(net::resolve_ipv4("127.0.0.1", addr));
  net::Socket s = net::tcp_socket();
  EXPECT_EQ(net::tcp_connect(s, addr, port), net::kWsaRefused);
  net::close_socket(s);
  // The .invalid top-level name is reserved and never resolves, so the lookup must fail.
  EXPECT_FALSE(net::resolve_ipv4("no-such-host.invalid", addr));
  // An unknown service name falls back to the given default port.
  EXPECT_EQ(net::service_port("no-such-service-xyz", "tcp", 31438), 31438);
}

TEST(Net, WaitTimesOutOnASilentPeer) {
  int port = 0;
  net::Socket l = net::tcp_listen("127.0.0.1", 0, port);
  ASSERT_NE(l, net::kInvalidSocket);
  uint32_t addr = 0;
  ASSERT_TRUE(net::resolve_ipv4("localhost", addr));
  net::Socket c = net::tcp_socket();
  ASSERT_EQ(net::tcp_connect(c, addr, port), 0);
  net::Socket a = net::tcp_accept(l);
  // 0 seconds and 50000 microseconds, a 50 ms limit for each wait below.
  timeval limit{0, 50000};
  // With no data sent yet, waiting to read times out and returns 0, while the same socket is
  // already writable, so waiting to write returns a positive count.
  EXPECT_EQ(net::wait(c, false, &limit), 0);
  EXPECT_GT(net::wait(c, true, &limit), 0);
  EXPECT_EQ(net::send(a, "x", 1), 1);
  // After one byte from the accepted side, the read wait succeeds within the limit.
  EXPECT_GT(net::wait(c, false, &limit), 0);
  for (auto s : {a, c, l}) net::close_socket(s);
}

}  // namespace

TEST_F(PipeDir, ALivePipeServerKeepsItsNameAndAStaleFileIsTakenOver) {
  const char* name = R"(\\.\PIPE\test\owner)";
  int err = -1;
  auto first = net::PipeServer::listen(name, err);
  ASSERT_TRUE(first) << err;
  // A second server for a name whose first server is alive is refused with kErrorPipeBusy.
  auto second = net::PipeServer::listen(name, err);
  EXPECT_FALSE(second);
  EXPECT_EQ(err, net::kErrorPipeBusy);
  // The refused server left the first one's socket in place: clients still reach it.
  ASSERT_TRUE(std::filesystem::exists(first->path()));
  auto client = net::Pipe::open(name, err);
  ASSERT_TRUE(client) << err;
  auto accepted = first->accept(err);
  ASSERT_TRUE(accepted) << err;
  EXPECT_EQ(client->write("hi", 2), 0);
  char buf[8];
  size_t got = 0;
  EXPECT_EQ(accepted->read(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "hi");

  // A socket file whose owner is gone (no lock held) is taken over.
  std::string path = first->path();
  // Destroying the first server removes its socket file, as the next assertion checks.
  first.reset();
  ASSERT_FALSE(std::filesystem::exists(path));
  { std::ofstream stale(path); }
  // A plain file left at the path, with no server holding a lock, does not stop a new server from
  // claiming the name.
  auto third = net::PipeServer::listen(name, err);
  EXPECT_TRUE(third) << err;
}

TEST(Net, ErrorNumbersReadAsWords) {
  struct Case {
    int err;
    const char* text;
  } cases[] = {
      {net::kWsaAddrInUse, "address already in use"},
      {net::kWsaRefused, "connection refused"},
      {net::kErrorPipeBusy, "in use by another server"},
      {10000 + ENOENT, "No such file or directory"},
      {99, "error 99"},
  };
  // Known numbers read as words, errno values offset by 10000 read as the system's own text, and
  // any other number reads as 'error' followed by the number.
  for (const auto& c : cases) EXPECT_EQ(net::error_text(c.err), c.text) << c.err;
}
