// The session, file, dictionary and sequential-file objects against a real devserver, created
// by ProgID through the registered libtavrin.so and called by name as a client would.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/testing/devserver_fixture.h"
#include "objlib/errors/error_texts.h"
#include "objlib/tests/server_support.h"
#include "objlib/tests/support.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

namespace cp = platform::codepage;
using au::Auto;
using au::CallResult;
using au::Variant;
using devserver::testing::DevServer;

// Turns a call's text result back into the bytes the server holds, through the codepage, so
// results can be compared with std::string literals and searched with find().
std::string bytes_of(const CallResult& r) { return cp::to_bytes(r.value.text()); }
// Reads the object's Error property as a 4-byte integer. Most members report failure by storing a
// code here rather than by failing the call, so tests check it after each step.
int32_t error(const Auto& o) { return o.get(u"Error").value.i4(); }

// A registry store with libtavrin.so registered, kept beyond one test.
struct SuiteRegistry : TavrinRegistered {
  // An empty TestBody lets the fixture be made as a plain object, so the suite can call its SetUp
  // and TearDown once for all tests instead of once per test.
  void TestBody() override {}
  using TavrinRegistered::SetUp;
  using TavrinRegistered::TearDown;
};

// One server (with its pipe) and one registry store for the whole suite.
class Server : public ::testing::Test {
 protected:
  // The registry comes first so that objects can be created by ProgID; then one DevServer with its
  // pipe turned on, which the "localhost" case of the transport test depends on.
  static void SetUpTestSuite() {
    registry_ = std::make_unique<SuiteRegistry>();
    registry_->SetUp();
    DevServer::Options o;
    o.pipe = true;
    server_ = std::make_unique<DevServer>(o);
    ASSERT_TRUE(server_->running()) << server_->why();
  }
  // Undoes the setup in reverse: the server is stopped and freed before the registry store goes.
  // The server log is printed only when stop() does not return 0.
  static void TearDownTestSuite() {
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->log();
    }
    server_.reset();
    registry_->TearDown();
    registry_.reset();
  }

  // A session with the connection properties set (not yet connected).
  static Auto session(const char16_t* account = u"DEMO.ORVANE", int32_t type = 1, DevServer* s = nullptr) {
    // A given server wins over the suite's one. The defaults are the DEMO.ORVANE account with type
    // 1, the pair the first test also connects with.
    return session_on(s != nullptr ? *s : *server_, account, type);
  }
  // Uses EXPECT rather than ASSERT, so the session is returned even when Connect fails. The test's
  // next calls on it then fail too, and the output shows the stored Error and the server log.
  static Auto connected(const char16_t* account = u"DEMO.ORVANE", int32_t type = 1) {
    Auto s = session(account, type);
    CallResult r = s.call(u"Connect");
    EXPECT_TRUE(r.ok() && r.value.boolean()) << error(s) << server_->log();
    return s;
  }

  // Static, so every test in the suite shares one registry store and one server. Tests that change
  // shared files undo their changes (see the record tests).
  static std::unique_ptr<SuiteRegistry> registry_;
  static std::unique_ptr<DevServer> server_;
};
std::unique_ptr<SuiteRegistry> Server::registry_;
std::unique_ptr<DevServer> Server::server_;

// After Disconnect the Identifier reads -1 and NLSMap returns nothing. A second Disconnect is
// still a successful call, but it stores 39120 in Error.
TEST_F(Server, ConnectToBothAccountsAndDisconnectTwice) {
  // Each account is paired with the type it connects with: 1 for DEMO.ORVANE, 2 for DEMO.VONDREL.
  for (auto [account, type] : {std::pair{u"DEMO.ORVANE", 1}, std::pair{u"DEMO.VONDREL", 2}}) {
    Auto s = connected(account, type);
    EXPECT_TRUE(s.call(u"IsActive").value.boolean());
    EXPECT_GT(s.get(u"Identifier").value.i4(), 0);
    EXPECT_EQ(s.get(u"Transport").value.i4(), 1) << "TCP, as the call-level library reports it";
    EXPECT_TRUE(returned(s.get(u"NLSMap"))) << "the devserver runs with NLS";
    // The field mark the session reports with the default map is the single character U+00FE.
    // Records written later in this file use it between fields.
    EXPECT_EQ(s.get(u"FM").value.text(), u"\u00FE");
    ASSERT_TRUE(s.call(u"Disconnect"));
    EXPECT_EQ(error(s), 0);
    EXPECT_FALSE(s.call(u"IsActive").value.boolean());
    EXPECT_EQ(s.get(u"Identifier").value.i4(), -1);
    EXPECT_FALSE(returned(s.get(u"NLSMap")));
    ASSERT_TRUE(s.call(u"Disconnect"));
    EXPECT_EQ(error(s), 39120);
  }
}

// Each case sets HostName and Transport before Connect, then compares the Transport the connected
// session reports. Plain "localhost" asked with 2 keeps 2, while host_spec() with 2 comes back as
// 1.
TEST_F(Server, TransportSuffixReachesTheServerAndAPortIsLeftAlone) {
  struct Case {
    std::string host;
    // seen is the expected value; transport is the value put before connecting.
    int32_t transport, seen;  // Transport as the connected session reports it
  } cases[] = {
      {"localhost", 2, 2},           // "localhost:LAN": the pipe
      {server_->host_spec(), 1, 1},  // the port stays
      {server_->host_spec(), 2, 1},  // a colon: no suffix whatever the transport
  };
  for (const Case& c : cases) {
    Auto s = session();
    // HostName is replaced after session() has already filled in the connection properties, so
    // only the host and transport differ from a normal connect.
    s.put(u"HostName", au::from_utf8(c.host));
    s.put(u"Transport", c.transport);
    CallResult r = s.call(u"Connect");
    ASSERT_TRUE(r.ok() && r.value.boolean()) << c.host << " " << error(s);
    EXPECT_EQ(s.get(u"Transport").value.i4(), c.seen) << c.host;
  }
}

// Puts Timeout before Connect. The connect still succeeds with Error 0, but NLSMap stays empty.
TEST_F(Server, TimeoutBeforeConnectLeavesThePendingFlag) {
  Auto s = session();
  ASSERT_TRUE(s.put(u"Timeout", 30));
  CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.boolean());
  EXPECT_FALSE(returned(s.get(u"NLSMap"))) << "the NLS step is skipped while the flag is set";
  EXPECT_EQ(error(s), 0) << "the login stored 0";
  // A second fresh session shows the other half of the check.
  Auto again = session();
  ASSERT_TRUE(again.put(u"Timeout", 30));
  // The put itself stores 39120, the same code as a Disconnect on a session that is already
  // closed. Yet the Connect that follows sets up NLS and keeps the Timeout of 30.
  EXPECT_EQ(error(again), 39120);
  ASSERT_TRUE(again.call(u"Connect").value.boolean());
  EXPECT_TRUE(returned(again.get(u"NLSMap")));
  EXPECT_EQ(again.get(u"Timeout").value.i4(), 30);
}

