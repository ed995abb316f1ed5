// Packet settings (encryption, compression mark, version) and the trace and packet dump.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

#include "scripted_peer.h"
#include "zelrpc/procedures.h"
#include "zelrpc/transform.h"
#include "zelrpc32.h"

using namespace rpctest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
namespace fs = std::filesystem;

namespace {

// The tests XOR this key over every byte after the 24-byte header, both to scramble data areas
// they send and to undo what the peer received; applying the XOR twice gives the input back.
constexpr uint8_t kKey = 0x5A;  // the documented default key

// Every test runs in a folder of its own, so "DEBUG_FILE" lands there.
class Trace : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so separate tests and parallel runs
  // never share one folder. Moving the working directory into it is what makes the relative
  // "DEBUG_FILE" land here and vanish with the folder.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("zelrpc-trace-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    setenv("PENLOW_PIPE_DIR", dir_.c_str(), 1);
    ASSERT_EQ(ovrpc_init(), 0);
  }
  // The debug level and the encryption state are process-wide library settings, so they are reset
  // here; a test that stops at a failed assertion would otherwise leave tracing or encryption on
  // for the next one. The working directory goes back before the folder is removed.
  void TearDown() override {
    ovrpc_set_debug(0);
    ovrpc_set_encryption_state(0);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The file is read in binary because dumps contain NUL bytes, as the golden text below shows. A
  // missing file yields an empty string, since the stream then extracts nothing.
  std::string debug_file() {
    std::ifstream in(dir_ / "DEBUG_FILE", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path old_, dir_;
};

// The first step of each script answers the greeting that ovrpc_connect sends; a reply of one
// string is accepted.
Step greeting() { return {reply(OVRPC_TCP, {Value::Str("ok")})}; }

// A local sink stands in when the caller passes no status pointer, so the library always gets a
// valid one. The return is 0 on failure, otherwise the connection number.
int32_t connect_to(const ScriptedPeer& peer, int32_t* status = nullptr) {
  ovrpc_wait w{5, 0};
  int32_t s = 0;
  return ovrpc_connect(peer.host_spec().c_str(), "defcs", &w, status ? status : &s);
}

// `values` is taken by value so the records built by to_args point into storage that lives until
// ovrpc_call returns. The procedure name is null, and n goes in as the capacity of 8 result
// records and comes back as the number filled.
int call(int32_t conn, std::vector<Value> values, int32_t* count = nullptr, ovrpc_arg* out = nullptr) {
  auto args = to_args(values);
  ovrpc_arg r[8];
  int32_t n = 8;
  ovrpc_wait w{5, 0};
  int s = ovrpc_call(conn, nullptr, int32_t(args.size()), args.data(), &n, out ? out : r, &w);
  if (count) *count = n;
  return s;
}

// At version 1 any encryption state is refused, and version 3 is refused without changing the
// current version. At version 2, state 2 and type 1 are accepted while state 3 and type 2 return
// -1. The threshold setter is refused and the threshold stays 0.
TEST_F(Trace, SettingsRefusals) {
  ASSERT_EQ(ovrpc_set_current_version(1), 0);
  EXPECT_EQ(ovrpc_set_encryption_state(1), -1);  // not at version 1
  EXPECT_EQ(ovrpc_get_encryption_state(), 0);
  EXPECT_EQ(ovrpc_set_current_version(3), -1);
  EXPECT_EQ(ovrpc_get_current_version(), 1);
  ASSERT_EQ(ovrpc_set_current_version(2), 0);
  EXPECT_EQ(ovrpc_set_encryption_state(3), -1);
  EXPECT_EQ(ovrpc_set_encryption_state(2), 0);
  EXPECT_EQ(ovrpc_get_encryption_state(), 2);
  EXPECT_EQ(ovrpc_set_encryption_type(2), -1);
  EXPECT_EQ(ovrpc_set_encryption_type(1), 0);
  EXPECT_EQ(ovrpc_get_encryption_type(), 1);
  EXPECT_EQ(ovrpc_set_compression_threshold(100), -1);  // versions 1 and 2 never compress
  EXPECT_EQ(ovrpc_get_compression_threshold(), 0);
}

// The greeting reply settles the version at 2, which is what lets encryption be switched on after
// connecting.
TEST_F(Trace, EncryptedRequestIsScrambledOnTheWire) {
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0)})}});
  int32_t conn = connect_to(peer);
  ASSERT_NE(conn, 0);
  ASSERT_EQ(ovrpc_get_current_version(), 2);  // settled by the greeting
  ASSERT_EQ(ovrpc_set_encryption_type(1), 0);
  ASSERT_EQ(ovrpc_set_encryption_state(1), 0);
  EXPECT_EQ(call(conn, {Value::Int(7), Value::Str("secret")}), 0);
  auto got = peer.received();
  ASSERT_EQ(got.size(), 2u);
  Bytes& p = got[1];
  // The header is decoded as it arrived, with no unscrambling, so only the data area after byte 24
  // carries the encryption.
  zelrpc::Header h = zelrpc::decode_header(p.data(), OVRPC_TCP);
  EXPECT_EQ(h.encryption, 1);
  EXPECT_EQ(h.compression, 0);
  std::string wire(p.begin() + 24, p.end());
  EXPECT_EQ(wire.find("secret"), std::string::npos);
  // The peer undoes it with the same key and finds the plain packing.
  for (size_t i = 24; i < p.size(); ++i) p[i] ^= kKey;
  // PacketSpec defaults to TCP, version 2 and no encryption, so this is the plain packing of the
  // same two values. It is compared with the received bytes after they were XORed back with kKey.
  Bytes plain = make_packet({.values = {Value::Int(7), Value::Str("secret")}});
  EXPECT_EQ(Bytes(p.begin() + 24, p.end()), Bytes(plain.begin() + 24, plain.end()));
  ovrpc_close(conn);
}

