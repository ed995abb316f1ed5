/*
 * Drives the zelrpc32 C interface against ScriptedPeer: greeting replies, request bytes over TCP
 * and the pipe, refusals from reply headers, the sequence counter, partial and trailing reads,
 * time-outs, the connection table, argument limits, buffer growth and shrinking, host
 * specifications and the ordinal export table. A global environment creates one temporary folder
 * for the process and calls ovrpc_init once before any test. Each test builds its own peers, whose
 * steps answer requests in order, connects through connect_to and calls through call.
 * peer.received() then waits for the script to end and returns the packets for byte checks. The
 * connection table and the default transport are shared by all tests, so each test closes what it
 * opens.
 */
#include "zelrpc32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "scripted_peer.h"

using namespace rpctest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// This is registered during static initialisation through `env`, so gtest runs SetUp before the
// first test. The folder name carries the process id so parallel runs use separate folders.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zelrpc32-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("PENLOW_PIPE_DIR", dir_.c_str(), 1);
    ASSERT_EQ(ovrpc_init(), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};
// gtest takes ownership of the Environment; the pointer is kept only so that registration happens
// at namespace scope.
const auto* const env = ::testing::AddGlobalTestEnvironment(new Env);

// The wait is 5 seconds and 0 microseconds. Helpers copy it, because ovrpc_call may rewrite the
// struct it is given.
const ovrpc_wait kShort{5, 0};

// Greeting replies are a string; most scripts start with one.
Step greeting(int transport = OVRPC_TCP) { return {reply(transport, {Value::Str("ok")})}; }

// The spec is taken as a string so tests can pass host names, ports and pipe forms. The service
// name becomes the greeting's one string argument.
int32_t connect_to(const std::string& spec, int32_t* status = nullptr, const char* service = "defcs") {
  ovrpc_wait w = kShort;
  int32_t s = 0;
  int32_t c = ovrpc_connect(spec.c_str(), service, &w, status ? status : &s);
  return c;
}

// r holds up to 16 result records; count goes in as that capacity and comes back as the number
// filled.
struct Call {
  int status = 0;
  int32_t count = 0;
  ovrpc_arg r[16];
};

// w is a copy, so any change the library makes to the wait struct is lost to the caller;
// ZeroWaitBecomesTheDefaultInPlace depends on this.
Call call(int32_t conn, std::vector<Value> values, ovrpc_wait w = kShort) {
  Call c;
  auto args = to_args(values);
  c.count = 16;
  c.status = ovrpc_call(conn, nullptr, int32_t(args.size()), args.data(), &c.count, c.r, &w);
  return c;
}

uint16_t seq_of(const Bytes& packet) { return zelrpc::decode_header(packet.data(), OVRPC_TCP).sequence; }

// Each case runs against a fresh peer. A lone string or a zero integer, alone or after a string,
// accepts the connection. A non-zero integer becomes the status. A non-integer second argument,
// three arguments or a header return code refuse it.
TEST(Greeting, RepliesOfEachForm) {
  struct Case {
    const char* what;
    Bytes answer;
    int status;
  } cases[] = {
      {"one string", reply(OVRPC_TCP, {Value::Str("hi")}), 0},
      {"one integer 0", reply(OVRPC_TCP, {Value::Int(0)}), 0},
      {"one integer non-zero", reply(OVRPC_TCP, {Value::Int(39001)}), 39001},
      {"string and integer 0", reply(OVRPC_TCP, {Value::Str("x"), Value::Int(0)}), 0},
      {"string and integer non-zero", reply(OVRPC_TCP, {Value::Str("x"), Value::Int(12)}), 12},
      {"second argument not an integer", reply(OVRPC_TCP, {Value::Str("x"), Value::Str("y")}), OVRPC_BAD_ARGS},
      {"three arguments", reply(OVRPC_TCP, {Value::Int(0), Value::Int(0), Value::Int(0)}), OVRPC_BAD_ARG_COUNT},
      {"return code in the header", make_packet({.return_code = 30115}), 30115},
  };
  for (auto& c : cases) {
    ScriptedPeer peer(OVRPC_TCP, {{c.answer}});
    int32_t status = -1;
    int32_t conn = connect_to(peer.host_spec(), &status, "ovcs");
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(conn != 0, c.status == 0) << c.what;
    auto got = peer.received();
    ASSERT_EQ(got.size(), 1u) << c.what;
    // The greeting names the server program as its one string argument.
    Bytes& g = got[0];
    ovrpc_arg r[2];
    int32_t n = 0;
    // The greeting's data area starts after the 24-byte header and holds one string record.
    ASSERT_EQ(zelrpc::unpack_data(OVRPC_TCP, g.data() + 24, int32_t(g.size() - 24), 1, 0, r, 2, n), 0);
    EXPECT_EQ(r[0].type, OVRPC_STRING);
    EXPECT_STREQ(r[0].value.s, "ovcs");
    if (conn) {
      EXPECT_EQ(ovrpc_close(conn), 0);
    } else {
      // A failed greeting leaves no entry behind.
      EXPECT_EQ(ovrpc_get_handle(1), -1) << c.what;
    }
  }
}

