// The devserver command line as an administrator meets it: what it refuses, and that it says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "devserver/testing/devserver_fixture.h"
#include "platform/net/net.h"
#include "platform/testing/run_tool.h"

namespace fs = std::filesystem;
using devserver::testing::DevServer;
using platform::testing::run_tool;

namespace {

// Runs devserver with the arguments; its exit status, and everything it printed in `out`.
int devserver_cli(const std::vector<std::string>& args, std::string& out) {
  return run_tool(DevServer::binary(), args, &out, true);
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "devserver-cli-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) != nullptr ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(DevserverCli, RefusesWhatItDoesNotUnderstandOrWouldDoSilently) {
  TempDir tmp;
  std::string missing = tmp.path() + "/no-such-root";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--root", tmp.path(), "--prot", "5"}, 2, "unknown argument \"--prot\""},
      {{"--root", missing, "--port", "0", "--no-pipe"}, 1, "does not exist"},
      {{"--root", missing, "--add-account", "X", "--kind", "orvane"}, 1, "does not exist"},
      {{"--root", tmp.path(), "--port", "70000"}, 1, "--port needs a number"},
      {{"--root", tmp.path(), "--no-tcp", "--no-pipe"}, 1, "nothing to listen on"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(devserver_cli(c.args, out), c.status) << c.args[2];
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(missing)) << "a refused root must not be made";

  std::string out;
  ASSERT_EQ(devserver_cli({"--root", missing, "--create", "--add-account", "NEW", "--kind", "vondrel"}, out), 0) << out;
  EXPECT_TRUE(fs::exists(missing + "/devserver.conf"));
}

TEST(DevserverCli, ChangingAnAccountsKindNeedsForceAndDemoResetIsAnnounced) {
  TempDir tmp;
  std::string root = tmp.path() + "/root";
  std::string out;
  ASSERT_EQ(devserver_cli({"--root", root, "--init-demo", "--demo-password", "pw1"}, out), 0) << out;
  EXPECT_EQ(out.find("reset"), std::string::npos) << out;

  EXPECT_EQ(devserver_cli({"--root", root, "--add-account", "DEMO.ORVANE", "--kind", "vondrel"}, out), 1);
  EXPECT_NE(out.find("already a orvane account; --force"), std::string::npos) << out;
  std::ifstream conf(root + "/devserver.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("DEMO.ORVANE"), std::string::npos);

  // The same kind again is no change and needs nothing.
  EXPECT_EQ(devserver_cli({"--root", root, "--add-account", "DEMO.ORVANE", "--kind", "orvane"}, out), 0) << out;
  EXPECT_EQ(devserver_cli({"--root", root, "--add-account", "DEMO.ORVANE", "--kind", "vondrel", "--force"}, out), 0)
      << out;

  ASSERT_EQ(devserver_cli({"--root", root, "--init-demo", "--demo-password", "pw2"}, out), 0) << out;
  EXPECT_NE(out.find("password of user demo was reset"), std::string::npos) << out;
}

TEST(DevserverCli, ASecondServerDoesNotTakeOverTheLocalPipe) {
  DevServer::Options opt;
  opt.pipe = true;  // a private pipe folder, shared with the servers started below
  DevServer first(opt);
  ASSERT_TRUE(first.running()) << first.why();
  std::string pipe_file = platform::net::pipe_path(R"(\\.\PIPE\TRELAN\Orvane\ovrpc)");
  ASSERT_TRUE(fs::exists(pipe_file));

  TempDir other;
  std::string out;
  EXPECT_EQ(devserver_cli({"--root", other.path(), "--port", "0"}, out), 1);
  EXPECT_NE(out.find("in use by another server"), std::string::npos) << out;
  EXPECT_EQ(out.find("error 2"), std::string::npos) << "numbers, not words: " << out;

  // The first server still owns and serves its pipe.
  ASSERT_TRUE(fs::exists(pipe_file));
  int err = 0;
  EXPECT_TRUE(platform::net::Pipe::open(R"(\\.\PIPE\TRELAN\Orvane\ovrpc)", err)) << err;

  // A busy TCP port is refused in words too.
  EXPECT_EQ(devserver_cli({"--root", other.path(), "--no-pipe", "--port", std::to_string(first.port())}, out), 1);
  EXPECT_NE(out.find("address already in use"), std::string::npos) << out;
}

// --port 0 without --quen-port: the Quen front takes a free port too, told in the Quen port file
// and the log, so that two such servers run side by side; a --quen-port given is kept.
TEST(DevserverCli, PortZeroPicksAFreeQuenPortUnlessOneIsGiven) {
  DevServer::Options opt;
  opt.quen_port = -1;
  DevServer first(opt);
  ASSERT_TRUE(first.running()) << first.why();
  DevServer second(opt);
  ASSERT_TRUE(second.running()) << second.why();
  for (const DevServer* s : {&first, &second}) {
    EXPECT_GT(s->quen_port(), 0);
    EXPECT_NE(s->quen_port(), 31439) << "the fixed default";
    EXPECT_NE(s->log().find("Quen requests on 127.0.0.1:" + std::to_string(s->quen_port())), std::string::npos)
        << s->log();
  }
  EXPECT_NE(first.quen_port(), second.quen_port());

  TempDir other;
  std::string out;
  ASSERT_EQ(devserver_cli({"--root", other.path(), "--create", "--add-account", "Q", "--kind", "quen"}, out), 0) << out;
  EXPECT_EQ(
      devserver_cli(
          {"--root", other.path(), "--no-pipe", "--port", "0", "--quen-port", std::to_string(first.quen_port())}, out),
      1);
  EXPECT_NE(out.find("cannot listen for Quen requests"), std::string::npos) << out;
  EXPECT_NE(out.find("address already in use"), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(RpcpingAgainstDevserver, NamesRefusalsAndReachesThePipeByAddress) {
  DevServer::Options opt;
  opt.pipe = true;
  DevServer server(opt);
  ASSERT_TRUE(server.running()) << server.why();
  std::string out;

  // A service the server does not offer: the status, its name and the editor's text.
  EXPECT_EQ(run_tool(RPCPING_BINARY, {server.host_spec(), "nosuchcs"}, &out, true), 1);
  EXPECT_NE(out.find("status 39104 OVE_UNKNOWN_SERVICE: The server does not offer this service"), std::string::npos)
      << out;

  // Nobody listening: the RPC library's own name, with the text.
  int free_port = server.port();
  server.stop();
  EXPECT_EQ(run_tool(RPCPING_BINARY, {"-w", "2", "127.0.0.1:" + std::to_string(free_port)}, &out, true), 1);
  EXPECT_NE(out.find("OVRPC_REFUSED: The server refused the connection"), std::string::npos) << out;
  ASSERT_TRUE(server.start()) << server.why();

  for (const char* host : {"localhost:LAN", "127.0.0.1:LAN"}) {
    EXPECT_EQ(run_tool(RPCPING_BINARY, {host, "ovcs"}, &out, true), 0) << host << "\n" << out;
    EXPECT_NE(out.find("named pipe"), std::string::npos) << out;
  }
  EXPECT_EQ(run_tool(RPCPING_BINARY, {"-e", server.host_spec(), "vdcs"}, &out, true), 0) << out;
  EXPECT_NE(out.find("sent XOR"), std::string::npos) << out;
  EXPECT_EQ(run_tool(RPCPING_BINARY, {server.host_spec(), "vdcs"}, &out, true), 0) << out;
  EXPECT_NE(out.find("sent none"), std::string::npos) << out;
}

}  // namespace