TEST_F(Server, ALoginThatAsksAQuestionLeavesTheCommandWaiting) {
  Auto admin = connected(u"DEMO.VONDREL", 2);
  // The admin session prepares the LOGIN record through VOC, and later removes it through the same
  // object.
  Auto voc = returned(admin.call(u"OpenFile", u"VOC"));
  ASSERT_TRUE(voc);
  Auto cmd = returned(admin.get(u"Command"));
  // CREATE.FILE makes the file so that the CLEAR.FILE run at login has a file to ask about. Its
  // Response is printed if the create fails.
  ASSERT_TRUE(cmd.put(u"Text", u"CREATE.FILE LOGIN.SCRATCH"));
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(error(cmd), 0) << cp::to_bytes(cmd.get(u"Response").value.text());
  ASSERT_TRUE(voc.put(u"RecordId", u"LOGIN"));
  // The record's fields are split by U+00FE; the second field is the CLEAR.FILE command that a
  // login on this account then meets.
  ASSERT_TRUE(voc.put(u"Record", u"PA\u00FECLEAR.FILE LOGIN.SCRATCH"));
  ASSERT_TRUE(voc.call(u"Write"));
  ASSERT_EQ(error(voc), 0);

  // A new session on the same account runs the LOGIN record during Connect. Connect still returns
  // true while the command's question is open.
  Auto s = session(u"DEMO.VONDREL", 2);
  CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.boolean());
  Auto login = returned(s.get(u"Command"));
  ASSERT_TRUE(login);
  // CommandStatus 1 means the login command waits for an answer, and the question text is in
  // Response.
  EXPECT_EQ(login.get(u"CommandStatus").value.i4(), 1) << bytes_of(login.get(u"Response")) << server_->log();
  EXPECT_NE(bytes_of(login.get(u"Response")).find("Clear file LOGIN.SCRATCH"), std::string::npos);
  // Nothing else runs while the command waits; the answer finishes it.
  Auto blocked = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  // While the question waits, OpenFile returns no object and the session stores 30114.
  EXPECT_FALSE(blocked);
  EXPECT_EQ(error(s), 30114);
  // Answering N ends the command: Error 0, CommandStatus 0, and files open again.
  ASSERT_TRUE(login.call(u"Reply", u"N"));
  EXPECT_EQ(error(login), 0);
  EXPECT_EQ(login.get(u"CommandStatus").value.i4(), 0);
  EXPECT_TRUE(returned(s.call(u"OpenFile", u"CUSTOMERS")));

  // voc still has RecordId LOGIN, so this removes the record. Later connections to this account on
  // the shared server then log in without a question.
  ASSERT_TRUE(voc.call(u"DeleteRecord"));
  EXPECT_EQ(error(voc), 0);
}

TEST_F(Server, OpenFileAndOpenDictionaryNameTheRightFile) {
  Auto s = connected();
  // Leading, doubled and lower-case "dict" words are accepted; the FileName comes back as "DICT
  // CUSTOMERS".
  Auto dict = returned(s.call(u"OpenFile", u"  dict  CUSTOMERS"));
  ASSERT_TRUE(dict) << error(s);
  EXPECT_EQ(dict.get(u"FileName").value.text(), u"DICT CUSTOMERS");
  ASSERT_TRUE(dict.put(u"RecordId", u"CITY"));
  ASSERT_TRUE(dict.put(u"Record", u"D\u00FE2\u00FE\u00FECity\u00FE10L\u00FES"));
  ASSERT_TRUE(dict.call(u"Write"));
  ASSERT_EQ(error(dict), 0);
  // The same item through a dictionary object, opened from a name and from a file object.
  Auto data = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  // The data file object is used below as the second way to name the dictionary.
  ASSERT_TRUE(data);
  // A file name and a file object both open the same dictionary.
  for (Variant how : {Variant(u"CUSTOMERS"), Variant(data.get())}) {
    Auto d = returned(s.call(u"OpenDictionary", how));
    ASSERT_TRUE(d) << error(s);
    EXPECT_EQ(d.get(u"FileName").value.text(), u"DICT CUSTOMERS");
    ASSERT_TRUE(d.put(u"RecordId", u"CITY"));
    // Named properties of a dictionary object read fields of the record chosen by RecordId.
    EXPECT_EQ(d.get(u"Name").value.text(), u"City");
    EXPECT_EQ(d.get(u"LOC").value.text(), u"2");
    EXPECT_EQ(d.get(u"TYPE").value.text(), u"D");
    ASSERT_TRUE(d.put(u"FORMAT", u"12L"));
    EXPECT_EQ(d.get(u"FORMAT").value.text(), u"12L");
  }
  // "DICT name", a dictionary object and a file opened on a dictionary all mean DICT.DICT.
  for (Variant how : {Variant(u"DICT CUSTOMERS"), Variant(dict.get())}) {
    Auto d = returned(s.call(u"OpenDictionary", how));
    EXPECT_EQ(d.get() != nullptr, error(s) == 0);
    if (d) {
      EXPECT_EQ(d.get(u"FileName").value.text(), u"DICT.DICT");
    }
  }
  // An integer argument gives no object and leaves Error at 0. A missing file, by contrast, stores
  // a nonzero code.
  EXPECT_FALSE(returned(s.call(u"OpenDictionary", 42)));
  EXPECT_EQ(error(s), 0) << "anything else: no object and no error";
  EXPECT_FALSE(returned(s.call(u"OpenFile", u"NO.SUCH.FILE")));
  EXPECT_NE(error(s), 0);
}

