// The development server through zelrpc32, by procedure code: greeting, login, records, locks
// between sessions, select lists, sequential files, values, transactions and hostile packets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/testing/devserver_fixture.h"
#include "platform/net/net.h"
#include "rpc_client.h"

namespace fs = std::filesystem;
using devserver::testing::DevServer;
using namespace devtest;

namespace {

// Both demo accounts are named in upper case; the login cases below show the server also matching
// one of them given in lower case, or given as a full path under the server root.
constexpr const char* kOrvane = "DEMO.ORVANE";
constexpr const char* kVondrel = "DEMO.VONDREL";

// Every TEST_F below gets a fresh DevServer as a member, so each test starts against its own
// running server and demo data.
class Devserver : public ::testing::Test {
 protected:
  // A server that failed to start ends the test at once, with the fixture's reason attached.
  void SetUp() override { ASSERT_TRUE(server.running()) << server.why(); }
  // A nonzero stop status fails the test and prints the server log, so a server that misbehaved
  // during the test is reported even when every call passed.
  void TearDown() override { EXPECT_EQ(server.stop(), 0) << server.log(); }

  // A logged-in client on the Orvane demo account.
  void login(Client& c, const std::string& account = kOrvane, const std::string& service = "defcs") {
    // The ASSERT ends the calling test when the greeting or login fails; a zero status is
    // required, so an account with a LOGIN paragraph (status 1) cannot be entered through this
    // helper.
    ASSERT_EQ(c.login(server.host_spec(), service, server.user(), server.password(), account), 0) << server.log();
  }
  std::string file_text(const std::string& account, const std::string& file, const std::string& id) {
    // Reads a record's bytes straight from disk at root/accounts/account/file/id, bypassing the
    // server, so tests can check how a directory file stores what was written through the
    // protocol.
    std::ifstream f(server.root() + "/accounts/" + account + "/" + file + "/" + id, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  DevServer server;
};

// ---- greeting and login ----

TEST_F(Devserver, GreetsEachServiceNameAndRefusesOthers) {
  // Each of the three service names must be accepted by the greeting alone; no login follows.
  for (const char* service : {"ovcs", "vdcs", "defcs"}) {
    Client c;
    EXPECT_EQ(c.connect(server.host_spec(), service), 0) << service;
  }
  Client c;
  // An unknown service is refused at connect with 39104, and the server log must name the refused
  // service.
  EXPECT_EQ(c.connect(server.host_spec(), "uvcs"), 39104);
  EXPECT_NE(server.log().find("unknown service \"uvcs\""), std::string::npos) << server.log();
}

TEST_F(Devserver, LoginChecksUserPasswordAccountAndKind) {
  struct Case {
    const char* service;
    std::string user, password, account;
    int32_t status;
  } cases[] = {
      {"ovcs", server.user(), server.password(), kOrvane, 0},
      {"vdcs", server.user(), server.password(), kVondrel, 0},
      {"defcs", server.user(), server.password(), kVondrel, 0},
      {"defcs", server.user(), server.password(), "demo.orvane", 0},  // one account matches ignoring case
      {"defcs", server.user(), server.password(), server.root() + "/accounts/DEMO.ORVANE", 0},
      {"defcs", server.user(), "not-the-password", kOrvane, 39105},
      {"defcs", "nobody", server.password(), kOrvane, 39105},
      {"defcs", server.user(), server.password(), "NO.SUCH.ACCOUNT", 39106},
      {"defcs", server.user(), server.password(), server.root() + "/accounts", 39106},
      {"ovcs", server.user(), server.password(), kVondrel, 39108},
  };
  for (const auto& k : cases) {
    Client c;
    EXPECT_EQ(c.login(server.host_spec(), k.service, k.user, k.password, k.account), k.status)
        << k.service << " " << k.user << " " << k.account;
  }
  // Both the right password and the wrong one must be absent from the log, although every case
  // above sent one of them.
  EXPECT_EQ(server.log().find(server.password()), std::string::npos) << "the log holds a password";
  EXPECT_EQ(server.log().find("not-the-password"), std::string::npos) << "the log holds a password";
}

TEST_F(Devserver, ServerFactsAfterLoginAndNothingBefore) {
  Client early;
  ASSERT_EQ(early.connect(server.host_spec(), "defcs"), 0);
  // Before login a record read gets 39103; a login packet whose second argument (the client kind)
  // is 5 instead of 6 gets 39107.
  EXPECT_EQ(early.call({I(37), I(1), I(0), B("X")}).status(), 39103);
  EXPECT_EQ(early.call({I(4), I(5), B("demo"), B("x"), B(kOrvane)}).status(), 39107);  // client kind must be 6

  Client c;
  login(c, kVondrel, "vdcs");
  Result info = c.call({I(69)});
  ASSERT_EQ(info.status(), 0);
  ASSERT_EQ(info.args.size(), 3u);
  // The first 17 bytes are compared: "DEVSERVER" is 9 bytes, FM 1 and "VONDREL" 7, so 9 + 1 + 7 =
  // 17 and anything after the product name is left unchecked.
  EXPECT_EQ(info.bytes(1).substr(0, 17), "DEVSERVER" + FM + "VONDREL");
  EXPECT_EQ(info.integer(2), 1);
  // Code 9999 gets 39101, and the code-12 call after it must still succeed on the same connection.
  EXPECT_EQ(c.call({I(9999)}).status(), 39101);  // an unknown code leaves the connection working
  EXPECT_EQ(c.call({I(12)}).status(), 0);
}

TEST_F(Devserver, LoginParagraphGivesStatusOneAndATrailer) {
  {
    Client c;
    login(c);
    int32_t voc = c.open("VOC");
    ASSERT_GT(voc, 0);
    std::string para = "PA" + FM + "* greeting" + FM + "DISPLAY Welcome to the demo" + FM + "DISPLAY Second line";
    // The LOGIN paragraph is written into the VOC in its own block, so this client closes before
    // the login below runs the paragraph.
    ASSERT_EQ(c.call({I(61), I(voc), I(0), B("LOGIN"), B(para)}).status(), 0);
  }
  Client c;
  // With a LOGIN paragraph in the account, login returns 1 instead of 0, and the reply's second
  // argument carries the DISPLAY output with each line ended by CR LF.
  EXPECT_EQ(c.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 1);
  EXPECT_EQ(c.last_login.bytes(1), "Welcome to the demo\r\nSecond line\r\n");
  // The server sends a second packet after the login reply; read_packet takes it without sending
  // anything, and it must hold three arguments.
  Result trailer = c.read_packet();
  ASSERT_EQ(trailer.rpc, 0);
  ASSERT_EQ(trailer.args.size(), 3u);
  EXPECT_EQ(trailer.args[1].type, OVRPC_INTEGER);
  EXPECT_EQ(trailer.integer(1), 0);  // the paragraph's return code
  EXPECT_EQ(trailer.integer(2), 0);  // nothing selected
  // The session is open after the trailer.
  EXPECT_GT(c.open("CUSTOMERS"), 0);
}

TEST_F(Devserver, NamedPipeServesTheSameProtocol) {
  DevServer::Options o;
  o.pipe = true;
  // A second server started with the pipe option, alongside the fixture's own; the client reaches
  // it through the "localhost:LAN" host instead of host_spec().
  DevServer piped(o);
  ASSERT_TRUE(piped.running()) << piped.why();
  Client c;
  ASSERT_EQ(c.login("localhost:LAN", "ovcs", piped.user(), piped.password(), kOrvane), 0) << piped.log();
  int32_t f = c.open("CUSTOMERS");
  Result r = c.call({I(37), I(f), I(0), B("C1001")});
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(2).substr(0, 11), "Ada Brennan");
  c.close();
  // This server is not the fixture's member, so it is stopped here and its status checked like
  // TearDown does.
  EXPECT_EQ(piped.stop(), 0) << piped.log();
}

// ---- records ----

TEST_F(Devserver, RecordsInHashedAndDirectoryFiles) {
  Client c;
  login(c);
  // Every step runs once on the hashed file and once on the directory file, and both must behave
  // the same apart from the file type.
  for (const char* file : {"CUSTOMERS", "BP"}) {
    SCOPED_TRACE(file);
    Result o = c.call({I(34), I(0), B(file)});
    ASSERT_EQ(o.status(), 0);
    int32_t f = o.integer(2);
    // The open reply's second argument is the file type: 1 for the directory file BP and 18 for
    // the hashed CUSTOMERS.
    EXPECT_EQ(o.integer(1), std::string(file) == "BP" ? 1 : 18);  // the file type
    std::string rec = "one" + FM + "two" + VM + "2b" + FM + "three";
    EXPECT_EQ(c.call({I(61), I(f), I(0), B("R1"), B(rec)}).status(), 0);
    Result r = c.call({I(37), I(f), I(0), B("R1")});
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(r.bytes(2), rec);
    Result v = c.call({I(42), I(f), I(0), I(2), B("R1")});
    ASSERT_EQ(v.status(), 0);
    // Code 42 with field 2 returns the whole field, value marks included.
    EXPECT_EQ(v.bytes(2), "two" + VM + "2b");
    EXPECT_EQ(c.call({I(65), I(f), I(0), I(5), B("R1"), B("five")}).status(), 0);
    // Writing field 5 of a three-field record pads with empty fields: field 4 is empty, so the
    // record becomes rec, FM, an empty field, FM, "five".
    EXPECT_EQ(c.call({I(37), I(f), I(0), B("R1")}).bytes(2), rec + FM + FM + "five");
    // Field number 0 is refused with 30022 and the record is left as it was.
    EXPECT_EQ(c.call({I(65), I(f), I(0), I(0), B("R1"), B("x")}).status(), 30022);
    Result empty = c.call({I(61), I(f), I(0), B("EMPTY"), B("")});
    EXPECT_EQ(empty.status(), 0);
    Result e = c.call({I(37), I(f), I(0), B("EMPTY")});
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.bytes(2), "");
    Result d = c.call({I(14), I(f), I(0), B("R1")});
    EXPECT_EQ(d.status(), 0);
    Result gone = c.call({I(37), I(f), I(0), B("R1")});
    EXPECT_EQ(gone.status(), 30001);
    // A missing record's reply has two arguments, the status and a 0, and no record argument.
    EXPECT_EQ(gone.args.size(), 2u);
    EXPECT_EQ(gone.integer(1), 0);
    EXPECT_EQ(c.call({I(42), I(f), I(0), I(1), B("R1")}).status(), 30001);
    EXPECT_EQ(c.call({I(14), I(f), I(0), B("R1")}).status(), 30001);
  }
}

TEST_F(Devserver, DirectoryRecordsArePlainFiles) {
  Client c;
  login(c);
  int32_t bp = c.open("BP");
  std::string prog = "PRINT \"HI\"" + FM + "END";
  ASSERT_EQ(c.call({I(61), I(bp), I(0), B("HI.PROG"), B(prog)}).status(), 0);
  // A directory record is stored as a text file: each FM becomes a newline and a final newline is
  // added, so the two fields give "PRINT \"HI\"\nEND\n".
  EXPECT_EQ(file_text(kOrvane, "BP", "HI.PROG"), "PRINT \"HI\"\nEND\n");
  // And a file put there by hand is a record.
  std::ofstream(server.root() + "/accounts/DEMO.ORVANE/BP/BY.HAND") << "A = 1\nEND\n";
  // Reading back undoes the storage form: newlines become FM and the trailing newline is dropped.
  EXPECT_EQ(c.call({I(37), I(bp), I(0), B("BY.HAND")}).bytes(2), "A = 1" + FM + "END");
}

TEST_F(Devserver, IdsThatLeaveTheirFolderAreRefused) {
  Client c;
  login(c);
  int32_t bp = c.open("BP");
  // Each id must be refused with 30005 by write, read, delete and sequential open alike; the NUL
  // id is built with an explicit length of 6 so the NUL and "id" stay in it, and the last is 256
  // bytes long.
  const std::string bad[] = {"..",
                             ".",
                             "../escape",
                             "a/b",
                             "/tmp/escape",
                             ".hidden",
                             "x" + FM + "y",
                             std::string("nul\0id", 6),
                             std::string(256, 'L')};
  for (const auto& id : bad) {
    SCOPED_TRACE(id);
    EXPECT_EQ(c.call({I(61), I(bp), I(0), B(id), B("data")}).status(), 30005);
    EXPECT_EQ(c.call({I(37), I(bp), I(0), B(id)}).status(), 30005);
    EXPECT_EQ(c.call({I(14), I(bp), I(0), B(id)}).status(), 30005);
    EXPECT_EQ(c.call({I(35), B("BP"), B(id), I(1)}).status(), 30005);
  }
  // Beside the status, the test checks that no escaping write reached the disk, inside the account
  // or in /tmp.
  EXPECT_FALSE(fs::exists(server.root() + "/accounts/DEMO.ORVANE/escape"));
  EXPECT_FALSE(fs::exists("/tmp/escape"));
  // A record that is a symbolic link out of the file is not followed.
  fs::create_symlink("/etc/hostname", server.root() + "/accounts/DEMO.ORVANE/BP/LINK");
  EXPECT_EQ(c.call({I(37), I(bp), I(0), B("LINK")}).status(), 30005);
  // Hashed files keep ids as keys, never as paths; only empty ids and marks are refused.
  int32_t cust = c.open("CUSTOMERS");
  // The same path-like id that BP refuses is an ordinary key in the hashed file, while an id
  // holding FM is still refused.
  EXPECT_EQ(c.call({I(61), I(cust), I(0), B("../odd/but/fine"), B("x")}).status(), 0);
  EXPECT_EQ(c.call({I(61), I(cust), I(0), B("a" + FM), B("x")}).status(), 30005);
  // The VOC is writable, so a file pointer naming a path outside the account is refused.
  int32_t voc = c.open("VOC");
  // Writing the VOC entry succeeds; the refusal comes only when opening it, with 30016 and a log
  // line.
  ASSERT_EQ(c.call({I(61), I(voc), I(0), B("EVIL"), B("F" + FM + "../../.." + FM + "D_EVIL")}).status(), 0);
  EXPECT_EQ(c.call({I(34), I(0), B("EVIL")}).status(), 30016);
  EXPECT_NE(server.log().find("not a file of the account"), std::string::npos);
}

TEST_F(Devserver, DataSurvivesARestartAndACrash) {
  {
    Client c;
    login(c);
    int32_t cust = c.open("CUSTOMERS"), bp = c.open("BP");
    ASSERT_EQ(c.call({I(61), I(cust), I(0), B("KEEP"), B("kept" + FM + "1")}).status(), 0);
    ASSERT_EQ(c.call({I(61), I(bp), I(0), B("KEEP"), B("kept" + FM + "2")}).status(), 0);
  }
  // A clean stop and restart: both records, one per file kind, must be read back unchanged.
  EXPECT_EQ(server.stop(), 0);
  ASSERT_TRUE(server.start()) << server.why();
  {
    Client c;
    login(c);
    int32_t cust = c.open("CUSTOMERS"), bp = c.open("BP");
    EXPECT_EQ(c.call({I(37), I(cust), I(0), B("KEEP")}).bytes(2), "kept" + FM + "1");
    EXPECT_EQ(c.call({I(37), I(bp), I(0), B("KEEP")}).bytes(2), "kept" + FM + "2");
    ASSERT_EQ(c.call({I(61), I(cust), I(0), B("AFTER.CRASH"), B("acked")}).status(), 0);
    // The crash comes right after the write's reply, so the record below must survive a stop
    // without shutdown once the server has answered the write.
    server.crash();
  }
  ASSERT_TRUE(server.start()) << server.why();
  Client c;
  login(c);
  EXPECT_EQ(c.call({I(37), I(c.open("CUSTOMERS")), I(0), B("AFTER.CRASH")}).bytes(2), "acked");
}

// ---- locks between sessions ----

TEST_F(Devserver, ExclusiveAndSharedLocksBetweenSessions) {
  Client a, b;
  login(a);
  login(b);
  int32_t fa = a.open("CUSTOMERS"), fb = b.open("CUSTOMERS");
  // Code 25 with 4 gives each session's user number as text; the two must differ so the holder
  // named in refusals can be told apart.
  int32_t ua = a.user_number(), ub = b.user_number();
  ASSERT_NE(ua, ub);

  // Mode 2 on a read takes an exclusive record lock that the loop below runs into.
  ASSERT_EQ(a.call({I(37), I(fa), I(2), B("C1001")}).status(), 0);  // exclusive
  struct Case {
    std::vector<Value> req;
    int32_t status;
  } blocked[] = {
      {{I(37), I(fb), I(4), B("C1001")}, 30002},          // shared read
      {{I(37), I(fb), I(2), B("C1001")}, 30002},          // exclusive read
      {{I(43), I(fb), I(4), B("C1001")}, 30002},          // record lock
      {{I(61), I(fb), I(0), B("C1001"), B("x")}, 30002},  // write
      {{I(65), I(fb), I(0), I(1), B("C1001"), B("x")}, 30002},
      {{I(14), I(fb), I(0), B("C1001")}, 30002},  // delete
      {{I(20), I(fb)}, 30002},                    // file lock over a record lock
  };
  for (auto& k : blocked) {
    Result r = b.call(k.req);
    EXPECT_EQ(r.status(), k.status) << "code " << k.req[0].i;
    // Every refusal must also carry the holder's user number as its second argument.
    EXPECT_EQ(r.integer(1), ua) << "the code names the holder, code " << k.req[0].i;
  }
  Result plain = b.call({I(37), I(fb), I(0), B("C1001")});  // a read without a lock still reads
  EXPECT_EQ(plain.status(), 0);
  Result state = b.call({I(44), I(fb), B("C1001")});
  // Code 44 reports -2 with the holder's number when another session holds the lock, and 2 to the
  // holder itself.
  EXPECT_EQ(state.integer(1), -2);
  EXPECT_EQ(state.integer(2), ua);
  EXPECT_EQ(a.call({I(44), I(fa), B("C1001")}).integer(1), 2);

  // Shared locks share; an upgrade waits for the other sharer.
  ASSERT_EQ(a.call({I(37), I(fa), I(4), B("C1002")}).status(), 0);
  ASSERT_EQ(b.call({I(37), I(fb), I(4), B("C1002")}).status(), 0);
  Result up = a.call({I(43), I(fa), I(2), B("C1002")});
  EXPECT_EQ(up.status(), 30002);
  EXPECT_EQ(up.integer(1), ub);
  // Code 43 with mode 0 would take no lock, so it is refused with 30024.
  EXPECT_EQ(a.call({I(43), I(fa), I(0), B("C1002")}).status(), 30024);  // a lock call must lock

  // A write that keeps its lock (5), then one that releases it (0).
  ASSERT_EQ(a.call({I(61), I(fa), I(5), B("NEW.ONE"), B("n")}).status(), 0);
  EXPECT_EQ(b.call({I(43), I(fb), I(2), B("NEW.ONE")}).status(), 30002);
  ASSERT_EQ(a.call({I(61), I(fa), I(0), B("NEW.ONE"), B("n2")}).status(), 0);
  EXPECT_EQ(b.call({I(43), I(fb), I(2), B("NEW.ONE")}).status(), 0);

  // File locks and task locks.
  Result fl = b.call({I(20), I(fb)});
  EXPECT_EQ(fl.status(), 30002);                               // a still holds C1001 and C1002
  // File handle 0 with flag 1 releases every record lock a holds in all files; b's call with its
  // own handle and flag 0 clears its locks in CUSTOMERS, and only then can a take the file lock.
  ASSERT_EQ(a.call({I(45), I(0), I(1), B("")}).status(), 0);   // release all of a's record locks
  ASSERT_EQ(b.call({I(45), I(fb), I(0), B("")}).status(), 0);  // and b's in this file
  ASSERT_EQ(a.call({I(20), I(fa)}).status(), 0);
  Result fl2 = b.call({I(43), I(fb), I(2), B("C1003")});
  // With the file locked by a, a record lock in that file gets 30003 rather than the record-lock
  // refusal 30002, again naming a.
  EXPECT_EQ(fl2.status(), 30003);
  EXPECT_EQ(fl2.integer(1), ua);
  // Releasing a file lock that b does not hold gets 30019, and a's lock stays until a releases it.
  EXPECT_EQ(b.call({I(21), I(fb)}).status(), 30019);  // not b's to release
  ASSERT_EQ(a.call({I(21), I(fa)}).status(), 0);
  EXPECT_EQ(b.call({I(43), I(fb), I(2), B("C1003")}).status(), 0);

  // Codes 31 and 59 take and release numbered locks held per session; 63 is accepted and 64
  // refused with 30012.
  EXPECT_EQ(a.call({I(31), I(7)}).status(), 0);
  EXPECT_EQ(b.call({I(31), I(7)}).status(), 30004);
  EXPECT_EQ(b.call({I(59), I(7)}).status(), 30019);
  EXPECT_EQ(a.call({I(59), I(7)}).status(), 0);
  EXPECT_EQ(b.call({I(31), I(7)}).status(), 0);
  EXPECT_EQ(b.call({I(31), I(63)}).status(), 0);
  EXPECT_EQ(b.call({I(31), I(64)}).status(), 30012);
}

// Waits, without a clock, until the server reports that many requests waiting for locks.
void wait_for_waiters(Client& c, int n) {
  // Polls with code 25 and value 12 on the given connection, parsing the text reply, and spins
  // with no sleep until the count equals n.
  while (std::stoi(c.call({I(25), I(12)}).bytes(1)) != n) {
  }
}

TEST_F(Devserver, AWaitingReadProceedsWhenTheHolderReleases) {
  Client a, b;
  login(a);
  login(b);
  int32_t fa = a.open("CUSTOMERS"), fb = b.open("CUSTOMERS");
  ASSERT_EQ(a.call({I(37), I(fa), I(2), B("C1004")}).status(), 0);
  // Mode 3 waits for the lock instead of refusing; send writes the request and does not read, so
  // b's reply is read only after a releases the record.
  ASSERT_EQ(b.send({I(37), I(fb), I(3), B("C1004")}), 0);  // exclusive, and wait
  // Polling on a's connection until the server counts b as waiting ensures the write below happens
  // after b is queued, not before.
  wait_for_waiters(a, 1);
  ASSERT_EQ(a.call({I(61), I(fa), I(0), B("C1004"), B("changed by a")}).status(), 0);  // releases
  Result r = b.read_packet();
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(2), "changed by a");
  // After the release b's waiting read took the lock, so a now sees the record held by another
  // session.
  EXPECT_EQ(a.call({I(44), I(fa), B("C1004")}).integer(1), -2);
}