// Three replies follow in order. A data area scrambled with kKey under an encryption-1 header
// comes back readable. A header naming type 2 is refused with OVRPC_BAD_ENCRYPTION, yet it is
// still recorded as the last type. A compression mark on a plain data area is read as is.
TEST_F(Trace, ReceivedEncryptionAndCompressionBytes) {
  // An encrypted reply is decrypted; type 2 is unknown; a compressed mark alone changes nothing.
  Bytes encrypted = make_packet({.values = {Value::Int(0), Value::Str("hidden")}, .encryption = 1});
  // make_packet only marks the header, as the plain result of the first call shows; this XOR
  // scrambles the data area to match the mark.
  for (size_t i = 24; i < encrypted.size(); ++i) encrypted[i] ^= kKey;
  ScriptedPeer peer(OVRPC_TCP, {greeting(),
                                {encrypted},
                                {make_packet({.values = {Value::Int(0)}, .encryption = 2})},
                                {make_packet({.values = {Value::Int(0), Value::Str("plain")}, .compression = 1})}});
  int32_t conn = connect_to(peer);
  ASSERT_NE(conn, 0);
  ovrpc_arg r[8];
  int32_t n = 0;
  ASSERT_EQ(call(conn, {Value::Int(1)}, &n, r), 0);
  EXPECT_STREQ(r[1].value.s, "hidden");
  EXPECT_EQ(ovrpc_get_encryption_type_last(), 1);
  EXPECT_EQ(call(conn, {Value::Int(2)}), OVRPC_BAD_ENCRYPTION);
  EXPECT_EQ(ovrpc_get_encryption_type_last(), 2);
  // The type-2 refusal did not break the connection: the next call still succeeds on it.
  ASSERT_EQ(call(conn, {Value::Int(3)}, &n, r), 0);
  EXPECT_STREQ(r[1].value.s, "plain");
  ovrpc_close(conn);
}

// With state 2, each request takes the encryption type of the last reply received. The greeting
// came back plain, so the first call goes out with 0. The reply to that call was type 1, so the
// second call goes out with 1.
TEST_F(Trace, StateTwoAnswersInTheLastReceivedType) {
  Bytes encrypted = make_packet({.values = {Value::Int(0)}, .encryption = 1});
  for (size_t i = 24; i < encrypted.size(); ++i) encrypted[i] ^= kKey;
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {encrypted}, {reply(OVRPC_TCP, {Value::Int(0)})}});
  int32_t conn = connect_to(peer);
  ASSERT_NE(conn, 0);
  ASSERT_EQ(ovrpc_set_encryption_state(2), 0);
  ASSERT_EQ(call(conn, {Value::Int(1)}), 0);  // last type was 0: sent plain
  ASSERT_EQ(call(conn, {Value::Int(2)}), 0);  // the reply before used type 1
  auto got = peer.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(zelrpc::decode_header(got[1].data(), OVRPC_TCP).encryption, 0);
  EXPECT_EQ(zelrpc::decode_header(got[2].data(), OVRPC_TCP).encryption, 1);
  ovrpc_close(conn);
}

