// The session, file and sequential-file objects over a fake call-level library: what each
// member sends (lock modes, sizes, flags, host specifications) and the rules that need no server.
#include <string>
#include <vector>

#include "objlib/command/zel_command.h"
#include "objlib/file/zel_file.h"
#include "objlib/nls/zel_nls.h"
#include "objlib/selectlist/zel_select_list.h"
#include "objlib/seqfile/zel_seq_file.h"
#include "objlib/subroutine/zel_rpc.h"
#include "objlib/session/session_ui.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "objlib/tests/support.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

using au::Auto;
using au::CallResult;
using au::Variant;

// What the fake library saw.
struct Seen {
  // The fakes for read, write, remove and record_lock each push their mode here, so a test that
  // clears it before one operation finds exactly that operation's lock mode.
  std::vector<int32_t> modes;  // lock modes of reads, writes, deletes and record locks
  // Holds the host text open_session received, which is the session's HostName after any transport
  // suffix has been added.
  std::vector<std::string> hosts;
  std::vector<int32_t> sizes;  // ReadBlk sizes
  // Holds the flag that seek received, after the sequential file has mapped any value it does not
  // pass through (see ReadBlkAsksForReadSizeOr2048).
  std::vector<int32_t> seek_flags;
  // Tests reset this to 0 and then expect 0 to show that a member was refused before it reached
  // the library.
  int calls = 0;  // every call but VTSetSession
  // When this is 0, the fake read succeeds and hands back the record "R". Any other value is
  // returned as the read's status and leaves the record buffer as the caller passed it.
  int32_t read_result = 0;
  // A value of 0 or less leaves the block untouched, which is how a ReadBlk that brings nothing is
  // simulated.
  int32_t block_length = 0;            // what a ReadBlk brings
  // Only the first min(argument count, size of this vector) arguments are overwritten, and later
  // arguments keep what the object sent.
  std::vector<std::string> sub_out;    // what a subroutine call leaves in its arguments
  std::vector<std::string> commands;   // texts of VTExecute
  std::vector<int32_t> value_lengths;  // of VTSelectIndex
  // What VTExecute and then each VTExecuteContinue answer: status and output.
  std::vector<std::pair<int32_t, std::string>> command_replies;
};
// The fakes are captureless lambdas, so they reach their recording state through this global, and
// SetUp resets it for each test.
Seen g;

// A block of the library's allocator, as the real library hands out (none for nothing).
char* copy(std::string_view s) {
  // An empty string gives a null pointer, so the resulting buffer has length 0 and no data, which
  // is how callers see an empty answer.
  if (s.empty()) return nullptr;
  // The block comes from the library's own allocator so the object under test can free it as it
  // frees real library output. Only s.size() bytes are copied and no terminator is added, because
  // the length travels in the VTBuffer.
  auto* p = static_cast<char*>(VTMalloc(static_cast<int32_t>(s.size())));
  std::copy(s.begin(), s.end(), p);
  return p;
}

// Replaces the call-level library's entry points in tavrin::vt() with recording fakes for the
// length of one test and restores the saved table afterwards.
class Fake : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    // The table is copied before anything is overwritten, so TearDown also undoes entries that
    // individual tests replace later, such as malloc, calloc, select_index, read_next and execute.
    saved_ = tavrin::vt();
    g = Seen{};
    auto& v = tavrin::vt();
    // set_session is not counted in g.calls, so that counter measures only the operations a member
    // actually performed.
    v.set_session = [](int32_t) { return 0; };
    v.read = [](int32_t, int32_t mode, int32_t, const char*, VTBuffer* rec, int32_t*) {
      ++g.calls;
      g.modes.push_back(mode);
      // The record is one byte long and comes from the library allocator, as a real read would
      // return it.
      if (g.read_result == 0) *rec = VTBuffer{1, copy("R")};
      return g.read_result;
    };
    v.write = [](int32_t, int32_t mode, int32_t, const char*, int32_t, const char*, int32_t*) {
      ++g.calls;
      g.modes.push_back(mode);
      return 0;
    };
    v.remove = [](int32_t, int32_t mode, const VTBuffer*, int32_t*) {
      ++g.calls;
      g.modes.push_back(mode);
      return 0;
    };
    v.record_lock = [](int32_t, int32_t mode, int32_t, const char*, int32_t*) {
      ++g.calls;
      g.modes.push_back(mode);
      return 0;
    };
    v.release = [](int32_t, int32_t, const char*, int32_t) {
      ++g.calls;
      return 0;
    };
    v.close = [](int32_t) {
      ++g.calls;
      return 0;
    };
    // Sequential close shares the same fake, so closing either kind of file counts as one call.
    v.close_seq = v.close;
    v.open_session = [](const char* host, const char*, const char*, const char*, int32_t* status, VTBuffer*, int32_t*,
                        int32_t*, int32_t, int32_t, const char*) {
      ++g.calls;
      g.hosts.push_back(host);
      *status = 81011;  // the login goes no further
      return 0;
    };
    v.read_blk = [](int32_t, VTBuffer* block, int32_t size, int32_t*) {
      ++g.calls;
      g.sizes.push_back(size);
      // The block is built from g.block_length 'x' bytes whatever size was requested, so a test
      // can make the returned length differ from the size that was asked for.
      if (g.block_length > 0) *block = VTBuffer{g.block_length, copy(std::string(size_t(g.block_length), 'x'))};
      return 0;
    };
    v.seek = [](int32_t, int32_t, int32_t flag) {
      ++g.calls;
      g.seek_flags.push_back(flag);
      return 0;
    };
    v.sub_call = [](int32_t, const char*, int32_t n, VTBuffer** args) {
      ++g.calls;
      // The loop is bounded by both the argument count and the script length, so unscripted
      // arguments are left exactly as the object sent them.
      for (int32_t i = 0; i < n && size_t(i) < g.sub_out.size(); ++i) {
        // The argument's previous data is freed before it is replaced, to avoid leaking what the
        // object allocated. Arguments of length 0 are skipped because copy gave them no data.
        if (args[i]->length != 0) VTFree(args[i]->data);
        *args[i] = VTBuffer{static_cast<int32_t>(g.sub_out[size_t(i)].size()), copy(g.sub_out[size_t(i)])};
      }
      return 0;
    };
  }
  void TearDown() override {
    // The library table is restored before the registry teardown, which is the reverse of the
    // order SetUp used.
    tavrin::vt() = saved_;
    TempRegistry::TearDown();
  }

  // Only the session is forced to 1. Call sites set other FileSetup fields with designated
  // initialisers, for example file({.release_strategy = 12}).
  static Auto file(tavrin::FileSetup s = {}) {
    s.session = 1;
    return Auto(au::ComPtr<au::IDispatch>(tavrin::ZelFile::create(s).get()));
  }
  static Auto session() { return Auto(au::ComPtr<au::IDispatch>::adopt(new tavrin::ZeloaifCtrl())); }

  tavrin::Vt saved_;
};