TEST_F(Devserver, LocksEndWithTheirConnection) {
  Client b;
  login(b);
  int32_t fb = b.open("CUSTOMERS");
  {
    Client a;
    login(a);
    int32_t fa = a.open("CUSTOMERS");
    ASSERT_EQ(a.call({I(37), I(fa), I(2), B("C1005")}).status(), 0);
    ASSERT_EQ(a.call({I(20), I(a.open("BP"))}).status(), 0);
    ASSERT_EQ(a.call({I(31), I(9)}).status(), 0);
    ASSERT_EQ(b.call({I(37), I(fb), I(4), B("C1005")}).status(), 30002);
    ASSERT_EQ(b.send({I(37), I(fb), I(5), B("C1005")}), 0);  // shared, and wait
    wait_for_waiters(a, 1);
  }  // a's connection drops without a word
  Result r = b.read_packet();
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(b.call({I(43), I(b.open("BP")), I(2), B("ANY")}).status(), 0);
  EXPECT_EQ(b.call({I(31), I(9)}).status(), 0);
}

TEST_F(Devserver, AClientVanishingWhileWaitingFreesItsLocks) {
  Client a, b;
  login(a);
  login(b);
  int32_t fa = a.open("CUSTOMERS"), fb = b.open("CUSTOMERS");
  ASSERT_EQ(a.call({I(37), I(fa), I(2), B("C1001")}).status(), 0);
  ASSERT_EQ(b.call({I(37), I(fb), I(2), B("C1002")}).status(), 0);
  ASSERT_EQ(b.send({I(37), I(fb), I(3), B("C1001")}), 0);
  wait_for_waiters(a, 1);
  // b closes while its request waits; the waiter count falling to 0 shows the server dropped that
  // request.
  b.close();  // gone mid-call
  wait_for_waiters(a, 0);
  // C1002 was locked by b; a's waiting lock succeeds only after the server has ended b's session
  // and freed what it held.
  EXPECT_EQ(a.call({I(43), I(fa), I(3), B("C1002")}).status(), 0);  // waits until b's session is gone
}