// The same calls, whatever the level: statuses are equal and, at 0, nothing is written.
std::vector<int> run_sequence() {
  // The status order is: 0 connect, 1 plain call, 2 header return code, 3 bad version, 4 time-out,
  // 5 first close, 6 second close, 7 call after close. The test checks indices 1 to 4 and 6.
  std::vector<int> statuses;
  // The header return code 30001 becomes the status of the second call. Version 9 in the third
  // reply is refused as a bad header.
  ScriptedPeer peer(OVRPC_TCP, {greeting(),
                                {reply(OVRPC_TCP, {Value::Int(0), Value::Str("x")})},
                                {make_packet({.return_code = 30001})},
                                {make_packet({.values = {Value::Int(0)}, .version = 9})}});
  // A bad header breaks its connection, so the time-out is met on a second one.
  ScriptedPeer silent(OVRPC_TCP, {greeting(), {{}, Answer::Silent}});
  int32_t status = 0;
  int32_t first = connect_to(peer, &status);
  statuses.push_back(status);
  statuses.push_back(call(first, {Value::Int(1), Value::Dbl(2.5), Value::Str("s")}));
  statuses.push_back(call(first, {Value::Int(2)}));
  statuses.push_back(call(first, {Value::Int(3)}));
  ovrpc_close(first);
  int32_t conn = connect_to(silent, &status);
  ovrpc_arg r[2];
  int32_t n = 2;
  ovrpc_wait brief{0, 100000};
  ovrpc_arg one{};
  // The single zero-initialised record is sent with a 100 ms wait. The silent step never answers,
  // so this call ends with the time-out status.
  statuses.push_back(ovrpc_call(conn, nullptr, 1, &one, &n, r, &brief));
  // Releasing lets the silent step end so the peer's thread can close. The connection is then
  // closed twice and called once more, which gives indices 5 to 7.
  silent.release();
  statuses.push_back(ovrpc_close(conn));
  statuses.push_back(ovrpc_close(conn));
  statuses.push_back(call(conn, {Value::Int(4)}));
  return statuses;
}

// The same sequence runs at level 0 and at level 9 against fresh peers, and the status vectors
// must match element for element. At level 0, stderr stays empty and no dump file appears.
TEST_F(Trace, TracingNeverChangesAResultAndLevelZeroIsSilent) {
  ovrpc_set_debug(0);
  CaptureStderr();
  auto quiet = run_sequence();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(dir_ / "DEBUG_FILE"));
  ovrpc_set_debug(9);
  CaptureStderr();
  auto loud = run_sequence();
  std::string lines = GetCapturedStderr();
  EXPECT_EQ(quiet, loud);
  EXPECT_EQ(quiet[1], 0);
  EXPECT_EQ(quiet[2], 30001);
  EXPECT_EQ(quiet[3], OVRPC_BAD_HEADER);
  EXPECT_EQ(quiet[4], OVRPC_TIMEOUT);
  EXPECT_EQ(quiet[6], OVRPC_BAD_CONNECTION);
  // Every line carries the prefix; a few of the lines the levels promise are there.
  std::istringstream in(lines);
  // Each line must hold the process id, then the time as hh:mm:ss, then the message. A line
  // without this prefix fails the match and is printed.
  std::regex prefix(R"(^RPCPID=\d+ - \d\d:\d\d:\d\d - .*)");
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) EXPECT_TRUE(std::regex_match(line, prefix)) << line;
  // Requiring more than 20 lines keeps the per-line check from passing on a nearly empty capture.
  EXPECT_GT(count, 20);
  for (const char* text :
       {"In ovrpc_call", "In build packet", "thissize set to ", "Read resp: read of header ok",
        "return from read_packet with status from remote =30001", "char arg(0x", "low level timeout error",
        "before the recv", "after the recv nread = ", "ovrpc_close bad connection returning BAD_CONNECTION"}) {
    EXPECT_NE(lines.find(text), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::exists(dir_ / "DEBUG_FILE"));
}