// What a second session sees of the locks each strategy leaves behind.
TEST_F(Server, LockStrategiesAsASecondSessionSeesThem) {
  // `two` stays open across all cases and probes C1001 with an exclusive-lock read after each
  // case's session has acted.
  Auto two = connected();
  struct Case {
    // The values are put into LockStrategy and ReleaseStrategy; the trailing table comments give
    // the outcome each pair produces.
    int32_t lock, release;
    std::vector<const char16_t*> ops;  // after RecordId C1001
    bool locked;                       // does the second session find C1001 locked?
  } cases[] = {
      {1, 4, {u"Read"}, true},
      {0, 4, {u"Read"}, false},
      {1, 2, {u"Read"}, false},              // released after the read
      {1, 12, {u"Read", u"@C1002"}, false},  // released when the id changes
      {1, 4, {u"Read", u"@C1002"}, true},    // explicitly: kept
      {1, 1, {u"Read", u"Write"}, false},    // released by the write
      {1, 4, {u"Read", u"Write"}, true},
      {1, 4, {u"Read", u"UnlockRecord"}, false},
      {2, 4, {u"Read"}, true},  // shared: no exclusive lock for others
      {0, 4, {u"LockRecord1"}, true},
      {0, 4, {u"LockFile"}, true},
  };
  for (const Case& c : cases) {
    // Labels failures with the strategy pair and the last operation, because several cases share
    // those operations.
    SCOPED_TRACE("lock " + std::to_string(c.lock) + " release " + std::to_string(c.release) + " " +
                 au::to_utf8(c.ops.back()));
    // A session of its own for each case: its locks end with it.
    Auto one = connected();
    // `one` lives only for this case; its Disconnect at the end drops any locks it still holds.
    Auto f = returned(one.call(u"OpenFile", u"CUSTOMERS"));
    ASSERT_TRUE(f);
    f.put(u"LockStrategy", c.lock);
    f.put(u"BlockingStrategy", 2);
    f.put(u"ReleaseStrategy", c.release);
    f.put(u"RecordId", u"C1001");
    // Operations run in order. "@id" changes RecordId, "LockRecord1" calls LockRecord with 1, and
    // any other entry is called as a member with no arguments.
    for (const char16_t* op : c.ops) {
      std::u16string o = op;
      if (o[0] == u'@') {
        ASSERT_TRUE(f.put(u"RecordId", o.substr(1)));
      } else if (o == u"LockRecord1") {
        ASSERT_TRUE(f.call(u"LockRecord", 1));
      } else {
        ASSERT_TRUE(f.call(op));
      }
      // Each operation must store 0; a failing one stops the case before the probe.
      ASSERT_EQ(error(f), 0) << au::to_utf8(o);
    }
    Auto g = returned(two.call(u"OpenFile", u"CUSTOMERS"));
    g.put(u"LockStrategy", 1);
    g.put(u"RecordId", u"C1001");
    // A locked record shows up as Error 30002 or 30003 rather than as a failed call. Status then
    // holds a positive number.
    ASSERT_TRUE(g.call(u"Read"));
    const int32_t seen = error(g);
    EXPECT_EQ(seen != 0, c.locked) << seen;
    if (c.locked) {
      EXPECT_TRUE(seen == 30002 || seen == 30003) << seen;
      EXPECT_GT(g.get(u"Status").value.i4(), 0) << "the holder's user number";
    }
    // `one` disconnects first so its locks end. Then `g` unlocks whatever its own probe read
    // locked, so the next case starts with C1001 free.
    ASSERT_TRUE(one.call(u"Disconnect"));
    ASSERT_TRUE(g.call(u"UnlockRecord"));
  }
}

TEST_F(Server, RecordsReadWrittenAndMissing) {
  Auto s = connected();
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.put(u"RecordId", u"C1002"));
  ASSERT_TRUE(f.call(u"Read"));
  // Record comes back as an array object; `old` keeps a reference to it across the next Read.
  Auto old = returned(f.get(u"Record"));
  // The first 17 bytes are two fields joined by 0xFE.
  EXPECT_EQ(extract(old).substr(0, 17), "Tomas Vilar\xFEPorto");
  ASSERT_TRUE(f.put(u"RecordId", u"NOBODY"));
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(error(f), 30001);
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "");
  EXPECT_NE(extract(old), "") << "a reference to the old array keeps the old record";

  ASSERT_TRUE(f.put(u"RecordId", u"C2000"));
  // The text helper turns "FE" into the field mark, so this record has two fields. ReadField 2
  // then leaves only "Fields" in Record.
  ASSERT_TRUE(f.put(u"Record", text("Two FE Fields")));
  ASSERT_TRUE(f.call(u"Write"));
  ASSERT_EQ(error(f), 0);
  ASSERT_TRUE(f.call(u"ReadField", 2));
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "Fields");
  // A non-text value cannot become a record; the put fails with kCannotConvertToDynArray as its
  // description.
  EXPECT_EQ(f.put(u"Record", 12).error.description, tavrin::texts::kCannotConvertToDynArray);
  // The suite's tests share one server: the record goes again, so that the file is the demo's
  // for those that list it.
  ASSERT_TRUE(f.put(u"RecordId", u"C2000"));
  ASSERT_TRUE(f.call(u"DeleteRecord"));
  ASSERT_EQ(error(f), 0);

  // A record id with marks and NUL bytes goes to the server as bytes; its status comes back.
  ASSERT_TRUE(f.put(u"RecordId", std::u16string(u"A\u00FEB\0C", 5)));
  // The length 5 is given because the literal holds a NUL. The id reaches the server whole, and
  // Write stores 30005.
  ASSERT_TRUE(f.call(u"Write"));
  EXPECT_EQ(error(f), 30005);
  // Likewise, a file name with an embedded NUL (10 characters) opens nothing and stores a nonzero
  // code.
  Auto none = returned(s.call(u"OpenFile", std::u16string(u"CUST\0OMERS", 10)));
  EXPECT_FALSE(none);
  EXPECT_NE(error(s), 0);
}

TEST_F(Server, NamedFieldsThroughTheDictionary) {
  Auto s = connected();
  Auto d = returned(s.call(u"OpenDictionary", u"CUSTOMERS"));
  ASSERT_TRUE(d);
  // BALANCE is a data item at location 3, LABEL joins fields 1 and 2, and BADLOC has a non-numeric
  // location. Each is written into the dictionary before named access is tried.
  for (auto [id, rec] : {std::pair{u"BALANCE", u"D\u00FE3\u00FEMD2\u00FEBalance\u00FE10R\u00FES"},
                         std::pair{u"LABEL", u"I\u00FEF1:F2\u00FE\u00FELabel\u00FE20L\u00FES"},
                         std::pair{u"BADLOC", u"D\u00FEX\u00FE\u00FEBad\u00FE10L\u00FES"}}) {
    ASSERT_TRUE(d.put(u"RecordId", id));
    ASSERT_TRUE(d.put(u"Record", rec));
    ASSERT_TRUE(d.call(u"Write"));
    ASSERT_EQ(error(d), 0);
  }
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(f.put(u"RecordId", u"C1003"));
  struct Case {
    const char16_t* field;
    const char16_t* value;
    int32_t error;
  } writes[] = {{u"BALANCE", u"12.34", 0},
                {u"LABEL", u"x", 40007},
                {u"BADLOC", u"x", 40008},
                {u"NO.SUCH.ITEM", u"x", 30001},
                {u"BALANCE", u"abc", 40008}};
  // WriteNamedField always returns a successful call here; the outcome is only in Error.
  for (const Case& c : writes) {
    ASSERT_TRUE(f.call(u"WriteNamedField", c.field, c.value));
    EXPECT_EQ(error(f), c.error) << au::to_utf8(c.field) << " " << au::to_utf8(c.value);
  }
  ASSERT_TRUE(f.call(u"ReadField", 3));
  // Reading raw field 3 shows the conversion on BALANCE stored "12.34" as "1234". ReadNamedField
  // converts it back to "12.34".
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "1234") << "stored in internal form";
  ASSERT_TRUE(f.call(u"ReadNamedField", u"BALANCE"));
  EXPECT_EQ(error(f), 0);
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "12.34") << "read in external form";
  ASSERT_TRUE(f.call(u"ReadNamedField", u"LABEL"));
  EXPECT_EQ(error(f), 0);
  // LABEL joins fields 1 and 2 of C1003 with nothing between them.
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "Mei OkaforLagos");
  // IType takes a record id and an item name and returns the evaluated text for that record.
  EXPECT_EQ(f.call(u"IType", u"C1001", u"LABEL").value.text(), u"Ada BrennanLeeds");
  ASSERT_TRUE(f.call(u"ReadNamedField", u"NO.SUCH.ITEM"));
  // An unknown item on read stores 40008, unlike the 30001 that WriteNamedField stored for it.
  EXPECT_EQ(error(f), 40008);
}

