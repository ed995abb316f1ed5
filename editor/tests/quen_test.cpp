// The editor's Ganth Quen backend through the Quen class library, the real unixODBC driver
// manager, libquenodbc.so and devserver: login, listings, program round trips and compile.
#include "connections/database.h"
#include "connections/profiles.h"
#include "connections/tests/test_support.h"
#include "devserver/testing/devserver_fixture.h"
#include "editor/core/compile.h"
#include "editor/core/general.h"
#include "editor/ui/frm_open_program.h"
#include "platform/automation/automation.h"
#include "platform/testing/run_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace penlow {
namespace {

namespace fs = std::filesystem;
namespace au = platform::automation;
using testing::ScriptedPrompt;

constexpr const char* kProfile = "Dev Quen";
constexpr const char* kAccount = "DEMO.QUEN";
constexpr const char* kDsn = "PENLOW.QUEN";

// One devserver and one set of ODBC ini files serve every test in the suite. Each test gets its
// own modGeneral and scripted prompt, which TearDown disconnects and destroys.
class Quen : public ::testing::Test {
 protected:
  // The driver manager reads its ini files once per process: one server and one data source
  // for the whole program.
  static void SetUpTestSuite() {
    // ODBCSYSINI names the folder holding odbcinst.ini and ODBCINI names the user odbc.ini, so the
    // driver manager reads only the files written here.
    std::string tmpl = (fs::temp_directory_path() / "penlow-quen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    // The server must be running before odbc.ini is written, because the data source takes its
    // port from it.
    server_ = new devserver::testing::DevServer();
    ASSERT_TRUE(server_->running()) << server_->why();
    // odbcinst.ini registers the driver library under "Penlow Quen", and the data source in
    // odbc.ini refers to that driver by this name.
    std::ofstream(dir_ / "odbcinst.ini") << "[Penlow Quen]\nDriver = " << QUENODBC_PATH << "\nFileUsage = 1\n";
    std::ofstream(dir_ / "odbc.ini") << "[" << kDsn
                                     << "]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:" << server_->quen_port() << "\n";
    std::string out;
    // The class library must be registered with exit status 0 before any test can create its
    // objects.
    ASSERT_EQ(platform::testing::run_tool(REGSVR_TOOL, {"/s", QUENCLODBC_PATH}, &out, true), 0) << out;
  }
  // Unused libraries are released before the server is stopped and the folder removed.
  static void TearDownTestSuite() {
    au::free_unused_libraries();
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    // The error texts are loaded so that failure messages carry their words.
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
  }
  void TearDown() override {
    // Sessions are closed while modGeneral still exists.
    general->DisconnectAll();
    general.reset();
  }
  bool Login(const std::string& password) {
    // CurrentConnection is set first, as the connection ConnectSession works for.
    general->CurrentConnection = {kProfile, kAccount, "GANTH QUEN", kDsn};
    return general->ConnectSession(kAccount, kDsn, server_->user(), password);
  }
  DatabaseSession* LoggedIn() {
    // On failure the first prompt message is shown. The session is looked up by profile name, so
    // it is null when the login failed.
    EXPECT_TRUE(Login(server_->password()))
        << (prompt.messages.empty() ? "" : prompt.messages[0].title + ": " + prompt.messages[0].text);
    return general->Session(kProfile);
  }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  static fs::path dir_;
  static devserver::testing::DevServer* server_;
};
fs::path Quen::dir_;
devserver::testing::DevServer* Quen::server_ = nullptr;

TEST_F(Quen, LoginWithRightAndWrongPasswords) {
  EXPECT_FALSE(Login("Wr0ngSecret"));
  ASSERT_EQ(prompt.messages.size(), 1u);
  // The refusal begins with the fixed text, has no title, and never repeats the password.
  EXPECT_EQ(prompt.messages[0].text.rfind("Unable to connect to Ganth database -", 0), 0u) << prompt.messages[0].text;
  EXPECT_EQ(prompt.messages[0].title, "");
  EXPECT_EQ(prompt.messages[0].text.find("Wr0ngSecret"), std::string::npos);
  // The number comes with the library's own words for it.
  const std::string& refusal = prompt.messages[0].text;
  // The fixed part and the library's words are separated by CR LF CR LF. Requiring a size above
  // gap + 8 leaves at least five characters after those four.
  size_t gap = refusal.find("\r\n\r\n");
  ASSERT_NE(gap, std::string::npos) << refusal;
  EXPECT_GT(refusal.size(), gap + 8) << refusal;
  EXPECT_EQ(general->Session(kProfile), nullptr);

  DatabaseSession* s = LoggedIn();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind(), DatabaseKind::kQuen);
  EXPECT_TRUE(s->IsActive());
  // The successful login added no message to the one from the refusal.
  EXPECT_EQ(prompt.messages.size(), 1u);
}

TEST_F(Quen, ListsProgramFilesAndTheirPrograms) {
  DatabaseSession* s = LoggedIn();
  ASSERT_NE(s, nullptr);
  std::vector<std::string> files;
  ASSERT_TRUE(s->ListFiles(&files));
  // Program files such as BP are listed, and the data file CUSTOMERS is not.
  EXPECT_NE(std::find(files.begin(), files.end(), "BP"), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), "CUSTOMERS"), files.end());
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "LISTED", "PRINT 1\r\n", false));
  std::vector<std::string> programs;
  ASSERT_TRUE(s->ListPrograms("BP", &programs));
  EXPECT_NE(std::find(programs.begin(), programs.end(), "LISTED"), programs.end());
  // Google Test evaluates the streamed text only when the check fails, and then messages is
  // non-empty, so indexing [0] is only reached with a message present.
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