// 42 names no open entry here, so the call is refused at once. Level 1 then writes exactly one
// prefixed line ending in the refusal and its newline. A null wait pointer is accepted on this
// path.
TEST_F(Trace, LevelOneOnAClosedConnectionWritesOneLine) {
  ovrpc_set_debug(1);
  CaptureStderr();
  int32_t n = 1;
  ovrpc_arg r[1];
  EXPECT_EQ(ovrpc_call(42, nullptr, 0, nullptr, &n, r, nullptr), OVRPC_BAD_CONNECTION);
  std::string out = GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(RPCPID=\d+ - \d\d:\d\d:\d\d - [^\n]*returning BAD_CONNECTION\n)")))
      << out;
}

// The file is split at each header line that opens a packet dump, and each piece runs to the next
// such line or to the end. Text before the first header is dropped, and an empty file gives no
// pieces.
std::vector<std::string> dumps(const std::string& file) {
  std::vector<std::string> out;
  const std::string head = "VERSION NUMBER\tSEQNO\n";
  for (size_t at = file.find(head); at != std::string::npos;) {
    // Searching from at + 1 keeps the search from finding the header that starts the current
    // piece.
    size_t next = file.find(head, at + 1);
    out.push_back(file.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// Tracing starts only after connecting, so the greeting's packets are not in the file, and the one
// call produces all four dumps.
TEST_F(Trace, LevelNineDumpsEveryPacket) {
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0), Value::Str("abc")})}});
  int32_t conn = connect_to(peer);
  ASSERT_NE(conn, 0);
  ovrpc_set_debug(9);
  CaptureStderr();
  ASSERT_EQ(call(conn, {Value::Int(5)}), 0);
  GetCapturedStderr();
  ovrpc_set_debug(0);
  auto d = dumps(debug_file());
  ASSERT_EQ(d.size(), 4u);  // three while the request is packed, one for the reply
  // The reply, worked out by hand: version 2, sequence 0, 24 data bytes, {0, "abc"}, descriptors
  // as they stand in the buffer (network order read on a little-endian machine).
  std::string golden =
      "VERSION NUMBER\tSEQNO\n0x6c02\t0x   0\n"
      "MESSAGE LENGTH\n0x      24\n"
      "MESSAGE Key\n0x       0\n"
      "HIGH VERSION\tCOMPRESSION\tENCRYPTION\n0x 2\t0x 0\t0x 0\n"
      "NW RETURN CODE\n0x       0\n"
      "NUM ARGS\tPROC NAME LEN(PROC NAME)\n0x   2\t0()\n"
      "START OF ARG ARRAY DATA\n"
      "Element   0\tLength  \ttype\n\t\t0x 1000000\t0x       0\n"
      "Element   1\tLength  \ttype\n\t\t0x 3000000\t0x 2000000\n"
      "ARG DATA\n"
      "addr=ADDR 0x       0 " +
      std::string(4, '\0') +
      "\n"
      "addr=ADDR 0x  636261 abc" +
      std::string(1, '\0') + "\n";
  // Buffer addresses change from run to run, so "addr=0x" and the eight hex-or-space characters
  // after it become a fixed token before the comparison.
  std::string reply = std::regex_replace(d[3], std::regex("addr=0x[ 0-9a-f]{8}"), "addr=ADDR");
  EXPECT_EQ(reply, golden);
  // The request in host order, then as it stands after conversion to network order.
  EXPECT_NE(d[1].find("NUM ARGS\tPROC NAME LEN(PROC NAME)\n0x   1\t0()\n"), std::string::npos) << d[1];
  EXPECT_NE(d[2].find("NUM ARGS\tPROC NAME LEN(PROC NAME)\n0x   0\t100()\n"), std::string::npos) << d[2];
  // One integer record takes 12 data bytes, the same 12 per integer that ArgumentCountLimits
  // counts in 24 + 2048 * 12.
  EXPECT_NE(d[1].find("MESSAGE LENGTH\n0x      12\n"), std::string::npos);
  ovrpc_close(conn);
}