// Each row gives a lock, blocking and release strategy, an operation, and the one mode that
// operation must send. For example, Read with lock 1 and blocking 1 sends 3, while the same row
// with blocking 2 sends 2.
TEST_F(Fake, LockModesFollowTheStrategies) {
  struct Case {
    int32_t lock, blocking, release;
    const char16_t* op;
    int32_t mode;
  } cases[] = {
      {1, 1, 4, u"Read", 3},         {1, 2, 4, u"Read", 2},         {2, 2, 4, u"Read", 4},
      {2, 1, 4, u"Read", 5},         {0, 2, 4, u"Read", 0},         {0, 1, 4, u"Read", 1},
      {0, 1, 4, u"Write", 6},        {0, 2, 4, u"Write", 5},        {0, 1, 1, u"Write", 1},
      {0, 2, 1, u"Write", 0},        {0, 1, 4, u"DeleteRecord", 4}, {0, 2, 1, u"DeleteRecord", 0},
      {0, 2, 4, u"DeleteRecord", 3},
  };
  // A fresh file for each row keeps strategies from one row from leaking into the next.
  for (const Case& c : cases) {
    g.modes.clear();
    Auto f = file();
    ASSERT_TRUE(f.put(u"LockStrategy", c.lock));
    ASSERT_TRUE(f.put(u"BlockingStrategy", c.blocking));
    ASSERT_TRUE(f.put(u"ReleaseStrategy", c.release));
    ASSERT_TRUE(f.call(c.op));
    // Exactly one moded call is required, so an operation that also locked or wrote separately
    // would fail here.
    ASSERT_EQ(g.modes.size(), 1u);
    EXPECT_EQ(g.modes[0], c.mode) << au::to_utf8(c.op) << " lock " << c.lock << " blocking " << c.blocking
                                  << " release " << c.release;
  }
  g.modes.clear();
  Auto f = file();
  ASSERT_TRUE(f.put(u"BlockingStrategy", 1));
  // With blocking 1, type 1 sends 3 and type 2 sends 5, the same modes as Read with lock 1 or lock
  // 2 under blocking 1. Types 0 and 3 reach the library not at all.
  for (int32_t type : {1, 2, 0, 3}) ASSERT_TRUE(f.call(u"LockRecord", type));
  EXPECT_EQ(g.modes, (std::vector<int32_t>{3, 5})) << "types other than 1 and 2 send nothing";
}

// Each row writes a strategy and reads it back. For ReleaseStrategy, 0 and 64 read back as 4, 8 as
// 12 and 5 as 1, while 9 and 3 are kept. LockStrategy 3 becomes 0, and BlockingStrategy 0 becomes
// 2.
TEST_F(Fake, StrategyPropertiesNormaliseOrIgnore) {
  struct Case {
    const char16_t* prop;
    int32_t put, get;
  } cases[] = {
      {u"ReleaseStrategy", 0, 4},  {u"ReleaseStrategy", 9, 9},  {u"ReleaseStrategy", 8, 12}, {u"ReleaseStrategy", 5, 1},
      {u"ReleaseStrategy", 3, 3},  {u"ReleaseStrategy", 64, 4}, {u"LockStrategy", 3, 0},     {u"LockStrategy", 2, 2},
      {u"BlockingStrategy", 0, 2}, {u"BlockingStrategy", 1, 1},
  };
  for (const Case& c : cases) {
    Auto f = file();
    ASSERT_TRUE(f.put(c.prop, c.put));
    EXPECT_EQ(f.get(c.prop).value.i4(), c.get) << au::to_utf8(c.prop) << " = " << c.put;
  }
  // The session's default strategies follow the same rules for the values shown:
  // DefaultBlockingStrategy 0 reads back 2, DefaultLockStrategy 7 reads back 0,
  // DefaultReleaseStrategy 10 is kept and 0 becomes 4.
  Auto s = session();
  struct SessionCase {
    const char16_t* prop;
    int32_t put, get;
  } defaults[] = {{u"DefaultBlockingStrategy", 0, 2},
                  {u"DefaultLockStrategy", 7, 0},
                  {u"DefaultReleaseStrategy", 10, 10},
                  {u"DefaultReleaseStrategy", 0, 4}};
  for (const SessionCase& c : defaults) {
    ASSERT_TRUE(s.put(c.prop, c.put));
    EXPECT_EQ(s.get(c.prop).value.i4(), c.get) << au::to_utf8(c.prop) << " = " << c.put;
  }
}

TEST_F(Fake, RecordIdChangeReleasesOnlyWithBit8) {
  // Strategy 12 has bit 8 set and 4 does not. Only with 12 does moving RecordId from A to B
  // release the old record with one call, while setting the first id from empty makes no call in
  // either case.
  for (int32_t release : {12, 4}) {
    g.calls = 0;
    Auto f = file({.release_strategy = release});
    ASSERT_TRUE(f.put(u"RecordId", u"A"));
    ASSERT_TRUE(f.put(u"RecordId", u"B"));
    EXPECT_EQ(g.calls, release == 12 ? 1 : 0) << "release " << release;
  }
}

TEST_F(Fake, ReadReleasesAfterReadAndAFailureLeavesAnEmptyRecord) {
  // Reading with release after read makes two library calls.
  Auto f = file({.release_strategy = tavrin::kReleaseAfterRead});
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(g.calls, 2) << "the read and its release";
  // A reference to the Record array is kept from before the failing read.
  Auto old = returned(f.get(u"Record"));
  EXPECT_EQ(extract(old), "R");
  g.read_result = 30001;
  ASSERT_TRUE(f.call(u"Read"));
  EXPECT_EQ(f.get(u"Error").value.i4(), 30001);
  // After the failure, Record is empty while the array taken earlier still reads "R", which shows
  // that the file replaces its array rather than clearing the one it handed out.
  EXPECT_EQ(extract(returned(f.get(u"Record"))), "");
  EXPECT_EQ(extract(old), "R") << "the old array is the client's now";
}