TEST_F(Quen, ProgramsRoundTripAsLinesWithTabsAsSpaces) {
  ASSERT_NE(LoggedIn(), nullptr);
  // The true flag asks before overwriting. The trailing blank line, the spaces-only line and the
  // final empty line are dropped on reading, the empty line inside is kept, and the tab comes back
  // as five spaces.
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "TABS", "* T\r\n\tX = 1\r\n\r\nEND\r\n\r\n  \r\n", true));
  EXPECT_TRUE(prompt.messages.empty()) << "a new program asks nothing";
  const std::string read = general->ReadProgramQuen(kProfile, "BP", "TABS");
  EXPECT_EQ(read, "* T\r\n     X = 1\r\n\r\nEND\r\n");
  // Writing the read text back and reading it again gives the same text.
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "TABS", read, false));
  EXPECT_EQ(general->ReadProgramQuen(kProfile, "BP", "TABS"), read);

  // Save As over an existing program asks; No keeps the stored text.
  prompt.answers.push_back(Answer::kNo);
  // With kNo answered to the overwrite question, the write returns false and the stored text is
  // untouched.
  EXPECT_FALSE(general->WriteProgramQuen(kProfile, "BP", "TABS", "OTHER\r\n", true));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Program already exists");
  EXPECT_EQ(general->ReadProgramQuen(kProfile, "BP", "TABS"), read);

  // An empty program is one empty line.
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "EMPTY", "", false));
  // An empty program reads back as a single CR LF.
  EXPECT_EQ(general->ReadProgramQuen(kProfile, "BP", "EMPTY"), "\r\n");
}

TEST_F(Quen, AMissingItemOrFileIsShownNotCrashed) {
  ASSERT_NE(LoggedIn(), nullptr);
  ProgramText t = general->ReadProgram(kProfile, "BP", "NO.SUCH.PROGRAM");
  EXPECT_FALSE(t.ok);
  ASSERT_EQ(prompt.messages.size(), 1u);
  // The message carries the numeric code along with its text.
  EXPECT_NE(prompt.messages[0].text.find("-2147220478"), std::string::npos) << prompt.messages[0].text;
  prompt.messages.clear();
  // A missing file gives a false return and a single message instead of an exception.
  EXPECT_FALSE(general->WriteProgramQuen(kProfile, "NO.SUCH.FILE", "X", "PRINT\r\n", false));
  EXPECT_EQ(prompt.messages.size(), 1u);
}