// ---- select lists ----

TEST_F(Devserver, SelectListsFromFilesIdsAndSavedLists) {
  Client c;
  login(c);
  int32_t cust = c.open("CUSTOMERS");
  const std::vector<std::string> ids = {"C1001", "C1002", "C1003", "C1004", "C1005"};
  // Code 48 fills select list 2 with the file's ids; code 40 then returns them one per call, and
  // the list used here yields the five ids in order.
  ASSERT_EQ(c.call({I(48), I(cust), I(2)}).status(), 0);
  for (const auto& id : ids) {
    Result r = c.call({I(40), I(2)});
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(r.bytes(1), id);
  }
  Result end = c.call({I(40), I(2)});
  // The end of the list is 22004 with a reply of the status alone.
  EXPECT_EQ(end.status(), 22004);
  EXPECT_EQ(end.args.size(), 1u);

  ASSERT_EQ(c.call({I(48), I(cust), I(10)}).status(), 0);
  Result all = c.call({I(39), I(10)});
  ASSERT_EQ(all.status(), 0);
  EXPECT_EQ(all.integer(1), 5);
  EXPECT_EQ(all.bytes(2), ids[0] + FM + ids[1] + FM + ids[2] + FM + ids[3] + FM + ids[4]);
  // Code 39 returns the count and all ids joined by FM, and a second read finds the list already
  // consumed.
  EXPECT_EQ(c.call({I(39), I(10)}).status(), 22004);  // reading the whole list empties it

  // Code 23 fills list 0 from an FM-separated string; the code-4 call that follows empties it, so
  // the next read finds nothing.
  ASSERT_EQ(c.call({I(23), I(0), B("X" + FM + "Y")}).status(), 0);
  EXPECT_EQ(c.call({I(40), I(0)}).bytes(1), "X");
  ASSERT_EQ(c.call({I(4), I(0)}).status(), 0);  // clear
  EXPECT_EQ(c.call({I(40), I(0)}).status(), 22004);

  int32_t saved = c.open("&SAVEDLISTS&");
  ASSERT_EQ(c.call({I(61), I(saved), I(0), B("BIG.SPENDERS"), B("C1001" + FM + "C1005")}).status(), 0);
  // Code 24 loads a list saved as a record of the &SAVEDLISTS& file into list 3; a missing saved
  // list gets 30014.
  ASSERT_EQ(c.call({I(24), I(3), B("BIG.SPENDERS")}).status(), 0);
  Result got = c.call({I(39), I(3)});
  EXPECT_EQ(got.integer(1), 2);
  EXPECT_EQ(got.bytes(2), "C1001" + FM + "C1005");
  EXPECT_EQ(c.call({I(24), I(3), B("NO.SUCH.LIST")}).status(), 30014);
  // List number 11 and -1 are both refused with 30013, while 0, 2, 3 and 10 were used above.
  EXPECT_EQ(c.call({I(48), I(cust), I(11)}).status(), 30013);
  EXPECT_EQ(c.call({I(40), I(-1)}).status(), 30013);
}

