// The error model on a small class that uses it the way every server-backed class does.
#include <algorithm>
#include <string>
#include <vector>

#include "objlib/errors/members.h"
#include "objlib/tests/support.h"
#include "objlib/vt.h"
#include "platform/registry/registry.h"

namespace tavrin_test {
namespace {

using au::Auto;
using au::CallResult;
using au::Variant;

// The class id given to the error class below; the registry test writes a ProgID under this id,
// and raised errors take their source from it.
constexpr au::Guid kProbeClsid = au::make_guid("{7B1D2E30-5A6C-4D8E-9F01-23456789ABCD}");
// The interface id that InterfaceSupportsErrorInfo answers S_OK for; IDispatch's own id gets
// S_FALSE.
constexpr au::Guid kProbeIid = au::make_guid("{7B1D2E31-5A6C-4D8E-9F01-23456789ABCD}");
const tavrin::ErrorClass kProbeErrors{kProbeClsid, tavrin::texts::kFile};

// What happened, in order: "select N" for VTSetSession, "call" for the operation's own call.
std::vector<std::string> g_events;
// What the fake set_session returns: zero lets the operation go on, and any other value is stored
// as the failure with no call made (39120 in the tests).
int32_t g_select_result = 0;

// Error reporting comes from ErrorReporter; Probe adds only the dispatch table and a record of
// connection loss.
class Probe : public au::DispatchObject<Probe>, public tavrin::ErrorReporter {
 public:
  // Session 7 is what every operation selects first, so the event log reads "select 7" before each
  // "call".
  Probe() : ErrorReporter(kProbeErrors, 7) {}
  static const au::InterfaceInfo& interface_info();
  int32_t lost = 0;

 protected:
  // Only codes that is_file_connection_loss accepts are kept: 81002 is stored, while 22005 (a loss
  // for sequential files only) leaves lost at 0.
  void connection_lost(int32_t code) override {
    if (tavrin::is_file_connection_loss(code)) lost = code;
  }

