/*
 * Tests for the public C interface, run against a FakeServer that records each request (service,
 * procedure code, arguments) and answers from handlers registered per code with on or on_login.
 * Sessions live in the library, not in each test, so every test that logs in ends with VTQuit or
 * VTQuitAll. Several tests expect their first login to get session 1, and that holds only if the
 * table was left empty. Buffers returned by the library are freed with release through VTFree.
 * Other tests cover local-only calls, the ordinal table, status texts and a failing allocator
 * swapped in through the testing hook.
 */
#include "ovclnt32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "client/testing.h"
#include "fake_server.h"
#include "limited_allocator.h"

using namespace clienttest;
using namespace std::chrono_literals;

namespace {

// Builds a string only for a positive length, so the null data of an empty buffer is never read.
std::string text(const VTBuffer& b) { return b.length > 0 ? std::string(b.data, size_t(b.length)) : std::string(); }
// Frees only blocks of nonzero length, then resets the buffer so it can be passed again as empty.
void release(VTBuffer& b) {
  if (b.length != 0) VTFree(b.data);
  b = VTBuffer{};
}

// Status and both trailer values start at -1, so a test can tell whether the login wrote them. The
// destructor frees the login output.
struct Login {
  int32_t session = 0;
  int32_t status = -1;
  VTBuffer output{};
  int32_t v1 = -1, v2 = -1;
  ~Login() { release(output); }
};

// The last two arguments, 0 and nullptr, mean no explicit service name. ServiceNamesByDatabaseType
// shows that a length of 5 with "mysvcXX" sends "mysvc".
void open_session(FakeServer& server, Login& l, int32_t dbtype = 0, const char* user = "ann",
                  const char* password = "pw") {
  l.session = VTOpenSession(server.host_spec().c_str(), user, password, "ACCT", &l.status, &l.output, &l.v1, &l.v2,
                            dbtype, 0, nullptr);
}

TEST(Sessions, LoginSendsTheTransformedPasswordAndSetsUpTheSession) {
  FakeServer server;
  Login l;
  const char* password = "s3cret";
  open_session(server, l, VT_VONDREL, "ann", password);
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.session, 1);
  EXPECT_STREQ(password, "s3cret");  // the caller's text is not changed
  auto reqs = server.requests();
  ASSERT_GE(reqs.size(), 6u);
  EXPECT_EQ(reqs[0].service, "vdcs");
  ASSERT_TRUE(reqs[1].login);
  ASSERT_EQ(reqs[1].args.size(), 4u);
  EXPECT_EQ(reqs[1].args[0].i, 6);
  EXPECT_EQ(reqs[1].args[1].s, "ann");
  std::string sent = reqs[1].args[2].s;
  // XOR with the same key twice gives back the original byte, so this recovers the password from
  // what went on the wire.
  for (char& c : sent) c = static_cast<char>(c ^ VT_DEFAULT_PASSWORD_KEY);
  EXPECT_EQ(sent, "s3cret");
  EXPECT_EQ(reqs[1].args[3].s, "ACCT");
  // then the server facts, the map query, the client's map and locale
  EXPECT_EQ(reqs[2].code, 69);
  EXPECT_EQ(reqs[3].code, 71);
  EXPECT_EQ(reqs[4].code, 70);
  // The fifth request carries the client's map name. The sixth carries 0 and a locale of "WIN:"
  // plus four characters, eight in all.
  EXPECT_EQ(reqs[4].args[0].s, "WIN:1252");
  EXPECT_EQ(reqs[5].code, 72);
  EXPECT_EQ(reqs[5].args[0].i, 0);
  EXPECT_EQ(reqs[5].args[1].s.substr(0, 4), "WIN:");
  EXPECT_EQ(reqs[5].args[1].s.size(), 8u);