// ---- sequential files ----

TEST_F(Devserver, SequentialFilesByLinesBlocksAndSeeks) {
  Client c;
  login(c);
  // Mode 0 needs an existing record (30001), a hashed file cannot be opened this way (30006), and
  // mode -1 creates the record, marked by 1 in the reply.
  EXPECT_EQ(c.call({I(35), B("BP"), B("SEQ.NEW"), I(0)}).status(), 30001);
  EXPECT_EQ(c.call({I(35), B("CUSTOMERS"), B("C1001"), I(1)}).status(), 30006);
  Result o = c.call({I(35), B("BP"), B("SEQ.NEW"), I(-1)});
  ASSERT_EQ(o.status(), 0);
  EXPECT_EQ(o.integer(1), 1);  // a new record
  int32_t h = o.integer(2);
  EXPECT_EQ(c.call({I(41), I(h)}).status(), 30020);  // nothing written yet
  EXPECT_EQ(c.call({I(64), I(h), B("line one")}).status(), 0);
  EXPECT_EQ(c.call({I(64), I(h), B("line two")}).status(), 0);
  EXPECT_EQ(c.call({I(60), I(h)}).status(), 0);
  EXPECT_EQ(c.call({I(6), I(h)}).status(), 0);
  // Closing a handle that is already closed gets 30008.
  EXPECT_EQ(c.call({I(6), I(h)}).status(), 30008);
  // Two lines written by code 64 appear in the record each followed by a newline.
  EXPECT_EQ(file_text(kOrvane, "BP", "SEQ.NEW"), "line one\nline two\n");

  o = c.call({I(35), B("BP"), B("SEQ.NEW"), I(0)});
  ASSERT_EQ(o.status(), 0);
  EXPECT_EQ(o.integer(1), 0);
  h = o.integer(2);
  EXPECT_EQ(c.call({I(41), I(h)}).bytes(2), "line one");
  EXPECT_EQ(c.call({I(41), I(h)}).bytes(2), "line two");
  EXPECT_EQ(c.call({I(41), I(h)}).status(), 30020);

  // The file holds "line one\nline two\n", 18 bytes: offset 0 reads "line"; 1 from the current
  // position 4 lands on 5 and reads "one"; -4 from the end lands on 14 and asking 100 bytes
  // returns "two\n" with code 1 for a short block; 5 from the start reads "one" again.
  struct Seek {
    int32_t offset, origin;
    int32_t size;
    std::string block;
    int32_t code;
  } seeks[] = {
      {0, 0, 4, "line", 0},      // from the start
      {1, 1, 3, "one", 0},       // from the current position (after "line")
      {-4, 2, 100, "two\n", 1},  // from the end; the end comes first
      {5, 0, 3, "one", 0},
  };
  for (const auto& s : seeks) {
    ASSERT_EQ(c.call({I(47), I(h), I(s.offset), I(s.origin)}).status(), 0);
    Result r = c.call({I(38), I(h), I(s.size)});
    ASSERT_EQ(r.status(), 0) << s.offset << "/" << s.origin;
    EXPECT_EQ(r.bytes(2), s.block) << s.offset << "/" << s.origin;
    EXPECT_EQ(r.integer(1), s.code) << s.offset << "/" << s.origin;
  }
  // A negative absolute position and origin 3 are both refused with 30023.
  EXPECT_EQ(c.call({I(47), I(h), I(-1), I(0)}).status(), 30023);
  EXPECT_EQ(c.call({I(47), I(h), I(0), I(3)}).status(), 30023);
  // Overwrite from a position, then cut the file there with an end-of-file mark.
  ASSERT_EQ(c.call({I(47), I(h), I(5), I(0)}).status(), 0);
  ASSERT_EQ(c.call({I(62), I(h), B("ONE")}).status(), 0);
  ASSERT_EQ(c.call({I(60), I(h)}).status(), 0);
  // "ONE" overwrote bytes 5 to 7, and the cut at position 8 leaves exactly "line ONE".
  EXPECT_EQ(file_text(kOrvane, "BP", "SEQ.NEW"), "line ONE");
  ASSERT_EQ(c.call({I(47), I(h), I(0), I(2)}).status(), 0);
  // A seek to the end followed by a block read gives 30020 rather than an empty block.
  EXPECT_EQ(c.call({I(38), I(h), I(10)}).status(), 30020);
  EXPECT_EQ(c.call({I(55), I(h), I(5)}).status(), 0);

  // An open sequential file holds the record's lock.
  Client other;
  login(other);
  // The open handle in c holds the record's lock, so another session's open is refused with 30002
  // naming c's user number, until c closes the handle.
  Result locked = other.call({I(35), B("BP"), B("SEQ.NEW"), I(0)});
  EXPECT_EQ(locked.status(), 30002);
  EXPECT_EQ(locked.integer(1), c.user_number());
  ASSERT_EQ(c.call({I(6), I(h)}).status(), 0);
  EXPECT_EQ(other.call({I(35), B("BP"), B("SEQ.NEW"), I(0)}).status(), 0);
}