// The data areas of a dump file, put back together from the words of their ARG DATA lines.
std::string arg_data(const std::string& dump) {
  // Each match takes the eight-character word after an address, so only lines with a word followed
  // by a space count. std::stoul skips the leading spaces, for example " 636261" parses as
  // 0x636261.
  std::string out;
  std::regex word("addr=0x[ 0-9a-f]{8} 0x([ 0-9a-f]{8}) ");
  for (std::sregex_iterator it(dump.begin(), dump.end(), word), end; it != end; ++it) {
    uint32_t v = static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16));
    char b[4];
    // The word is copied as a host-order uint32_t, so the printed bytes come back in their buffer
    // order on the little-endian hosts these dumps assume.
    std::memcpy(b, &v, 4);  // printed as it stood in memory
    out.append(b, 4);
  }
  return out;
}

// XOR with one key both produces and undoes a scrambled form, since applying it twice gives the
// input back.
std::string xored(std::string s, uint8_t key) {
  for (char& c : s) c = static_cast<char>(static_cast<uint8_t>(c) ^ key);
  return s;
}

// For both encryption states, the password must not appear in any of three forms: plain, as sent
// (XORed with the password key), or XORed again with kKey as it would stand in an encrypted data
// area. Both the raw file and the bytes rebuilt from ARG DATA words are searched.
TEST_F(Trace, LevelNineDumpHidesTheLoginPassword) {
  const std::string password = "Pw4Trace", sent = xored(password, zelrpc::kDefaultPasswordKey);
  for (int encryption : {0, 1}) {
    SCOPED_TRACE(encryption);
    // Each pass removes the dump first, so the search sees only this pass's packets.
    fs::remove(dir_ / "DEBUG_FILE");
    ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0)})}});
    int32_t conn = connect_to(peer);
    ASSERT_NE(conn, 0);
    ASSERT_EQ(ovrpc_set_encryption_type(1), 0);
    ASSERT_EQ(ovrpc_set_encryption_state(encryption), 0);
    ovrpc_set_debug(9);
    CaptureStderr();
    EXPECT_EQ(call(conn, {Value::Int(zelrpc::proc::kLogin), Value::Int(zelrpc::proc::kClientKind),
                          Value::Bin("operator"), Value::Bin(sent), Value::Bin("DEMO")}),
              0);
    GetCapturedStderr();
    ovrpc_set_debug(0);
    std::string file = debug_file();
    auto d = dumps(file);
    ASSERT_EQ(d.size(), 4u);
    std::string bytes = arg_data(file);
    for (const std::string& form : {password, sent, xored(sent, kKey)}) {
      EXPECT_EQ(file.find(form), std::string::npos);
      EXPECT_EQ(bytes.find(form), std::string::npos);
    }
    // Its place and length stay, and so does everything else of the packet.
    std::string before = arg_data(d[0]);
    // The first dump holds the request before conversion. Its password bytes are replaced by as
    // many '*' as the password has, between the untouched user name and the last argument.
    EXPECT_NE(before.find("operator" + std::string(password.size(), '*') + "DEMO"), std::string::npos);
    // (The descriptors in network order, read on a little-endian machine.)
    EXPECT_NE(d[0].find("Element   3\tLength  \ttype\n\t\t0x 8000000\t0x 3000000\n"), std::string::npos) << d[0];
    ovrpc_close(conn);
  }
}

// A folder named DEBUG_FILE cannot be opened as the dump file. At level 9, connect and call still
// succeed, so the failed open only skips the dump.
TEST_F(Trace, DumpFileThatCannotBeOpenedIsSkipped) {
  fs::create_directory(dir_ / "DEBUG_FILE");  // a folder where the file should be
  ScriptedPeer peer(OVRPC_TCP, {greeting(), {reply(OVRPC_TCP, {Value::Int(0)})}});
  ovrpc_set_debug(9);
  CaptureStderr();
  int32_t conn = connect_to(peer);
  EXPECT_NE(conn, 0);
  EXPECT_EQ(call(conn, {Value::Int(1)}), 0);
  GetCapturedStderr();
  ovrpc_close(conn);
}

}  // namespace