// Argument 0 becomes Record, argument 5 becomes Status and argument 6 is parsed as the error code.
// In the rows shown, code 40008 keeps the record "x" while 30001 empties it. A missing,
// non-numeric or out-of-range code gives 40100 and an empty record.
TEST_F(Fake, ReadNamedFieldTakesTheSubroutinesArgumentsApart) {
  // Twenty digits exceed the int32 range (at most ten digits), so this code cannot be parsed and
  // ends up as 40100.
  const std::string long_number(20, '1');
  struct Case {
    std::vector<std::string> out;  // arguments 0 to 6 as the subroutine leaves them
    int32_t error, status;
    std::string record;
  } cases[] = {
      {{"12.50", "", "", "", "", "0", "0"}, 0, 0, "12.50"},    {{"x", "", "", "", "", "7", "40008"}, 40008, 7, "x"},
      {{"x", "", "", "", "", "0", "30001"}, 30001, 0, ""},     {{"x", "", "", "", "", "", "0"}, 40100, 0, ""},
      {{"x", "", "", "", "", "0", long_number}, 40100, 0, ""}, {{"x", "", "", "", "", "0", "zero"}, 40100, 0, ""},
  };
  for (const Case& c : cases) {
    g.sub_out = c.out;
    Auto f = file();
    ASSERT_TRUE(f.call(u"ReadNamedField", u"PRICE"));
    EXPECT_EQ(f.get(u"Error").value.i4(), c.error) << c.out[6];
    EXPECT_EQ(f.get(u"Status").value.i4(), c.status) << c.out[6];
    EXPECT_EQ(extract(returned(f.get(u"Record"))), c.record) << c.out[6];
  }
  Auto f = file();
  g.calls = 0;
  // An empty field name is refused with kBadArgument before any subroutine call is made.
  ASSERT_TRUE(f.call(u"ReadNamedField", u""));
  EXPECT_EQ(f.get(u"Error").value.i4(), tavrin::kBadArgument);
  EXPECT_EQ(g.calls, 0);
}

TEST_F(Fake, ReadFieldWithANegativeIndexStores40003WithoutRaising) {
  // Even with ExceptionOnError on, a negative field index is only recorded in Error: the call
  // succeeds and nothing reaches the library.
  Auto f = file({.exception_on_error = true});
  CallResult r = f.call(u"ReadField", -1);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(f.get(u"Error").value.i4(), tavrin::kBadArgument);
  EXPECT_EQ(g.calls, 0);
}

TEST_F(Fake, RecordPutTakesTextOrADynamicArrayAndRaisesForAnythingElse) {
  Auto f = file();
  // The text and notation helpers from support.h build and print records with separators, so
  // comparing notations checks a full round trip through Record.
  ASSERT_TRUE(f.put(u"Record", text("A FE B")));
  EXPECT_EQ(notation(extract(returned(f.get(u"Record")))), "A FE B");
  Auto mine(au::ComPtr<au::IDispatch>(tavrin::ZelDynArray::create(0, false).get()));
  ASSERT_TRUE(mine.put(u"StringValue", text("X FD Y")));
  // A dynamic array object is accepted as well as text, and its content is copied.
  ASSERT_TRUE(f.put(u"Record", Variant(mine.get())));
  EXPECT_EQ(notation(extract(returned(f.get(u"Record")))), "X FD Y");
  // A different object from mine shows that the array was copied, so later changes to mine cannot
  // alter the file's record.
  EXPECT_NE(returned(f.get(u"Record")).get(), mine.get()) << "the file keeps its own array";
  Auto other = session();
  // An integer, an empty Variant and a dispatch object that is not a dynamic array each raise
  // DISP_E_EXCEPTION with the cannot-convert text.
  for (const Variant& bad : {Variant(int32_t{42}), Variant(), Variant(other.get())}) {
    CallResult r = f.put(u"Record", bad);
    EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
    EXPECT_EQ(r.error.description, tavrin::texts::kCannotConvertToDynArray);
  }
}