  // Keys 1 to 6 and their expected texts. The host spec's length is taken from the string, and
  // each one-digit value has length 1.
  struct {
    int key;
    std::string value;
    int32_t length;
  } info[] = {{1, server.host_spec(), int32_t(server.host_spec().size())},
              {2, "7", 1},
              {3, "1", 1},
              {4, "devinfo", 7},
              {5, "1", 1},
              {6, "1", 1}};
  for (const auto& i : info) {
    VTBuffer b{};
    EXPECT_EQ(VTSessionInfo(i.key, &b), 0) << i.key;
    EXPECT_EQ(b.length, i.length) << i.key;
    EXPECT_EQ(text(b), i.value) << i.key;
    if (i.length == 1) {
      EXPECT_EQ(b.data[1], '\0');  // a single digit keeps a zero byte after it
    }
    release(b);
  }
  VTBuffer b{};
  EXPECT_EQ(VTSessionInfo(7, &b), VT_BAD_INFO_KEY);
  // Key 1 gives 0x80 and key k from 2 to 6 gives 0xF9 + k. For example key 2 gives 0xFB and key 6
  // gives 0xFF. The same buffer is reused without release because each call replaces it.
  for (int key = 1; key <= 6; ++key) {
    ASSERT_EQ(VTGetMarkValue(key, &b), 0);
    ASSERT_EQ(b.length, 1);
    EXPECT_EQ(static_cast<uint8_t>(b.data[0]), key == 1 ? 0x80 : 0xF9 + key) << key;
  }
  EXPECT_EQ(VTGetMarkValue(7, &b), VT_BAD_MARK_KEY);
  release(b);
  int32_t col = -1;
  EXPECT_EQ(VTCol1(&col), 0);
  EXPECT_EQ(col, 0);
  VTQuitAll();
}

TEST(Sessions, ServiceNamesByDatabaseType) {
  FakeServer server;
  const std::pair<int32_t, const char*> types[] = {
      {VT_ORVANE, "ovcs"}, {VT_VONDREL, "vdcs"}, {0, "defcs"}, {9, "defcs"}};
  // Every database type must still finish the login sequence, which ends with code 72. The
  // services are checked in one list after the loop.
  for (auto [type, service] : types) {
    Login l;
    open_session(server, l, type);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(server.requests().back().code, 72);
    VTQuit();
  }
  Login named;
  named.session = VTOpenSession(server.host_spec().c_str(), "u", "p", "A", &named.status, &named.output, nullptr,
                                nullptr, VT_ORVANE, 5, "mysvcXX");
  ASSERT_EQ(named.status, 0);
  std::vector<std::string> services;
  for (const auto& r : server.requests()) {
    if (!r.service.empty()) services.push_back(r.service);
  }
  // The requests of all five logins are collected in order, keeping only those that name a
  // service.
  EXPECT_EQ(services, (std::vector<std::string>{"ovcs", "vdcs", "defcs", "defcs", "mysvc"}));
  VTQuitAll();
}

// The refusal status 39011 reaches the caller and the session number is 0. Slot 1 is then free, so
// a retry gets session 1 again.
TEST(Sessions, RefusedLoginLeavesNoSession) {
  FakeServer server;
  server.on_login([](const Request&) { return reply({Value::Int(39011)}); });
  Login l;
  open_session(server, l);
  EXPECT_EQ(l.session, 0);
  EXPECT_EQ(l.status, 39011);
  EXPECT_EQ(VTSetSession(1), VT_NO_SESSION);
  int32_t file = 0, code = 0;
  EXPECT_EQ(VTOpen(&file, 0, 3, "VOC", &code), VT_NO_SESSION);
  server.on_login([](const Request&) { return reply({Value::Int(0)}); });
  Login again;
  open_session(server, again);
  EXPECT_EQ(again.session, 1);  // the slot went back to the free list
  VTQuitAll();
}