 private:
  // The destructor is private, so the object goes away only through its reference count; SetUp
  // adopts a fresh Probe for that reason.
  ~Probe() override = default;
};

// The static_cast is valid only because these handlers are registered in Probe's own interface
// info, so the dispatched object is a Probe.
Probe& probe(au::IDispatch& d) { return static_cast<Probe&>(d); }

const au::InterfaceInfo& Probe::interface_info() {
  using au::Args;
  using au::HRESULT;
  using au::IDispatch;
  // Built once, on the first call, and shared by every Probe; the get and put of ExceptionOnError
  // share dispid 3.
  static const au::InterfaceInfo info(
      kProbeIid, u"IProbe", u"An object with the library's error model",
      {
          tavrin::error_member<Probe>(1),
          tavrin::status_member<Probe>(2),
          tavrin::exception_on_error_get<Probe>(3),
          tavrin::exception_on_error_put<Probe>(3),
          // An operation whose call-level function returns Code with Status as its secondary output.
          {u"Run",
           4,
           au::kMethod,
           {{u"Code", au::VT_I4}, {u"Status", au::VT_I4, au::kOptional}},
           au::VT_BOOL,
           u"",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // An omitted Status reads as 0, so Run(0) also sets the secondary output to 0.
             const int32_t code = a[0].i4(), status = a.omitted(1) ? 0 : a[1].i4();
             // The lambda stands in for the call-level function: it logs "call", writes Status and
             // returns Code. The tests show it is skipped while a failure is unacknowledged or
             // when the session cannot be selected.
             bool ran = probe(d).operation([&](int32_t* out) {
               g_events.push_back("call");
               *out = status;
               return code;
             });
             // False whenever the code was nonzero or the call was skipped.
             r = Variant(ran);
             // Here a stored code becomes an exception, either because ExceptionOnError is set or
             // because the code is 14012.
             return probe(d).exit_check();
           }},
          // A local precondition that fails without a call.
          {u"Local",
           5,
           au::kMethod,
           {{u"Code", au::VT_I4}},
           au::VT_EMPTY,
           u"",
           [](IDispatch& d, Args& a, Variant&) -> HRESULT {
             // Stores the code without any call. Storing 0 overwrites the code but leaves the
             // object blocked.
             probe(d).store(a[0].i4());
             return probe(d).exit_check();
           }},
          {u"BadArgument",
           6,
           au::kMethod,
           {},
           au::VT_EMPTY,
           u"",
           [](IDispatch& d, Args&, Variant&) -> HRESULT {
             // Raised at once and never stored, so a following Run still executes.
             return probe(d).raise_text(tavrin::texts::kBadFileArgumentMatchingAk);
           }},
          {u"Lost",
           7,
           au::kGet,
           {},
           au::VT_I4,
           u"",
           [](IDispatch& d, Args&, Variant& r) -> HRESULT {
             // Returns S_OK without an exit check, so reading Lost never raises.
             r = Variant(probe(d).lost);
             return au::S_OK;
           }},
      });
  return info;
}

class ErrorModel : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    // Saved before set_session is replaced, so TearDown can restore it and one test can put the
    // real function back.
    saved_ = tavrin::vt();
    g_events.clear();
    g_select_result = 0;
    // Logs the selected session, then reports g_select_result as the outcome of the selection.
    tavrin::vt().set_session = [](int32_t s) {
      g_events.push_back("select " + std::to_string(s));
      return g_select_result;
    };
    // adopt takes the new object's first reference without adding one more.
    obj_ = Auto(au::ComPtr<au::IDispatch>::adopt(new Probe()));
  }
  void TearDown() override {
    // The object is released before the saved functions are restored, the reverse of SetUp's
    // order.
    obj_ = Auto();
    tavrin::vt() = saved_;
    TempRegistry::TearDown();
  }
  // Counts only operation calls and ignores the "select" entries.
  int calls() const { return static_cast<int>(std::count(g_events.begin(), g_events.end(), "call")); }
  // Reading Error acknowledges a pending failure, so calling this has a side effect; one test
  // calls it just to unblock.
  int32_t error() const { return obj_.get(u"Error").value.i4(); }

  tavrin::Vt saved_;
  Auto obj_;
};

// Traced: Run(30001) fails, and Run(0) is blocked without a call. Error reads 30001 twice, then
// Run(0) runs, which makes two calls in all and sets the code to 0.
TEST_F(ErrorModel, AFailureBlocksTheObjectUntilErrorIsRead) {
  CallResult r = obj_.call(u"Run", 30001);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.boolean());
  r = obj_.call(u"Run", 0);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.boolean()) << "blocked";
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(error(), 30001);
  EXPECT_EQ(error(), 30001) << "reading acknowledges; the code stays";
  EXPECT_TRUE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(error(), 0);
}

TEST_F(ErrorModel, EveryOperationSelectsItsSessionFirst) {
  ASSERT_TRUE(obj_.call(u"Run", 0).ok());
  ASSERT_TRUE(obj_.call(u"Run", 0).ok());
  EXPECT_EQ(g_events, (std::vector<std::string>{"select 7", "call", "select 7", "call"}));
  // A session that cannot be selected: its code is stored and nothing is called.
  g_select_result = 39120;
  EXPECT_FALSE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(calls(), 2);
  g_select_result = 0;
  EXPECT_FALSE(obj_.call(u"Run", 0).value.boolean()) << "blocked until acknowledged";
  EXPECT_EQ(error(), 39120);
}

// The real set_session fails for session 7 with 39120, so no call is made.
TEST_F(ErrorModel, WithTheRealCallLevelLibraryAnUnknownSessionIsNotConnected) {
  tavrin::vt().set_session = saved_.set_session;
  EXPECT_FALSE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(calls(), 0);
  EXPECT_EQ(error(), 39120);
}