TEST(Calls, BytesOnTheWireOverTcpAndPipe) {
  for (int transport : {OVRPC_TCP, OVRPC_PIPE}) {
    ScriptedPeer peer(transport, {greeting(transport), {reply(transport, {Value::Int(0), Value::Str("done")})}});
    ASSERT_TRUE(peer.listening());
    // "localhost:LAN" reaches the peer's default pipe name.
    int32_t conn = connect_to(transport == OVRPC_TCP ? peer.host_spec() : "localhost:LAN");
    ASSERT_NE(conn, 0);
    EXPECT_EQ(ovrpc_get_transport(conn), transport);
    Call c = call(conn, {Value::Int(1), Value::Dbl(1.0), Value::Str("hello"), Value::Int(2)});
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(c.count, 2);
    EXPECT_STREQ(c.r[1].value.s, "done");
    auto got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    const Bytes& p = got[1];
    // header: magic first on TCP, host (little-endian) order on the pipe
    const Bytes w0_tcp = {0x6C, 0x02}, w0_pipe = {0x02, 0x6C};  // magic/version bytes
    if (transport == OVRPC_TCP) {
      EXPECT_EQ(Bytes(p.begin(), p.begin() + 2), w0_tcp);
    } else {
      EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 4), w0_pipe);
    }
    // Four argument records of 8 bytes each follow the 24-byte header, so the values start at 24 +
    // 32 = 56.
    const size_t v = 24 + 4 * 8;
    const Bytes one_int = transport == OVRPC_TCP ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0};
    EXPECT_EQ(Bytes(p.begin() + v, p.begin() + v + 4), one_int);
    // Unlike the integers, the double's bytes are the same on both transports.
    EXPECT_EQ(Bytes(p.begin() + v + 4, p.begin() + v + 12), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    // "hello" and its terminating NUL take 6 bytes, from offset v + 12 to v + 18.
    EXPECT_EQ(Bytes(p.begin() + v + 12, p.begin() + v + 18), (Bytes{'h', 'e', 'l', 'l', 'o', 0}));
    // the integer after the string starts at the next multiple of 4 (2 padding bytes)
    const Bytes two_int = transport == OVRPC_TCP ? Bytes{0, 0, 0, 2} : Bytes{2, 0, 0, 0};
    // v + 18 is rounded up to v + 20, and the integer runs to the end of the packet.
    EXPECT_EQ(Bytes(p.begin() + v + 20, p.end()), two_int);
    EXPECT_EQ(ovrpc_close(conn), 0);
  }
}

// A procedure name in the reply header comes back as an extra OVRPC_NAME record after the values,
// holding the name's bytes and its length.
TEST(Calls, ReplyWithProcedureNameGainsARecord) {
  PacketSpec named{.values = {Value::Int(0)}, .proc_name = "SUBR"};
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {make_packet(named)}});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  Call c = call(conn, {Value::Int(1)});
  ASSERT_EQ(c.status, 0);
  ASSERT_EQ(c.count, 2);
  EXPECT_EQ(c.r[1].type, OVRPC_NAME);
  EXPECT_EQ(std::string(c.r[1].value.b.data, size_t(c.r[1].length)), "SUBR");
  ovrpc_close(conn);
}

