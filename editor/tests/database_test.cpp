// The database layer against a real devserver: logins, program reads and writes on both kinds
// of account, and the listings the program browser shows. The user's answers come from a
// scripted prompt.
#include "connections/backends.h"
#include "connections/database.h"
#include "connections/quen_backend.h"
#include "editor/core/general.h"
#include "editor/tests/server_support.h"
#include "zelrpc/statuses.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#ifdef PENLOW_TEST_DEVSERVER
#include "devserver/engine/status.h"
// The editor acts on these two server statuses through the protocol's names.
static_assert(zelrpc::kRecordNotFound == devserver::kRecordNotFound);
// These checks are built only when the devserver headers are available, and they fail at compile
// time if the two sets of status numbers drift apart.
static_assert(zelrpc::kEndOfFile == devserver::kEndOfFile);
#endif

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;
namespace au = platform::automation;

// An editor connection profile, the database type string it is logged in with, and the account on
// the server.
struct Account {
  const char* profile;
  const char* type;
  const char* account;
};
// The demo accounts on devserver, one for each kind of account the tests cover.
const Account kOrvane{"Dev Orvane", "ORVANE", "DEMO.ORVANE"};
const Account kVondrel{"Dev Vondrel", "VONDREL", "DEMO.VONDREL"};

// Shares one server store per suite like the compile tests, but each test gets a new modGeneral
// and scripted prompt. SetUp also requires that loading the error texts opened no message box, so
// later message counts start from zero.
class Database : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = std::make_unique<ServerStore>(); }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
    ASSERT_TRUE(prompt.messages.empty());
  }
  void TearDown() override {
    general->DisconnectAll();
    general.reset();
  }
  // Logs in with an explicit password, so tests can try a wrong one.
  bool Login(const Account& a, const std::string& password) {
    return testing::Login(*general, server(), a.profile, a.type, a.account, password);
  }
  // The login check is non-fatal, so this can return null; callers check the result with ASSERT.
  DatabaseSession* LoggedIn(const Account& a) {
    EXPECT_TRUE(Login(a, server().password()));
    return general->Session(a.profile);
  }
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> Database::store_;

TEST_F(Database, LoginWithRightAndWrongPasswords) {
  for (const Account& a : {kOrvane, kVondrel}) {
    // The messages are cleared for each account, so the counts below hold for that account alone.
    prompt.messages.clear();
    EXPECT_FALSE(Login(a, "not-the-password")) << a.type;
    // A wrong password gives exactly one box and leaves no session under the profile.
    ASSERT_EQ(prompt.messages.size(), 1u) << a.type;
    EXPECT_EQ(prompt.messages[0].title, "Login Failure");
    EXPECT_EQ(prompt.messages[0].text, "Unknown user or wrong password");
    EXPECT_EQ(general->Session(a.profile), nullptr);

    ASSERT_TRUE(Login(a, server().password())) << a.type;
    DatabaseSession* first = general->Session(a.profile);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsActive());
    // A second login under the same name keeps the first session.
    ASSERT_TRUE(Login(a, server().password()));
    EXPECT_EQ(general->Session(a.profile), first);
    EXPECT_EQ(prompt.messages.size(), 1u);
  }
  // One session per profile: two accounts, each logged in twice, still make two sessions.
  EXPECT_EQ(general->SessionCount(), 2u);
}

// Connect gives up without an error when host or account is empty: that is no login.
TEST_F(Database, ALoginWithNothingToConnectToFails) {
  // This connection has an empty host and an empty account, so no connection is tried. The user
  // still gets one Login Failure box and no session is stored.
  general->CurrentConnection = {"Nowhere", "", "ORVANE", ""};
  EXPECT_FALSE(general->ConnectSession("", "", server().user(), server().password()));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Login Failure");
  EXPECT_EQ(general->Session("Nowhere"), nullptr);
}