TEST_F(Server, SequentialFileReadsAProgramWholeOrInBlocks) {
  Auto s = connected();
  std::string program;
  // Builds at least 50000 bytes of PRINT lines, each ending in "\n", so a default block read
  // cannot return it all at once.
  for (int i = 0; program.size() < 50000; ++i) program += "      PRINT \"line " + std::to_string(i) + "\"\n";
  // The open that writes passes true; the opens that read pass false.
  Auto w = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", true));
  ASSERT_TRUE(w) << error(s);
  ASSERT_TRUE(w.call(u"WriteBlk", cp::to_text(program)));
  ASSERT_EQ(error(w), 0);
  // Closed before any reopen, so the reads below see the whole program.
  ASSERT_TRUE(w.call(u"CloseSeqFile"));

  Auto whole = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", false));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.get(u"FileName").value.text(), u"BP");
  EXPECT_EQ(whole.get(u"RecordId").value.text(), u"BIG.PROGRAM");
  // A ReadSize larger than the program returns it in one ReadBlk. ReadSize then reads back as the
  // number of bytes actually read.
  ASSERT_TRUE(whole.put(u"ReadSize", 1000000));
  EXPECT_EQ(bytes_of(whole.call(u"ReadBlk")), program);
  EXPECT_EQ(whole.get(u"ReadSize").value.i4(), static_cast<int32_t>(program.size()));

  Auto blocks = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", false));
  std::string joined;
  // With the default size each block is at most 2048 bytes, so about 25 reads cover 50000 bytes.
  // The cap of 100 only stops a runaway loop, and an empty block ends it.
  for (int n = 0; n < 100; ++n) {
    std::string b = bytes_of(blocks.call(u"ReadBlk"));
    if (b.empty()) break;
    EXPECT_LE(b.size(), 2048u);
    joined += b;
  }
  // The Error left by the final empty read is read but not checked.
  error(blocks);
  EXPECT_EQ(joined, program);
  // Seeking to offset 0 from position 0 returns to the start. ReadLine gives the first line
  // without its "\n".
  ASSERT_TRUE(blocks.call(u"FileSeek", 0, 0));
  EXPECT_EQ(bytes_of(blocks.call(u"ReadLine")), "      PRINT \"line 0\"");
  ASSERT_TRUE(blocks.put(u"Timeout", 5));
  EXPECT_EQ(error(blocks), 0);
  EXPECT_EQ(blocks.get(u"Timeout").value.i4(), 5);
  ASSERT_TRUE(blocks.call(u"CloseSeqFile"));
  // After CloseSeqFile the call still succeeds but stores 30095.
  ASSERT_TRUE(blocks.call(u"ReadLine"));
  EXPECT_EQ(error(blocks), 30095);
}

// ---- commands ----

// A file with enough records that its listing fills several 4096-byte blocks.
void fill_big_file(Auto& s) {
  // Creates BIG.LISTING and writes 600 records, REC1000 to REC1599. An ASSERT failing here only
  // returns from this helper; the calling test goes on.
  Auto cmd = returned(s.get(u"Command"));
  ASSERT_TRUE(cmd.put(u"Text", u"CREATE.FILE BIG.LISTING"));
  ASSERT_TRUE(cmd.call(u"Exec"));
  // The result is read and dropped because CREATE.FILE fails when the file already exists.
  error(cmd);  // it may exist from an earlier test
  Auto f = returned(s.call(u"OpenFile", u"BIG.LISTING"));
  ASSERT_TRUE(f) << error(s);
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(f.put(u"RecordId", au::from_utf8("REC" + std::to_string(1000 + i))));
    ASSERT_TRUE(f.put(u"Record", u"a value long enough to make the listing wide"));
    ASSERT_TRUE(f.call(u"Write"));
    ASSERT_EQ(error(f), 0);
  }
}

TEST_F(Server, ListingWholeAndInBlocksThenNextBlockPastTheEnd) {
  Auto s = connected();
  fill_big_file(s);
  Auto cmd = returned(s.get(u"Command"));
  ASSERT_TRUE(cmd.put(u"Text", u"LIST BIG.LISTING"));
  // BlockSize 0, the default, collects all output blocks into one Response.
  EXPECT_EQ(cmd.get(u"BlockSize").value.i4(), 0);
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(error(cmd), 0);
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 0);
  const std::string whole = bytes_of(cmd.get(u"Response"));
  // More than 3 × 4096 = 12288 bytes, so the server sent several blocks.
  EXPECT_GT(whole.size(), 3u * 4096) << "several blocks collected into one response";
  EXPECT_NE(whole.find("REC1599"), std::string::npos);
  EXPECT_EQ(cmd.get(u"AtSelected").value.i4(), 0);

  // With BlockSize 100, CommandStatus 2 says more output waits, and each Response holds at most
  // 100 bytes.
  ASSERT_TRUE(cmd.put(u"BlockSize", 100));
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(error(cmd), 0);
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 2);
  std::string joined = bytes_of(cmd.get(u"Response"));
  EXPECT_LE(joined.size(), 100u);
  // A new command while output waits stores 22002 and runs nothing.
  ASSERT_TRUE(cmd.call(u"Exec"));
  // Response still holds the first block, which shows the new Exec ran nothing.
  EXPECT_EQ(error(cmd), 22002);
  EXPECT_EQ(bytes_of(cmd.get(u"Response")), joined);
  int blocks = 1;
  // NextBlock is called until CommandStatus leaves 2. The 10000 cap only guards against a loop
  // that never ends.
  while (cmd.get(u"CommandStatus").value.i4() == 2 && blocks < 10000) {
    ASSERT_TRUE(cmd.call(u"NextBlock"));
    ASSERT_EQ(error(cmd), 0);
    const std::string b = bytes_of(cmd.get(u"Response"));
    EXPECT_LE(b.size(), 100u);
    joined += b;
    ++blocks;
  }
  // Over 12288 bytes in blocks of at most 100 bytes needs at least 123 blocks.
  EXPECT_GT(blocks, 100);
  EXPECT_EQ(joined, whole);
  // A NextBlock with no output left stores 40005. With ExceptionOnError set, the same case fails
  // the call with DISP_E_EXCEPTION and the kCommand text.
  ASSERT_TRUE(cmd.call(u"NextBlock"));
  EXPECT_EQ(error(cmd), 40005);
  ASSERT_TRUE(cmd.put(u"ExceptionOnError", true));
  CallResult r = cmd.call(u"NextBlock");
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, tavrin::texts::kCommand);
}