// The header return code 30001 becomes the call status. A magic byte other than the expected one
// gives OVRPC_BAD_HEADER.
TEST(Calls, RefusalsFromTheReplyHeaderAndSequenceCounter) {
  ScriptedPeer peer(OVRPC_TCP, {greeting(),
                                {make_packet({.return_code = 30001})},
                                {reply(OVRPC_TCP, {Value::Int(0)})},
                                {make_packet({.values = {Value::Int(0)}, .magic = 0x6D})}});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  EXPECT_EQ(call(conn, {Value::Int(1)}).status, 30001);
  EXPECT_EQ(call(conn, {Value::Int(2)}).status, 0);
  EXPECT_EQ(call(conn, {Value::Int(3)}).status, OVRPC_BAD_HEADER);
  // Consecutive requests differ by 2 modulo 8, so a request at sequence 6 is followed by one at 0.
  auto got = peer.received();
  ASSERT_EQ(got.size(), 4u);
  // Each request and each accepted reply advance the counter (modulo 8), the refused one too.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(seq_of(got[i]), (seq_of(got[i - 1]) + 2) % 8) << i;
  ovrpc_close(conn);
}

// Versions 3 and 0 fall outside the accepted ones. A header that announces no data area gives
// OVRPC_BAD_ARGS, and so do 17 reply records against the 16 slots in Call.
TEST(Calls, BadVersionAndEmptyDataArea) {
  struct Case {
    const char* what;
    Bytes answer;
    int status;
  } cases[] = {
      {"version 3", make_packet({.values = {Value::Int(0)}, .version = 3}), OVRPC_BAD_HEADER},
      {"version 0", make_packet({.values = {Value::Int(0)}, .version = 0}), OVRPC_BAD_HEADER},
      {"empty data area", make_packet({.values = {Value::Int(0)}, .empty_data = true}), OVRPC_BAD_ARGS},
      {"more records than the result array", reply(OVRPC_TCP, std::vector<Value>(17, Value::Int(1))), OVRPC_BAD_ARGS},
  };
  for (auto& c : cases) {
    ScriptedPeer peer(OVRPC_TCP, {greeting(), {c.answer}});
    int32_t conn = connect_to(peer.host_spec());
    ASSERT_NE(conn, 0);
    EXPECT_EQ(call(conn, {Value::Int(1)}).status, c.status) << c.what;
    ovrpc_close(conn);
  }
}

// The peer writes the reply and a second packet in one write, so a single read can take both. The
// call returns the first packet and keeps the rest for ovrpc_read_packet.
TEST(Calls, TrailingPacketInTheSameReadComesWithTheNextReadPacket) {
  Bytes both = reply(OVRPC_TCP, {Value::Int(1), Value::Str("output")});
  Bytes trailer = reply(OVRPC_TCP, {Value::Int(0), Value::Int(3)});
  both.insert(both.end(), trailer.begin(), trailer.end());
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {both}});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  Call c = call(conn, {Value::Int(15)});
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.r[0].value.i, 1);
  EXPECT_STREQ(c.r[1].value.s, "output");
  peer.received();  // the peer has closed by now: the trailer can only come from what was kept
  ovrpc_wait w = kShort;
  int32_t n = 4;
  ovrpc_arg r[4];
  ASSERT_EQ(ovrpc_read_packet(conn, &n, r, &w), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(r[1].value.i, 3);
  ovrpc_close(conn);
}

// Each byte arrives in its own write, so the header and the data area must be assembled over many
// short reads.
TEST(Calls, ReplyThatDribblesInByteByByte) {
  Step slow{reply(OVRPC_TCP, {Value::Int(0), Value::Str("slowly but surely")}), Answer::ByteByByte};
  ScriptedPeer peer(OVRPC_TCP, {greeting(), slow});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  Call c = call(conn, {Value::Int(1)});
  ASSERT_EQ(c.status, 0);
  EXPECT_STREQ(c.r[1].value.s, "slowly but surely");
  ovrpc_close(conn);
}

// A zero wait is replaced in the caller's struct by 300 seconds. Because call copies w, the check
// uses a direct call.
TEST(Calls, ZeroWaitBecomesTheDefaultInPlace) {
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0)})}});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  ovrpc_wait w{0, 0};
  Call c = call(conn, {Value::Int(1)}, w);  // by value: check through a direct call below
  EXPECT_EQ(c.status, 0);
  int32_t n = 0;
  // The script has ended, so this call fails, but it still rewrites w.
  EXPECT_EQ(ovrpc_call(conn, nullptr, 0, nullptr, &n, nullptr, &w), OVRPC_NO_CONNECTION);  // peer gone
  EXPECT_EQ(w.seconds, 300);
  EXPECT_EQ(w.microseconds, 0);
  ovrpc_close(conn);
}