// The source is empty because no ProgID is registered for the class id.
TEST_F(ErrorModel, ExceptionOnErrorRaisesTheClassErrorAndTheNextCallRuns) {
  ASSERT_TRUE(obj_.put(u"ExceptionOnError", true).ok());
  CallResult r = obj_.call(u"Run", 30001);
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, u"ZelFile - Tavrin Error");
  EXPECT_EQ(r.error.source, u"") << "the class is not registered";
  EXPECT_EQ(r.error.scode, au::DISP_E_EXCEPTION);
  EXPECT_TRUE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(error(), 0);
}

// The source for both stored failures and errors raised directly comes from the ProgID value under
// the class id key.
TEST_F(ErrorModel, TheSourceIsTheProgIdTheRegistryHoldsForTheClass) {
  namespace reg = platform::registry;
  reg::KeyHolder k;
  ASSERT_EQ(reg::create_key(reg::HKEY_CLASSES_ROOT, "CLSID\\" + au::to_string(kProbeClsid) + "\\ProgID", k.out()),
            reg::kSuccess);
  ASSERT_EQ(reg::set_string(k.get(), "", "Tavrin.Probe.1"), reg::kSuccess);
  ASSERT_TRUE(obj_.put(u"ExceptionOnError", int32_t{-1}).ok());
  EXPECT_EQ(obj_.call(u"Run", 30001).error.source, u"Tavrin.Probe.1");
  EXPECT_EQ(obj_.call(u"BadArgument").error.source, u"Tavrin.Probe.1");
}

// 14012 raises even with ExceptionOnError clear, and raising ends the block.
TEST_F(ErrorModel, OutOfMemoryRaisesEvenWithExceptionOnErrorClear) {
  CallResult r = obj_.call(u"Run", 14012);
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, u"14012 - IDS_OUTOFMEMORY - Tavrin Out of Memory");
  EXPECT_TRUE(obj_.call(u"Run", 0).value.boolean()) << "raising cleared the pending flag";
  // A local out-of-memory is raised the same way.
  EXPECT_EQ(obj_.call(u"Local", 14012).error.description, u"14012 - IDS_OUTOFMEMORY - Tavrin Out of Memory");
}