// An empty record read as a block from its start is an empty block; past data, end-of-file.
TEST_F(Devserver, ABlockReadOfAnEmptyRecordIsEmpty) {
  Client c;
  login(c);
  Result o = c.call({I(35), B("BP"), B("EMPTY.NEW"), I(-1)});  // created, nothing written yet
  ASSERT_EQ(o.status(), 0);
  // Asking 100 bytes of a record with nothing in it returns an empty block with status 0 and code
  // 1, not end-of-file.
  Result r = c.call({I(38), I(o.integer(2)), I(100)});
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(2), "");
  EXPECT_EQ(r.integer(1), 1);  // shorter than asked
  ASSERT_EQ(c.call({I(60), I(o.integer(2))}).status(), 0);
  ASSERT_EQ(c.call({I(6), I(o.integer(2))}).status(), 0);
  // The record exists on disk with no bytes after flush and close.
  EXPECT_EQ(file_text(kOrvane, "BP", "EMPTY.NEW"), "");

  o = c.call({I(35), B("BP"), B("EMPTY.NEW"), I(0)});  // an existing record of no bytes
  ASSERT_EQ(o.status(), 0);
  int32_t h = o.integer(2);
  r = c.call({I(38), I(h), I(100)});
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(2), "");
  ASSERT_EQ(c.call({I(62), I(h), B("abc")}).status(), 0);
  // After "abc" is written the position sits past the data, so the next block read is end-of-file.
  EXPECT_EQ(c.call({I(38), I(h), I(100)}).status(), 30020);  // at the end of data
}

TEST_F(Devserver, AMebibyteProgramComesBackInOneBlock) {
  Client c;
  login(c);
  std::string program(1 << 20, '\0');
  // Because 7 is odd, i * 7 modulo 256 runs through every byte value, NUL, newline and the marks
  // included; for example i = 251 gives 1757 + 1 = 1758, and 1758 & 0xFF = 222.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  Result o = c.call({I(35), B("BP"), B("BIG.PROGRAM"), I(1)});
  ASSERT_EQ(o.status(), 0);
  int32_t h = o.integer(2);
  // The whole mebibyte goes in one block write, and the bytes on disk must match exactly, with no
  // conversion of newlines or marks.
  ASSERT_EQ(c.call({I(62), I(h), B(program)}).status(), 0);
  ASSERT_EQ(c.call({I(60), I(h)}).status(), 0);
  ASSERT_EQ(c.call({I(6), I(h)}).status(), 0);
  EXPECT_EQ(file_text(kOrvane, "BP", "BIG.PROGRAM"), program);

  h = c.call({I(35), B("BP"), B("BIG.PROGRAM"), I(0)}).integer(2);
  // Asks for 2 MiB, twice the data, so the single block holds the whole program and code 1 reports
  // it shorter than asked.
  Result r = c.call({I(38), I(h), I(2 << 20)});
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.integer(1), 1);
  ASSERT_EQ(r.bytes(2).size(), program.size());
  EXPECT_TRUE(r.bytes(2) == program);
}

// ---- server values, queued input, transactions ----

TEST_F(Devserver, ServerValuesAndQueuedInput) {
  Client c;
  login(c, kVondrel);
  // Values 1, 3 and 6 give the account, the user and the name shown; value 999 does not exist and
  // gets 30017.
  EXPECT_EQ(c.call({I(25), I(1)}).bytes(1), kVondrel);
  EXPECT_EQ(c.call({I(25), I(3)}).bytes(1), server.user());
  EXPECT_EQ(c.call({I(25), I(6)}).bytes(1), "VONDREL");
  EXPECT_EQ(c.call({I(25), I(999)}).status(), 30017);
  EXPECT_EQ(c.call({I(50), I(21), B("remember me")}).status(), 0);
  EXPECT_EQ(c.call({I(25), I(21)}).bytes(1), "remember me");
  // Value 21 can be set and read back, but value 1 cannot be set, again 30017.
  EXPECT_EQ(c.call({I(50), I(1), B("x")}).status(), 30017);
  EXPECT_EQ(c.call({I(11), B("Y\nN")}).status(), 0);
  EXPECT_EQ(c.call({I(11), B("42")}).status(), 0);
  // The queued count is 3 because "Y\nN" counts as two entries and "42" as one; code 2 empties the
  // queue to 0.
  EXPECT_EQ(c.call({I(25), I(7)}).bytes(1), "3");
  EXPECT_EQ(c.call({I(2)}).status(), 0);
  EXPECT_EQ(c.call({I(25), I(7)}).bytes(1), "0");
  Result d = c.call({I(12)}), t = c.call({I(53)}), td = c.call({I(54)});
  EXPECT_GT(d.integer(1), 20000);  // days since 31 December 1967: after 2022
  EXPECT_GE(t.integer(1), 0);
  EXPECT_LT(t.integer(1), 86400);
  EXPECT_EQ(td.bytes(1).size(), 20u);  // "HH:MM:SS DD MON YYYY"
  // Code 19 with key 1 returns the file's name with status 22009 instead of 0; key 3 returns 19.
  Result info = c.call({I(19), I(c.open("BP")), I(1)});
  EXPECT_EQ(info.status(), 22009);
  EXPECT_EQ(info.bytes(1), "BP");
  EXPECT_EQ(c.call({I(19), I(c.open("BP")), I(3)}).integer(1), 19);
}