// JBase and unknown kinds return no backend at all. Quen fails when it connects, with a message
// naming its missing library.
TEST_F(Database, JBaseAndUnknownTypesHaveNoBackendAndQuenSaysItsLibraryIsMissing) {
  EXPECT_EQ(MakeBackend(DatabaseKind::kJBase, *general), nullptr);
  EXPECT_EQ(MakeBackend(DatabaseKind::kUnknown, *general), nullptr);
  general->CurrentConnection = {"Quen", "ACC", "GANTH QUEN", "QUENDSN"};
  EXPECT_FALSE(general->ConnectSession("ACC", "QUENDSN", "u", "p"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_NE(prompt.messages[0].text.find("quenclodbc"), std::string::npos) << prompt.messages[0].text;
  EXPECT_NE(prompt.messages[0].text.find("not installed"), std::string::npos);
  // The arguments are account, data source, user and password, and they come out in the order DSN,
  // UID, PWD, ACCOUNT.
  EXPECT_EQ(QuenConnectionString("ACC", "DSN1", "me", "pw"), "DSN=DSN1;UID=me;PWD=pw;ACCOUNT=ACC");
}

TEST_F(Database, OrvaneRoundTripKeepsTabsAndBlankLines) {
  DatabaseSession* s = LoggedIn(kOrvane);
  ASSERT_NE(s, nullptr);
  // Tabs, leading spaces and two trailing blank lines must all come back byte for byte on Orvane.
  const std::string text = "* T\n\tPRINT \"x\"\n      END\n\n\n";
  // The last argument asks before replacing; TABS is new here, so no question appears.
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "TABS", text, true));
  EXPECT_TRUE(prompt.messages.empty()) << "a new program asks nothing";
  EXPECT_EQ(general->ReadProgramOrvane(kOrvane.profile, "BP", "TABS"), text);
  // Shorter text replaces all of the longer one.
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "TABS", "END\n", false));
  EXPECT_EQ(general->ReadProgramOrvane(kOrvane.profile, "BP", "TABS"), "END\n");
}

TEST_F(Database, VondrelRoundTripMakesTabsSpacesAndDropsTrailingBlankLines) {
  ASSERT_NE(LoggedIn(kVondrel), nullptr);
  // On Vondrel the leading tab comes back as five spaces in this example, and trailing lines that
  // are empty or hold only spaces are dropped. The result ends with one CRLF.
  ASSERT_TRUE(general->WriteProgramVondrel(kVondrel.profile, "BP", "TABS", "* T\r\n\tX = 1\r\n\r\n  \r\n", true));
  EXPECT_TRUE(prompt.messages.empty());
  const std::string read = general->ReadProgramVondrel(kVondrel.profile, "BP", "TABS");
  EXPECT_EQ(read, "* T\r\n     X = 1\r\n");
  // Read and written back unchanged: the same record.
  ASSERT_TRUE(general->WriteProgramVondrel(kVondrel.profile, "BP", "TABS", read, false));
  EXPECT_EQ(general->ReadProgramVondrel(kVondrel.profile, "BP", "TABS"), read);
  // One blank line keeps its field.
  ASSERT_TRUE(general->WriteProgramVondrel(kVondrel.profile, "BP", "BLANK", "   ", false));
  // A text of only spaces is kept as one line and gains a CRLF.
  EXPECT_EQ(general->ReadProgramVondrel(kVondrel.profile, "BP", "BLANK"), "   \r\n");
}

TEST_F(Database, DemoProgramsReadBackAsWritten) {
  ASSERT_NE(LoggedIn(kOrvane), nullptr);
  ASSERT_NE(LoggedIn(kVondrel), nullptr);
  std::string orvane = general->ReadProgramOrvane(kOrvane.profile, "BP", "HELLO");
  // rfind from position 0 checks that the text starts with "* HELLO".
  EXPECT_EQ(orvane.rfind("* HELLO", 0), 0u) << orvane;
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "HELLO", orvane, false));
  EXPECT_EQ(general->ReadProgramOrvane(kOrvane.profile, "BP", "HELLO"), orvane);
  std::string vondrel = general->ReadProgramVondrel(kVondrel.profile, "BP", "HELLO");
  EXPECT_NE(vondrel.find("      END\r\n"), std::string::npos) << vondrel;
  ASSERT_TRUE(general->WriteProgramVondrel(kVondrel.profile, "BP", "HELLO", vondrel, false));
  EXPECT_EQ(general->ReadProgramVondrel(kVondrel.profile, "BP", "HELLO"), vondrel);
  EXPECT_TRUE(prompt.messages.empty());
}

// More than one block: read until the end, so that a save cannot cut the program.
TEST_F(Database, ThreeMegabyteOrvaneProgramRoundTrip) {
  ASSERT_NE(LoggedIn(kOrvane), nullptr);
  std::string text;
  // Lines are added until the text reaches 3 MiB, so it needs more than one read block.
  for (int i = 0; text.size() < 3u * 1024 * 1024; ++i)
    text += "      X" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "BIG", text, false));
  ProgramText read = general->ReadProgram(kOrvane.profile, "BP", "BIG");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.text.size(), text.size());
  // EXPECT_TRUE with == avoids printing both multi-megabyte strings when they differ.
  EXPECT_TRUE(read.text == text);
  // Exactly two blocks: the end comes as the server's end-of-file, not as an error.
  std::string two(2000000, 'x');
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "TWO", two, false));
  read = general->ReadProgram(kOrvane.profile, "BP", "TWO");
  EXPECT_TRUE(read.ok);
  EXPECT_TRUE(read.text == two);
  // The streamed message is evaluated only when the check fails, which is when messages[0] exists.
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