TEST(Sessions, LoginCommandThatFinishesDeliversOutputAndTrailer) {
  FakeServer server;
  server.on_login([](const Request&) {
    Answer a = reply({Value::Int(1), Value::Bin("Welcome to ACCT\r\n")});
    // A second packet carries the trailer. Its values 12 and 3 come out as v1 and v2, and the
    // first reply value 1 does not become the status.
    a.packets.push_back(rpctest::reply(OVRPC_TCP, {Value::Int(0), Value::Int(12), Value::Int(3)}));
    return a;
  });
  Login l;
  open_session(server, l);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(text(l.output), "Welcome to ACCT\r\n");
  EXPECT_EQ(l.v1, 12);
  EXPECT_EQ(l.v2, 3);
  EXPECT_EQ(server.requests_with_code(69), 0);  // no server facts after a login command
  VTBuffer b{};
  EXPECT_EQ(VTGetMarkValue(5, &b), 0);
  EXPECT_EQ(text(b), "\xFE");
  release(b);
  VTQuitAll();
}

TEST(Sessions, LoginWithACommandStillRunningBlocksOrdinaryCalls) {
  for (int32_t running : {VT_MORE_OUTPUT, VT_AWAITING_INPUT}) {
    FakeServer server;
    server.on_login([running](const Request&) { return reply({Value::Int(running), Value::Bin("Password? ")}); });
    server.on(68, [](const Request&) { return reply({Value::Int(0)}); });
    server.on(37, [](const Request&) { return reply({Value::Int(0), Value::Int(0), Value::Bin("rec")}); });
    Login l;
    open_session(server, l);
    ASSERT_NE(l.session, 0);
    EXPECT_EQ(l.status, running);
    EXPECT_EQ(text(l.output), "Password? ");
    VTBuffer rec{}, mark{};
    int32_t code = 0;
    // A handle keeps the session number in the upper 16 bits and the server's handle below. For
    // example, session 1 with server handle 1 is 0x10001.
    int32_t file = (l.session << 16) | 1;
    EXPECT_EQ(VTRead(file, 0, 1, "x", &rec, &code), VT_COMMAND_IN_PROGRESS);
    // The cancel is sent as code 68. Once the command is gone, the same read reaches the server.
    EXPECT_EQ(VTCancel(), 0);
    EXPECT_EQ(VTRead(file, 0, 1, "x", &rec, &code), 0);
    EXPECT_EQ(text(rec), "rec");
    // Marks come with a map; none was set after this login.
    EXPECT_EQ(VTGetMarkValue(5, &mark), 0);
    EXPECT_EQ(mark.length, 0);
    release(rec);
    VTQuitAll();
  }
}

TEST(Sessions, FailedMapQueryAtLoginLeavesNlsOff) {
  FakeServer server;
  server.on(71, [](const Request&) { return reply({Value::Int(39135)}); });
  Login l;
  open_session(server, l);
  ASSERT_EQ(l.status, 0);
  ASSERT_NE(l.session, 0);
  VTBuffer b{};
  ASSERT_EQ(VTSessionInfo(6, &b), 0);
  EXPECT_EQ(text(b), "0");
  release(b);
  VTQuitAll();
}

TEST(Sessions, UnknownClientMapFallsBackToDefault) {
  for (bool by_code : {false, true}) {
    FakeServer server;
    // In the first round the client map is refused outright. In the second it is accepted with a
    // nonzero second value. Both must lead to a retry with DEFAULT.
    server.on(70, [by_code](const Request& r) {
      bool client_map = r.args[0].s != "DEFAULT";
      if (client_map && !by_code) return reply({Value::Int(39136)});
      return reply({Value::Int(0), Value::Int(client_map ? 2 : 0), Value::Bin("\x80"), Value::Bin("\xFB"),
                    Value::Bin("\xFC"), Value::Bin("\xFD"), Value::Bin("\xFE"), Value::Bin("\xFF")});
    });
    server.on(72, [](const Request& r) { return reply({Value::Int(r.args[1].s == "DEFAULT" ? 0 : 39137)}); });
    Login l;
    open_session(server, l);
    ASSERT_EQ(l.status, 0);
    std::vector<std::string> names;
    for (const auto& r : server.requests()) {
      // For code 70 the name is the first argument, for code 72 the second. The expected order is
      // client, DEFAULT, client, DEFAULT.
      if (r.code == 70 || r.code == 72) names.push_back(r.args[r.code == 70 ? 0 : 1].s);
    }
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[1], "DEFAULT");
    EXPECT_EQ(names[3], "DEFAULT");
    VTBuffer b{};
    VTSessionInfo(6, &b);
    EXPECT_EQ(text(b), "1");
    release(b);
    VTQuitAll();
  }
}

