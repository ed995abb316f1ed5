// Commands, BASIC and FORMAT, the string and conversion functions, I-types, subroutines, NLS and
// indexes through the protocol, against the real devserver binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "client/include/ovclnt32.h"
#include "devserver/testing/devserver_fixture.h"
#include "rpc_client.h"

namespace fs = std::filesystem;
using devserver::testing::DevServer;
using namespace devtest;

namespace {

// Account names passed to login; kOrvane is the default, and both are also the directory names
// under accounts/ that disk reads records from.
constexpr const char* kOrvane = "DEMO.ORVANE";
constexpr const char* kVondrel = "DEMO.VONDREL";
const std::string SM = "\xFC";

// What run gathers from one command: the status of the last reply, the text of every output block
// joined in order, and the two trailer integers, which stay -1 when the command ended without a
// status 1 block.
struct Finished {
  int32_t status = 0;
  std::string output;
  int32_t value1 = -1, value2 = -1;
  int blocks = 0;
};

// Each test gets a fresh DevServer through the member below, so files created or cleared in one
// test never reach another.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.running()) << server.why(); }
  // A stop that does not return 0 fails the test after its body has run, with the server log
  // attached.
  void TearDown() override { EXPECT_EQ(server.stop(), 0) << server.log(); }

  void login(Client& c, const std::string& account = kOrvane) {
    // The service name is always defcs and the credentials always the fixture's own; only the
    // account varies.
    ASSERT_EQ(c.login(server.host_spec(), "defcs", server.user(), server.password(), account), 0) << server.log();
  }
  // Runs a command, collecting every block, and reads the trailer of the last one.
  Finished run(Client& c, const std::string& command, int32_t block = 4096) {
    Finished f;
    // Call 15 starts the command with the block size that caps each output block.
    Result r = c.call({I(15), I(block), B(command)});
    for (;;) {
      f.status = r.status();
      // Only statuses 1 and 22002 carry output; anything else, such as the 39119 prompt, ends the
      // loop with empty output and value1 and value2 left at -1.
      if (f.status != 1 && f.status != 22002) break;
      f.output += r.bytes(1);
      ++f.blocks;
      // Status 1 marks the last block, and a separate trailer packet follows it, so it must be
      // read here or the next call would receive it as its reply.
      if (f.status == 1) {
        Result t = c.read_packet();
        f.value1 = t.integer(1);
        f.value2 = t.integer(2);
        break;
      }
      // Status 22002 means more output is waiting; call 66 with the same block size fetches the
      // next block. LIST CUSTOMERS with 64-byte blocks goes round here more than five times before
      // its status 1 block.
      r = c.call({I(66), I(block)});
    }
    return f;
  }
  std::string disk(const std::string& account, const std::string& file, const std::string& id) {
    // Reads the record straight from the server's root, bypassing the protocol, so tests can check
    // exactly what was stored.
    std::ifstream f(server.root() + "/accounts/" + account + "/" + file + "/" + id, std::ios::binary);
    // The marker string keeps an absent record apart from an empty one; the faulty-program test
    // relies on it to prove no object was written.
    if (!f) return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  void write(Client& c, const std::string& file, const std::string& id, const std::string& rec, int32_t dict = 0) {
    // dict is passed through to open; the I-type test passes 1 for the items it then uses as field
    // names.
    int32_t h = c.open(file, dict);
    ASSERT_GT(h, 0) << file;
    ASSERT_EQ(c.call({I(61), I(h), I(0), B(id), B(rec)}).status(), 0);
    // The handle is sent back with call 5 and the reply is not checked.
    c.call({I(5), I(h)});
  }
  std::vector<std::string> read_list(Client& c, int32_t list) {
    Result r = c.call({I(39), I(list)});
    std::vector<std::string> out;
    // A failing list read gives an empty vector, which differs from a list holding one empty id.
    if (r.status() != 0) return out;
    std::string ids = r.bytes(2);
    size_t start = 0;
    // Splits the ids on FM; "A" FM "B" gives {"A", "B"}, and an empty string still yields one
    // empty element, because the first find fails and substr(0) is pushed before the break.
    for (size_t p = ids.find(FM);; p = ids.find(FM, start)) {
      out.push_back(ids.substr(start, p == std::string::npos ? std::string::npos : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    return out;
  }

  DevServer server;
};

TEST_F(Commands, ProgramBrowserSelectsAndSavedLists) {
  struct Case {
    const char* account;
    const char* command;
    std::vector<std::string> list;
  } cases[] = {
      {kOrvane, "SSELECT VOC WITH F1 LIKE ...F...", {"&SAVEDLISTS&", "BP", "BP.O", "CUSTOMERS", "DICT.DICT", "VOC"}},
      {kVondrel, "SSELECT VOC WITH F1 LIKE ...DIR...", {"&SAVEDLISTS&", "BP"}},
  };
  // Each case logs into its own account on a fresh client, so select list 0 starts empty each
  // time.
  for (const auto& k : cases) {
    Client c;
    login(c, k.account);
    Finished f = run(c, k.command);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.output, std::to_string(k.list.size()) + " records selected to select list #0.\r\n");
    EXPECT_EQ(f.value1, 0);
    // The second trailer integer carries the selected count, matching the count in the printed
    // message.
    EXPECT_EQ(f.value2, static_cast<int32_t>(k.list.size()));
    EXPECT_EQ(read_list(c, 0), k.list) << k.command;
  }
  Client c;
  login(c);
  Finished f = run(c, "SELECT CUSTOMERS WITH F2 = \"Leeds\" OR F2 = Cork TO 3");
  EXPECT_EQ(f.output, "2 records selected to select list #3.\r\n");
  EXPECT_EQ(f.value2, 0);  // list 0 is untouched
  // The saved list lands on disk as one id per line, each followed by a newline, in the order
  // selected.
  f = run(c, "SAVE.LIST NORTH FROM 3");
  EXPECT_EQ(f.output, "2 record ids saved to list \"NORTH\".\r\n");
  EXPECT_EQ(disk(kOrvane, "&SAVEDLISTS&", "NORTH"), "C1001\nC1004\n");
  // Call 24 loads the saved list NORTH into list 5, shown by reading list 5 back.
  EXPECT_EQ(c.call({I(24), I(5), B("NORTH")}).status(), 0);
  EXPECT_EQ(read_list(c, 5), (std::vector<std::string>{"C1001", "C1004"}));
  f = run(c, "GET.LIST NORTH");
  EXPECT_EQ(f.value2, 2);
  f = run(c, "COUNT CUSTOMERS");
  EXPECT_EQ(f.output, "5 records counted.\r\n");
}

TEST_F(Commands, LongListingInBlocksPromptsAndCancel) {
  Client c;
  login(c);
  // A listing of several blocks: every block full but the last, nothing lost between them.
  Finished f = run(c, "LIST CUSTOMERS", 64);
  EXPECT_EQ(f.status, 1);
  EXPECT_GT(f.blocks, 5);
  EXPECT_NE(f.output.find("C1005\r\n  001 Rita Svensson\r\n"), std::string::npos) << f.output;
  EXPECT_NE(f.output.find("5 records listed.\r\n"), std::string::npos);
  // 1 << 20 bytes is enough for the whole listing, so exactly one block comes back.
  Finished whole = run(c, "LIST CUSTOMERS", 1 << 20);
  EXPECT_EQ(whole.blocks, 1);
  EXPECT_EQ(whole.output, f.output);

  // A question answered.
  Result r = c.call({I(15), I(4096), B("CLEAR.FILE CUSTOMERS")});
  // Status 39119 is a question; its text arrives in argument 1 and the command waits for call 67.
  ASSERT_EQ(r.status(), 39119);
  EXPECT_EQ(r.bytes(1), "Clear file CUSTOMERS (5 records)? (Y/N) ");
  // Call 67 sends the answer and a block size; the reply behaves like a command block, with status
  // 1 followed by a trailer packet.
  r = c.call({I(67), B("N\n"), I(4096)});
  ASSERT_EQ(r.status(), 1);
  EXPECT_EQ(r.bytes(1), "\r\nFile CUSTOMERS not cleared.\r\n");
  Result t = c.read_packet();
  // A declined clear reports 1 as the first trailer value, against 0 for the cleared run at the
  // end of this test.
  EXPECT_EQ(t.integer(1), 1);

  // A question cancelled: the session works on, and continuing has nothing to continue.
  ASSERT_EQ(c.call({I(15), I(4096), B("CLEAR.FILE CUSTOMERS")}).status(), 39119);
  // Call 68 drops the question; the record read that follows proves nothing was cleared.
  EXPECT_EQ(c.call({I(68)}).status(), 0);
  int32_t h = c.open("CUSTOMERS");
  EXPECT_EQ(c.call({I(37), I(h), I(0), B("C1001")}).status(), 0);
  // With no command in progress, continuing, answering and cancelling all give 39130.
  EXPECT_EQ(c.call({I(66), I(4096)}).status(), 39130);
  EXPECT_EQ(c.call({I(67), B("Y"), I(4096)}).status(), 39130);
  EXPECT_EQ(c.call({I(68)}).status(), 39130);
  // A command started with block size 0 is refused with 39102.
  EXPECT_EQ(c.call({I(15), I(0), B("WHO")}).status(), 39102);
  EXPECT_NE(server.log().find("no command is in progress"), std::string::npos);

  // A reply while output is still waiting is refused; the rest still comes.
  ASSERT_EQ(c.call({I(15), I(8), B("LIST CUSTOMERS")}).status(), 22002);
  EXPECT_EQ(c.call({I(67), B("Y"), I(8)}).status(), 39131);
  EXPECT_EQ(c.call({I(68)}).status(), 0);

  // Queued input answers the question; the answer shows in the output.
  ASSERT_EQ(c.call({I(11), B("Y")}).status(), 0);
  f = run(c, "CLEAR.FILE CUSTOMERS");
  EXPECT_EQ(f.output, "Clear file CUSTOMERS (5 records)? (Y/N) Y\r\nFile CUSTOMERS cleared.\r\n");
  EXPECT_EQ(f.value1, 0);
  // 30001 on the read shows the record went with the cleared file.
  EXPECT_EQ(c.call({I(37), I(h), I(0), B("C1001")}).status(), 30001);
}

TEST_F(Commands, BasicCompilesToWhereEachKindKeepsObjects) {
  Client o;
  login(o);
  // In the Orvane account the object goes to BP.O under the same name, and +$PICK selects the
  // flavour shown in the output.
  Finished f = run(o, "BASIC BP CUSTOMER.LIST +$PICK");
  EXPECT_EQ(f.value1, 0) << f.output;
  EXPECT_EQ(f.output.substr(0, f.output.find("\r\n")),
            "Compiling: Source = 'BP/CUSTOMER.LIST', Object = 'BP.O/CUSTOMER.LIST'");
  EXPECT_NE(f.output.find("Flavour: PICK\r\n"), std::string::npos);
  EXPECT_NE(f.output.find("Compilation complete.\r\n"), std::string::npos);
  // 30 characters cover exactly the two header lines: 16 for the first line with its newline and
  // 14 for "CUSTOMER.LIST\n".
  EXPECT_EQ(disk(kOrvane, "BP.O", "CUSTOMER.LIST").substr(0, 30), "PENLOW-OBJECT 1\nCUSTOMER.LIST\n");

  // The object file is made on the first compile when the VOC has none.
  EXPECT_EQ(run(o, "CREATE.FILE SRC2 1").value1, 0);
  write(o, "SRC2", "P", "CRT 1" + FM + "END");
  f = run(o, "BASIC SRC2 P");
  EXPECT_NE(f.output.find("Created object file \"SRC2.O\"."), std::string::npos) << f.output;
  // The object for P is the header, the program name, then each source line ending in a newline.
  EXPECT_EQ(disk(kOrvane, "SRC2.O", "P"), "PENLOW-OBJECT 1\nP\nCRT 1\nEND\n");
  // A missing program sets the first trailer value to 1.
  EXPECT_EQ(run(o, "BASIC BP NO.SUCH.PROGRAM").value1, 1);

  Client v;
  login(v, kVondrel);
  f = run(v, "BASICTYPE \"P\"");
  EXPECT_EQ(f.output, "BASICTYPE set to P.\r\n");
  // BASICTYPE accepts P and refuses Q, and the Orvane account has no BASICTYPE verb at all.
  EXPECT_EQ(run(v, "BASICTYPE \"Q\"").value1, 1);
  EXPECT_EQ(run(o, "BASICTYPE \"P\"").output, "Verb \"BASICTYPE\" is not in your VOC.\r\n");
  f = run(v, "BASIC BP FIBONACCI");
  EXPECT_EQ(f.value1, 0) << f.output;
  // In the Vondrel account the object stays in BP, named with a leading underscore.
  EXPECT_NE(f.output.find("Object = 'BP/_FIBONACCI'"), std::string::npos);
  EXPECT_NE(f.output.find("BASICTYPE: P\r\n"), std::string::npos);
  // 26 characters: 16 for the first header line and 10 for "FIBONACCI\n".
  EXPECT_EQ(disk(kVondrel, "BP", "_FIBONACCI").substr(0, 26), "PENLOW-OBJECT 1\nFIBONACCI\n");
}

TEST_F(Commands, FaultyProgramsListTheLineAndWriteNoObject) {
  struct Case {
    const char* what;
    std::string program;
    int line;
    const char* text;  // the faulty line as listed
    const char* message;
  } cases[] = {
      {"unclosed IF", "X = 1" + FM + "IF X THEN" + FM + "  CRT X", 2, "0002 IF X THEN", "THEN block has no END"},
      {"NEXT without FOR", "X = 1" + FM + "CRT X" + FM + "NEXT X", 3, "0003 NEXT X", "NEXT without FOR"},
      {"missing END CASE", "BEGIN CASE" + FM + "  CASE 1" + FM + "    CRT 1", 1, "0001 BEGIN CASE",
       "BEGIN CASE has no END CASE"},
      {"unknown GOSUB label", "CRT 1" + FM + "GOSUB NOWHERE" + FM + "STOP", 2, "0002 GOSUB NOWHERE",
       "label NOWHERE is not defined"},
      {"unterminated string", "CRT 'a'" + FM + "CRT \"broken", 2, "0002 CRT \"broken", "unterminated string"},
  };
  Client c;
  login(c);
  for (const auto& k : cases) {
    // Every case overwrites the same BAD item, so the disk check only proves the current case
    // wrote no object.
    write(c, "BP", "BAD", k.program);
    Finished f = run(c, "BASIC BP BAD");
    EXPECT_EQ(f.status, 1) << k.what;
    EXPECT_EQ(f.value1, 1) << k.what;
    std::string expected =
        std::string(k.text) + "\r\n*** Error line " + std::to_string(k.line) + ": " + k.message + "\r\n";
    EXPECT_NE(f.output.find(expected), std::string::npos) << k.what << "\n" << f.output;
    EXPECT_NE(f.output.find("Compilation failed: 1 error, no object written.\r\n"), std::string::npos) << k.what;
    EXPECT_EQ(disk(kOrvane, "BP.O", "BAD"), "<missing>") << k.what;
  }
}

TEST_F(Commands, FormatReindentsTheStoredProgram) {
  Client c;
  login(c);
  write(c, "BP", "MESSY",
        "* messy" + FM + "FOR I = 1 TO 3" + FM + "IF I > 1 THEN" + FM + "CRT I" + FM + "END" + FM + "NEXT I" + FM +
            "END");
  // Seven source lines are all re-indented: nesting shown in the stored result is six spaces at
  // the base plus three per open FOR or IF.
  Finished f = run(c, "FORMAT BP MESSY");
  EXPECT_EQ(f.value1, 0);
  EXPECT_EQ(f.output, "Formatted BP MESSY: 7 lines, 7 re-indented.\r\n");
  // Comments move with the code around them.
  EXPECT_EQ(disk(kOrvane, "BP", "MESSY"),
            "      * messy\n      FOR I = 1 TO 3\n         IF I > 1 THEN\n            CRT I\n         END\n      NEXT "
            "I\n      END\n");
  // A second FORMAT finds nothing to change, so formatting is stable on its own output.
  f = run(c, "FORMAT BP MESSY");
  EXPECT_EQ(f.output, "Formatted BP MESSY: 7 lines, 0 re-indented.\r\n");
  // FORMAT without an item name sets the first trailer value to 1.
  EXPECT_EQ(run(c, "FORMAT BP").value1, 1);
}

TEST_F(Commands, StringAndConversionFunctionsOverTheWire) {
  Client c;
  login(c);
  // d holds two fields, the second with a VM inside, and serves the counting, extracting, lowering
  // and deleting cases.
  const std::string d = "A" + FM + "B" + VM + "C";
  struct Case {
    const char* what;
    std::vector<Value> request;
    std::vector<Value> reply;
  } cases[] = {
      {"oconv date", {I(33), B("0"), B("D2/")}, {I(0), I(0), B("12/31/67")}},
      {"oconv bad data", {I(33), B("x"), B("D")}, {I(0), I(1), B("x")}},
      {"oconv no such code", {I(33), B("x"), B("ZZ")}, {I(0), I(2), B("x")}},
      {"iconv time", {I(26), B("01:00PM"), B("MTH")}, {I(0), I(0), B("46800")}},
      {"iconv empty", {I(26), B(""), B("MD2")}, {I(0), I(0), B("")}},
      {"fmt", {I(22), B("abc"), B("5R")}, {I(0), I(0), B("  abc")}},
      {"fmt bad", {I(22), B("abc"), B("?")}, {I(0), I(2), B("abc")}},
      {"alpha", {I(1), B("abc")}, {I(1)}},
      {"alpha no", {I(1), B("ab1")}, {I(0)}},
      {"convert", {I(9), B("ab"), B("AB"), B("abc")}, {I(0), B("ABc")}},
      {"count", {I(10), B("TTTT"), B("TT")}, {I(0), I(3)}},
      {"dcount", {I(13), B(d), B(FM)}, {I(0), I(2)}},
      {"extract", {I(16), I(2), I(2), I(0), B(d)}, {I(0), B("C")}},
      {"extract beyond", {I(16), I(9), I(0), I(0), B(d)}, {I(0), B("")}},
      {"field", {I(17), I(2), I(1), B("A.B.C"), B(".")}, {I(0), B("B"), I(2), I(4)}},
      {"field store", {I(18), I(2), I(1), B("A.B.C"), B("."), B("X")}, {I(0), B("A.X.C")}},
      {"insert", {I(28), I(1), I(0), I(0), B("X"), B(d)}, {I(0), B("X" + FM + d)}},
      {"replace", {I(46), I(3), I(0), I(0), B("X"), B("A")}, {I(0), B("A" + FM + FM + "X")}},
      {"delete", {I(51), I(2), I(1), I(0), B(d)}, {I(0), B("A" + FM + "C")}},
      {"locate", {I(30), I(0), I(0), I(0), B("A" + FM + "C"), B("B"), B("AL")}, {I(0), I(0), I(2)}},
      {"locate bad order", {I(30), I(0), I(0), I(0), B("A"), B("B"), B("XX")}, {I(39102)}},
      {"lower", {I(32), B(d)}, {I(0), B("A" + VM + "B" + SM + "C")}},
      {"raise", {I(36), B("A" + VM + "B")}, {I(0), B(d.substr(0, 3))}},
      {"trim", {I(58), B("  a  b "), B(" "), B("R")}, {I(0), B("a b")}},
      {"trim bad option", {I(58), B("a"), B(" "), B("Q")}, {I(39102)}},
      {"huge position", {I(46), I(1 << 30), I(0), I(0), B("X"), B("")}, {I(30022)}},
  };
  // Successful replies start with 0; where a second integer follows, as in the oconv cases, it is
  // 0, 1 or 2 for a good conversion, bad data or an unknown code. Errors such as 39102 or 30022
  // come back as that code alone.
  for (const auto& k : cases) {
    Result r = c.call(k.request);
    ASSERT_EQ(r.rpc, 0) << k.what;
    // Sizes must match exactly, so an error reply with extra arguments would fail here.
    ASSERT_EQ(r.args.size(), k.reply.size()) << k.what;
    for (size_t i = 0; i < k.reply.size(); ++i) {
      // Each expected value chooses the comparison by its own type: integers by i, everything else
      // by s.
      if (k.reply[i].type == OVRPC_INTEGER)
        EXPECT_EQ(r.args[i].i, k.reply[i].i) << k.what << " arg " << i;
      else
        EXPECT_EQ(r.args[i].s, k.reply[i].s) << k.what << " arg " << i;
    }
  }
}

TEST_F(Commands, TheVocSelectsFilesByTypeWithoutOpeningThem) {
  Client c;
  login(c);
  // Types 1 and 19 are wanted in the selection and type 18 is the one that must stay out.
  for (const char* command : {"CREATE.FILE TDIR 1", "CREATE.FILE TDIR19 19", "CREATE.FILE THASH 18"})
    ASSERT_NE(run(c, command).output.find("Created file"), std::string::npos) << command;
  // A pointer to nothing and one that leaves the account have no type.
  write(c, "VOC", "GONE", "F" + FM + "NOWHERE" + FM + "D_NOWHERE");
  write(c, "VOC", "OUTSIDE", "F" + FM + "../../etc" + FM + "D_X");
  Finished f = run(c, "SSELECT VOC WITH FILE.TYPE = 1 OR WITH FILE.TYPE = 19");
  ASSERT_NE(f.output.find("selected to select list #0"), std::string::npos) << f.output;
  std::vector<std::string> ids = read_list(c, 0);
  // BP, created with the demo, is expected among the type 1 or 19 files along with the two new
  // ones.
  for (const char* id : {"TDIR", "TDIR19", "BP"}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  for (const char* id : {"THASH", "CUSTOMERS", "VOC", "GONE", "OUTSIDE", "LIST"})
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  Result r = c.call({I(29), B("VOC"), B("THASH"), B("FILE.TYPE")});
  EXPECT_EQ(r.status(), 0);
  // Call 29 reads FILE.TYPE through the VOC dictionary; THASH reports the 18 it was created with.
  EXPECT_EQ(r.bytes(1), "18");
  r = c.call({I(29), B("VOC"), B("GONE"), B("FILE.TYPE")});
  EXPECT_EQ(r.status(), 0);
  // A pointer to nothing may answer with no value or an empty one; both are accepted.
  EXPECT_TRUE(r.args.size() < 2 || r.bytes(1).empty());
  EXPECT_TRUE(server.wait_for_log("VOC pointer OUTSIDE names"));  // refused and logged, as an open is
}

TEST_F(Commands, ITypesTransAndSubroutines) {
  Client c;
  login(c);
  // The trailing 1 writes these items into the dictionary of CUSTOMERS: CITY reads field 2, JOINED
  // reads field 5 through D4/, LABEL is an I-type built from F1 and CITY, and BROKEN has an
  // incomplete expression.
  write(c, "CUSTOMERS", "CITY", "D" + FM + "2", 1);
  write(c, "CUSTOMERS", "JOINED", "D" + FM + "5" + FM + "D4/", 1);
  write(c, "CUSTOMERS", "LABEL", "I" + FM + "F1 : \", \" : UPCASE(CITY)", 1);
  write(c, "CUSTOMERS", "BROKEN", "I" + FM + "F1 +", 1);
  int32_t h = c.open("CUSTOMERS");
  // Call 65 stores 18264 in field 5 of C1001, which JOINED later shows as 01/01/2018.
  ASSERT_EQ(c.call({I(65), I(h), I(0), I(5), B("C1001"), B("18264")}).status(), 0);

  Result r = c.call({I(29), B("CUSTOMERS"), B("C1001"), B("LABEL")});
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(1), "Ada Brennan, LEEDS");
  // An I-type that does not compile gives 39138, a missing record 30001 and a missing file 30016.
  EXPECT_EQ(c.call({I(29), B("CUSTOMERS"), B("C1001"), B("BROKEN")}).status(), 39138);
  EXPECT_EQ(c.call({I(29), B("CUSTOMERS"), B("NOBODY"), B("LABEL")}).status(), 30001);
  EXPECT_EQ(c.call({I(29), B("NOFILE"), B("C1001"), B("LABEL")}).status(), 30016);

  // Call 56 translates field 2 of C1002; code X gives the value with 0 in argument 1.
  r = c.call({I(56), B("CUSTOMERS"), B("C1002"), B("X"), I(2)});
  EXPECT_EQ(r.integer(1), 0);
  EXPECT_EQ(r.bytes(2), "Porto");
  // Code C on a missing record returns the id itself with 1 in argument 1.
  r = c.call({I(56), B("CUSTOMERS"), B("NOBODY"), B("C"), I(2)});
  EXPECT_EQ(r.integer(1), 1);
  EXPECT_EQ(r.bytes(2), "NOBODY");
  r = c.call({I(56), B("CUSTOMERS"), B("C1003"), B("N"), I(4)});  // no telephone: the id
  EXPECT_EQ(r.bytes(2), "C1003");
  // An unknown code letter is refused with 39102.
  EXPECT_EQ(c.call({I(56), B("CUSTOMERS"), B("C1001"), B("Q"), I(1)}).status(), 39102);

  // -OVORNF: seven arguments, the value through the item's conversion, errors in argument 6.
  r = c.call({I(52), I(7), B("-OVORNF"), B(""), B("CUSTOMERS"), B("0"), B("C1001"), B("JOINED"), B(""), B("")});
  ASSERT_EQ(r.status(), 0);
  // Eight arguments come back: the status and the seven given.
  ASSERT_EQ(r.args.size(), 8u);
  EXPECT_EQ(r.bytes(1), "01/01/2018");
  EXPECT_EQ(r.bytes(6), "0");
  EXPECT_EQ(r.bytes(7), "0");
  r = c.call({I(52), I(7), B("-OVORNF"), B(""), B("CUSTOMERS"), B("0"), B("NOBODY"), B("JOINED"), B(""), B("")});
  // A missing record reports 30001 in argument 7 and an unknown item 40008, while the call itself
  // still succeeds.
  EXPECT_EQ(r.bytes(7), "30001");
  r = c.call({I(52), I(7), B("-OVORNF"), B(""), B("CUSTOMERS"), B("0"), B("C1001"), B("NOSUCH"), B(""), B("")});
  EXPECT_EQ(r.bytes(7), "40008");
  // A record locked by another session: the holder's number comes back as the status.
  Client other;
  login(other);
  int32_t oh = other.open("CUSTOMERS");
  // The other session takes a lock on C1002 with call 43 and mode 2, so the lookup in mode 2 below
  // meets it.
  ASSERT_EQ(other.call({I(43), I(oh), I(2), B("C1002")}).status(), 0);
  r = c.call({I(52), I(7), B("-OVORNF"), B(""), B("CUSTOMERS"), B("2"), B("C1002"), B("CITY"), B(""), B("")});
  EXPECT_EQ(r.bytes(7), "30002");
  EXPECT_EQ(r.bytes(6), std::to_string(other.user_number()));

  // SWAP.ARGS returns its two arguments swapped in place.
  r = c.call({I(52), I(2), B("SWAP.ARGS"), B("left"), B("right")});
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(1), "right");
  EXPECT_EQ(r.bytes(2), "left");
  // An unknown subroutine gives 39132, one argument where two are expected gives 39133, and a
  // count of 3 with only one argument sent gives 39102.
  EXPECT_EQ(c.call({I(52), I(1), B("NO.SUCH.SUB"), B("x")}).status(), 39132);
  EXPECT_EQ(c.call({I(52), I(1), B("SWAP.ARGS"), B("x")}).status(), 39133);
  EXPECT_EQ(c.call({I(52), I(3), B("SWAP.ARGS"), B("x")}).status(), 39102);
  EXPECT_NE(server.log().find("NO.SUCH.SUB"), std::string::npos);
}

TEST_F(Commands, IndexesThroughCommandsAndCalls) {
  Client c;
  login(c);
  EXPECT_EQ(run(c, "CREATE.INDEX CUSTOMERS F2").output,
            "Index \"F2\" created on file CUSTOMERS; build it with BUILD.INDEX.\r\n");
  int32_t h = c.open("CUSTOMERS");
  // A created index cannot answer until BUILD.INDEX has run, so this lookup gets 30026.
  EXPECT_EQ(c.call({I(49), I(h), I(1), B("F2"), I(5), Value::Str("Leeds")}).status(), 30026);
  EXPECT_EQ(run(c, "BUILD.INDEX CUSTOMERS ALL").output, "1 index built on file CUSTOMERS.\r\n");
  // Call 49 with mode 5 and Leeds puts the matching ids in list 1, here only C1001.
  Result r = c.call({I(49), I(h), I(1), B("F2"), I(5), Value::Str("Leeds")});
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.integer(1), 0);
  EXPECT_EQ(read_list(c, 1), (std::vector<std::string>{"C1001"}));
  // Mode -1 with an empty value fills list 2 with the distinct indexed values, in sorted order.
  r = c.call({I(49), I(h), I(2), B("F2"), I(-1), Value::Str("")});
  EXPECT_EQ(r.integer(1), 0);
  EXPECT_EQ(read_list(c, 2), (std::vector<std::string>{"Cork", "Lagos", "Leeds", "Porto", "Uppsala"}));
  // Mode 4 with a value no record holds returns 1 in argument 1; an unknown index name gives
  // 30025.
  r = c.call({I(49), I(h), I(1), B("F2"), I(4), Value::Str("Oslo")});
  EXPECT_EQ(r.integer(1), 1);
  EXPECT_EQ(c.call({I(49), I(h), I(1), B("NOPE"), I(1), Value::Str("x")}).status(), 30025);

  // Call 27 with mode 0 names the file's indexes, and mode 2 describes one as four fields.
  r = c.call({I(27), I(h), I(0), Value::Str("")});
  EXPECT_EQ(r.bytes(1), "F2");
  r = c.call({I(27), I(h), I(2), Value::Str("F2")});
  EXPECT_EQ(r.bytes(1), "F2" + FM + "F" + FM + "1" + FM + "5");
  Finished f = run(c, "LIST.INDEX CUSTOMERS");
  EXPECT_NE(f.output.find("F2"), std::string::npos);
  EXPECT_NE(f.output.find("values: 5"), std::string::npos) << f.output;
  EXPECT_EQ(run(c, "DELETE.INDEX CUSTOMERS F2").output, "1 index deleted from file CUSTOMERS.\r\n");
  // Deleting an index that is already gone sets the first trailer value to 1.
  EXPECT_EQ(run(c, "DELETE.INDEX CUSTOMERS F2").value1, 1);
}

TEST_F(Commands, MapsAndLocales) {
  Client c;
  login(c);
  Result r = c.call({I(71)});
  EXPECT_EQ(r.bytes(1), "DEFAULT");
  // Setting a map returns eight arguments; the test joins arguments 2 to 7 and compares them as
  // one string.
  r = c.call({I(70), B("WIN:1252")});
  ASSERT_EQ(r.status(), 0);
  ASSERT_EQ(r.args.size(), 8u);
  EXPECT_EQ(r.integer(1), 0);
  EXPECT_EQ(r.bytes(2) + r.bytes(3) + r.bytes(4) + r.bytes(5) + r.bytes(6) + r.bytes(7), "\x80\xFB\xFC\xFD\xFE\xFF");
  EXPECT_EQ(c.call({I(71)}).bytes(1), "WIN:1252");
  r = c.call({I(70), B("utf8")});
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.bytes(6), "\xEF\xA3\xBE");  // the field mark: two bytes and more
  EXPECT_EQ(c.call({I(71)}).bytes(1), "UTF8");
  // An unknown map gives 39136 and leaves UTF8 in force, as the next call shows.
  EXPECT_EQ(c.call({I(70), B("WIN:9999")}).status(), 39136);
  EXPECT_EQ(c.call({I(71)}).bytes(1), "UTF8");