// Argument problems surface as automation HRESULTs: text that cannot convert to a number gives a
// type mismatch, a missing required argument gives param-not-optional, and too many arguments give
// a bad parameter count.
TEST_F(Fake, BadArgumentsAreAutomationErrorsNotCrashes) {
  Auto f = file();
  EXPECT_EQ(f.call(u"ReadField", u"not a number").hr, au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(f.call(u"WriteField", 1).hr, au::DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(f.call(u"Read", 1, 2).hr, au::DISP_E_BADPARAMCOUNT);
  Auto s = session();
  EXPECT_EQ(s.call(u"OpenSequential", u"BP").hr, au::DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(s.call(u"SelectList", Variant::null()).hr, au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(s.put(u"Timeout", u"soon").hr, au::DISP_E_TYPEMISMATCH);
}

TEST_F(Fake, ReadBlkAsksForReadSizeOr2048) {
  // The reference is detached here and adopted below, so ownership passes to Auto without an extra
  // reference.
  auto* raw = tavrin::ZelSeqFile::create(1, false, 7, "BP", "X", 0).detach();
  Auto seq(au::ComPtr<au::IDispatch>::adopt(static_cast<au::IDispatch*>(raw)));
  g.block_length = 100;
  // ReadSize starts at 0, so the first request is 2048, and the returned block of 100 then sets
  // ReadSize to 100.
  ASSERT_TRUE(seq.call(u"ReadBlk"));
  EXPECT_EQ(seq.get(u"ReadSize").value.i4(), 100);
  ASSERT_TRUE(seq.call(u"ReadBlk"));
  g.block_length = 0;
  // The request is still 100, but nothing comes back, so ReadSize drops to 0 and the next ReadBlk
  // asks for 2048 again.
  ASSERT_TRUE(seq.call(u"ReadBlk"));
  EXPECT_EQ(seq.get(u"ReadSize").value.i4(), 0);
  ASSERT_TRUE(seq.call(u"ReadBlk"));
  ASSERT_TRUE(seq.put(u"ReadSize", 0));
  ASSERT_TRUE(seq.put(u"ReadSize", 1000000));
  // The value -5 is ignored, which leaves 1000000 as the size the last ReadBlk sends.
  ASSERT_TRUE(seq.put(u"ReadSize", -5));
  ASSERT_TRUE(seq.call(u"ReadBlk"));
  EXPECT_EQ(g.sizes, (std::vector<int32_t>{2048, 100, 100, 2048, 1000000}));

  // Flags 0, 1 and 2 are passed through unchanged, while 7 and -1 are sent as 0.
  for (int32_t flag : {0, 1, 2, 7, -1}) ASSERT_TRUE(seq.call(u"FileSeek", flag, 10));
  EXPECT_EQ(g.seek_flags, (std::vector<int32_t>{0, 1, 2, 0, 0}));

  ASSERT_TRUE(seq.call(u"CloseSeqFile"));
  g.calls = 0;
  // After closing, each member, including a second CloseSeqFile, only records kFileNotOpen and
  // makes no library call.
  for (const char16_t* m : {u"ReadBlk", u"ReadLine", u"WriteEOF", u"CloseSeqFile"}) {
    ASSERT_TRUE(seq.call(m));
    EXPECT_EQ(seq.get(u"Error").value.i4(), tavrin::kFileNotOpen) << au::to_utf8(m);
  }
  EXPECT_EQ(g.calls, 0);
}

// Transport 1 appends ":TCP" and transport 2 appends ":LAN". Any other transport appends nothing,
// and a host that already contains a colon is sent unchanged. An empty host with transport 1 still
// gets ":TCP".
TEST_F(Fake, LoginHostGetsTheTransportSuffixUnlessItHoldsAColon) {
  struct Case {
    const char16_t* host;
    int32_t transport;
    std::string sent;
  } cases[] = {
      {u"db1", 1, "db1:TCP"},       {u"db1", 2, "db1:LAN"},     {u"db1", 0, "db1"}, {u"db1", 5, "db1"},
      {u"db1:4000", 1, "db1:4000"}, {u"db1:TCP", 2, "db1:TCP"}, {u"", 1, ":TCP"},
  };
  for (const Case& c : cases) {
    g.hosts.clear();
    Auto s = session();
    // Turning the dialog off makes Connect go straight to open_session, whose scripted status
    // becomes Error and makes Connect return false.
    ASSERT_TRUE(s.put(u"ShowConnectDialog", 0));
    ASSERT_TRUE(s.put(u"HostName", c.host));
    ASSERT_TRUE(s.put(u"Transport", c.transport));
    CallResult r = s.call(u"Connect");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value.boolean());
    EXPECT_EQ(s.get(u"Error").value.i4(), 81011);
    ASSERT_EQ(g.hosts.size(), 1u);
    EXPECT_EQ(g.hosts[0], c.sent);
  }
}

// Leading blanks are dropped, and a DICT prefix is recognised in any case only when blanks follow
// it; the blanks after it are dropped too. At most two prefixes are removed, so "Dict dict dict X"
// keeps "dict X". DICTIONARY and DICT.DICT stay whole, and "DICT " gives an empty name marked as a
// dictionary.
TEST_F(Fake, FileNamesLoseLeadingBlanksAndUpToTwoDictPrefixes) {
  struct Case {
    std::string text, name;
    bool dict;
  } cases[] = {
      {"CUSTOMERS", "CUSTOMERS", false},
      {"  dict  CUSTOMERS", "CUSTOMERS", true},
      {"DICT DICT X", "X", true},
      {"Dict dict dict X", "dict X", true},
      {"DICTIONARY", "DICTIONARY", false},
      {"DICT.DICT", "DICT.DICT", false},
      {"  A B", "A B", false},
      {"DICT ", "", true},
  };
  for (const Case& c : cases) {
    tavrin::ParsedFileName p = tavrin::parse_file_name(c.text);
    EXPECT_EQ(p.name, c.name) << c.text;
    EXPECT_EQ(p.dictionary, c.dict) << c.text;
  }
}

// A connect dialog as a GUI would offer it, answering from a script.
class ScriptedUi : public tavrin::SessionUi {
 public:
  std::vector<tavrin::ConnectDetails> answers;  // one per showing; none left: Cancel
  int shown = 0;
  int abouts = 0;
  // The dialog returns false, meaning Cancel, once the script is exhausted, and the count is not
  // advanced in that case. Otherwise the session's details are replaced wholesale by the next
  // answer.
  bool connect_dialog(tavrin::ConnectDetails& d) override {
    if (size_t(shown) >= answers.size()) return false;
    EXPECT_EQ(d.transport, 1) << "the dialog shows the session's values";
    d = answers[size_t(shown++)];
    return true;
  }
  void about_box() override { ++abouts; }
};

TEST_F(Fake, ConnectAsksTheDialogWhileHostOrAccountIsEmpty) {
  // Without a provider (a program without a GUI) Connect behaves as if the dialog were cancelled.
  Auto s = session();
  ASSERT_TRUE(s.put(u"Transport", 1));
  CallResult r = s.call(u"Connect");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.boolean());
  // A cancelled dialog leaves Error at 0 and attempts no login.
  EXPECT_EQ(s.get(u"Error").value.i4(), 0);
  EXPECT_TRUE(g.hosts.empty());

  ScriptedUi ui;
  // The provider is global, so it is cleared at the end of the test to keep later tests without a
  // dialog.
  tavrin::set_session_ui(&ui);
  // The first answer still lacks the account, so the dialog comes back; the second completes it.
  ui.answers = {{u"db1", u"", u"u", u"p", 1, 1}, {u"db1", u"ACC", u"u", u"p", 1, 1}};
  r = s.call(u"Connect");
  // Two showings but only one login: the dialog is repeated while the account is empty, and the
  // library is asked only once both host and account are filled.
  EXPECT_EQ(ui.shown, 2);
  EXPECT_EQ(g.hosts, (std::vector<std::string>{"db1:TCP"}));
  // The dialog's answers stay on the session's properties after Connect.
  EXPECT_EQ(s.get(u"AccountPath").value.text(), u"ACC");
  ASSERT_TRUE(s.put(u"AccountPath", u""));
  // With the account cleared the dialog is needed again, but the script is exhausted, so the
  // connect is cancelled and shown stays at 2.
  r = s.call(u"Connect");
  EXPECT_FALSE(r.value.boolean()) << "cancelled";
  EXPECT_EQ(ui.shown, 2);
  ASSERT_TRUE(s.call(u"About"));
  EXPECT_EQ(ui.abouts, 1);
  tavrin::set_session_ui(nullptr);
}

TEST_F(Fake, SessionRulesWithoutAServer) {
  Auto s = session();
  // -1 is the automation value for true, so exceptions are on for the members below.
  ASSERT_TRUE(s.put(u"ExceptionOnError", -1));
  // A negative argument count is refused in Error alone, even with exceptions on.
  CallResult r = s.call(u"Subroutine", u"SUB", -1);
  ASSERT_TRUE(r.ok());
  // The refused Subroutine call still returns a typed VT_DISPATCH holding null rather than an
  // empty Variant.
  EXPECT_EQ(r.value.type(), au::VT_DISPATCH);
  EXPECT_EQ(r.value.dispatch(), nullptr);
  EXPECT_EQ(s.get(u"Error").value.i4(), tavrin::kBadArgument);
  // So is a select list while not connected.
  r = s.call(u"SelectList", 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.dispatch(), nullptr);
  EXPECT_EQ(s.get(u"Error").value.i4(), tavrin::kNotConnected);
  // Other operations raise the session's error.
  r = s.call(u"OpenFile", u"CUSTOMERS");
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, tavrin::texts::kSession);
  // A session that is not connected reports Identifier -1 and IsActive false.
  EXPECT_EQ(s.get(u"Identifier").value.i4(), -1);
  EXPECT_FALSE(s.call(u"IsActive").value.boolean());
  // Each separator property returns a one-character string with the listed code, and none of them
  // needs a server.
  for (auto [name, byte] : std::vector<std::pair<const char16_t*, char16_t>>{
           {u"FM", 0xFE}, {u"VM", 0xFD}, {u"SVM", 0xFC}, {u"TM", 0xFB}, {u"IM", 0xFF}, {u"SQLNULL", 0x80}}) {
    EXPECT_EQ(s.get(name).value.text(), std::u16string(1, byte)) << au::to_utf8(name);
  }
  // DynamicArray, and Subroutine with a valid count, build objects without a connection, while
  // Command returns none. The final check on g.calls shows none of these reached the library.
  EXPECT_TRUE(returned(s.call(u"DynamicArray")));
  EXPECT_TRUE(returned(s.call(u"Subroutine", u"SUB", 2)));
  EXPECT_FALSE(returned(s.get(u"Command"))) << "no command object while not connected";
  EXPECT_EQ(g.calls, 0);
}

// Every member that sizes memory by a number the client gives, asked for a size no allocator can
// give (or with the library's allocator failing): the out-of-memory error, never an exception that
// ends the calling process, and the object stays usable.
TEST_F(Fake, ImpossibleSizesAreOutOfMemoryNotACrash) {
  const std::u16string kNoMemoryText = u"14012 - IDS_OUTOFMEMORY - Tavrin Out of Memory";
  Auto s = session();
  // Counts of 2147483647 and 1000000000 cannot be allocated, so each raises the out-of-memory
  // text. A Subroutine with 2 arguments is then still created, showing the session was left
  // usable.
  for (int32_t count : {int32_t{2147483647}, int32_t{1000000000}}) {
    CallResult r = s.call(u"Subroutine", u"SUB", count);
    EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION) << count;
    EXPECT_EQ(r.error.description, kNoMemoryText) << count;
    EXPECT_TRUE(returned(s.call(u"Subroutine", u"SUB", 2))) << "usable after " << count;
  }
  // A size the allocator could give, when it does not.
  {
    // The allocator is swapped and restored straight after the one call, so the rest of the test,
    // and any later allocation, use the real allocator again.
    const auto malloc = tavrin::vt().malloc;
    tavrin::vt().malloc = [](int32_t) -> void* { return nullptr; };
    CallResult r = s.call(u"Subroutine", u"SUB", 1000);
    tavrin::vt().malloc = malloc;
    EXPECT_EQ(r.error.description, kNoMemoryText);
    // When the allocation fails, no subroutine object is returned.
    EXPECT_FALSE(returned(r));
  }
  // The dynamic array's positions size its padding: recorded in Error, the content kept.
  struct Position {
    const char16_t* member;
    std::vector<Variant> args;
  };
  // Each member positions the array at a huge index. The Replace or Ins that follows would need
  // padding of that size, so it records kNoMemory and leaves the content "A" as it was.
  const std::vector<Position> positions = {
      {u"Field", {Variant(int32_t{2147483647})}},
      {u"Value", {Variant(int32_t{2147483647}), Variant(int32_t{2147483647})}},
      {u"SubValue", {Variant(int32_t{3}), Variant(int32_t{1000000000}), Variant(int32_t{2147483647})}},
  };
  for (const Position& p : positions) {
    for (const char16_t* write : {u"Replace", u"Ins"}) {
      Auto a = returned(s.call(u"DynamicArray"));
      ASSERT_TRUE(a);
      ASSERT_TRUE(a.put(u"StringValue", u"A"));
      // invoke takes its argument vector by non-const reference, so a copy keeps the table intact
      // for the next write.
      std::vector<Variant> args = p.args;
      // Positioning alone succeeds; only the write that would pad the array fails.
      ASSERT_TRUE(a.invoke(p.member, au::DISPATCH_METHOD, args).ok()) << au::to_utf8(p.member);
      EXPECT_TRUE(a.call(write, u"x").ok()) << au::to_utf8(p.member);
      EXPECT_EQ(a.get(u"Error").value.i4(), tavrin::kNoMemory) << au::to_utf8(p.member) << " " << au::to_utf8(write);
      EXPECT_EQ(a.get(u"StringValue").value.text(), u"A") << au::to_utf8(p.member);
    }
  }
  EXPECT_EQ(g.calls, 0);
}