TEST(Sessions, SlotReuseOrderAndGrowth) {
  FakeServer server;
  std::vector<Login> logins(51);
  for (int i = 0; i < 51; ++i) {
    open_session(server, logins[size_t(i)]);
    ASSERT_EQ(logins[size_t(i)].session, i + 1);
  }
  // Slot 51 lives in the grown table: it can be made current, and 100 is now in range.
  EXPECT_EQ(VTSetSession(51), 0);
  EXPECT_EQ(VTSetSession(101), VT_NO_SESSION);
  // Slot 3 is freed, then slot 5. The next two logins get 5 and then 3, so the slot freed last is
  // reused first.
  VTSetSession(3);
  VTQuit();
  VTSetSession(5);
  VTQuit();
  Login a, b;
  open_session(server, a);
  open_session(server, b);
  EXPECT_EQ(a.session, 5);
  EXPECT_EQ(b.session, 3);
  EXPECT_EQ(VTQuitAll(), 0);
  EXPECT_EQ(VTSetSession(1), VT_NO_SESSION);
  // A second VTQuitAll with nothing open still returns 0.
  EXPECT_EQ(VTQuitAll(), 0);
}

TEST(Calls, HandlesBelongToTheirSession) {
  FakeServer server;
  server.on(34, [](const Request&) { return reply({Value::Int(0), Value::Int(0), Value::Int(9)}); });
  server.on(5, [](const Request& r) { return reply({Value::Int(r.args[0].i == 9 ? 0 : 30002)}); });
  Login one, two;
  open_session(server, one);
  int32_t file = 0, code = -1;
  ASSERT_EQ(VTOpen(&file, 0, 6, "ORDERS", &code), 0);
  EXPECT_EQ(file, (1 << 16) | 9);
  open_session(server, two);  // now current
  // The handle carries session 1 while session 2 is current, so the close is refused.
  EXPECT_EQ(VTClose(file), VT_WRONG_SESSION);
  int32_t s2file = 0;
  ASSERT_EQ(VTOpen(&s2file, 1, 6, "ORDERS", &code), 0);
  EXPECT_EQ(s2file, (2 << 16) | 9);
  ASSERT_EQ(VTSetSession(1), 0);
  // With session 1 current again, the same handle closes. The handler for code 5 checks that only
  // the low part, 9, was sent.
  EXPECT_EQ(VTClose(file), 0);
  // Releasing every lock needs no handle.
  server.on(45, [](const Request& r) { return reply({Value::Int(r.args[0].i == 0 && r.args[1].i == 1 ? 0 : 1)}); });
  EXPECT_EQ(VTRelease(0, 0, nullptr, 1), 0);
  VTQuitAll();
}