// A command the server refuses before running it never started: the session goes on as before.
TEST_F(Server, ACommandRefusedBeforeItRanLeavesTheSessionUsable) {
  Auto s = connected();
  Auto cmd = returned(s.get(u"Command"));
  ASSERT_TRUE(cmd);
  ASSERT_TRUE(cmd.put(u"Text", u"COUNT CUSTOMERS"));
  // 64 × 1024 × 1024 = 67108864 bytes; the command is refused with 39102 and CommandStatus stays
  // 0.
  ASSERT_TRUE(cmd.put(u"BlockSize", 64 * 1024 * 1024));
  ASSERT_TRUE(cmd.call(u"Exec"));
  EXPECT_EQ(error(cmd), 39102) << "block size out of range";
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 0);

  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  // The refused command left no state behind: the session opens files, and the same command runs
  // once BlockSize is 0.
  EXPECT_TRUE(f) << "error " << error(s);
  ASSERT_TRUE(cmd.put(u"BlockSize", 0));
  ASSERT_TRUE(cmd.call(u"Exec"));
  EXPECT_EQ(error(cmd), 0);
  EXPECT_NE(bytes_of(cmd.get(u"Response")).find("records counted."), std::string::npos)
      << bytes_of(cmd.get(u"Response"));
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 0);
}

TEST_F(Server, APromptAnsweredWithReplyAndCancelWithNothingRunning) {
  Auto s = connected();
  Auto cmd = returned(s.get(u"Command"));
  // Cancel with nothing running stores 0, but Reply with no question waiting stores 40006.
  ASSERT_TRUE(cmd.call(u"Cancel"));
  EXPECT_EQ(error(cmd), 0) << "nothing running: nothing to cancel";
  ASSERT_TRUE(cmd.call(u"Reply", u"Y"));
  EXPECT_EQ(error(cmd), 40006);
  ASSERT_TRUE(cmd.put(u"Text", u"CREATE.FILE PROMPT.SCRATCH"));
  ASSERT_TRUE(cmd.call(u"Exec"));
  // Read and dropped, because the file may already exist.
  error(cmd);
  Auto f = returned(s.call(u"OpenFile", u"PROMPT.SCRATCH"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.put(u"RecordId", u"ONE"));
  ASSERT_TRUE(f.put(u"Record", u"x"));
  // One record is written so that CLEAR.FILE has something to ask about.
  ASSERT_TRUE(f.call(u"Write"));

  ASSERT_TRUE(cmd.put(u"Text", u"CLEAR.FILE PROMPT.SCRATCH"));
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(error(cmd), 0);
  // Status 1 means the question waits; Response names the file.
  ASSERT_EQ(cmd.get(u"CommandStatus").value.i4(), 1);
  EXPECT_NE(bytes_of(cmd.get(u"Response")).find("PROMPT.SCRATCH"), std::string::npos);
  ASSERT_TRUE(cmd.call(u"Exec"));
  // While a question waits, both Exec and NextBlock store 39119 and run nothing.
  EXPECT_EQ(error(cmd), 39119) << "a new command while the question waits";
  ASSERT_TRUE(cmd.call(u"NextBlock"));
  EXPECT_EQ(error(cmd), 39119);
  ASSERT_TRUE(cmd.call(u"Reply", u"Y"));
  ASSERT_EQ(error(cmd), 0);
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 0);
  ASSERT_TRUE(f.call(u"Read"));
  // Reply "Y" lets the clear go ahead, so ONE is gone.
  EXPECT_EQ(error(f), 30001) << "the answer reached the command: the file is empty";

  // Cancel of a waiting question frees the session.
  ASSERT_TRUE(f.call(u"Write"));
  // f still holds RecordId ONE and Record "x", so the Write above puts the record back. cmd still
  // holds the CLEAR.FILE text, so Exec asks the same question again.
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(cmd.get(u"CommandStatus").value.i4(), 1);
  ASSERT_TRUE(cmd.call(u"Cancel"));
  EXPECT_EQ(error(cmd), 0);
  EXPECT_EQ(cmd.get(u"CommandStatus").value.i4(), 0);
  ASSERT_TRUE(f.call(u"Read"));
  // After Cancel the record is still there and Error is 0.
  EXPECT_EQ(error(f), 0) << "not cleared";
}

// ---- select lists ----

TEST_F(Server, SelectNextToTheEndAndSelectAgain) {
  Auto s = connected();
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  // The number given becomes the list's Identifier; LastRecordRead is read as a 2-byte integer.
  Auto list = returned(s.call(u"SelectList", 2));
  ASSERT_TRUE(f && list);
  EXPECT_EQ(list.get(u"Identifier").value.i4(), 2);
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 0);
  ASSERT_TRUE(list.call(u"Select", Variant(f.get())));
  ASSERT_EQ(error(list), 0);
  std::vector<std::string> ids;
  // Each Next stores 0 and keeps LastRecordRead at 0 while ids come. The first empty id ends the
  // loop, and the 1000 cap only stops a runaway loop.
  for (int n = 0; n < 1000; ++n) {
    std::string id = bytes_of(list.call(u"Next"));
    ASSERT_EQ(error(list), 0);
    if (id.empty()) break;
    EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 0);
    ids.push_back(id);
  }
  EXPECT_GE(ids.size(), 3u);
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 1) << "1, not -1";
  // Next past the end keeps returning an empty id without an error.
  EXPECT_EQ(bytes_of(list.call(u"Next")), "");
  EXPECT_EQ(error(list), 0);
  // A new Select puts LastRecordRead back to 0.
  ASSERT_TRUE(list.call(u"Select", Variant(f.get())));
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 0);
  // A second object on the same number walks the same server list.
  Auto same = returned(s.call(u"SelectList", 2));
  // Another object on list number 2 takes the first id, and `list` then gets the second, so the
  // position belongs to the server list rather than to the object.
  EXPECT_EQ(bytes_of(same.call(u"Next")), ids[0]);
  EXPECT_EQ(bytes_of(list.call(u"Next")), ids[1]);
  // A dictionary object serves as the file too.
  Auto d = returned(s.call(u"OpenDictionary", u"CUSTOMERS"));
  // A dictionary object is accepted as the file for Select.
  ASSERT_TRUE(list.call(u"Select", Variant(d.get())));
  EXPECT_EQ(error(list), 0);
  // ClearList empties the list and sets LastRecordRead to 1.
  ASSERT_TRUE(list.call(u"ClearList"));
  EXPECT_EQ(error(list), 0);
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 1);
  EXPECT_EQ(bytes_of(list.call(u"Next")), "");
}