// An empty record opens as an empty text with ok set; it is not a failed read. Both kinds are
// checked.
TEST_F(Database, AnEmptyProgramOpensAsAnEmptyDocument) {
  ASSERT_NE(LoggedIn(kOrvane), nullptr);
  ASSERT_NE(LoggedIn(kVondrel), nullptr);
  ASSERT_TRUE(general->WriteProgramOrvane(kOrvane.profile, "BP", "EMPTY", "", false));
  ProgramText o = general->ReadProgram(kOrvane.profile, "BP", "EMPTY");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.text, "");
  ASSERT_TRUE(general->WriteProgramVondrel(kVondrel.profile, "BP", "EMPTY", "", false));
  ProgramText v = general->ReadProgram(kVondrel.profile, "BP", "EMPTY");
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.text, "");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

// Pointers to member functions let the same steps run for the Orvane and Vondrel read and write
// pairs.
TEST_F(Database, SaveAsAsksBeforeReplacingAnExistingProgramOnly) {
  ASSERT_NE(LoggedIn(kOrvane), nullptr);
  ASSERT_NE(LoggedIn(kVondrel), nullptr);
  struct Kind {
    const Account& a;
    bool (modGeneral::*write)(std::string_view, const std::string&, const std::string&, const std::string&, bool);
    std::string (modGeneral::*read)(std::string_view, const std::string&, const std::string&);
  } kinds[] = {{kOrvane, &modGeneral::WriteProgramOrvane, &modGeneral::ReadProgramOrvane},
               {kVondrel, &modGeneral::WriteProgramVondrel, &modGeneral::ReadProgramVondrel}};
  for (const Kind& k : kinds) {
    prompt.messages.clear();
    modGeneral& g = *general;
    // ASKED does not exist yet, so a write that asks before replacing opens no question.
    ASSERT_TRUE((g.*k.write)(k.a.profile, "BP", "ASKED", "ONE\r\n", true)) << k.a.type;
    EXPECT_TRUE(prompt.messages.empty()) << k.a.type;
    // Answering No makes the write return false and leave "ONE" stored. Answering Yes then
    // replaces it.
    prompt.answers = {Answer::kNo};
    EXPECT_FALSE((g.*k.write)(k.a.profile, "BP", "ASKED", "TWO\r\n", true));
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0].title, "Program already exists");
    EXPECT_EQ(prompt.messages[0].text, "Warning: This program already exists.\r\n\r\nDo you wish to overwrite?");
    EXPECT_EQ(prompt.messages[0].buttons, Buttons::kYesNo);
    EXPECT_EQ((g.*k.read)(k.a.profile, "BP", "ASKED"), "ONE\r\n");
    prompt.answers = {Answer::kYes};
    EXPECT_TRUE((g.*k.write)(k.a.profile, "BP", "ASKED", "TWO\r\n", true));
    EXPECT_EQ((g.*k.read)(k.a.profile, "BP", "ASKED"), "TWO\r\n");
  }
}

TEST_F(Database, FailedReadsAndWritesAreShownAndReported) {
  ASSERT_NE(LoggedIn(kOrvane), nullptr);
  ASSERT_NE(LoggedIn(kVondrel), nullptr);
  // Each case pairs a server status with the exact text of the box shown. The title comes from
  // ErrorTitle for that status. On Vondrel a missing file names only the file, not the record.
  struct Case {
    const Account& a;
    std::string file, program;
    bool write;
    int32_t status;
    std::string message;
  } cases[] = {
      {kOrvane, "BP", "NO.SUCH", false, 30001, "The record does not exist -->File: BP -->Record: NO.SUCH"},
      {kOrvane, "CUSTOMERS", "P", true, 30006,
       "The file is not a directory file (type 1 or 19) -->File: CUSTOMERS -->Record: P"},
      {kOrvane, "NO.FILE", "P", true, 30016, "The file does not exist in this account -->File: NO.FILE -->Record: P"},
      {kVondrel, "BP", "NO.SUCH", false, 30001, "The record does not exist -->File: BP -->Record: NO.SUCH"},
      {kVondrel, "NO.FILE", "P", true, 30016, "The file does not exist in this account -->File: NO.FILE"},
      {kVondrel, "NO.FILE", "P", false, 30016, "The file does not exist in this account -->File: NO.FILE"},
  };
  for (const Case& c : cases) {
    prompt.messages.clear();
    // Writes do not ask before replacing, so the only box is the server's error.
    bool ok = c.write ? general->WriteProgram(c.a.profile, c.file, c.program, "X", false)
                      : general->ReadProgram(c.a.profile, c.file, c.program).ok;
    EXPECT_FALSE(ok) << c.message;
    ASSERT_EQ(prompt.messages.size(), 1u) << c.message;
    EXPECT_EQ(prompt.messages[0].text, c.message);
    EXPECT_EQ(prompt.messages[0].title, ErrorTitle(c.status));
  }
}

