// A whole session of real work through the C interface, against a real devserver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "devserver/testing/devserver_fixture.h"
#include "ovclnt32.h"

namespace {

// Copies the buffer's bytes into a string; a length of 0 or less gives an empty string without
// reading data, which may then be null.
std::string text(const VTBuffer& b) { return b.length > 0 ? std::string(b.data, size_t(b.length)) : std::string(); }
// VTFree runs only for a nonzero length, and the buffer is then zeroed, so the same VTBuffer can
// be passed to a later call or released twice.
void release(VTBuffer& b) {
  if (b.length != 0) VTFree(b.data);
  b = VTBuffer{};
}

class RealServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()) << server_.why(); }
  void TearDown() override {
    // VTQuitAll closes every session the test left open before the server stops, so a nonzero stop
    // status comes with the server log.
    VTQuitAll();
    EXPECT_EQ(server_.stop(), 0) << server_.log();
  }

  // The output buffer of the open is released unread. A nonzero status fails the test, but the
  // handle is still returned, so callers check it against 0.
  int32_t login(const char* account = "DEMO.ORVANE", int32_t type = VT_ORVANE) {
    int32_t status = -1;
    VTBuffer out{};
    int32_t s = VTOpenSession(server_.host_spec().c_str(), server_.user().c_str(), server_.password().c_str(), account,
                              &status, &out, nullptr, nullptr, type, 0, nullptr);
    release(out);
    EXPECT_EQ(status, 0) << server_.log();
    return s;
  }

  devserver::testing::DevServer server_;
};

TEST_F(RealServer, FilesRecordsLocksListsAndSequentialFiles) {
  int32_t s1 = login();
  ASSERT_NE(s1, 0);
  int32_t file = 0, code = 0;
  ASSERT_EQ(VTOpen(&file, 0, 9, "CUSTOMERS", &code), 0);
  const std::string rec =
      "Ann Smith\xFE"
      "12 High St\xFD"
      "Leeds\xFE"
      "0113";
  // Ids and records go with their lengths: 4 for "C100", rec.size() for the record.
  ASSERT_EQ(VTWrite(file, 0, 4, "C100", int32_t(rec.size()), rec.data(), &code), 0);
  VTBuffer got{};
  ASSERT_EQ(VTRead(file, 0, 4, "C100", &got, &code), 0);
  EXPECT_EQ(text(got), rec);
  release(got);
  // With 2, VTReadv returns only the second \xFE-separated part of rec, and the \xFD inside it is
  // kept.
  ASSERT_EQ(VTReadv(file, 0, 4, "C100", 2, &got, &code), 0);
  EXPECT_EQ(text(got),
            "12 High St\xFD"
            "Leeds");
  release(got);
  // The status for an id never written; the same 30001 is expected after the delete below.
  EXPECT_EQ(VTRead(file, 0, 4, "NONE", &got, &code), 30001);

  // Lock from this session; the second session sees the locked status.
  ASSERT_EQ(VTRead(file, 2, 4, "C100", &got, &code), 0);
  release(got);
  // The second login makes s2 current, so file is now a handle of a session that is not current.
  int32_t s2 = login();
  ASSERT_NE(s2, 0);
  int32_t file2 = 0;
  ASSERT_EQ(VTOpen(&file2, 0, 9, "CUSTOMERS", &code), 0);
  int32_t locked = VTRead(file2, 2, 4, "C100", &got, &code);
  EXPECT_NE(locked, 0);
  // got was released above, so length 0 shows the refused read wrote nothing into it.
  EXPECT_EQ(got.length, 0);                                              // the record buffer stays as it was
  EXPECT_EQ(VTRead(file, 2, 4, "C100", &got, &code), VT_WRONG_SESSION);  // session 1's handle
  ASSERT_EQ(VTSetSession(s1), 0);
  // VTRelease with file 0, no id and 1 runs under session 1; session 2's lock read then succeeding
  // shows C100 is free.
  ASSERT_EQ(VTRelease(0, 0, nullptr, 1), 0);
  ASSERT_EQ(VTSetSession(s2), 0);
  ASSERT_EQ(VTRead(file2, 2, 4, "C100", &got, &code), 0);
  release(got);
  ASSERT_EQ(VTRelease(file2, 4, "C100", 0), 0);

  // A select list read one id at a time to its end, then all at once.
  ASSERT_EQ(VTSelect(file2, 0), 0);
  int ids = 0;
  for (;;) {
    VTBuffer id{};
    int st = VTReadNext(0, &id);
    // The end of the list comes with an empty id, so nothing needs releasing on this path.
    if (st == VT_LIST_EXHAUSTED) {
      EXPECT_EQ(id.length, 0);
      break;
    }
    ASSERT_EQ(st, 0);
    ++ids;
    release(id);
  }
  EXPECT_GT(ids, 1);
  ASSERT_EQ(VTSelect(file2, 1), 0);
  int32_t count = 0;
  VTBuffer all{};
  ASSERT_EQ(VTReadList(1, &all, &count), 0);
  EXPECT_EQ(count, ids);
  EXPECT_NE(text(all).find("C100"), std::string::npos);
  release(all);

  // A program through a sequential file: written, then read back in one block.
  std::string program;
  // Lines are 15 to 18 bytes (for i of 1 to 4 digits), 34890 bytes in all.
  for (int i = 0; i < 2000; ++i) program += "PRINT \"line " + std::to_string(i) + "\"\n";
  int32_t seq = 0;
  // Opened with last argument 1 to write, closed, then reopened with 0 to read back.
  ASSERT_EQ(VTOpenSeq(&seq, 2, "BP", 7, "BIG.ONE", 1, &code), 0);
  ASSERT_EQ(VTWriteBlk(seq, int32_t(program.size()), program.data(), &code), 0);
  ASSERT_EQ(VTCloseSeq(seq), 0);
  ASSERT_EQ(VTOpenSeq(&seq, 2, "BP", 7, "BIG.ONE", 0, &code), 0);
  VTBuffer block{};
  // The 1000000-byte limit is above the 34890 bytes written, so one VTReadBlk must return the
  // whole program.
  ASSERT_EQ(VTReadBlk(seq, &block, 1000000, &code), 0);
  EXPECT_EQ(text(block), program);
  release(block);
  ASSERT_EQ(VTCloseSeq(seq), 0);

  // A null id pointer is refused with VT_EMPTY_ID.
  ASSERT_EQ(VTDelete(file2, 0, nullptr, &code), VT_EMPTY_ID);
  // The buffer points at a string literal, so it must never reach release or VTFree.
  VTBuffer id{4, const_cast<char*>("C100")};
  ASSERT_EQ(VTDelete(file2, 0, &id, &code), 0);
  EXPECT_EQ(VTRead(file2, 0, 4, "C100", &got, &code), 30001);
  EXPECT_EQ(VTClose(file2), 0);
  // VTQuit closes only the current session, s2; s1 is made current and closed next.
  EXPECT_EQ(VTQuit(), 0);
  ASSERT_EQ(VTSetSession(s1), 0);
  EXPECT_EQ(VTQuit(), 0);
}