TEST(Calls, RefusalsMadeWithoutTheServer) {
  FakeServer server;
  Login l;
  open_session(server, l);
  const size_t before = server.requests().size();
  int32_t file = (1 << 16) | 2, code = -1, a = -1, b = -1;
  VTBuffer empty{}, out{};
  struct {
    const char* what;
    int status;
    int expected;
  } cases[] = {
      {"delete with an empty id", VTDelete(file, 0, &empty, &code), VT_EMPTY_ID},
      {"record lock with an empty id", VTRecordLock(file, 0, 0, "", &code), VT_EMPTY_ID},
      {"record locked with an empty id", VTRecordLocked(file, 0, nullptr, &a, &b), VT_EMPTY_ID},
      {"block of size 0", VTReadBlk(file, &out, 0, &code), VT_BAD_BLOCK_SIZE},
      {"block of negative size", VTReadBlk(file, &out, -5, &code), VT_BAD_BLOCK_SIZE},
      {"control code CX", VTTrans(3, "VOC", 1, "X", 1, 2, "CX", &out, &code), VT_BAD_CONTROL_CODE},
      {"empty control code", VTTrans(3, "VOC", 1, "X", 1, 0, "", &out, &code), VT_BAD_CONTROL_CODE},
      {"control code Q", VTTrans(3, "VOC", 1, "X", 1, 1, "Q", &out, &code), VT_BAD_CONTROL_CODE},
      {"mark key 7", VTGetMarkValue(7, &out), VT_BAD_MARK_KEY},
      {"no command to continue", VTExecuteContinue(&out, 100, &a, &b), VT_NO_COMMAND},
      {"no command to cancel", VTCancel(), VT_NO_COMMAND},
      {"session out of range", VTSetSession(1000), VT_NO_SESSION},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  // The refusing calls still zeroed their code and first output.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(server.requests().size(), before);  // nothing was sent
  VTQuitAll();
}

TEST(Calls, ReadResultsAndCodes) {
  FakeServer server;
  server.on(37, [](const Request& r) {
    // The third argument is the record id. The first two are the server handle and the lock mode,
    // checked at the end.
    if (r.args[2].s == "missing") return reply({Value::Int(30001), Value::Int(4)});
    if (r.args[2].s == "empty") return reply({Value::Int(0), Value::Int(0), Value::Bin("")});
    return reply({Value::Int(0), Value::Int(0),
                  Value::Bin("A\xFE"
                             "B")});
  });
  Login l;
  open_session(server, l);
  int32_t file = (1 << 16) | 3, code = -1;
  VTBuffer rec{};
  ASSERT_EQ(VTRead(file, 2, 2, "R1", &rec, &code), 0);
  EXPECT_EQ(text(rec),
            "A\xFE"
            "B");
  VTBuffer kept = rec;
  EXPECT_EQ(VTRead(file, 0, 7, "missing", &rec, &code), 30001);
  EXPECT_EQ(code, 4);              // set from the reply even when the read failed
  EXPECT_EQ(rec.data, kept.data);  // the record buffer is untouched
  release(rec);
  ASSERT_EQ(VTRead(file, 0, 5, "empty", &rec, &code), 0);
  EXPECT_EQ(rec.length, 0);
  auto last = server.requests().back();
  EXPECT_EQ(last.args[0].i, 3);  // the server handle
  EXPECT_EQ(last.args[1].i, 0);  // the lock mode
  VTQuitAll();
}

TEST(Calls, FileInfoTextResult) {
  FakeServer server;
  server.on(19, [](const Request& r) {
    return r.args[1].i == 1 ? reply({Value::Int(22009), Value::Bin("/data/ORDERS")})
                            : reply({Value::Int(0), Value::Int(18)});
  });
  Login l;
  open_session(server, l);
  int32_t file = (1 << 16) | 3, value = -1;
  VTBuffer t{};
  // A status of 22009 with a text comes back to the caller as VT_TEXT_RESULT, with the text in the
  // buffer.
  EXPECT_EQ(VTFileInfo(file, 1, &value, &t), VT_TEXT_RESULT);
  EXPECT_EQ(text(t), "/data/ORDERS");
  release(t);
  EXPECT_EQ(VTFileInfo(file, 2, &value, &t), 0);
  EXPECT_EQ(value, 18);
  VTQuitAll();
}

TEST(Calls, CommandBlocksPromptsAndUnknownStatus) {
  FakeServer server;
  int blocks = 0;
  // A command other than ASK resets the continuation counter, so each LIST starts again at block2.
  server.on(15, [&](const Request& r) {
    if (r.args[1].s == "ASK") return reply({Value::Int(VT_AWAITING_INPUT), Value::Bin("Sure? ")});
    blocks = 0;
    return reply({Value::Int(VT_MORE_OUTPUT), Value::Bin("block1")});
  });
  server.on(66, [&](const Request&) {
    if (++blocks == 1) return reply({Value::Int(VT_MORE_OUTPUT), Value::Bin("block2")});
    if (blocks == 2) {
      Answer a = reply({Value::Int(VT_COMMAND_DONE), Value::Bin("block3")});
      // The trailer's third value, 42, becomes v2. The final status comes from that packet, giving
      // 0, not from VT_COMMAND_DONE.
      a.packets.push_back(rpctest::reply(OVRPC_TCP, {Value::Int(0), Value::Int(0), Value::Int(42)}));
      return a;
    }
    return reply({Value::Int(12345)});
  });
  server.on(67, [](const Request& r) {
    Answer a = reply({Value::Int(VT_COMMAND_DONE), Value::Bin("answered " + r.args[0].s)});
    a.packets.push_back(rpctest::reply(OVRPC_TCP, {Value::Int(0), Value::Int(1), Value::Int(2)}));
    return a;
  });
  Login l;
  open_session(server, l);
  VTBuffer out{};
  int32_t v1 = -1, v2 = -1;
  ASSERT_EQ(VTExecute(4, "LIST", &out, 6, &v1, &v2), VT_MORE_OUTPUT);
  EXPECT_EQ(text(out), "block1");
  release(out);
  VTBuffer rec{};
  int32_t code = 0;
  EXPECT_EQ(VTRead((1 << 16) | 1, 0, 1, "x", &rec, &code), VT_COMMAND_IN_PROGRESS);
  ASSERT_EQ(VTExecuteContinue(&out, 6, &v1, &v2), VT_MORE_OUTPUT);
  EXPECT_EQ(text(out), "block2");
  release(out);
  ASSERT_EQ(VTExecuteContinue(&out, 6, &v1, &v2), 0);
  EXPECT_EQ(text(out), "block3");
  EXPECT_EQ(v2, 42);
  release(out);
  EXPECT_EQ(server.requests().back().args[0].i, 6);  // block size

  ASSERT_EQ(VTExecute(3, "ASK", &out, 100, &v1, &v2), VT_AWAITING_INPUT);
  EXPECT_EQ(text(out), "Sure? ");
  release(out);
  ASSERT_EQ(VTInputReply(1, "Y", &out, 100, &v1, &v2), 0);
  EXPECT_EQ(text(out), "answered Y");
  EXPECT_EQ(v1, 1);
  EXPECT_EQ(v2, 2);
  release(out);

  // A continuation answered with a status no command has.
  ASSERT_EQ(VTExecute(4, "LIST", &out, 6, &v1, &v2), VT_MORE_OUTPUT);
  release(out);
  // 5 makes the next increment 6, which skips both block branches and answers 12345.
  blocks = 5;
  EXPECT_EQ(VTExecuteContinue(&out, 6, &v1, &v2), VT_UNKNOWN_COMMAND_STATUS);
  EXPECT_EQ(VTRead((1 << 16) | 1, 0, 1, "x", &rec, &code), VT_COMMAND_IN_PROGRESS);  // still running
  VTQuitAll();
}

TEST(Calls, SubroutineArgumentsComeBackInNewBlocks) {
  FakeServer server;
  // The first two arguments are the count and the name, so args[2] is the first subroutine
  // argument, "hello".
  server.on(52, [](const Request& r) {
    return reply({Value::Int(0), Value::Bin(r.args[2].s + "!"), Value::Bin(""), Value::Bin("third")});
  });
  Login l;
  open_session(server, l);
  VTBuffer a{}, b{}, c{};
  a.data = static_cast<char*>(VTMalloc(5));
  std::memcpy(a.data, "hello", 5);
  a.length = 5;
  b.data = static_cast<char*>(VTCalloc(3));
  b.length = 3;
  ASSERT_EQ(VTSubCall(4, "SUBR", 3, &a, &b, &c), 0);
  EXPECT_EQ(text(a), "hello!");
  // The second argument was a 3-byte block from VTCalloc. It comes back empty because the reply's
  // value is "".
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(text(c), "third");
  auto req = server.requests().back();
  EXPECT_EQ(req.args[0].i, 3);
  EXPECT_EQ(req.args[1].s, "SUBR");
  release(a);
  release(c);
  VTQuitAll();
}

TEST(Calls, InPlaceResultsAndMarksFromAMap) {
  FakeServer server;
  server.on(32, [](const Request& r) { return reply({Value::Int(0), Value::Bin("[" + r.args[0].s + "]")}); });
  server.on(70, [](const Request&) {
    return reply({Value::Int(0), Value::Int(0), Value::Bin("\x80"), Value::Bin("\xFB"), Value::Bin("\xFC"),
                  Value::Bin("\xFD"), Value::Bin("\xC3\xBE"), Value::Bin("\xFF")});
  });
  Login l;
  open_session(server, l);
  VTBuffer arr{};
  // The server wraps whatever it receives in brackets. The second call therefore sends "[]" and
  // gets "[[]]".
  ASSERT_EQ(VTLower(&arr), 0);  // an empty buffer goes out as an empty counted string
  EXPECT_EQ(text(arr), "[]");
  ASSERT_EQ(VTLower(&arr), 0);
  EXPECT_EQ(text(arr), "[[]]");
  release(arr);
  // The map reply gives the fifth mark the two bytes C3 BE, and VTGetMarkValue returns both.
  ASSERT_EQ(VTSetMap(4, "UTF8", nullptr), 0);
  VTBuffer mark{};
  ASSERT_EQ(VTGetMarkValue(5, &mark), 0);
  EXPECT_EQ(text(mark), "\xC3\xBE");
  release(mark);
  VTQuitAll();
}

TEST(Local, RemoveWalksADynamicArray) {
  const char data[] = {'A', '\xFE', 'B', '\xFD', 'C'};
  struct Step {
    std::string piece;
    int32_t delimiter, position;
  } steps[] = {{"A", 2, 2}, {"B", 3, 4}, {"C", 0, 6}, {"", 0, 6}};
  int32_t pos = 0;
  for (const auto& s : steps) {
    VTBuffer piece{};
    int32_t delim = 99;
    ASSERT_EQ(VTRemove(5, data, &piece, &delim, &pos), 0);
    EXPECT_EQ(text(piece), s.piece);
    EXPECT_EQ(delim, s.delimiter);
    EXPECT_EQ(pos, s.position);
    release(piece);
  }
  // A negative start is treated as the beginning, so A comes back again.
  pos = -3;
  VTBuffer piece{};
  int32_t delim = 0;
  ASSERT_EQ(VTRemove(5, data, &piece, &delim, &pos), 0);
  EXPECT_EQ(text(piece), "A");
  release(piece);
  const char all[] = {'\xFF', '\xFC', '\xFB'};
  std::vector<int32_t> codes;
  // FF, FC and FB give delimiter codes 1, 4 and 5 at positions 1, 2 and 3. The fourth call reaches
  // the end, giving code 0 and position 4, which ends the loop.
  for (int32_t p = 0; p <= 3;) {
    VTRemove(3, all, &piece, &delim, &p);
    codes.push_back(delim);
    release(piece);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 4, 5, 0}));
}