TEST_F(Devserver, TransactionsHideTheirWritesUntilCommit) {
  Client a, b;
  login(a);
  login(b);
  int32_t fa = a.open("CUSTOMERS"), fb = b.open("CUSTOMERS");
  EXPECT_EQ(a.call({I(25), I(5)}).bytes(1), "");
  // Code 57 with 2 outside a transaction is refused with 30021; with 1 it begins one and returns
  // the depth, 1 here.
  EXPECT_EQ(a.call({I(57), I(2)}).status(), 30021);
  Result begin = a.call({I(57), I(1)});
  ASSERT_EQ(begin.status(), 0);
  EXPECT_EQ(begin.integer(1), 1);
  EXPECT_EQ(a.call({I(25), I(5)}).bytes(1), "1");
  ASSERT_EQ(a.call({I(61), I(fa), I(0), B("TX.1"), B("in tx")}).status(), 0);
  EXPECT_EQ(a.call({I(37), I(fa), I(0), B("TX.1")}).bytes(2), "in tx");  // seen inside
  // Inside a's transaction the new record is visible to a only, and b cannot lock it.
  EXPECT_EQ(b.call({I(37), I(fb), I(0), B("TX.1")}).status(), 30001);    // not outside
  EXPECT_EQ(b.call({I(43), I(fb), I(2), B("TX.1")}).status(), 30002);    // locked until the end

  EXPECT_EQ(a.call({I(57), I(1)}).integer(1), 2);  // nested
  EXPECT_EQ(a.call({I(25), I(11)}).bytes(1), "2");
  ASSERT_EQ(a.call({I(61), I(fa), I(0), B("TX.2"), B("rolled back")}).status(), 0);
  // Code 57 with 3 rolls back the inner level, dropping TX.2 and returning depth 1; code 57 with 2
  // then commits the outer level, after which b sees TX.1 and can lock it.
  EXPECT_EQ(a.call({I(57), I(3)}).integer(1), 1);
  EXPECT_EQ(a.call({I(37), I(fa), I(0), B("TX.2")}).status(), 30001);
  EXPECT_EQ(a.call({I(57), I(2)}).status(), 0);
  EXPECT_EQ(a.call({I(25), I(5)}).bytes(1), "");
  EXPECT_EQ(b.call({I(37), I(fb), I(0), B("TX.1")}).bytes(2), "in tx");
  EXPECT_EQ(b.call({I(43), I(fb), I(2), B("TX.1")}).status(), 0);
}

// ---- hostile packets ----

int raw_connect(int port) {
  uint32_t addr = 0;
  // Connects a plain TCP socket with no greeting, so tests can send hand-built bytes; -1 means the
  // connect failed.
  platform::net::resolve_ipv4("127.0.0.1", addr);
  int s = platform::net::tcp_socket();
  if (platform::net::tcp_connect(s, addr, port) != 0) return -1;
  return s;
}

// True when the server closes the connection (reads until the end, ignoring any reply).
bool closed_by_server(int s) {
  char buf[4096];
  for (;;) {
    long r = platform::net::recv(s, buf, sizeof buf);
    // An orderly close (0) or a reset counts as closed; any other error, such as the 20 s receive
    // timeout from bounded_connect, returns false.
    if (r <= 0) return r == 0 || platform::net::last_error() == platform::net::kWsaConnReset;
  }
}