// ---- select lists, commands, transactions and maps ----

template <class T>
Auto wrap(const au::ComPtr<T>& p) {
  // Any of the objects is upcast to its IDispatch base so Auto can drive it by name.
  return Auto(au::ComPtr<au::IDispatch>(static_cast<au::IDispatch*>(p.get())));
}

// Responses come back as text, so they are turned into code-page bytes to compare them with the
// bytes the fake sent.
std::string cp_bytes(const CallResult& r) { return platform::codepage::to_bytes(r.value.text()); }

// Answers VTExecute and VTExecuteContinue from g.command_replies, in order.
size_t g_next_reply = 0;
// Once the script is exhausted, the function returns 1 and leaves out untouched. Otherwise it
// hands back the next output in a library block and returns that reply's status.
int32_t scripted_reply(VTBuffer* out) {
  if (g_next_reply >= g.command_replies.size()) return 1;
  auto [status, output] = g.command_replies[g_next_reply++];
  *out = VTBuffer{static_cast<int32_t>(output.size()), copy(output)};
  return status;
}

void script_commands(tavrin::Vt& v) {
  // The reply cursor is global, so installing the fakes rewinds it, and tests that rerun a script
  // reset it themselves.
  g_next_reply = 0;
  v.execute = [](int32_t n, const char* text, VTBuffer* out, int32_t size, int32_t*, int32_t*) {
    ++g.calls;
    // The command text is taken as exactly n bytes, because the library passes its length rather
    // than relying on a terminator.
    g.commands.emplace_back(text, size_t(n));
    g.sizes.push_back(size);
    return scripted_reply(out);
  };
  v.execute_continue = [](VTBuffer* out, int32_t size, int32_t*, int32_t*) {
    ++g.calls;
    g.sizes.push_back(size);
    return scripted_reply(out);
  };
}