TEST_F(Quen, CompileWithAndWithoutTheTornvelOption) {
  ASSERT_NE(LoggedIn(), nullptr);
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "QC", "X = 1\r\nIF X\r\nEND\r\n", false));
  DocumentInfo d;
  d.Named = d.InUse = true;
  d.ConnectionName = kProfile;
  d.DatabaseType = "GANTH QUEN";
  d.FileName = "BP";
  d.ProgramName = "QC";
  // The option is stored before each compile, so CompileDocument reads it from the settings. With
  // "1" the command gains " (o".
  for (const char* option : {"0", "1"}) {
    ASSERT_TRUE(general->SaveSetting("Options", "Tornvel-Compile", option));
    std::optional<std::string> out = CompileDocument(*general, d);
    ASSERT_TRUE(out.has_value());
    const std::string command = std::string("BASIC BP QC") + (option[0] == '1' ? " (o" : "");
    // The command's length plus 2 takes in the CR LF, so the command must be the output's whole
    // first line.
    EXPECT_EQ(out->substr(0, command.size() + 2), command + "\r\n") << *out;
    EXPECT_EQ(CompilerLineRefs(*out).size(), 2u) << *out;  // the IF without THEN: its line and the error
  }
  EXPECT_TRUE(prompt.messages.empty());
}

// Returns the first direct child whose column-0 text is exactly text, or null if none matches.
QTreeWidgetItem* Child(QTreeWidgetItem* n, const QString& text) {
  for (int i = 0; i < n->childCount(); ++i)
    if (n->child(i)->text(0) == text) return n->child(i);
  return nullptr;
}

// The browser on a Quen account: the files of "SELECT MD = '[BP]'", then "User Select", which
// asks for a file and becomes that file.
TEST_F(Quen, BrowserListsFilesAndAUserSelectedFile) {
  // QApplication keeps using argc and argv after its constructor, so they are static. The
  // application is made only if none exists yet, and is left alive for the rest of the process.
  static int argc = 1;
  static char name[] = "quen_test";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!QApplication::instance()) new QApplication(argc, argv);
  // The profile is saved so the browser's tree lists it under its root item.
  ASSERT_EQ(SaveProfile(kProfile, "Ganth Quen", kDsn, kAccount), 0);
  ASSERT_NE(LoggedIn(), nullptr);
  ASSERT_TRUE(general->WriteProgramQuen(kProfile, "BP", "BROWSED", "PRINT 1\r\n", false));

  frmOpenProgram browser(*general);
  QTreeWidgetItem* root = browser.tvwOrvane->topLevelItem(0);
  QTreeWidgetItem* quen = Child(root, kProfile);
  ASSERT_NE(quen, nullptr);
  // Clicking the profile lists its program files, with "User Select" as the last node, shown with
  // the program image.
  browser.tvwOrvane_NodeClick(quen);
  ASSERT_GE(quen->childCount(), 2);
  EXPECT_NE(Child(quen, "BP"), nullptr);
  EXPECT_EQ(Child(quen, "CUSTOMERS"), nullptr);
  EXPECT_EQ(quen->child(quen->childCount() - 1)->text(0), "User Select");
  EXPECT_EQ(quen->child(quen->childCount() - 1)->data(0, frmOpenProgram::kImageRole).toString(), "program");

  browser.tvwOrvane_NodeClick(Child(quen, "BP"));
  EXPECT_NE(Child(Child(quen, "BP"), "BROWSED"), nullptr);

  // The queued input answers the file prompt. The node then takes that file's name and lists its
  // programs.
  prompt.inputs.push_back("BP");
  QTreeWidgetItem* user = Child(quen, "User Select");
  browser.tvwOrvane_NodeClick(user);
  EXPECT_EQ(user->text(0), "BP");
  EXPECT_NE(Child(user, "BROWSED"), nullptr);
  // The picture is saved only when PENLOW_SCREENSHOT_DIR is set.
  if (const char* dir = std::getenv("PENLOW_SCREENSHOT_DIR")) {
    browser.resize(360, 560);
    QApplication::processEvents();
    EXPECT_TRUE(browser.grab().save(QString(dir) + "/browser-quen.png", "PNG"));
  }

  // Listed afresh: a new "User Select"; an empty answer leaves it empty and lists nothing.
  browser.tvwOrvane_NodeClick(quen);
  user = Child(quen, "User Select");
  ASSERT_NE(user, nullptr);
  // An empty answer blanks the node's text and lists nothing, without showing a message.
  prompt.inputs.push_back("");
  browser.tvwOrvane_NodeClick(user);
  EXPECT_EQ(user->text(0), "");
  EXPECT_EQ(user->childCount(), 0);
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

}  // namespace
}  // namespace penlow