  // Category 0 sets every category at once: after category 3 is set apart, reading category 0
  // returns all five joined by FM, with DEFAULT in the fourth place.
  EXPECT_EQ(c.call({I(72), I(0), B("WIN:0409")}).status(), 0);
  EXPECT_EQ(c.call({I(72), I(3), B("DEFAULT")}).status(), 0);
  EXPECT_EQ(c.call({I(73), I(1)}).bytes(1), "WIN:0409");
  EXPECT_EQ(c.call({I(73), I(3)}).bytes(1), "DEFAULT");
  EXPECT_EQ(c.call({I(73), I(0)}).bytes(1),
            "WIN:0409" + FM + "WIN:0409" + FM + "DEFAULT" + FM + "WIN:0409" + FM + "WIN:0409");
  // Malformed locale names give 39137 and a category of 6 gives 30017.
  EXPECT_EQ(c.call({I(72), I(1), B("WIN:FFFF")}).status(), 39137);
  EXPECT_EQ(c.call({I(72), I(1), B("WIN:04")}).status(), 39137);
  EXPECT_EQ(c.call({I(72), I(6), B("DEFAULT")}).status(), 30017);
  // A convention of one category only.
  EXPECT_EQ(c.call({I(72), I(4), B("binary")}).status(), 0);
  EXPECT_EQ(c.call({I(73), I(4)}).bytes(1), "BINARY");
  // BINARY is refused in every other category tried here, and ISO8601 is accepted in category 1
  // but not category 2.
  for (int32_t category : {0, 1, 3, 5})
    EXPECT_EQ(c.call({I(72), I(category), B("BINARY")}).status(), 39137) << category;
  EXPECT_EQ(c.call({I(72), I(1), B("ISO8601")}).status(), 0);
  EXPECT_EQ(c.call({I(72), I(2), B("ISO8601")}).status(), 39137);
}