TEST_F(Fake, CommandCollectsBlocksOf4096OrFetchesOneOfBlockSize) {
  script_commands(tavrin::vt());
  auto cmd = tavrin::ZelCommand::create(1, false);
  Auto c = wrap(cmd);
  ASSERT_TRUE(c.put(u"Text", u"LIST X"));
  // Collecting: every block that comes with 22002 or the final 0 is appended; a prompt ends it.
  g.command_replies = {{22002, "A"}, {22002, "B"}, {0, "C"}};
  ASSERT_TRUE(c.call(u"Exec"));
  EXPECT_EQ(c.get(u"Error").value.i4(), 0);
  EXPECT_EQ(cp_bytes(c.get(u"Response")), "ABC");
  EXPECT_EQ(c.get(u"CommandStatus").value.i4(), 0);
  EXPECT_EQ(g.sizes, (std::vector<int32_t>{4096, 4096, 4096}));
  g.sizes.clear();
  // A status of 39119 stops collecting without appending its output, leaving "A" with
  // CommandStatus 1. A further Exec in that state leaves 39119 in Error.
  g.command_replies = {{22002, "A"}, {39119, "Sure?"}};
  g_next_reply = 0;
  ASSERT_TRUE(c.call(u"Exec"));
  EXPECT_EQ(cp_bytes(c.get(u"Response")), "A");
  EXPECT_EQ(c.get(u"CommandStatus").value.i4(), 1);
  ASSERT_TRUE(c.call(u"Exec"));
  EXPECT_EQ(c.get(u"Error").value.i4(), 39119);

  // One block of BlockSize at a time.
  auto fresh = tavrin::ZelCommand::create(1, false);
  // A fresh command is used, so nothing from the collecting runs affects the block-size run.
  Auto b = wrap(fresh);
  // With BlockSize 100, Exec fetches a single block: status 22002 gives CommandStatus 2 and "A".
  // Reply in that state records 22002 and makes no fetch, and NextBlock then brings "B" with
  // status 0.
  ASSERT_TRUE(b.put(u"BlockSize", 100));
  g.sizes.clear();
  g.command_replies = {{22002, "A"}, {0, "B"}};
  g_next_reply = 0;
  ASSERT_TRUE(b.call(u"Exec"));
  EXPECT_EQ(b.get(u"CommandStatus").value.i4(), 2);
  EXPECT_EQ(cp_bytes(b.get(u"Response")), "A");
  ASSERT_TRUE(b.call(u"Reply", u"no"));
  EXPECT_EQ(b.get(u"Error").value.i4(), 22002);
  ASSERT_TRUE(b.call(u"NextBlock"));
  EXPECT_EQ(cp_bytes(b.get(u"Response")), "B");
  EXPECT_EQ(b.get(u"CommandStatus").value.i4(), 0);
  EXPECT_EQ(g.sizes, (std::vector<int32_t>{100, 100}));
  // A negative BlockSize is stored as given, and, as the assertion message says, it selects
  // collecting.
  ASSERT_TRUE(b.put(u"BlockSize", -3));
  EXPECT_EQ(b.get(u"BlockSize").value.i4(), -3) << "kept as given; collects";
}

TEST_F(Fake, SaveListRunsItsCommandThroughAPrivateState) {
  script_commands(tavrin::vt());
  auto list = tavrin::ZelSelectList::create(1, false, 3);
  Auto l = wrap(list);
  // The number 3 given to create appears in the command as "FROM 3". Both replies are read with
  // 4096-byte requests, so the command's whole output is consumed.
  g.command_replies = {{22002, "part"}, {0, "1 record id saved"}};
  ASSERT_TRUE(l.call(u"SaveList", u"X"));
  EXPECT_EQ(l.get(u"Error").value.i4(), 0);
  EXPECT_EQ(g.commands, (std::vector<std::string>{"SAVE.LIST X FROM 3"}));
  EXPECT_EQ(g.sizes, (std::vector<int32_t>{4096, 4096})) << "all of its output read";
  // A failing command's error is the list's.
  g.command_replies = {{30114, ""}};
  g_next_reply = 0;
  ASSERT_TRUE(l.call(u"SaveList", u"Y"));
  EXPECT_EQ(l.get(u"Error").value.i4(), 30114);
  // Names that would be more than one word of the command are refused without a call.
  g.commands.clear();
  // Empty names and names containing a blank, newline, tab, quote or the byte 0xFE are all
  // refused. The literal is split because "\xFEB" would otherwise be read as a single hex escape.
  for (std::string_view bad : {"", "A B", "A\nB",
                               "A\xFE"
                               "B",
                               "\"A\"", "A\tB"}) {
    ASSERT_TRUE(l.call(u"SaveList", platform::codepage::to_text(bad)));
    EXPECT_EQ(l.get(u"Error").value.i4(), tavrin::kBadArgument) << notation(bad);
  }
  EXPECT_TRUE(g.commands.empty());
}