TEST_F(Server, ReadListAlwaysANewArrayAndEmptyListsAreNotErrors) {
  Auto s = connected();
  Auto list = returned(s.call(u"SelectList", 4));
  ASSERT_TRUE(list.call(u"ClearList"));
  // With ExceptionOnError set, any failure would fail the call. Reading an empty list returns an
  // empty array, Error 0 and LastRecordRead 1.
  ASSERT_TRUE(list.put(u"ExceptionOnError", true));
  Auto empty = returned(list.call(u"ReadList"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(extract(empty), "");
  EXPECT_EQ(error(list), 0);
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 1);

  // The text helper gives three ids split by field marks, and LastRecordRead goes back to 0.
  ASSERT_TRUE(list.call(u"FormList", text("ID1 FE ID2 FE ID3")));
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 0);
  Auto all = returned(list.call(u"ReadList"));
  EXPECT_EQ(extract(all), bytes("ID1 FE ID2 FE ID3"));
  // Each ReadList hands out a new array object.
  EXPECT_NE(all.get(), empty.get());
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 0);
  // ReadList takes the ids off the list, so a second read right after gets nothing.
  EXPECT_EQ(extract(returned(list.call(u"ReadList"))), "") << "ReadList took the list";

  // FormList from a dynamic array of this library.
  Auto ids = returned(s.call(u"DynamicArray"));
  ASSERT_TRUE(ids.put(u"StringValue", text("IDA FE IDB")));
  // A DynamicArray from the session works as FormList's argument; its StringValue gives the ids.
  ASSERT_TRUE(list.call(u"FormList", Variant(ids.get())));
  EXPECT_EQ(bytes_of(list.call(u"Next")), "IDA");
  // An integer or an object that is no dynamic array fails the call with kArgumentNotDynArray.
  for (const Variant& bad : {Variant(int32_t{5}), Variant(s.get())}) {
    CallResult r = list.call(u"FormList", bad);
    EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
    EXPECT_EQ(r.error.description, tavrin::texts::kArgumentNotDynArray);
  }
}

TEST_F(Server, SaveListThenGetListOnAnotherNumber) {
  Auto s = connected();
  Auto three = returned(s.call(u"SelectList", 3));
  ASSERT_TRUE(three.call(u"FormList", text("S1 FE S2 FE S3")));
  // The ids are saved under a name; list 7 loads them with GetList, and ReadList returns all
  // three.
  ASSERT_TRUE(three.call(u"SaveList", u"SAVED.THREE"));
  ASSERT_EQ(error(three), 0);
  Auto seven = returned(s.call(u"SelectList", 7));
  ASSERT_TRUE(seven.call(u"GetList", u"SAVED.THREE"));
  ASSERT_EQ(error(seven), 0);
  EXPECT_EQ(extract(returned(seven.call(u"ReadList"))), bytes("S1 FE S2 FE S3"));
  ASSERT_TRUE(seven.call(u"GetList", u"NO.SUCH.LIST"));
  // An unknown saved-list name stores a nonzero code.
  EXPECT_NE(error(seven), 0);
  // The session's own command object is not touched by SaveList.
  Auto cmd = returned(s.get(u"Command"));
  // The Response of the session's Command is still empty, so SaveList ran without it.
  EXPECT_EQ(bytes_of(cmd.get(u"Response")), "");
  // A name that would change the command is refused without running it.
  ASSERT_TRUE(three.call(u"FormList", u"T1"));
  // FormList with a plain string puts the single id T1 on list 3.
  ASSERT_TRUE(three.call(u"SaveList", u"X FROM 5"));
  // A name with a space, or with a field mark followed by a command, is refused with 40003.
  EXPECT_EQ(error(three), 40003);
  ASSERT_TRUE(three.call(u"SaveList", text("Y FE CLEAR.FILE CUSTOMERS")));
  EXPECT_EQ(error(three), 40003);
  // T1 is still on the list afterwards, so no command ran.
  EXPECT_EQ(bytes_of(three.call(u"Next")), "T1") << "nothing ran";
}

TEST_F(Server, FileArgumentsRaiseTheirTextsWhateverExceptionOnErrorHolds) {
  Auto s = connected();
  Auto list = returned(s.call(u"SelectList", 1));
  ASSERT_EQ(list.get(u"ExceptionOnError").value.boolean(), false);
  Auto array = returned(s.call(u"DynamicArray"));
  // The expected description for an object that is not a file: code 40003 numbered in front of
  // kCantOpenFile.
  const std::u16string cant = tavrin::numbered(40003, tavrin::texts::kCantOpenFile);
  struct Case {
    const char16_t* member;
    Variant file;
    std::u16string text;
  } cases[] = {
      {u"Select", Variant(static_cast<au::IDispatch*>(nullptr)), std::u16string(tavrin::texts::kBadFileArgument)},
      {u"SelectAlternateKey", Variant(static_cast<au::IDispatch*>(nullptr)),
       std::u16string(tavrin::texts::kBadFileArgument)},
      {u"SelectMatchingAk", Variant(static_cast<au::IDispatch*>(nullptr)),
       u"IDS_BADARG - Tavrin - Bad file argurment."},
      {u"Select", Variant(array.get()), cant},
      {u"SelectMatchingAk", Variant(array.get()), cant},
  };
  // Each case covers a null dispatch or a dynamic array given as the file. Each is raised as an
  // exception while Error stays 0, even though ExceptionOnError is false.
  for (const Case& c : cases) {
    // Each member gets the arguments it takes: Select the file alone, SelectAlternateKey the file
    // and an item, SelectMatchingAk the file, an item and a value.
    CallResult r = std::u16string(c.member) == u"Select"               ? list.call(c.member, c.file)
                   : std::u16string(c.member) == u"SelectAlternateKey" ? list.call(c.member, c.file, u"CITY")
                                                                       : list.call(c.member, c.file, u"CITY", u"X");
    EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION) << au::to_utf8(c.member);
    EXPECT_EQ(r.error.description, c.text) << au::to_utf8(c.member);
    EXPECT_EQ(error(list), 0) << "raised directly, not stored";
  }
  // A file name given as a string is not converted; the call fails with DISP_E_TYPEMISMATCH.
  EXPECT_EQ(list.call(u"Select", u"CUSTOMERS").hr, au::DISP_E_TYPEMISMATCH);
}

TEST_F(Server, IndexSelections) {
  Auto s = connected();
  Auto d = returned(s.call(u"OpenDictionary", u"CUSTOMERS"));
  // TOWN uses location 2, like CITY, and is indexed below.
  ASSERT_TRUE(d.put(u"RecordId", u"TOWN"));
  ASSERT_TRUE(d.put(u"Record", u"D\u00FE2\u00FE\u00FETown\u00FE10L\u00FES"));
  ASSERT_TRUE(d.call(u"Write"));
  Auto cmd = returned(s.get(u"Command"));
  for (const char16_t* c : {u"CREATE.INDEX CUSTOMERS TOWN", u"BUILD.INDEX CUSTOMERS TOWN"}) {
    ASSERT_TRUE(cmd.put(u"Text", c));
    ASSERT_TRUE(cmd.call(u"Exec"));
    // Read and not checked, since the index may already exist.
    error(cmd);
  }
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  Auto list = returned(s.call(u"SelectList", 5));
  // SelectAlternateKey lists the key values of the index. Status 0 and the list contains "Porto".
  ASSERT_TRUE(list.call(u"SelectAlternateKey", Variant(f.get()), u"TOWN"));
  ASSERT_EQ(error(list), 0);
  EXPECT_EQ(list.get(u"Status").value.i4(), 0);
  const std::string towns = extract(returned(list.call(u"ReadList")));
  // notation renders the marks readably in the failure message.
  EXPECT_NE(towns.find("Porto"), std::string::npos) << notation(towns);
  ASSERT_TRUE(list.call(u"SelectMatchingAk", Variant(f.get()), u"TOWN", u"Porto"));
  ASSERT_EQ(error(list), 0);
  // C1002, whose second field read "Porto" in the record test, is the one match.
  EXPECT_EQ(bytes_of(list.call(u"Next")), "C1002");
  ASSERT_TRUE(list.call(u"SelectMatchingAk", Variant(f.get()), u"TOWN", u"Atlantis"));
  EXPECT_EQ(error(list), 0);
  // No match is no error: Status 1 and LastRecordRead 1.
  EXPECT_EQ(list.get(u"Status").value.i4(), 1) << "nothing matched";
  EXPECT_EQ(list.get(u"LastRecordRead").value.i2(), 1);
}

