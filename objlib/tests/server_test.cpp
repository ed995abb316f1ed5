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
#include "objlib/tests/support.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

namespace cp = platform::codepage;
using au::Auto;
using au::CallResult;
using au::Variant;
using devserver::testing::DevServer;

std::string bytes_of(const CallResult& r) { return cp::to_bytes(r.value.text()); }
int32_t error(const Auto& o) { return o.get(u"Error").value.i4(); }

// A registry store with libtavrin.so registered, kept beyond one test.
struct SuiteRegistry : TavrinRegistered {
  void TestBody() override {}
  using TavrinRegistered::SetUp;
  using TavrinRegistered::TearDown;
};

// One server (with its pipe) and one registry store for the whole suite.
class Server : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registry_ = std::make_unique<SuiteRegistry>();
    registry_->SetUp();
    DevServer::Options o;
    o.pipe = true;
    server_ = std::make_unique<DevServer>(o);
    ASSERT_TRUE(server_->running()) << server_->why();
  }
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
    if (s == nullptr) s = server_.get();
    Auto ses;
    EXPECT_EQ(Auto::create("Tavrin.ZeloaifCtrl", &ses), au::S_OK);
    ses.put(u"ShowConnectDialog", 0);
    ses.put(u"HostName", au::from_utf8(s->host_spec()));
    ses.put(u"UserName", au::from_utf8(s->user()));
    ses.put(u"Password", au::from_utf8(s->password()));
    ses.put(u"AccountPath", account);
    ses.put(u"DataBaseType", type);
    return ses;
  }
  static Auto connected(const char16_t* account = u"DEMO.ORVANE", int32_t type = 1) {
    Auto s = session(account, type);
    CallResult r = s.call(u"Connect");
    EXPECT_TRUE(r.ok() && r.value.boolean()) << error(s) << server_->log();
    return s;
  }

  static std::unique_ptr<SuiteRegistry> registry_;
  static std::unique_ptr<DevServer> server_;
};
std::unique_ptr<SuiteRegistry> Server::registry_;
std::unique_ptr<DevServer> Server::server_;