TEST(Timeouts, CommsTimeoutLimitsEveryWait) {
  FakeServer server;
  server.on(12, [](const Request&) {
    Answer a = reply({Value::Int(0), Value::Int(20000)});
    // The reply is held back long enough to exceed the one-unit timeout set below.
    a.delay = 2000ms;
    return a;
  });
  Login l;
  open_session(server, l);
  int32_t date = 0;
  ASSERT_EQ(VTSetCommsTimeout(1), 0);
  EXPECT_EQ(VTDate(&date), OVRPC_TIMEOUT);
  VTQuit();  // the late reply would be read by the next call otherwise
  Login again;
  open_session(server, again);
  ASSERT_EQ(VTSetCommsTimeout(0), 0);  // no limit
  EXPECT_EQ(VTDate(&date), 0);
  EXPECT_EQ(date, 20000);
  ASSERT_EQ(VTSetCommsTimeout(-1), 0);  // back to the session's day-long wait
  EXPECT_EQ(VTDate(&date), 0);
  VTQuitAll();
  // With every session gone, the timeout has no session to apply to.
  EXPECT_EQ(VTSetCommsTimeout(5), VT_NO_SESSION);
}

TEST(Exports, OrdinalTable) {
  // Index i holds ordinal i + 1. Ordinals 1 and 80 have no function, and index 10 is ordinal 11,
  // VTRead.
  ASSERT_EQ(ovclnt32_ordinal_count, 85);
  for (int32_t i = 0; i < ovclnt32_ordinal_count; ++i) EXPECT_EQ(ovclnt32_ordinals[i].ordinal, i + 1);
  EXPECT_EQ(ovclnt32_ordinals[0].function, nullptr);
  EXPECT_EQ(ovclnt32_ordinals[79].function, nullptr);
  EXPECT_STREQ(ovclnt32_ordinals[10].name, "VTRead");
  EXPECT_EQ(ovclnt32_ordinals[10].function, reinterpret_cast<void (*)(void)>(&VTRead));
  EXPECT_STREQ(ovclnt32_ordinals[84].name, "VTGetMarkValue");
  EXPECT_STREQ(ovclnt32_ordinals[50].name, "VTSubCall");
}

}  // namespace