TEST(Calls, SilentPeerTimesOutAndClosingPeerBreaksTheConnection) {
  {
    ScriptedPeer peer(OVRPC_TCP, {greeting(), {{}, Answer::Silent}});
    int32_t conn = connect_to(peer.host_spec());
    ASSERT_NE(conn, 0);
    // The silent step never answers, so the 200 ms wait ends with OVRPC_TIMEOUT. Releasing before
    // the close lets the peer's thread finish.
    EXPECT_EQ(call(conn, {Value::Int(1)}, ovrpc_wait{0, 200000}).status, OVRPC_TIMEOUT);
    peer.release();
    ovrpc_close(conn);
  }
  {
    // Only 30 bytes are written, the 24-byte header and 6 bytes of the data area, before the peer
    // closes.
    Step cut{reply(OVRPC_TCP, {Value::Int(0), Value::Str("never finished")}), Answer::CloseEarly, 30};
    ScriptedPeer peer(OVRPC_TCP, {greeting(), cut});
    int32_t conn = connect_to(peer.host_spec());
    ASSERT_NE(conn, 0);
    // The read finds the stream ended before the packet is complete.
    EXPECT_EQ(call(conn, {Value::Int(1)}).status, OVRPC_NO_CONNECTION);
    // Nothing reopens it: the next call fails too, until the owner closes.
    EXPECT_EQ(call(conn, {Value::Int(1)}).status, OVRPC_NO_CONNECTION);
    EXPECT_EQ(ovrpc_close(conn), 0);
  }
}

// The test fills every entry, numbered 1 upward in order, and one more connect fails with
// OVRPC_NO_MORE_CONNECTIONS without touching the table. Closing 17 twice shows that the second
// close is refused.
TEST(Connections, TableLimitAndClosingTwice) {
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  std::vector<int32_t> conns;
  for (int i = 0; i < OVRPC_MAX_CONNECTIONS; ++i) {
    peers.push_back(std::make_unique<ScriptedPeer>(OVRPC_TCP, std::vector<Step>{greeting()}));
    int32_t c = connect_to(peers.back()->host_spec());
    ASSERT_EQ(c, i + 1);
    conns.push_back(c);
  }
  ScriptedPeer extra(OVRPC_TCP, {greeting()});
  int32_t status = 0;
  EXPECT_EQ(connect_to(extra.host_spec(), &status), 0);
  EXPECT_EQ(status, OVRPC_NO_MORE_CONNECTIONS);
  for (int32_t c : conns) EXPECT_NE(ovrpc_get_handle(c), -1) << c;  // table unchanged
  EXPECT_EQ(ovrpc_close(17), 0);
  EXPECT_EQ(ovrpc_close(17), OVRPC_BAD_CONNECTION);
  // The freed 17 is the lowest free number, so the next connect takes it.
  EXPECT_EQ(connect_to(extra.host_spec(), &status), 17);  // lowest free entry again
  for (int32_t c : conns) EXPECT_EQ(ovrpc_close(c), 0);
  // After the closes above, none of these numbers names an open entry, so close and call both
  // refuse them, the call with a null wait.
  for (int32_t bad : {-1, 0, 64, 1000}) {
    EXPECT_EQ(ovrpc_close(bad), OVRPC_BAD_CONNECTION) << bad;
    int32_t n = 1;
    ovrpc_arg r[1];
    EXPECT_EQ(ovrpc_call(bad, nullptr, 0, nullptr, &n, r, nullptr), OVRPC_BAD_CONNECTION) << bad;
  }
}

// A packet holds at most 2048 records. 2048 integers build to 24 + 2048 * 12 = 24600 bytes. The
// builder refuses 2049 with OVRPC_BAD_ARGS and ovrpc_call refuses it with OVRPC_BAD_ARG_COUNT.
TEST(Connections, ArgumentCountLimits) {
  std::vector<Value> v(2049, Value::Int(7));
  auto args = to_args(v);
  char* packet = nullptr;
  int32_t size = 0;
  EXPECT_EQ(ovrpc_build_packet(OVRPC_TCP, 0, 2048, args.data(), nullptr, &packet, &size), 0);
  EXPECT_EQ(size, 24 + 2048 * 12);
  EXPECT_EQ(ovrpc_build_packet(OVRPC_TCP, 0, 2049, args.data(), nullptr, &packet, &size), OVRPC_BAD_ARGS);
  EXPECT_EQ(ovrpc_build_packet(OVRPC_TCP, 0, 0, nullptr, nullptr, &packet, &size), 0);
  EXPECT_EQ(size, 24);

  ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0)})}});
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  int32_t n = 1;
  ovrpc_arg r[1];
  ovrpc_wait w = kShort;
  // The call is refused before anything is sent, so the peer receives only the greeting and the
  // 2048-record request.
  EXPECT_EQ(ovrpc_call(conn, nullptr, 2049, args.data(), &n, r, &w), OVRPC_BAD_ARG_COUNT);
  n = 1;
  EXPECT_EQ(ovrpc_call(conn, nullptr, 2048, args.data(), &n, r, &w), 0);
  auto got = peer.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(zelrpc::decode_header(got[1].data(), OVRPC_TCP).arg_count, 2048);
  ovrpc_close(conn);
}