TEST_F(Server, ConnectToBothAccountsAndDisconnectTwice) {
  for (auto [account, type] : {std::pair{u"DEMO.ORVANE", 1}, std::pair{u"DEMO.VONDREL", 2}}) {
    Auto s = connected(account, type);
    EXPECT_TRUE(s.call(u"IsActive").value.boolean());
    EXPECT_GT(s.get(u"Identifier").value.i4(), 0);
    EXPECT_EQ(s.get(u"Transport").value.i4(), 1) << "TCP, as the call-level library reports it";
    EXPECT_TRUE(returned(s.get(u"NLSMap"))) << "the devserver runs with NLS";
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

TEST_F(Server, TransportSuffixReachesTheServerAndAPortIsLeftAlone) {
  struct Case {
    std::string host;
    int32_t transport, seen;  // Transport as the connected session reports it
  } cases[] = {
      {"localhost", 2, 2},                  // "localhost:LAN": the pipe
      {server_->host_spec(), 1, 1},         // the port stays
      {server_->host_spec(), 2, 1},         // a colon: no suffix whatever the transport
  };
  for (const Case& c : cases) {
    Auto s = session();
    s.put(u"HostName", au::from_utf8(c.host));
    s.put(u"Transport", c.transport);
    CallResult r = s.call(u"Connect");
    ASSERT_TRUE(r.ok() && r.value.boolean()) << c.host << " " << error(s);
    EXPECT_EQ(s.get(u"Transport").value.i4(), c.seen) << c.host;
  }
}

TEST_F(Server, TimeoutBeforeConnectLeavesThePendingFlag) {
  Auto s = session();
  ASSERT_TRUE(s.put(u"Timeout", 30));
  CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.boolean());
  EXPECT_FALSE(returned(s.get(u"NLSMap"))) << "the NLS step is skipped while the flag is set";
  EXPECT_EQ(error(s), 0) << "the login stored 0";
  Auto again = session();
  ASSERT_TRUE(again.put(u"Timeout", 30));
  EXPECT_EQ(error(again), 39120);
  ASSERT_TRUE(again.call(u"Connect").value.boolean());
  EXPECT_TRUE(returned(again.get(u"NLSMap")));
  EXPECT_EQ(again.get(u"Timeout").value.i4(), 30);
}

TEST_F(Server, ALoginThatAsksAQuestionLeavesTheCommandWaiting) {
  Auto admin = connected(u"DEMO.VONDREL", 2);
  Auto voc = returned(admin.call(u"OpenFile", u"VOC"));
  ASSERT_TRUE(voc);
  Auto cmd = returned(admin.get(u"Command"));
  ASSERT_TRUE(cmd.put(u"Text", u"CREATE.FILE LOGIN.SCRATCH"));
  ASSERT_TRUE(cmd.call(u"Exec"));
  ASSERT_EQ(error(cmd), 0) << cp::to_bytes(cmd.get(u"Response").value.text());
  ASSERT_TRUE(voc.put(u"RecordId", u"LOGIN"));
  ASSERT_TRUE(voc.put(u"Record", u"PA\u00FECLEAR.FILE LOGIN.SCRATCH"));
  ASSERT_TRUE(voc.call(u"Write"));
  ASSERT_EQ(error(voc), 0);

  Auto s = session(u"DEMO.VONDREL", 2);
  CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.boolean());
  Auto login = returned(s.get(u"Command"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login.get(u"CommandStatus").value.i4(), 1) << bytes_of(login.get(u"Response")) << server_->log();
  EXPECT_NE(bytes_of(login.get(u"Response")).find("Clear file LOGIN.SCRATCH"), std::string::npos);
  // Nothing else runs while the command waits; the answer finishes it.
  Auto blocked = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  EXPECT_FALSE(blocked);
  EXPECT_EQ(error(s), 30114);
  ASSERT_TRUE(login.call(u"Reply", u"N"));
  EXPECT_EQ(error(login), 0);
  EXPECT_EQ(login.get(u"CommandStatus").value.i4(), 0);
  EXPECT_TRUE(returned(s.call(u"OpenFile", u"CUSTOMERS")));

  ASSERT_TRUE(voc.call(u"DeleteRecord"));
  EXPECT_EQ(error(voc), 0);
}

TEST_F(Server, OpenFileAndOpenDictionaryNameTheRightFile) {
  Auto s = connected();
  Auto dict = returned(s.call(u"OpenFile", u"  dict  CUSTOMERS"));
  ASSERT_TRUE(dict) << error(s);
  EXPECT_EQ(dict.get(u"FileName").value.text(), u"DICT CUSTOMERS");
  ASSERT_TRUE(dict.put(u"RecordId", u"CITY"));
  ASSERT_TRUE(dict.put(u"Record", u"D\u00FE2\u00FE\u00FECity\u00FE10L\u00FES"));
  ASSERT_TRUE(dict.call(u"Write"));
  ASSERT_EQ(error(dict), 0);
  // The same item through a dictionary object, opened from a name and from a file object.
  Auto data = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  ASSERT_TRUE(data);
  for (Variant how : {Variant(u"CUSTOMERS"), Variant(data.get())}) {
    Auto d = returned(s.call(u"OpenDictionary", how));
    ASSERT_TRUE(d) << error(s);
    EXPECT_EQ(d.get(u"FileName").value.text(), u"DICT CUSTOMERS");
    ASSERT_TRUE(d.put(u"RecordId", u"CITY"));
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
  EXPECT_FALSE(returned(s.call(u"OpenDictionary", 42)));
  EXPECT_EQ(error(s), 0) << "anything else: no object and no error";
  EXPECT_FALSE(returned(s.call(u"OpenFile", u"NO.SUCH.FILE")));
  EXPECT_NE(error(s), 0);
}

// What a second session sees of the locks each strategy leaves behind.
TEST_F(Server, LockStrategiesAsASecondSessionSeesThem) {
  Auto two = connected();
  struct Case {
    int32_t lock, release;
    std::vector<const char16_t*> ops;  // after RecordId C1001
    bool locked;                       // does the second session find C1001 locked?
  } cases[] = {
      {1, 4, {u"Read"}, true},
      {0, 4, {u"Read"}, false},
      {1, 2, {u"Read"}, false},                   // released after the read
      {1, 12, {u"Read", u"@C1002"}, false},       // released when the id changes
      {1, 4, {u"Read", u"@C1002"}, true},         // explicitly: kept
      {1, 1, {u"Read", u"Write"}, false},         // released by the write
      {1, 4, {u"Read", u"Write"}, true},
      {1, 4, {u"Read", u"UnlockRecord"}, false},
      {2, 4, {u"Read"}, true},                    // shared: no exclusive lock for others
      {0, 4, {u"LockRecord1"}, true},
      {0, 4, {u"LockFile"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lock " + std::to_string(c.lock) + " release " + std::to_string(c.release) + " " +
                 au::to_utf8(c.ops.back()));
    // A session of its own for each case: its locks end with it.
    Auto one = connected();
    Auto f = returned(one.call(u"OpenFile", u"CUSTOMERS"));
    ASSERT_TRUE(f);
    f.put(u"LockStrategy", c.lock);
    f.put(u"BlockingStrategy", 2);
    f.put(u"ReleaseStrategy", c.release);
    f.put(u"RecordId", u"C1001");
    for (const char16_t* op : c.ops) {
      std::u16string o = op;
      if (o[0] == u'@') {
        ASSERT_TRUE(f.put(u"RecordId", o.substr(1)));
      } else if (o == u"LockRecord1") {
        ASSERT_TRUE(f.call(u"LockRecord", 1));
      } else {
        ASSERT_TRUE(f.call(op));
      }
      ASSERT_EQ(error(f), 0) << au::to_utf8(o);
    }
    Auto g = returned(two.call(u"OpenFile", u"CUSTOMERS"));
    g.put(u"LockStrategy", 1);
    g.put(u"RecordId", u"C1001");
    ASSERT_TRUE(g.call(u"Read"));
    const int32_t seen = error(g);
    EXPECT_EQ(seen != 0, c.locked) << seen;
    if (c.locked) {
      EXPECT_TRUE(seen == 30002 || seen == 30003) << seen;
      EXPECT_GT(g.get(u"Status").value.i4(), 0) << "the holder's user number";
    }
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
  Auto old = returned(f.get(u"Record"));
  EXPECT_EQ(extract(old).substr(0, 17), "Tomas Vilar\xFEPorto");
  ASSERT_TRUE(f.put(u"RecordId", u"NOBODY"));
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(error(f), 30001);
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "");
  EXPECT_NE(extract(old), "") << "a reference to the old array keeps the old record";

  ASSERT_TRUE(f.put(u"RecordId", u"C2000"));
  ASSERT_TRUE(f.put(u"Record", text("Two FE Fields")));
  ASSERT_TRUE(f.call(u"Write"));
  ASSERT_EQ(error(f), 0);
  ASSERT_TRUE(f.call(u"ReadField", 2));
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "Fields");
  EXPECT_EQ(f.put(u"Record", 12).error.description, tavrin::texts::kCannotConvertToDynArray);

  // A record id with marks and NUL bytes goes to the server as bytes; its status comes back.
  ASSERT_TRUE(f.put(u"RecordId", std::u16string(u"A\u00FEB\0C", 5)));
  ASSERT_TRUE(f.call(u"Write"));
  EXPECT_EQ(error(f), 30005);
  Auto none = returned(s.call(u"OpenFile", std::u16string(u"CUST\0OMERS", 10)));
  EXPECT_FALSE(none);
  EXPECT_NE(error(s), 0);
}

TEST_F(Server, NamedFieldsThroughTheDictionary) {
  Auto s = connected();
  Auto d = returned(s.call(u"OpenDictionary", u"CUSTOMERS"));
  ASSERT_TRUE(d);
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
  } writes[] = {{u"BALANCE", u"12.34", 0},       {u"LABEL", u"x", 40007}, {u"BADLOC", u"x", 40008},
                {u"NO.SUCH.ITEM", u"x", 30001},  {u"BALANCE", u"abc", 40008}};
  for (const Case& c : writes) {
    ASSERT_TRUE(f.call(u"WriteNamedField", c.field, c.value));
    EXPECT_EQ(error(f), c.error) << au::to_utf8(c.field) << " " << au::to_utf8(c.value);
  }
  ASSERT_TRUE(f.call(u"ReadField", 3));
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "1234") << "stored in internal form";
  ASSERT_TRUE(f.call(u"ReadNamedField", u"BALANCE"));
  EXPECT_EQ(error(f), 0);
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "12.34") << "read in external form";
  ASSERT_TRUE(f.call(u"ReadNamedField", u"LABEL"));
  EXPECT_EQ(error(f), 0);
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "Mei OkaforLagos");
  EXPECT_EQ(f.call(u"IType", u"C1001", u"LABEL").value.text(), u"Ada BrennanLeeds");
  ASSERT_TRUE(f.call(u"ReadNamedField", u"NO.SUCH.ITEM"));
  EXPECT_EQ(error(f), 40008);
}