TEST_F(Fake, IndexSelectionsSendValueLengthMinusOneOrTheValuesLength) {
  // The fake reports code 1 for a zero-length value and 0 otherwise, so the test can see how the
  // length reaches Status and LastRecordRead.
  tavrin::vt().select_index = [](int32_t, int32_t, int32_t, const char*, int32_t length, const char*, int32_t* code) {
    ++g.calls;
    g.value_lengths.push_back(length);
    *code = length == 0 ? 1 : 0;
    return 0;
  };
  Auto f = file();
  auto list = tavrin::ZelSelectList::create(1, false, 0);
  Auto l = wrap(list);
  // SelectAlternateKey has no value and sends length -1. SelectMatchingAk sends the value's
  // length: 0 for an empty value and 5 for "Leeds".
  ASSERT_TRUE(l.call(u"SelectAlternateKey", Variant(f.get()), u"CITY"));
  ASSERT_TRUE(l.call(u"SelectMatchingAk", Variant(f.get()), u"CITY", u""));
  EXPECT_EQ(l.get(u"Status").value.i4(), 1);
  // Code 1 appears both as Status and as LastRecordRead 1, and the "Leeds" call's code 0 turns
  // LastRecordRead back to 0.
  EXPECT_EQ(l.get(u"LastRecordRead").value.i2(), 1);
  ASSERT_TRUE(l.call(u"SelectMatchingAk", Variant(f.get()), u"CITY", u"Leeds"));
  EXPECT_EQ(l.get(u"LastRecordRead").value.i2(), 0);
  EXPECT_EQ(g.value_lengths, (std::vector<int32_t>{-1, 0, 5}));
}

TEST_F(Fake, NextAtTheEndIsNotAnError) {
  // The fake answers 22004 with an empty id.
  tavrin::vt().read_next = [](int32_t, VTBuffer* id) {
    ++g.calls;
    id->length = 0;
    return 22004;
  };
  auto list = tavrin::ZelSelectList::create(1, true, 0);
  Auto l = wrap(list);
  // That answer ends the list: Next returns an empty string with Error 0 and a VT_I2
  // LastRecordRead of 1, and it raises nothing even though the list was created with exceptions
  // on.
  CallResult r = l.call(u"Next");
  ASSERT_TRUE(r.ok()) << "no raise even with ExceptionOnError set";
  EXPECT_EQ(r.value.text(), u"");
  EXPECT_EQ(l.get(u"Error").value.i4(), 0);
  EXPECT_EQ(l.get(u"LastRecordRead").value.type(), au::VT_I2);
  EXPECT_EQ(l.get(u"LastRecordRead").value.i2(), 1);
}

TEST_F(Fake, ObjectsWithoutTheirInternalStateRaise) {
  const auto calloc = tavrin::vt().calloc;
  // With calloc failing during creation, both objects are built without their internal state.
  // calloc is restored before the counting fakes are installed.
  tavrin::vt().calloc = [](int32_t) -> void* { return nullptr; };
  auto tx = tavrin::ZelTransaction::create(1, false);
  auto map = tavrin::ZelNLSMap::create(1, false);
  tavrin::vt().calloc = calloc;
  tavrin::vt().transaction = [](int32_t, int32_t*) {
    ++g.calls;
    return 0;
  };
  tavrin::vt().set_map = [](int32_t, const char*, int32_t*) {
    ++g.calls;
    return 0;
  };
  ASSERT_TRUE(tx && map) << "the objects exist without their state";
  Auto t = wrap(tx);
  // Every transaction method, and each property get or put, raises with the scode and
  // internal-error text shown instead of reaching the library.
  for (const char16_t* m : {u"Commit", u"Start", u"Rollback", u"IsActive"}) {
    CallResult r = t.call(m);
    EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION) << au::to_utf8(m);
    EXPECT_EQ(r.error.description, u"Tavrin - Interface Internal Error.") << au::to_utf8(m);
    EXPECT_EQ(r.error.scode, static_cast<au::HRESULT>(0x8004006D)) << au::to_utf8(m);
  }
  for (const char16_t* p : {u"Error", u"Level", u"ExceptionOnError"}) {
    EXPECT_EQ(t.get(p).error.scode, static_cast<au::HRESULT>(0x8004006D)) << au::to_utf8(p);
  }
  EXPECT_EQ(t.put(u"ExceptionOnError", true).error.scode, static_cast<au::HRESULT>(0x8004006D));
  Auto m = wrap(map);
  // The NLS map raises its own kNoNlsMap text for both a method and a property.
  EXPECT_EQ(m.call(u"SetName", u"UTF8").error.description, tavrin::texts::kNoNlsMap);
  EXPECT_EQ(m.get(u"ServerName").error.description, tavrin::texts::kNoNlsMap);
  EXPECT_EQ(g.calls, 0) << "nothing reached the call-level library";
  // With their state the same members work.
  Auto whole = wrap(tavrin::ZelTransaction::create(1, false));
  EXPECT_TRUE(whole.call(u"Start").ok());
  EXPECT_TRUE(wrap(tavrin::ZelNLSMap::create(1, false)).call(u"SetName", u"UTF8").ok());
  EXPECT_EQ(g.calls, 2);
}