// Both bad logins return 0 from VTOpenSession itself; only status reports the refusal.
TEST_F(RealServer, WrongPasswordAndUnknownAccount) {
  int32_t status = 0;
  VTBuffer out{};
  EXPECT_EQ(VTOpenSession(server_.host_spec().c_str(), "demo", "not-the-password", "DEMO.ORVANE", &status, &out,
                          nullptr, nullptr, VT_ORVANE, 0, nullptr),
            0);
  EXPECT_NE(status, 0);
  EXPECT_EQ(VTOpenSession(server_.host_spec().c_str(), "demo", server_.password().c_str(), "NO.SUCH.ACCOUNT", &status,
                          &out, nullptr, nullptr, VT_ORVANE, 0, nullptr),
            0);
  EXPECT_NE(status, 0);
}

// The C program a desktop developer would write, run against the same server.
TEST_F(RealServer, PlainCProgram) {
  // The test passes when the program named by OVCLNT32_C_CLIENT, given host, user, password and
  // account, exits with 0.
  std::string cmd = std::string(OVCLNT32_C_CLIENT) + " " + server_.host_spec() + " " + server_.user() + " " +
                    server_.password() + " DEMO.ORVANE";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace

namespace {

TEST_F(RealServer, CommandsSubroutinesConversionsAndMaps) {
  ASSERT_NE(login(), 0);
  VTBuffer out{};
  int32_t v1 = -1, v2 = -1;

  // A listing longer than one block comes in several; the last brings the trailer.
  std::string listing;
  // With a 64-byte limit the listing arrives in pieces: while VT_MORE_OUTPUT comes back, each
  // block is appended and released before VTExecuteContinue fills out again.
  int st = VTExecute(14, "LIST CUSTOMERS", &out, 64, &v1, &v2);
  int blocks = 1;
  while (st == VT_MORE_OUTPUT) {
    listing += text(out);
    release(out);
    st = VTExecuteContinue(&out, 64, &v1, &v2);
    ++blocks;
  }
  ASSERT_EQ(st, 0);
  listing += text(out);
  release(out);
  // More than two blocks shows VTExecuteContinue ran at least twice.
  EXPECT_GT(blocks, 2);
  EXPECT_NE(listing.find("C1001"), std::string::npos);

  // A command that asks first: answered once, cancelled once.
  ASSERT_EQ(VTExecute(14, "COUNT CUSTOMERS", &out, 4096, &v1, &v2), 0);
  std::string before = text(out);
  release(out);
  // While CLEAR.FILE waits for input, other calls get VT_COMMAND_IN_PROGRESS until VTCancel ends
  // the command.
  ASSERT_EQ(VTExecute(20, "CLEAR.FILE CUSTOMERS", &out, 4096, &v1, &v2), VT_AWAITING_INPUT);
  release(out);
  VTBuffer rec{};
  int32_t code = 0, file = 0;
  EXPECT_EQ(VTOpen(&file, 0, 9, "CUSTOMERS", &code), VT_COMMAND_IN_PROGRESS);
  ASSERT_EQ(VTCancel(), 0);
  ASSERT_EQ(VTOpen(&file, 0, 9, "CUSTOMERS", &code), 0);
  // C1001 still being readable shows the cancelled command cleared nothing.
  ASSERT_EQ(VTRead(file, 0, 5, "C1001", &rec, &code), 0);  // still there
  release(rec);

  // The named-field reader through a D-type dictionary item, and a subroutine that changes
  // its arguments.
  int32_t dict = 0;
  ASSERT_EQ(VTOpen(&dict, 1, 9, "CUSTOMERS", &code), 0);
  const std::string joined =
      "D\xFE"
      "5\xFE"
      "D4/";
  ASSERT_EQ(VTWrite(dict, 0, 6, "JOINED", int32_t(joined.size()), joined.data(), &code), 0);
  // Stores "18264" at position 5 of C1001, the position JOINED's second part names; JOINED's "D4/"
  // turns it into the "01/01/2018" checked below.
  ASSERT_EQ(VTWritev(file, 0, 5, "C1001", 5, 5, "18264", &code), 0);
  VTBuffer args[7] = {};
  const char* in[7] = {"", "CUSTOMERS", "0", "C1001", "JOINED", "", ""};
  VTBuffer* argv[7];
  for (int i = 0; i < 7; ++i) {
    args[i].length = int32_t(std::strlen(in[i]));
    args[i].data = static_cast<char*>(VTMalloc(args[i].length + 1));
    std::memcpy(args[i].data, in[i], size_t(args[i].length) + 1);
    // Empty arguments are passed with null data, which release never frees since their length is
    // 0.
    if (args[i].length == 0) {
      VTFree(args[i].data);
      args[i].data = nullptr;
    }
    argv[i] = &args[i];
  }
  ASSERT_EQ(VTSubCallInternal(7, "-OVORNF", 7, argv), 0);
  EXPECT_EQ(text(args[0]), "01/01/2018");
  EXPECT_EQ(text(args[6]), "0");
  for (auto& a : args) release(a);
  VTBuffer left{}, right{};
  left.data = static_cast<char*>(VTMalloc(4));
  std::memcpy(left.data, "left", 4);
  left.length = 4;
  // SWAP.ARGS exchanges its arguments: left ends empty and right takes its 4 bytes, so only right
  // needs releasing.
  ASSERT_EQ(VTSubCall(9, "SWAP.ARGS", 2, &left, &right), 0);
  EXPECT_EQ(text(left), "");
  EXPECT_EQ(text(right), "left");
  release(right);

  // A date both ways.
  VTBuffer internal{}, external{};
  int32_t cstatus = -1;
  ASSERT_EQ(VTIConv(3, "D4/", 10, "01/01/2018", &internal, &cstatus), 0);
  EXPECT_EQ(cstatus, 0);
  EXPECT_EQ(text(internal), "18264");
  ASSERT_EQ(VTOConv(3, "D4/", internal.length, internal.data, &external, &cstatus), 0);
  EXPECT_EQ(text(external), "01/01/2018");
  release(internal);
  release(external);
  ASSERT_EQ(VTIConv(3, "QQQ", 1, "1", &internal, &cstatus), 0);
  // VTIConv itself returns 0 for an unknown code; only cstatus reports the failure.
  EXPECT_EQ(cstatus, 2);  // no such conversion
  release(internal);

  // A map whose marks are two bytes long.
  VTBuffer mark{};
  ASSERT_EQ(VTGetMarkValue(5, &mark), 0);
  EXPECT_EQ(text(mark), "\xFE");
  // After switching to "UCS2", the same mark number 5 comes back as two bytes.
  ASSERT_EQ(VTSetMap(4, "UCS2", nullptr), 0);
  ASSERT_EQ(VTGetMarkValue(5, &mark), 0);
  EXPECT_EQ(text(mark), "\xF8\xFE");
  release(mark);
  int32_t map_code = -1;
  EXPECT_EQ(VTSetMap(7, "NO.SUCH", &map_code), VT_UNKNOWN_MAP);
  EXPECT_EQ(VTQuit(), 0);
}

}  // namespace