// A 100000-byte binary sent each way grows both buffers, which level 7 reports on stderr. The
// script then answers 101 small calls. The first 100 leave the write buffer large, and the 101st
// call shrinks it.
TEST(Connections, BuffersGrowForALargePacketAndShrinkAfter102Packets) {
  std::string big(100000, 'x');
  std::vector<Step> steps{greeting(), {reply(OVRPC_TCP, {Value::Int(0), Value::Bin(big)})}};
  for (int i = 0; i < 101; ++i) steps.push_back({reply(OVRPC_TCP, {Value::Int(i)})});
  ScriptedPeer peer(OVRPC_TCP, steps);
  int32_t conn = connect_to(peer.host_spec());
  ASSERT_NE(conn, 0);
  ovrpc_set_debug(7);
  CaptureStderr();
  Call c = call(conn, {Value::Bin(big)});
  std::string grew = GetCapturedStderr();
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(std::string(c.r[1].value.b.data, size_t(c.r[1].value.b.count)), big);
  EXPECT_NE(grew.find("increase write malloc size to 0x"), std::string::npos);
  EXPECT_NE(grew.find("increase read malloc size to 0x"), std::string::npos);

  // The stderr capture is restarted so that growth lines logged above are not counted as shrink
  // lines.
  CaptureStderr();
  // The large packet itself is the first after the growth.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(call(conn, {Value::Int(i)}).status, 0);
  std::string before = GetCapturedStderr();
  EXPECT_EQ(before.find("decrease write malloc size"), std::string::npos);
  EXPECT_EQ(before.find("decrease read malloc size"), std::string::npos);
  CaptureStderr();
  ASSERT_EQ(call(conn, {Value::Int(100)}).status, 0);  // the 102nd packet after the growth
  std::string after = GetCapturedStderr();
  ovrpc_set_debug(0);
  EXPECT_NE(after.find("decrease write malloc size to 0x2018"), std::string::npos) << after;
  ovrpc_close(conn);
  // The read side shrinks as the next packet is read; nothing is left to read here, so check
  // it through one more connection.
  ScriptedPeer again(OVRPC_TCP, {greeting()});
  // The greeting read on this connection is the next packet read, and it shows the read buffer
  // shrinking.
  ovrpc_set_debug(7);
  CaptureStderr();
  int32_t c2 = connect_to(again.host_spec());
  std::string shrink = GetCapturedStderr();
  ovrpc_set_debug(0);
  EXPECT_NE(shrink.find("decrease read malloc size to 0x2018"), std::string::npos) << shrink;
  ovrpc_close(c2);
}

TEST(HostSpecification, TransportsAndPorts) {
  // "dbhost:LAN": the named pipe on dbhost.
  {
    // The peer listens on the pipe name for host dbhost, which is what "dbhost:LAN" resolves to.
    ScriptedPeer pipe(OVRPC_PIPE, {greeting(OVRPC_PIPE)}, 0, R"(\\dbhost\PIPE\TRELAN\Orvane\ovrpc)");
    ASSERT_TRUE(pipe.listening());
    int32_t conn = connect_to("dbhost:LAN");
    ASSERT_NE(conn, 0);
    EXPECT_EQ(ovrpc_get_transport(conn), OVRPC_PIPE);
    ovrpc_close(conn);
  }
  // An explicit port.
  {
    ScriptedPeer peer(OVRPC_TCP, {greeting()});
    int32_t conn = connect_to("localhost:" + std::to_string(peer.port()));
    ASSERT_NE(conn, 0);
    EXPECT_EQ(ovrpc_get_transport(conn), OVRPC_TCP);
    ovrpc_close(conn);
  }
  // A plain name follows the default transport.
  {
    // The default is set through entry 0 and restored before any assertion, so a failure cannot
    // leave later tests on the pipe.
    ASSERT_EQ(ovrpc_set_transport(0, OVRPC_PIPE), 0);
    ScriptedPeer pipe(OVRPC_PIPE, {greeting(OVRPC_PIPE)});
    int32_t conn = connect_to("localhost");
    ASSERT_EQ(ovrpc_set_transport(0, OVRPC_TCP), 0);
    ASSERT_NE(conn, 0);
    EXPECT_EQ(ovrpc_get_transport(conn), OVRPC_PIPE);
    ovrpc_close(conn);
  }
  // "TCP", "lan" (read as port 0) and a plain name reach the default port.
  for (const char* spec : {"localhost:TCP", "localhost:lan", "localhost"}) {
    ScriptedPeer peer(OVRPC_TCP, {greeting()}, OVRPC_DEFAULT_PORT);
    // Another program may hold the default port, and then the rest of the test is skipped.
    if (!peer.listening()) GTEST_SKIP() << "port 31438 is taken on this machine";
    int32_t conn = connect_to(spec);
    ASSERT_NE(conn, 0) << spec;
    EXPECT_EQ(ovrpc_get_transport(conn), OVRPC_TCP) << spec;
    ovrpc_close(conn);
  }
}