TEST_F(Server, SequentialFileReadsAProgramWholeOrInBlocks) {
  Auto s = connected();
  std::string program;
  for (int i = 0; program.size() < 50000; ++i) program += "      PRINT \"line " + std::to_string(i) + "\"\n";
  Auto w = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", true));
  ASSERT_TRUE(w) << error(s);
  ASSERT_TRUE(w.call(u"WriteBlk", cp::to_text(program)));
  ASSERT_EQ(error(w), 0);
  ASSERT_TRUE(w.call(u"CloseSeqFile"));

  Auto whole = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", false));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole.get(u"FileName").value.text(), u"BP");
  EXPECT_EQ(whole.get(u"RecordId").value.text(), u"BIG.PROGRAM");
  ASSERT_TRUE(whole.put(u"ReadSize", 1000000));
  EXPECT_EQ(bytes_of(whole.call(u"ReadBlk")), program);
  EXPECT_EQ(whole.get(u"ReadSize").value.i4(), static_cast<int32_t>(program.size()));

  Auto blocks = returned(s.call(u"OpenSequential", u"BP", u"BIG.PROGRAM", false));
  std::string joined;
  for (int n = 0; n < 100; ++n) {
    std::string b = bytes_of(blocks.call(u"ReadBlk"));
    if (b.empty()) break;
    EXPECT_LE(b.size(), 2048u);
    joined += b;
  }
  error(blocks);
  EXPECT_EQ(joined, program);
  ASSERT_TRUE(blocks.call(u"FileSeek", 0, 0));
  EXPECT_EQ(bytes_of(blocks.call(u"ReadLine")), "      PRINT \"line 0\"");
  ASSERT_TRUE(blocks.put(u"Timeout", 5));
  EXPECT_EQ(error(blocks), 0);
  EXPECT_EQ(blocks.get(u"Timeout").value.i4(), 5);
  ASSERT_TRUE(blocks.call(u"CloseSeqFile"));
  ASSERT_TRUE(blocks.call(u"ReadLine"));
  EXPECT_EQ(error(blocks), 30095);
}