namespace {

// One number of each layer, as the editor's error-text file gives them, and one it lacks.
TEST(StatusTexts, EachLayersNumbersHaveTheEditorsTexts) {
  struct Case {
    int32_t status;
    const char* name;  // null: unknown
    const char* text_part;
  } cases[] = {
      {81016, "OVE_RPC_REFUSED", "refused the connection"},      // zelrpc32
      {10061, "OVE_NET_REFUSED", "refused the connection"},      // the network, through zelrpc32
      {VT_NO_SESSION, "OVE_VT_NO_SESSION", "no open session"},   // ovclnt32
      {40007, "OVE_NOT_DATA_DESCRIPTOR", "data descriptor"},     // the object library
      {30001, "OVE_RECORD_NOT_FOUND", "record does not exist"},  // the server
      {39104, "OVE_UNKNOWN_SERVICE", "does not offer this service"}, {12345, nullptr, nullptr}, {0, nullptr, nullptr},
  };
  // Unknown numbers, including 0, give null for both the text and the name.
  for (const auto& c : cases) {
    if (c.name == nullptr) {
      EXPECT_EQ(VTStatusText(c.status), nullptr) << c.status;
      EXPECT_EQ(VTStatusName(c.status), nullptr) << c.status;
      continue;
    }
    ASSERT_NE(VTStatusText(c.status), nullptr) << c.status;
    EXPECT_STREQ(VTStatusName(c.status), c.name);
    EXPECT_NE(std::string(VTStatusText(c.status)).find(c.text_part), std::string::npos) << VTStatusText(c.status);
  }
}

}  // namespace