// An empty host, a missing name, a 300-character name, an unknown domain, a pipe host with no
// listener and a port above 65535 all give OVRPC_NO_HOST. A closed port gives OVRPC_REFUSED.
TEST(HostSpecification, Failures) {
  int port = 0;
  // Binding port 0 takes a free port, and closing the listener leaves nothing listening there.
  platform::net::Socket l = platform::net::tcp_listen("127.0.0.1", 0, port);
  platform::net::close_socket(l);  // nothing listens there now
  struct Case {
    std::string spec;
    int status;
  } cases[] = {
      {"", OVRPC_NO_HOST},
      {":TCP", OVRPC_NO_HOST},
      {std::string(300, 'h'), OVRPC_NO_HOST},
      {"no-such-host.invalid:TCP", OVRPC_NO_HOST},
      {"nobody:LAN", OVRPC_NO_HOST},
      {"127.0.0.1:70000", OVRPC_NO_HOST},
      {"127.0.0.1:" + std::to_string(port), OVRPC_REFUSED},
  };
  for (auto& c : cases) {
    int32_t status = 0;
    EXPECT_EQ(connect_to(c.spec, &status), 0) << c.spec;
    EXPECT_EQ(status, c.status) << c.spec;
  }
  EXPECT_EQ(ovrpc_get_handle(1), -1);  // no entry left in use
  // Transport 3 is refused, and entry 5 is refused because it is not open.
  EXPECT_EQ(ovrpc_set_transport(0, 3), OVRPC_BAD_TRANSPORT);
  EXPECT_EQ(ovrpc_set_transport(5, OVRPC_TCP), OVRPC_BAD_CONNECTION);
}

// The table's 24 entries carry ordinals 1 to 24 in index order, so index ordinal - 1 finds each
// one. Eight ordinals are checked by name and by function address.
TEST(Exports, OrdinalTableMapsEveryOrdinalToItsFunction) {
  ASSERT_EQ(zelrpc32_ordinal_count, 24);
  struct {
    int ordinal;
    const char* name;
    void (*fn)(void);
  } expected[] = {
      {3, "ovrpc_call", reinterpret_cast<void (*)(void)>(&ovrpc_call)},
      {4, "ovrpc_close", reinterpret_cast<void (*)(void)>(&ovrpc_close)},
      {5, "ovrpc_connect", reinterpret_cast<void (*)(void)>(&ovrpc_connect)},
      {6, "ovrpc_init", reinterpret_cast<void (*)(void)>(&ovrpc_init)},
      {8, "ovrpc_read_packet", reinterpret_cast<void (*)(void)>(&ovrpc_read_packet)},
      {14, "ovrpc_get_transport", reinterpret_cast<void (*)(void)>(&ovrpc_get_transport)},
      {1, "ovrpc_add_connect", reinterpret_cast<void (*)(void)>(&ovrpc_add_connect)},
      {15, "ovrpc_get_handle", reinterpret_cast<void (*)(void)>(&ovrpc_get_handle)},
  };
  for (int i = 0; i < zelrpc32_ordinal_count; ++i) EXPECT_EQ(zelrpc32_ordinals[i].ordinal, i + 1);
  for (auto& e : expected) {
    EXPECT_STREQ(zelrpc32_ordinals[e.ordinal - 1].name, e.name);
    EXPECT_EQ(zelrpc32_ordinals[e.ordinal - 1].function, e.fn) << e.name;
  }
}

}  // namespace