// 30010, 33201, 33205 and 33209 read back as 40003, while their neighbours 33200, 33210 and 30011
// keep their own values. Each error() read acknowledges, so the next Run executes.
TEST_F(ErrorModel, ArgumentCodesOfTheCallLevelLibraryReadBackAs40003) {
  struct Row {
    int32_t code, reads;
  };
  for (Row row : {Row{30010, 40003}, Row{33201, 40003}, Row{33205, 40003}, Row{33209, 40003}, Row{33200, 33200},
                  Row{33210, 33210}, Row{30011, 30011}}) {
    ASSERT_TRUE(obj_.call(u"Run", row.code).ok());
    EXPECT_EQ(error(), row.reads) << row.code;
  }
  // With ExceptionOnError set the replaced code is what the block keeps.
  ASSERT_TRUE(obj_.put(u"ExceptionOnError", int32_t{-1}).ok());
  EXPECT_EQ(obj_.call(u"Run", 33205).hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(error(), 40003);
}

// Only -1 sets the flag, whether given as an int, as true or as the string "-1"; 1 and 2 read back
// as 0. Every read comes back as VT_BOOL.
TEST_F(ErrorModel, OnlyMinusOneSetsExceptionOnError) {
  struct Row {
    Variant value;
    int32_t reads;
  };
  const Row rows[] = {{Variant(int32_t{-1}), -1}, {Variant(int32_t{1}), 0}, {Variant(true), -1},
                      {Variant(int32_t{2}), 0},   {Variant(u"-1"), -1},     {Variant(int32_t{0}), 0}};
  for (const Row& row : rows) {
    ASSERT_TRUE(obj_.put(u"ExceptionOnError", row.value).ok());
    CallResult r = obj_.get(u"ExceptionOnError");
    EXPECT_EQ(r.value.type(), au::VT_BOOL);
    EXPECT_EQ(r.value.i2(), row.reads);
  }
  // Set to 1 it stays clear: a failure does not raise.
  ASSERT_TRUE(obj_.put(u"ExceptionOnError", int32_t{1}).ok());
  EXPECT_TRUE(obj_.call(u"Run", 30001).ok());
}

TEST_F(ErrorModel, TheExitCheckHandsConnectionLossCodesToTheClass) {
  ASSERT_TRUE(obj_.call(u"Run", 22005).ok());
  EXPECT_EQ(obj_.get(u"Lost").value.i4(), 0) << "22005 is a loss for sequential files only";
  // The read is made only to acknowledge 22005, so that the next Run executes.
  error();
  ASSERT_TRUE(obj_.call(u"Run", 81002).ok());
  EXPECT_EQ(obj_.get(u"Lost").value.i4(), 81002);
  EXPECT_TRUE(tavrin::is_seqfile_connection_loss(22005));
  EXPECT_FALSE(tavrin::is_session_connection_loss(30095));
  EXPECT_TRUE(tavrin::is_file_connection_loss(30095));
  EXPECT_TRUE(tavrin::is_session_connection_loss(81999));
  EXPECT_FALSE(tavrin::is_session_connection_loss(82000));
}

// Status follows the last call that ran: the blocked Run(0, 9) leaves it at 3, and reading it does
// not unblock.
TEST_F(ErrorModel, StatusIsTheSecondaryOutputAndDoesNotAcknowledge) {
  ASSERT_TRUE(obj_.call(u"Run", 0, 5).ok());
  EXPECT_EQ(obj_.get(u"Status").value.i4(), 5);
  ASSERT_TRUE(obj_.call(u"Run", 30001, 3).ok());
  EXPECT_EQ(obj_.get(u"Status").value.i4(), 3);
  EXPECT_FALSE(obj_.call(u"Run", 0, 9).value.boolean()) << "still blocked";
  EXPECT_EQ(obj_.get(u"Status").value.i4(), 3);
}

// Local(0) sets the code to 0, yet the next Run stays blocked until Error is read.
TEST_F(ErrorModel, StoringZeroDoesNotClearThePendingFlag) {
  ASSERT_TRUE(obj_.call(u"Run", 30001).ok());
  ASSERT_TRUE(obj_.call(u"Local", 0).ok());
  EXPECT_FALSE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(error(), 0);
  EXPECT_TRUE(obj_.call(u"Run", 0).value.boolean());
}

TEST_F(ErrorModel, ArgumentErrorsAreRaisedDirectlyAndLeaveTheBlockAlone) {
  CallResult r = obj_.call(u"BadArgument");
  EXPECT_EQ(r.hr, au::DISP_E_EXCEPTION);
  EXPECT_EQ(r.error.description, u"IDS_BADARG - Tavrin - Bad file argurment.");
  EXPECT_TRUE(obj_.call(u"Run", 0).value.boolean());
  EXPECT_EQ(tavrin::numbered(40003, tavrin::texts::kCantOpenFile),
            u"40003 - IDS_CANTOPENFILE - Tavrin can't open the file");
}

// Queried through IDispatch, the object answers ISupportErrorInfo for IProbe only.
TEST_F(ErrorModel, SupportsErrorInformationForItsOwnInterfaceOnly) {
  au::ComPtr<au::ISupportErrorInfo> sei;
  ASSERT_EQ(au::ComPtr<au::IDispatch>(obj_.get()).query(&sei), au::S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(kProbeIid), au::S_OK);
  EXPECT_EQ(sei->InterfaceSupportsErrorInfo(au::IDispatch::iid), au::S_FALSE);
}

}  // namespace
}  // namespace tavrin_test