TEST_F(Devserver, HostilePacketsEndOnlyTheirConnection) {
  using rpctest::PacketSpec;
  auto greeting = rpctest::make_packet({.values = {Value::Str("defcs")}});
  auto login = rpctest::make_packet(
      {.values = {I(4), I(6), B(server.user()), B(Client::transform(server.password())), B(kOrvane)}});
  rpctest::Bytes huge = rpctest::make_packet({.values = {I(12)}});
  // Only byte 4 of the header is changed, so the rest of the packet stays well formed.
  huge[4] = 0x7F;  // message length far beyond the limit
  rpctest::Bytes lying = rpctest::make_packet({.values = {I(37), I(1), I(0), B("C1001")}});
  lying[24 + 3 * 8] = 0x10;  // the id's descriptor claims some 256 MiB that never come
  rpctest::Bytes truncated = rpctest::make_packet({.values = {I(61), I(1), I(0), B("ID"), B(std::string(100, 'x'))}});
  // The last 30 bytes are dropped, so the packet's data ends before its header says.
  truncated.resize(truncated.size() - 30);
  struct Case {
    const char* name;
    std::vector<rpctest::Bytes> packets;
  } cases[] = {
      {"garbage", {{'G', 'E', 'T',  ' ',  '/',  ' ',  'H', 'T', 'T', 'P', '/', '1',
                    '.', '1', '\r', '\n', '\r', '\n', 0,   0,   0,   0,   0,   0}}},
      {"bad magic after greeting", {greeting, rpctest::make_packet({.values = {I(12)}, .magic = 0x6D})}},
      {"bad version", {rpctest::make_packet({.values = {Value::Str("defcs")}, .version = 9})}},
      {"huge length", {greeting, login, huge}},
      {"descriptors beyond the data", {greeting, login, lying}},
      {"unknown encryption", {greeting, rpctest::make_packet({.values = {I(12)}, .encryption = 7})}},
      {"truncated then closed", {greeting, login, truncated}},
      {"no greeting", {login}},
      {"empty request", {greeting, rpctest::make_packet({.empty_data = true})}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    int s = raw_connect(server.port());
    ASSERT_GE(s, 0);
    for (const auto& p : k.packets) platform::net::send(s, p.data(), p.size());
    // Closing the sending side makes the server read end-of-stream in the middle of the truncated
    // packet.
    if (std::string(k.name) == "truncated then closed") ::shutdown(s, SHUT_WR);
    // Each malformed case must end its own connection; the login afterwards shows the server kept
    // serving.
    EXPECT_TRUE(closed_by_server(s));
    platform::net::close_socket(s);
  }
  // The server is still there for everyone else.
  Client c;
  EXPECT_EQ(c.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0);
  EXPECT_NE(server.log().find("malformed packet"), std::string::npos);
}

// A socket whose waits for the server end after 20 s, so that a server that never lets go
// fails the test instead of hanging it.
int bounded_connect(int port) {
  int s = raw_connect(port);
  timeval tv{20, 0};
  // The receive timeout is set only when the connect succeeded; it turns a server that keeps a
  // socket open into a false return from closed_by_server.
  if (s >= 0) ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

TEST(DevserverLimits, ConnectionsBeyondTheLimitAreClosedAndLogged) {
  DevServer::Options o;
  o.extra_args = {"--max-connections", "2"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  auto first = std::make_unique<Client>();
  Client second;
  ASSERT_EQ(first->login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0);
  ASSERT_EQ(second.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0);
  // The limit of 2 is taken by the two logged-in clients, so this third connection must be closed
  // by the server.
  int s = bounded_connect(server.port());
  ASSERT_GE(s, 0);
  EXPECT_TRUE(closed_by_server(s)) << "a third connection";
  platform::net::close_socket(s);
  EXPECT_TRUE(server.wait_for_log("refused: 2 connections logged in")) << server.log();
  // A place that frees up is taken again.
  const size_t closed = server.logged_count("): closed");
  first.reset();
  ASSERT_TRUE(server.wait_for_log("): closed", closed + 1)) << server.log();
  Client third;
  EXPECT_EQ(third.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0) << server.log();
  EXPECT_EQ(second.call({I(25), I(4)}).status(), 0) << "the others go on";
}

TEST(DevserverLimits, SilentConnectionsAndHalfSentPacketsAreClosedAndLogged) {
  DevServer::Options o;
  o.extra_args = {"--idle-timeout", "1"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  auto greeting = rpctest::make_packet({.values = {Value::Str("defcs")}});
  int silent = bounded_connect(server.port());
  int half = bounded_connect(server.port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(half, 0);
  // Sends 10 bytes of the greeting packet and nothing more, so the server is left mid-packet.
  platform::net::send(half, greeting.data(), 10);
  Client idle;
  ASSERT_EQ(idle.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0);
  // The silent socket, the half packet and the logged-in idle session must each be closed by the 1
  // s idle timeout, each with its own log line.
  EXPECT_TRUE(closed_by_server(silent)) << "never a byte";
  EXPECT_TRUE(closed_by_server(half)) << "10 bytes of a packet";
  platform::net::close_socket(silent);
  platform::net::close_socket(half);
  EXPECT_TRUE(server.wait_for_log("nothing for 1 s before login; closing")) << server.log();
  EXPECT_TRUE(server.wait_for_log("10 of 24 bytes of a packet, then nothing for 1 s; closing")) << server.log();
  EXPECT_TRUE(server.wait_for_log("no request for 1 s; closing")) << server.log();
  // The idle client's connection was closed by the server, so its next call must fail.
  EXPECT_NE(idle.call({I(25), I(4)}).status(), 0) << "the idle session was closed";
}

TEST_F(Devserver, WrongArgumentsAreRefusedNotFatal) {
  Client c;
  login(c);
  int32_t f = c.open("CUSTOMERS");
  const std::vector<std::vector<Value>> bad = {
      {I(37)},                               // nothing after the code
      {I(37), B("1"), I(0), B("C1001")},     // a handle as text
      {I(61), I(f), I(0), B("ID")},          // no record
      {I(37), I(f), I(99), B("C1001")},      // no such lock mode (30024)
      {I(61), I(f), I(2), B("ID"), B("x")},  // a read mode on a write (30024)
      {I(37), I(12345), I(0), B("C1001")},   // a handle never opened (30007)
      {Value::Str("not a code")},
  };
  // Paired by index with the requests above; after all seven refusals the plain read that follows
  // must still succeed on the same connection.
  const int32_t want[] = {39102, 39102, 39102, 30024, 30024, 30007, 39102};
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(c.call(bad[i]).status(), want[i]) << i;
  EXPECT_EQ(c.call({I(37), I(f), I(0), B("C1001")}).status(), 0);
}

// One session over its own socket, for many sessions at once: zelrpc32 keeps one state for
// the process, as the library it stands for does, so its calls belong to a single thread.
class RawSession {
 public:
  // s_ is -1 when the connect failed; call then returns rpc -1 without sending.
  explicit RawSession(int port) : s_(bounded_connect(port)) {}
  int fd() const { return s_; }
  ~RawSession() {
    if (s_ >= 0) platform::net::close_socket(s_);
  }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  // The reply's arguments, or rpc set to -1 when the connection failed or the reply was malformed.
  Result call(std::vector<Value> values) {
    Result r;
    r.rpc = -1;
    rpctest::Bytes p = rpctest::make_packet({.values = std::move(values)});
    // Builds and sends the packet itself, then reads a fixed-size header and exactly the data
    // length it announces.
    if (s_ < 0 || !platform::net::send_all(s_, p.data(), p.size())) return r;
    uint8_t header[zelrpc::kHeaderSize];
    if (!recv_all(header, sizeof header)) return r;
    zelrpc::Header h = zelrpc::decode_header(header, OVRPC_TCP);
    // A reply with a nonzero return code, no arguments or more than 16 is treated as a failed
    // call.
    if (h.return_code != 0 || h.arg_count == 0 || h.arg_count > 16) return r;
    std::vector<uint8_t> data(h.message_length);
    if (!recv_all(data.data(), data.size())) return r;
    // 17 slots are given to the unpacker although at most 16 arguments pass the header check.
    ovrpc_arg args[17] = {};
    int32_t count = 0;
    if (zelrpc::unpack_data(OVRPC_TCP, data.data(), static_cast<int32_t>(data.size()), h.arg_count, h.name_length, args,
                            17, count) != 0)
      return r;
    r.rpc = 0;
    r.args = copy_results(args, count);
    return r;
  }
  // Greets and logs in; the login's status, or -1.
  int32_t login(const DevServer& server, const std::string& account) {
    // The greeting must succeed before the login; its own status is not checked, only that a reply
    // came.
    if (call({Value::Str("defcs")}).rpc != 0) return -1;
    return call({I(4), I(6), B(server.user()), B(Client::transform(server.password())), B(account)}).status();
  }

 private:
  bool recv_all(uint8_t* p, size_t n) {
    while (n > 0) {
      long got = platform::net::recv(s_, p, n);
      // A closed connection or a receive error, including the 20 s timeout, ends the read with
      // false.
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int s_;
};

// The same server fixture, for the tests below the raw-socket helpers.
using DevserverMany = Devserver;

// Many sessions at once on one hashed file: each reads back exactly what it wrote, and a record
// that others rewrite all the while is only ever seen whole.
TEST_F(DevserverMany, ManyClientsAtOnceReadWhatWasWritten) {
  constexpr int kClients = 16;
  constexpr int kRounds = 40;
  // For writer 4 in round 3 the value is "4003", FM, 200 copies of 'e', FM, "4003"; both ends and
  // the fill letter come from one writer, so a record mixed from two writes fails the check below.
  auto hot = [](int writer, int round) {
    std::string v = std::to_string(writer * 1000 + round);
    return v + FM + std::string(200, static_cast<char>('a' + writer % 26)) + FM + v;
  };
  {
    Client c;
    login(c);
    int32_t f = c.open("CUSTOMERS");
    ASSERT_GT(f, 0);
    ASSERT_EQ(c.call({I(61), I(f), I(0), B("HOT"), B(hot(0, 0))}).status(), 0);
  }
  // Each thread writes only its own slot, and the vectors are read only after every join.
  std::vector<std::string> failures(kClients);
  std::vector<int> hot_reads(kClients, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < kClients; ++n) {
    threads.emplace_back([&, n] {
      std::string& why = failures[static_cast<size_t>(n)];
      RawSession c(server.port());
      if (int32_t st = c.login(server, kOrvane); st != 0) {
        why = "login: " + std::to_string(st);
        return;
      }
      Result o = c.call({I(34), I(0), B("CUSTOMERS")});
      const int32_t f = o.integer(2);
      if (o.status() != 0) {
        why = "open: " + std::to_string(o.status());
        return;
      }
      // Clients 0, 4, 8 and 12 rewrite HOT each round; all sixteen read it.
      const bool writer = n % 4 == 0;
      for (int k = 0; k < kRounds && why.empty(); ++k) {
        std::string id = "C" + std::to_string(n) + "-" + std::to_string(k);
        // Each record's length depends on both client and round; for client 3, round 2 it is the
        // id, FM and 17 x's.
        std::string rec = id + FM + std::string(static_cast<size_t>(k * 7 + n), 'x');
        if (int32_t st = c.call({I(61), I(f), I(0), B(id), B(rec)}).status(); st != 0) {
          why = "write " + id + ": " + std::to_string(st);
          break;
        }
        Result mine = c.call({I(37), I(f), I(0), B(id)});
        if (mine.status() != 0 || mine.bytes(2) != rec) {
          why = "read " + id + ": status " + std::to_string(mine.status()) + ", " +
                std::to_string(mine.bytes(2).size()) + " bytes";
          break;
        }
        // Writers meet on HOT's lock: each waits its turn (mode 1).
        if (int32_t st = writer ? c.call({I(61), I(f), I(1), B("HOT"), B(hot(n, k + 1))}).status() : 0; st != 0) {
          why = "rewrite HOT: " + std::to_string(st);
          break;
        }
        Result h = c.call({I(37), I(f), I(0), B("HOT")});
        const std::string v = h.bytes(2);
        const size_t a = v.find(FM), b = v.rfind(FM);
        // a is the first FM and b the last; the check needs exactly 200 bytes between them, equal
        // texts before a and after b, and no byte between them other than the first fill byte.
        const bool whole = h.status() == 0 && a != std::string::npos && b - a - 1 == 200 &&
                           v.substr(0, a) == v.substr(b + 1) && v.find_first_not_of(v[a + 1], a + 1) == b;
        if (!whole) {
          why = "HOT read torn or missing: status " + std::to_string(h.status()) + ", " + std::to_string(v.size()) +
                " bytes";
          break;
        }
        ++hot_reads[static_cast<size_t>(n)];
      }
    });
  }
  // All threads are joined before any result is read or any expectation checked.
  for (auto& t : threads) t.join();
  for (int n = 0; n < kClients; ++n) {
    EXPECT_EQ(failures[static_cast<size_t>(n)], "") << "client " << n << "\n" << server.log();
    EXPECT_EQ(hot_reads[static_cast<size_t>(n)], kRounds) << "client " << n;
  }
  // Every session's records are there afterwards, seen from a fresh one.
  Client c;
  login(c);
  int32_t f = c.open("CUSTOMERS");
  ASSERT_GT(f, 0);
  for (int n = 0; n < kClients; ++n) {
    // Only each client's last record is checked, round 39, whose x count is 39 * 7 + n = 273 + n.
    std::string id = "C" + std::to_string(n) + "-" + std::to_string(kRounds - 1);
    EXPECT_EQ(c.call({I(37), I(f), I(0), B(id)}).bytes(2),
              id + FM + std::string(static_cast<size_t>((kRounds - 1) * 7 + n), 'x'));
  }
}

// ---- connections that never log in, or take their time ----

// The login and each packet have deadlines of their own: requests that are not a login, or bytes
// that trickle in, do not make a connection live longer.
TEST(DevserverLimits, LoginAndPacketDeadlinesCloseChattyAndTricklingClients) {
  DevServer::Options o;
  // Both deadlines are 2 s: one for logging in after connecting, one for a whole packet after its
  // first byte.
  o.extra_args = {"--login-grace-time", "2", "--packet-timeout", "2"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  {
    RawSession chatty(server.port());
    ASSERT_EQ(chatty.call({Value::Str("defcs")}).status(), 0);
    bool closed = false;
    // Up to 40 tries 300 ms apart, about 12 s, well past the 2 s grace; each pre-login request
    // gets a reply, yet the connection must still close.
    for (int i = 0; i < 40 && !closed; ++i) {
      closed = chatty.call({I(25), I(4)}).rpc != 0;  // refused before login, and answered
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(closed) << "a greeted connection asking for other things than a login";
    EXPECT_TRUE(server.wait_for_log("not logged in within 2 s of connecting; closing")) << server.log();
  }
  RawSession trickle(server.port());
  ASSERT_EQ(trickle.login(server, kOrvane), 0);
  const rpctest::Bytes packet = rpctest::make_packet({.values = {I(25), I(4), B(std::string(100, 'x'))}});
  // At one byte every 300 ms about seven bytes arrive within the 2 s packet deadline, far fewer
  // than this packet holds, so the server must close the connection.
  EXPECT_TRUE(devserver::testing::drip_until_closed(trickle.fd(), std::string(packet.begin(), packet.end()),
                                                    std::chrono::milliseconds(300)))
      << "a packet a byte at a time";
  EXPECT_TRUE(server.wait_for_log("bytes of a packet in the 2 s since its first byte; closing")) << server.log();
  Client c;
  EXPECT_EQ(c.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0) << server.log();
}

// Connections that never log in have a cap of their own and hold no session's place: with that
// cap filled, and more such connections coming, real logins still succeed.
TEST(DevserverLimits, ConnectionsThatNeverLogInCannotKeepARealLoginOut) {
  DevServer::Options o;
  // At most 3 connections waiting to log in and 2 logged in; eight idle connections are opened
  // beyond the first cap.
  o.extra_args = {"--max-startups", "3", "--max-connections", "2"};
  DevServer server(o);
  ASSERT_TRUE(server.running()) << server.why();
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(bounded_connect(server.port()));
    ASSERT_GE(idle.back(), 0);
    // Waiting for each accepted line before the next connect keeps the sockets in order, so
    // idle.front() is the longest waiting.
    ASSERT_TRUE(server.wait_for_log("): accepted", static_cast<size_t>(i + 1)));
  }
  Client first, second;
  EXPECT_EQ(first.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0) << server.log();
  EXPECT_EQ(second.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0) << server.log();
  // The first idle connection must have been closed to make room; the log must hold fewer than 7
  // such lines.
  EXPECT_TRUE(closed_by_server(idle.front())) << "the longest waiting made room";
  EXPECT_LT(server.logged_count("closed for a newer connection"), size_t{7}) << "summed, not a line each";
  for (int s : idle) platform::net::close_socket(s);
}

// Before login only a packet of login size is taken, and a header's claim is never allocated.
TEST(DevserverLimits, ABigPacketBeforeLoginIsRefusedAtItsHeader) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  rpctest::Bytes claim = rpctest::make_packet({.values = {Value::Str("defcs")}});
  zelrpc::Header h = zelrpc::decode_header(claim.data(), OVRPC_TCP);
  // Only the length is changed: 64 << 20 = 67108864 bytes, the figure in the log line below, and
  // the data stays the few greeting bytes.
  h.message_length = 64u << 20;
  zelrpc::encode_header(h, OVRPC_TCP, claim.data());
  for (int i = 0; i < 8; ++i) {
    int s = bounded_connect(server.port());
    ASSERT_GE(s, 0);
    ASSERT_TRUE(platform::net::send_all(s, claim.data(), claim.size()));
    // The server must close after reading the header, without waiting for data that never comes.
    EXPECT_TRUE(closed_by_server(s)) << "closed after the header, not waiting for 64 MiB";
    platform::net::close_socket(s);
  }
  EXPECT_TRUE(server.wait_for_log("a packet of 67108864 data bytes, more than the 8192 allowed here before login"))
      << server.log();
  Client c;
  EXPECT_EQ(c.login(server.host_spec(), "defcs", server.user(), server.password(), kOrvane), 0) << server.log();
}

// After login a header may claim up to 64 MiB; the server's memory follows the bytes that come.
TEST(DevserverLimits, APacketsMemoryFollowsItsBytesNotItsHeader) {
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  // Each session logs in first, since after login a header may claim 64 MiB; the claim is then
  // sent with only its few real data bytes.
  rpctest::Bytes claim = rpctest::make_packet({.values = {I(25), I(4)}});
  zelrpc::Header h = zelrpc::decode_header(claim.data(), OVRPC_TCP);
  h.message_length = 64u << 20;
  zelrpc::encode_header(h, OVRPC_TCP, claim.data());
  std::vector<std::unique_ptr<RawSession>> sessions;
  for (int i = 0; i < 4; ++i) {
    sessions.push_back(std::make_unique<RawSession>(server.port()));
    ASSERT_EQ(sessions.back()->login(server, kOrvane), 0);
  }
  // Memory the server has taken, touched or not: a buffer of the claimed size counts whole.
  const long before = server.memory_kib("VmData");
  ASSERT_GT(before, 0);
  for (auto& c : sessions) {
    ASSERT_TRUE(platform::net::send_all(c->fd(), claim.data(), claim.size()));
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    ASSERT_EQ(::getsockname(c->fd(), reinterpret_cast<sockaddr*>(&mine), &len), 0);
    // The local port from getsockname identifies this connection, so the fixture can wait until
    // the server has read it before memory is measured.
    ASSERT_TRUE(server.wait_until_read(server.port(), ntohs(mine.sin_port)));
  }
  // Four claims of 64 MiB each would be 256 MiB if allocated whole; the growth must stay under 64
  // * 1024 KiB, less than even one claim.
  EXPECT_LT(server.memory_kib("VmData") - before, 64 * 1024) << "KiB for four claims of 64 MiB with a few bytes each";
}

}  // namespace