// ---- subroutines and transactions ----

TEST_F(Server, ASubroutineWithThreeArguments) {
  Auto s = connected();
  // ExceptionOnError is set on the session before the subroutine object is made.
  ASSERT_TRUE(s.put(u"ExceptionOnError", true));
  Auto sub = returned(s.call(u"Subroutine", u"RECORD.COUNT", 3));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub.get(u"RoutineName").value.text(), u"RECORD.COUNT");
  // The call still succeeds: index 3 is out of range for three arguments (0 to 2), and SetArg
  // stores 40003. The next GetArg resets Error to 0.
  CallResult r = sub.call(u"SetArg", int16_t{3}, u"x");
  EXPECT_TRUE(r.ok()) << "SetArg stores its error without raising";
  EXPECT_EQ(error(sub), 40003);
  EXPECT_EQ(sub.call(u"GetArg", int16_t{2}).value.text(), u"");
  EXPECT_EQ(error(sub), 0);
  // 14 characters with an embedded NUL; after Call, argument 0 reads back only up to the NUL.
  ASSERT_TRUE(sub.call(u"SetArg", int16_t{0}, std::u16string(u"CUSTOMERS\0junk", 14)));
  ASSERT_TRUE(sub.call(u"SetArg", int16_t{1}, u"old"));
  ASSERT_TRUE(sub.call(u"Call"));
  EXPECT_EQ(error(sub), 0);
  EXPECT_EQ(sub.call(u"GetArg", int16_t{0}).value.text(), u"CUSTOMERS") << "up to the NUL";
  const std::u16string count = sub.call(u"GetArg", int16_t{1}).value.text();
  EXPECT_NE(count, u"old");
  // RECORD.COUNT replaces argument 1 with a count greater than 2 and sets argument 2 to "0".
  EXPECT_GT(std::stoi(au::to_utf8(count)), 2);
  EXPECT_EQ(sub.call(u"GetArg", int16_t{2}).value.text(), u"0");
  // ResetArgs empties all three arguments.
  ASSERT_TRUE(sub.call(u"ResetArgs"));
  for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(sub.call(u"GetArg", i).value.text(), u"");
  Auto none = returned(s.call(u"Subroutine", u"RECORD.COUNT", 0));
  // With no arguments, ResetArgs fails the call.
  EXPECT_EQ(none.call(u"ResetArgs").hr, au::DISP_E_EXCEPTION);
  Auto unknown = returned(s.call(u"Subroutine", u"NO.SUCH.SUB", 1));
  r = unknown.call(u"Call");
  // A subroutine that does not exist fails Call with the kSubroutine text.
  EXPECT_EQ(r.error.description, tavrin::texts::kSubroutine);
}

TEST_F(Server, NestedTransactionsAndTheirLevel) {
  Auto s = connected();
  Auto tx = returned(s.get(u"Transaction"));
  ASSERT_TRUE(tx);
  // Transaction returns the same object on each get.
  EXPECT_EQ(returned(s.get(u"Transaction")).get(), tx.get()) << "one per session";
  EXPECT_EQ(tx.get(u"Level").value.i4(), 0);
  EXPECT_FALSE(tx.call(u"IsActive").value.boolean());
  ASSERT_TRUE(tx.call(u"Start"));
  // Each Start adds 1 to Level; each Rollback or Commit takes 1 off. Start, Start, Rollback,
  // Commit therefore goes 1, 2, 1, 0.
  EXPECT_EQ(tx.get(u"Level").value.i4(), 1);
  EXPECT_TRUE(tx.call(u"IsActive").value.boolean());
  ASSERT_TRUE(tx.call(u"Start"));
  EXPECT_EQ(tx.get(u"Level").value.i4(), 2);
  ASSERT_TRUE(tx.call(u"Rollback"));
  EXPECT_EQ(tx.get(u"Level").value.i4(), 1);
  ASSERT_TRUE(tx.call(u"Commit"));
  EXPECT_EQ(error(tx), 0);
  EXPECT_EQ(tx.get(u"Level").value.i4(), 0);
  EXPECT_FALSE(tx.call(u"IsActive").value.boolean());
  ASSERT_TRUE(tx.call(u"Commit"));
  // Commit at level 0 stores a nonzero code.
  EXPECT_NE(error(tx), 0) << "nothing to commit";
}

// ---- national language support ----

TEST_F(Server, LocaleSetNameByIndexForAllAndFromAnArray) {
  Auto s = connected();
  Auto locale = returned(s.get(u"NLSLocale"));
  ASSERT_TRUE(locale);
  // Category 3 alone changes, so ClientNames holds two empty fields and then DE-GERMAN.
  ASSERT_TRUE(locale.call(u"SetName", u"DE-GERMAN", 3));
  ASSERT_EQ(error(locale), 0);
  EXPECT_EQ(extract(returned(locale.get(u"ClientNames"))), bytes("FE FE DE-GERMAN"));
  // The other categories keep what the login set.
  const std::string servers = extract(returned(locale.get(u"ServerNames")));
  // The first server name is the one the login set. All categories but the third must still hold
  // it.
  const std::string login = servers.substr(0, servers.find('\xFE'));
  EXPECT_FALSE(login.empty());
  EXPECT_EQ(extract(returned(locale.get(u"ServerNames"))),
            login + bytes(" FE ") + login + bytes(" FE DE-GERMAN FE ") + login + bytes(" FE ") + login);

  // With no category given, all five client and server names change.
  ASSERT_TRUE(locale.call(u"SetName", u"FR-FRENCH"));
  ASSERT_EQ(error(locale), 0);
  EXPECT_EQ(extract(returned(locale.get(u"ClientNames"))),
            bytes("FR-FRENCH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH"));
  EXPECT_EQ(extract(returned(locale.get(u"ServerNames"))),
            bytes("FR-FRENCH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH"))
      << "refreshed by SetName";

  // Five names, one per category: BINARY is a collation convention, refused for monetary.
  Auto names = returned(s.call(u"DynamicArray"));
  ASSERT_TRUE(names.put(u"StringValue", text("US-ENGLISH FE ISO8601 FE BINARY FE BINARY FE ASCII")));
  // The five names go to the categories in order. Only the first one changes, so the loop stopped
  // at the first name refused and stored 39137.
  ASSERT_TRUE(locale.call(u"SetName", Variant(names.get())));
  EXPECT_EQ(error(locale), 39137);
  EXPECT_EQ(extract(returned(locale.get(u"ClientNames"))),
            bytes("US-ENGLISH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH FE FR-FRENCH"))
      << "category 2 refused ISO8601: the loop stopped there";
  ASSERT_TRUE(names.put(u"StringValue", text("US-ENGLISH FE FR-FRENCH FE DE-GERMAN FE BINARY FE ASCII")));
  ASSERT_TRUE(locale.call(u"SetName", Variant(names.get())));
  ASSERT_EQ(error(locale), 0);
  EXPECT_EQ(extract(returned(locale.get(u"ServerNames"))),
            bytes("US-ENGLISH FE FR-FRENCH FE DE-GERMAN FE BINARY FE ASCII"));

  // The argument errors: raised whatever ExceptionOnError holds, or stored.
  CallResult r = locale.call(u"SetName", u"DEFAULT", u"abc");
  // A category that is not a number, or a lone argument that is not an array, is raised whatever
  // ExceptionOnError holds.
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, tavrin::texts::kArgumentTypeIncorrect);
  r = locale.call(u"SetName", 42);
  EXPECT_EQ(r.error.description, tavrin::texts::kArgumentNotADynArray);
  // Category 6, one past the five, stores 40003 and changes no names.
  ASSERT_TRUE(locale.call(u"SetName", u"DEFAULT", 6));
  EXPECT_EQ(error(locale), 40003);
  EXPECT_EQ(extract(returned(locale.get(u"ClientNames"))),
            bytes("US-ENGLISH FE FR-FRENCH FE DE-GERMAN FE BINARY FE ASCII"));
}