// The server dies under an open session: the first call meets the call-level library's
// connection-loss code, and the objects then fail locally.
TEST(ServerLoss, ObjectsCloseAndTheSessionDisconnects) {
  SuiteRegistry registry;
  registry.SetUp();
  DevServer server;
  ASSERT_TRUE(server.running()) << server.why();
  Auto s;
  ASSERT_EQ(Auto::create("Tavrin.ZeloaifCtrl", &s), au::S_OK);
  s.put(u"ShowConnectDialog", 0);
  s.put(u"HostName", au::from_utf8(server.host_spec()));
  s.put(u"UserName", au::from_utf8(server.user()));
  s.put(u"Password", au::from_utf8(server.password()));
  s.put(u"AccountPath", u"DEMO.ORVANE");
  ASSERT_TRUE(s.call(u"Connect").value.boolean()) << error(s);
  Auto f = returned(s.call(u"OpenFile", u"CUSTOMERS"));
  Auto q = returned(s.call(u"OpenSequential", u"BP", u"HELLO", false));
  ASSERT_TRUE(f && q);
  f.put(u"RecordId", u"C1001");

  server.crash();
  ASSERT_TRUE(f.call(u"Read"));
  const int32_t lost = error(f);
  EXPECT_GE(lost, 81000);
  EXPECT_LE(lost, 81999);
  EXPECT_FALSE(f.call(u"IsOpen").value.boolean());
  ASSERT_TRUE(q.call(u"ReadBlk"));
  EXPECT_NE(error(q), 0);
  EXPECT_FALSE(q.call(u"IsOpen").value.boolean());
  ASSERT_TRUE(s.call(u"GetAtVariable", 1));
  const int32_t session_lost = error(s);
  EXPECT_GE(session_lost, 81000);
  EXPECT_FALSE(s.call(u"IsActive").value.boolean()) << "the exit check disconnected it";
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(error(f), 30095);
  ASSERT_TRUE(q.call(u"ReadLine"));
  EXPECT_EQ(error(q), 30095);
  EXPECT_FALSE(returned(s.call(u"OpenFile", u"CUSTOMERS")));
  EXPECT_EQ(error(s), 39120);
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
    ASSERT_LT(ids.size(), 10u);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"C1001", "C1002", "C1003", "C1004", "C1005"}));
  // Selected again, the flag is back at 0.
  ASSERT_TRUE(list.call(u"Select", Variant(cust.get())));
  EXPECT_FALSE(list.get(u"LastRecordRead").value.boolean());

  // Nothing and an object that is no file are raised whatever ExceptionOnError holds.
  CallResult none = list.call(u"Select", Variant(static_cast<au::IDispatch*>(nullptr)));
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(cp::to_bytes(none.error.description), "IDS_BADARG - Tavrin - Bad file argument.");
  Auto array = returned(s.call(u"DynamicArray"));
  CallResult other = list.call(u"Select", Variant(array.get()));
  EXPECT_FALSE(other.ok());
  EXPECT_EQ(cp::to_bytes(other.error.description), "40003 - IDS_CANTOPENFILE - Tavrin can't open the file");
}

}  // namespace
}  // namespace tavrin_test