namespace {

TEST(OutOfMemory, AResultThatCannotBeAllocatedIs14012AndLeavesTheCallersBuffer) {
  FakeServer server;
  server.on(37, [](const Request&) {
    return reply({Value::Int(0), Value::Int(0), Value::Bin(std::string(5000, 'r'))});
  });
  Login l;
  open_session(server, l);
  ASSERT_NE(l.session, 0);
  int32_t file = (l.session << 16) | 1, code = -1;
  VTBuffer rec{};
  // The record is 5000 bytes against a limit of 1000. Only the library's allocation can fail, and
  // the caller's buffer stays empty.
  rpctest::g_allocation_limit = 1000;
  ovclnt32_testing_set_allocator(&rpctest::kLimitedAllocator);
  EXPECT_EQ(VTRead(file, 0, 1, "x", &rec, &code), VT_NO_MEMORY);
  EXPECT_EQ(rec.length, 0);
  // VTMalloc goes through the same allocator, so it fails too.
  EXPECT_EQ(VTMalloc(5000), nullptr);
  ovclnt32_testing_set_allocator(nullptr);
  // Memory is back, and so is the session: the next read works.
  ASSERT_EQ(VTRead(file, 0, 1, "x", &rec, &code), 0);
  EXPECT_EQ(rec.length, 5000);
  release(rec);
  VTQuit();
}

}  // namespace