// Every member of the three interfaces, in order, with the dispatch identifier a client binds.
TEST_F(Fake, MembersInOrderWithTheirDispatchIdentifiers) {
  // Dispatch identifiers are not contiguous, and each list is compared exactly, so adding,
  // dropping, reordering or renumbering a member makes this test fail.
  struct Iface {
    const au::InterfaceInfo& info;
    std::vector<std::pair<std::u16string, au::DispId>> members;
  } ifaces[] = {
      {tavrin::ZeloaifCtrl::interface_info(),
       {{u"Connect", 1},
        {u"Disconnect", 2},
        {u"FM", 4},
        {u"VM", 5},
        {u"SVM", 6},
        {u"IM", 7},
        {u"TM", 8},
        {u"Iconv", 9},
        {u"IsActive", 10},
        {u"DefaultBlockingStrategy", 11},
        {u"DefaultLockStrategy", 12},
        {u"DefaultReleaseStrategy", 13},
        {u"Error", 14},
        {u"Status", 15},
        {u"Timeout", 16},
        {u"Identifier", 17},
        {u"HostType", 18},
        {u"Transport", 19},
        {u"HelpFile", 20},
        {u"AccountPath", 21},
        {u"Password", 22},
        {u"UserName", 23},
        {u"SQLNULL", 25},
        {u"HostName", 26},
        {u"ExceptionOnError", 27},
        {u"ShowConnectDialog", 28},
        {u"DataBaseType", 29},
        {u"Transaction", 30},
        {u"Command", 31},
        {u"NLSMap", 32},
        {u"NLSLocale", 33},
        {u"GetAtVariable", 34},
        {u"SetAtVariable", 35},
        {u"OpenFile", 36},
        {u"Oconv", 37},
        {u"ReleaseTaskLock", 38},
        {u"SetTaskLock", 39},
        {u"DynamicArray", 40},
        {u"OpenSequential", 41},
        {u"Subroutine", 42},
        {u"SelectList", 43},
        {u"OpenDictionary", 44},
        {u"ConnectionString", 46},
        {u"About", -552}}},
      {tavrin::ZelFile::interface_info(), {{u"RecordId", 1},         {u"Identifier", 2},       {u"Error", 3},
                                           {u"Status", 4},           {u"ExceptionOnError", 5}, {u"LockStrategy", 6},
                                           {u"BlockingStrategy", 7}, {u"ReleaseStrategy", 8},  {u"FileName", 9},
                                           {u"FileType", 10},        {u"Record", 11},          {u"ClearFile", 12},
                                           {u"DeleteRecord", 13},    {u"CloseFile", 14},       {u"LockFile", 15},
                                           {u"LockRecord", 16},      {u"ReadField", 17},       {u"Write", 18},
                                           {u"UnlockRecord", 19},    {u"UnlockFile", 20},      {u"ReadNamedField", 21},
                                           {u"GetAkInfo", 22},       {u"WriteField", 23},      {u"WriteNamedField", 24},
                                           {u"IsOpen", 25},          {u"IType", 26},           {u"Read", 27}}},
      {tavrin::ZelDictionary::interface_info(),
       {{u"ExceptionOnError", 1},
        {u"Identifier", 2},
        {u"Record", 3},
        {u"RecordId", 4},
        {u"Error", 5},
        {u"LockStrategy", 6},
        {u"BlockingStrategy", 7},
        {u"ReleaseStrategy", 8},
        {u"FileName", 9},
        {u"ASSOC", 10},
        {u"CONV", 11},
        {u"FORMAT", 12},
        {u"LOC", 13},
        {u"Name", 14},
        {u"SM", 15},
        {u"SQLTYPE", 16},
        {u"TYPE", 17},
        {u"FileType", 18},
        {u"Status", 19},
        {u"ClearFile", 20},
        {u"DeleteRecord", 21},
        {u"LockFile", 22},
        {u"LockRecord", 23},
        {u"Read", 24},
        {u"ReadField", 25},
        {u"Write", 26},
        {u"UnlockRecord", 27},
        {u"UnlockFile", 28},
        {u"ReadNamedField", 29},
        {u"GetAkInfo", 30},
        {u"WriteField", 31},
        {u"WriteNamedField", 32},
        {u"CloseFile", 33},
        {u"IsOpen", 34}}},
      {tavrin::ZelSeqFile::interface_info(),
       {{u"Error", 1},
        {u"ExceptionOnError", 2},
        {u"Identifier", 3},
        {u"ReadSize", 4},
        {u"Status", 5},
        {u"FileName", 6},
        {u"Timeout", 7},
        {u"RecordId", 8},
        {u"ReadBlk", 9},
        {u"ReadLine", 10},
        {u"WriteBlk", 11},
        {u"WriteLine", 12},
        {u"CloseSeqFile", 13},
        {u"FileSeek", 14},
        {u"WriteEOF", 15},
        {u"IsOpen", 16}}},
      {tavrin::ZelSelectList::interface_info(),
       {{u"Error", 1},
        {u"Identifier", 2},
        {u"LastRecordRead", 3},
        {u"Status", 4},
        {u"ExceptionOnError", 5},
        {u"ClearList", 6},
        {u"Next", 7},
        {u"Select", 8},
        {u"GetList", 9},
        {u"ReadList", 10},
        {u"FormList", 11},
        {u"SaveList", 12},
        {u"SelectMatchingAk", 13},
        {u"SelectAlternateKey", 14}}},
      {tavrin::ZelCommand::interface_info(),
       {{u"_Text", 0},
        {u"Cancel", 1},
        {u"NextBlock", 2},
        {u"Exec", 4},
        {u"AtSelected", 5},
        {u"CommandStatus", 6},
        {u"Error", 7},
        {u"SystemReturnCode", 8},
        {u"Response", 9},
        {u"ExceptionOnError", 10},
        {u"BlockSize", 11},
        {u"Reply", 12},
        {u"Text", 13}}},
      {tavrin::ZelRPC::interface_info(),
       {{u"Call", 1},
        {u"ResetArgs", 2},
        {u"SetArg", 3},
        {u"GetArg", 4},
        {u"Error", 5},
        {u"ExceptionOnError", 6},
        {u"RoutineName", 7}}},
      {tavrin::ZelTransaction::interface_info(),
       {{u"Commit", 1},
        {u"Start", 2},
        {u"Rollback", 3},
        {u"IsActive", 4},
        {u"Error", 5},
        {u"Level", 6},
        {u"ExceptionOnError", 7}}},
      {tavrin::ZelNLSMap::interface_info(),
       {{u"ClientName", 1}, {u"Error", 2}, {u"ServerName", 3}, {u"ExceptionOnError", 4}, {u"SetName", 5}}},
      {tavrin::ZelNLSLocale::interface_info(),
       {{u"ClientNames", 1}, {u"ServerNames", 2}, {u"Error", 3}, {u"ExceptionOnError", 4}, {u"SetName", 5}}},
  };
  for (const Iface& i : ifaces) {
    std::vector<std::pair<std::u16string, au::DispId>> seen;
    for (const au::MemberInfo& m : i.info.members()) {
      // Consecutive entries with the same name, such as a property's get and put, collapse into
      // one, so each name appears once in the comparison.
      if (seen.empty() || seen.back().first != m.name) seen.emplace_back(m.name, m.id);
      au::DispId id = 0;
      // Every member's name must resolve to its own identifier, its identifier and kind must find
      // it again, and it must carry help text.
      ASSERT_EQ(i.info.id_of_name(m.name, &id), au::S_OK);
      EXPECT_EQ(id, m.id) << au::to_utf8(m.name);
      EXPECT_NE(i.info.find(m.id, m.kind), nullptr) << au::to_utf8(m.name);
      EXPECT_FALSE(m.help.empty()) << au::to_utf8(m.name);
    }
    EXPECT_EQ(seen, i.members) << au::to_utf8(i.info.name());
  }
}

}  // namespace
}  // namespace tavrin_test