// The client library's login sets the map and locale up; a server without NLS still lets the
// session open, marked without NLS.
TEST(CommandsNls, LoginSetUpWithAndWithoutNls) {
  // Each pass starts its own server, so the --no-nls run shares nothing with the run before it.
  for (bool nls : {true, false}) {
    DevServer::Options o;
    if (!nls) o.extra_args = {"--no-nls"};
    DevServer server(o);
    ASSERT_TRUE(server.running()) << server.why();
    int32_t status = -1, v1 = 0, v2 = 0;
    VTBuffer out{0, nullptr};
    // VTOpenSession talks to the server through the client library rather than the raw calls used
    // above, and must open a session whether or not the server has NLS.
    int32_t session = VTOpenSession(server.host_spec().c_str(), server.user().c_str(), server.password().c_str(),
                                    kOrvane, &status, &out, &v1, &v2, VT_ORVANE, 0, nullptr);
    ASSERT_GT(session, 0) << status << server.log();
    EXPECT_EQ(status, 0);
    VTBuffer info{0, nullptr};
    // Session info item 6 reports NLS as "1" or "0".
    ASSERT_EQ(VTSessionInfo(6, &info), 0);
    EXPECT_EQ(std::string(info.data, static_cast<size_t>(info.length)), nls ? "1" : "0");
    VTFree(info.data);
    VTBuffer map{0, nullptr};
    // Without NLS, reading the map fails with 39134 and the buffer may stay empty, hence the
    // length check before VTFree.
    EXPECT_EQ(VTGetMap(&map), nls ? 0 : 39134);
    if (nls) {
      EXPECT_EQ(std::string(map.data, static_cast<size_t>(map.length)), "WIN:1252");
    }
    if (map.length > 0) VTFree(map.data);
    if (nls) {
      ASSERT_EQ(VTSetMap(4, "UTF8", nullptr), 0);
      VTBuffer mark{0, nullptr};
      // Mark 5 under UTF8 comes back as the same three bytes that call 70 returned for utf8.
      ASSERT_EQ(VTGetMarkValue(5, &mark), 0);
      EXPECT_EQ(std::string(mark.data, static_cast<size_t>(mark.length)), "\xEF\xA3\xBE");
      VTFree(mark.data);
      int32_t code = -1;
      // An unknown map gives 39136; a valid one gives 0 and sets code to 0.
      EXPECT_EQ(VTSetMap(7, "NOWHERE", &code), 39136);
      EXPECT_EQ(VTSetMap(7, "DEFAULT", &code), 0);
      EXPECT_EQ(code, 0);
    }
    // The session is closed before the server is stopped, and the stop must still return 0.
    VTQuit();
    EXPECT_EQ(server.stop(), 0) << server.log();
  }
}

}  // namespace