TEST_F(Database, ListingsShowProgramFilesAndProgramsWithoutCompiledForms) {
  // Files are created through admin sessions: type 1 files, their .O partners, a type 18 file, and
  // a Vondrel directory holding one compiled "_P" record beside the sources P, Q and R.
  au::Auto orvane = testing::AdminSession(server(), "DEMO.ORVANE");
  ASSERT_EQ(testing::Exec(orvane, "CREATE.FILE LST 1"), 0);
  ASSERT_EQ(testing::Exec(orvane, "CREATE.FILE LST.O 1"), 0);
  ASSERT_EQ(testing::Exec(orvane, "CREATE.FILE LSTH 18"), 0);
  au::Auto vondrel = testing::AdminSession(server(), "DEMO.VONDREL");
  ASSERT_EQ(testing::Exec(vondrel, "CREATE.FILE VLST DIRECTORY"), 0);
  ASSERT_EQ(testing::WriteRecord(vondrel, "VLST", "P", "END"), 0);
  ASSERT_EQ(testing::WriteRecord(vondrel, "VLST", "_P", "compiled"), 0);
  ASSERT_EQ(testing::WriteRecord(vondrel, "VLST", "Q", "END"), 0);
  ASSERT_EQ(testing::WriteRecord(vondrel, "VLST", "R", "END"), 0);
  ASSERT_EQ(testing::Exec(orvane, "CREATE.FILE LSTE 1"), 0);

  DatabaseSession* o = LoggedIn(kOrvane);
  DatabaseSession* v = LoggedIn(kVondrel);
  ASSERT_TRUE(o && v);
  std::vector<std::string> files;
  ASSERT_TRUE(o->ListFiles(&files));
  EXPECT_NE(std::find(files.begin(), files.end(), "LST"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "BP"), files.end());
  // The program browser leaves out the .O partners, type 18 files, data files such as CUSTOMERS,
  // and VOC.
  for (const char* hidden : {"LST.O", "LSTH", "BP.O", "CUSTOMERS", "VOC"})
    EXPECT_EQ(std::find(files.begin(), files.end(), hidden), files.end()) << hidden;
  // A VOC dictionary that cannot give the types: the files are opened one by one instead, to
  // the same listing, and the refused select is not shown.
  const std::vector<std::string> typed = files;
  // Writing FILE.TYPE as X into DICT VOC breaks the select by type, which forces the slower way.
  ASSERT_EQ(testing::WriteRecord(orvane, "DICT VOC", "FILE.TYPE", "X"), 0);
  ASSERT_TRUE(o->ListFiles(&files));
  EXPECT_EQ(files, typed);
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  ASSERT_TRUE(v->ListFiles(&files));
  EXPECT_NE(std::find(files.begin(), files.end(), "VLST"), files.end());
  EXPECT_NE(std::find(files.begin(), files.end(), "BP"), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), "CUSTOMERS"), files.end());

  std::vector<std::string> programs;
  // Every id, the last one too, and no empty name for an empty file.
  ASSERT_TRUE(v->ListPrograms("VLST", &programs));
  std::sort(programs.begin(), programs.end());
  // "_P" is a compiled form and does not appear; sorting makes the check independent of server
  // order.
  EXPECT_EQ(programs, (std::vector<std::string>{"P", "Q", "R"}));
  ASSERT_TRUE(o->ListPrograms("LSTE", &programs));
  // An empty file gives an empty list, not one empty name.
  EXPECT_TRUE(programs.empty()) << programs.size();
  ASSERT_TRUE(o->ListPrograms("BP", &programs));
  for (const char* p : {"CUSTOMER.LIST", "FIBONACCI", "HELLO", "PHONE.BOOK"})
    EXPECT_NE(std::find(programs.begin(), programs.end(), p), programs.end()) << p;
  // A missing file makes ListPrograms return false and show one box that names only the file.
  EXPECT_FALSE(o->ListPrograms("NO.FILE", &programs));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "The file does not exist in this account -->File: NO.FILE");
}

// DisconnectAll leaves the session objects in place, which is why o and v can still be asked
// whether they are active.
TEST_F(Database, DisconnectAllEndsEverySession) {
  DatabaseSession* o = LoggedIn(kOrvane);
  DatabaseSession* v = LoggedIn(kVondrel);
  ASSERT_TRUE(o && v);
  general->DisconnectAll();
  EXPECT_FALSE(o->IsActive());
  EXPECT_FALSE(v->IsActive());
  EXPECT_TRUE(prompt.messages.empty());
  // A second round reports the first failure ("no session") as a login failure and stops.
  general->DisconnectAll();
  // Two inactive sessions give a single box, because the round stops at the first failure.
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Login Failure");
  EXPECT_EQ(prompt.messages[0].text, "There is no open session: log in again");
}

}  // namespace
}  // namespace penlow