TEST_F(Server, MapSetNameServerNameAndTheSessionsMarks) {
  Auto s = connected();
  Auto map = returned(s.get(u"NLSMap"));
  ASSERT_TRUE(map);
  // ClientName is empty until SetName is called.
  EXPECT_EQ(map.get(u"ClientName").value.text(), u"");
  ASSERT_TRUE(map.call(u"SetName", u"UCS2"));
  ASSERT_EQ(error(map), 0);
  EXPECT_EQ(map.get(u"ClientName").value.text(), u"UCS2");
  EXPECT_EQ(map.get(u"ServerName").value.text(), u"UCS2");
  // After UCS2 the session's field mark becomes two characters long.
  EXPECT_EQ(s.get(u"FM").value.text(), u"\u00F8\u00FE") << "the map's two-byte field mark";
  ASSERT_TRUE(map.call(u"SetName", u"NO.SUCH.MAP"));
  // An unknown map stores 39136. ClientName still takes the asked name, while ServerName keeps
  // UCS2.
  EXPECT_EQ(error(map), 39136);
  EXPECT_EQ(map.get(u"ClientName").value.text(), u"NO.SUCH.MAP");
  EXPECT_EQ(map.get(u"ServerName").value.text(), u"UCS2");
  ASSERT_TRUE(map.call(u"SetName", u"DEFAULT"));
  // DEFAULT brings the single-character field mark back.
  EXPECT_EQ(s.get(u"FM").value.text(), u"\u00FE");
}

// The server dies under an open session: the first call meets the call-level library's
// connection-loss code, and the objects then fail locally.
TEST(ServerLoss, ObjectsCloseAndTheSessionDisconnects) {
  // Uses its own registry and its own default server, since crashing the suite's server would
  // break the other tests.
  SuiteRegistry registry;
  registry.SetUp();
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  Auto s = session_on(server);
  ASSERT_TRUE(s.call(u"Connect").value.boolean()) << error(s);
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  Auto q = returned(s.call(u"OpenSequential", u"BP", u"HELLO", false));
  ASSERT_TRUE(f && q);
  f.put(u"RecordId", u"C1001");

  server.crash();
  // The first Read after the crash stores a code between 81000 and 81999, and the file then
  // reports itself closed.
  ASSERT_TRUE(f.call(u"Read"));
  const int32_t lost = error(f);
  EXPECT_GE(lost, 81000);
  EXPECT_LE(lost, 81999);
  EXPECT_FALSE(f.call(u"IsOpen").value.boolean());
  // The sequential file also fails and closes.
  ASSERT_TRUE(q.call(u"ReadBlk"));
  EXPECT_NE(error(q), 0);
  EXPECT_FALSE(q.call(u"IsOpen").value.boolean());
  // A session call meets the same range of codes, and the session ends up inactive.
  ASSERT_TRUE(s.call(u"GetAtVariable", 1));
  const int32_t session_lost = error(s);
  EXPECT_GE(session_lost, 81000);
  EXPECT_FALSE(s.call(u"IsActive").value.boolean()) << "the exit check disconnected it";
  ASSERT_TRUE(f.call(u"Read"));
  // From now on the objects fail locally. Files store 30095 and the session 39120, the codes seen
  // for a closed sequential file and a disconnected session.
  EXPECT_EQ(error(f), 30095);
  ASSERT_TRUE(q.call(u"ReadLine"));
  EXPECT_EQ(error(q), 30095);
  EXPECT_FALSE(returned(s.call(u"OpenFile", u"CUSTOMERS")));
  EXPECT_EQ(error(s), 39120);
  // Every object from the library is released before the registry store is torn down.
  s = Auto();
  f = Auto();
  q = Auto();
  registry.TearDown();
}

// A select list filled from a file and walked id by id; the end of the list is no error.
TEST_F(Server, SelectListFromAFileWalkedToItsEnd) {
  Auto s = connected();
  Auto cust = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(cust);
  // List number 0 is walked with Next until LastRecordRead turns true; the id returned at that
  // point is empty.
  Auto list = returned(s.call(u"SelectList", 0));
  ASSERT_TRUE(list);
  ASSERT_TRUE(list.call(u"Select", Variant(cust.get())));
  EXPECT_EQ(error(list), 0);
  std::vector<std::string> ids;
  for (;;) {
    CallResult r = list.call(u"Next");
    ASSERT_TRUE(r);
    ASSERT_EQ(error(list), 0);
    if (list.get(u"LastRecordRead").value.boolean()) {
      EXPECT_EQ(bytes_of(r), "");
      break;
    }
    ids.push_back(bytes_of(r));
    // The cap of ten ids only stops a runaway loop over the five demo records.
    ASSERT_LT(ids.size(), 10u);
  }
  // Sorted first, so the check does not depend on the order the server returns.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"C1001", "C1002", "C1003", "C1004", "C1005"}));
  // Selected again, the flag is back at 0.
  ASSERT_TRUE(list.call(u"Select", Variant(cust.get())));
  EXPECT_FALSE(list.get(u"LastRecordRead").value.boolean());

  // Nothing and an object that is no file are raised whatever ExceptionOnError holds.
  CallResult none = list.call(u"Select", Variant(static_cast<au::IDispatch*>(nullptr)));
  // A null dispatch and a dynamic array both fail the call itself; their descriptions are compared
  // as bytes.
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(cp::to_bytes(none.error.description), "IDS_BADARG - Tavrin - Bad file argument.");
  Auto array = returned(s.call(u"DynamicArray"));
  CallResult other = list.call(u"Select", Variant(array.get()));
  EXPECT_FALSE(other.ok());
  EXPECT_EQ(cp::to_bytes(other.error.description), "40003 - IDS_CANTOPENFILE - Tavrin can't open the file");
}

}  // namespace
}  // namespace tavrin_test
