// The document table without windows: each window is a recording view, the frame a recording
// host. Programs are opened and saved on a real devserver, and every close question is answered
// by a scripted prompt.
#include "editor/core/documents.h"
#include "editor/core/general.h"
#include "editor/core/profiles.h"
#include "editor/core/recent_files.h"
#include "editor/tests/server_support.h"

#include <memory>

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;

struct View : DocumentView {
  DocumentTable* table = nullptr;
  int slot = 0;
  std::string caption, text;
  bool shown = false, unloaded = false;
  int statusUpdates = 0;

  void SetCaption(const std::string& c) override { caption = c; }
  std::string Text() override { return text; }
  // The control reports the insertion as a change, as an edit would be.
  void InsertText(const std::string& t) override {
    text += t;
    table->Changed(slot);
  }
  void UpdateStatusBar() override { ++statusUpdates; }
  void ShowWindow() override { shown = true; }
  void Unload() override {
    unloaded = true;
    table->Unloaded(slot);
  }
  void Type(const std::string& t) {
    text += t;
    table->Changed(slot);
  }
  // The user closes the window: the questions, then the unload.
  bool Close() {
    if (!table->QueryUnload(slot)) return false;
    Unload();
    return true;
  }
};

struct Host : DocumentHost {
  modGeneral* general = nullptr;
  DocumentTable* table = nullptr;
  std::vector<std::unique_ptr<View>> views;
  bool toolbar = false;
  int refills = 0, logins = 0;
  std::vector<int> saveAs;

  DocumentView* CreateEditorWindow(int slot) override {
    views.push_back(std::make_unique<View>());
    views.back()->table = table;
    views.back()->slot = slot;
    return views.back().get();
  }
  void EnableToolbarButtons(bool enabled) override { toolbar = enabled; }
  void LoadRecentFiles() override { ++refills; }
  bool EnsureLoggedIn() override {
    ++logins;
    return general->Session(general->CurrentConnection.ConnectionName) != nullptr;
  }
  void ShowSaveProgramAs(int slot) override { saveAs.push_back(slot); }
};

class DocumentLifecycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = std::make_unique<ServerStore>(); }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    platform::registry::delete_tree(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Penlow");
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
    table = std::make_unique<DocumentTable>(*general, host);
    host.general = general.get();
    host.table = table.get();
    ASSERT_EQ(SaveProfile("Orv", "Orvane", server().host_spec(), "DEMO.ORVANE"), 0);
    ASSERT_EQ(SaveProfile("Von", "Vondrel", server().host_spec(), "DEMO.VONDREL"), 0);
  }
  void TearDown() override {
    general->DisconnectAll();
    table.reset();
    general.reset();
  }
  void LogIn(const char* profile, const char* type, const char* account) {
    ASSERT_TRUE(testing::Login(*general, server(), profile, type, account, server().password()));
  }
  View& ViewOf(int slot) { return *static_cast<View*>(general->Documents.at(static_cast<size_t>(slot)).Form); }
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  Host host;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<DocumentTable> table;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> DocumentLifecycle::store_;

TEST_F(DocumentLifecycle, NewDocumentsTakeTheFirstFreeSlotAndTheTableOnlyGrows) {
  EXPECT_EQ(general->Documents.size(), 1u);
  int a = table->NewDocument();
  int b = table->NewDocument();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(ViewOf(1).caption, "UnsavedProgram1");
  EXPECT_EQ(ViewOf(2).caption, "UnsavedProgram2");
  EXPECT_TRUE(ViewOf(1).shown);
  EXPECT_TRUE(host.toolbar);
  EXPECT_FALSE(general->Documents[1].Named);
  EXPECT_FALSE(general->Documents[0].InUse);

  // Unchanged: closes without a question.
  EXPECT_TRUE(ViewOf(1).Close());
  EXPECT_TRUE(prompt.messages.empty());
  EXPECT_TRUE(host.toolbar);  // window 2 is still open
  EXPECT_EQ(table->NewDocument(), 1);
  EXPECT_EQ(ViewOf(1).caption, "UnsavedProgram1");
  EXPECT_EQ(table->NewDocument(), 3);
  EXPECT_EQ(general->Documents.size(), 4u);

  for (int s : {1, 2, 3}) EXPECT_TRUE(ViewOf(s).Close());
  EXPECT_FALSE(table->AnyDocumentOpen());
  EXPECT_FALSE(host.toolbar);
  EXPECT_EQ(general->Documents.size(), 4u);
}

struct Kind {
  const char* profile;
  const char* type;
  const char* account;
};

class OpenEditSave : public DocumentLifecycle, public ::testing::WithParamInterface<Kind> {};

TEST_P(OpenEditSave, OpensEditsSavesAndReopensTheEdit) {
  const Kind k = GetParam();
  LogIn(k.profile, k.type, k.account);
  int slot = table->OpenDocument(k.profile, "BP", "HELLO");
  ASSERT_NE(slot, 0);
  View& v = ViewOf(slot);
  EXPECT_EQ(v.caption, std::string(k.profile) + "/BP/HELLO");
  EXPECT_NE(v.text.find("HELLO"), std::string::npos);
  EXPECT_GE(v.statusUpdates, 1);
  EXPECT_TRUE(v.shown);
  const DocumentInfo& d = general->Documents[static_cast<size_t>(slot)];
  EXPECT_FALSE(d.Modified);  // the insertion's change does not count
  EXPECT_TRUE(d.Named);
  EXPECT_EQ(d.DatabaseType, k.type);
  EXPECT_EQ(ReadRecentFiles().captions, std::vector<std::string>{std::string(k.profile) + "/BP/HELLO"});

  v.Type("* edited here\r\n");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_TRUE(table->SaveDocument(slot));
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_TRUE(v.Close());  // saved: nothing to ask
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;

  int again = table->OpenDocument(k.profile, "BP", "HELLO");
  ASSERT_NE(again, 0);
  EXPECT_NE(ViewOf(again).text.find("* edited here"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Accounts, OpenEditSave,
                         ::testing::Values(Kind{"Orv", "ORVANE", "DEMO.ORVANE"},
                                           Kind{"Von", "VONDREL", "DEMO.VONDREL"}),
                         [](const auto& info) { return std::string(info.param.profile); });

TEST_F(DocumentLifecycle, ModifiedNamedDocumentAsksAndEachAnswerDoesWhatItSays) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  int slot = table->OpenDocument("Orv", "BP", "FIBONACCI");
  ASSERT_NE(slot, 0);
  View& v = ViewOf(slot);
  const std::string original = v.text;
  v.Type("X = 1\r\n");

  prompt.answers = {Answer::kCancel};
  EXPECT_FALSE(v.Close());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Program Modified.");
  EXPECT_EQ(prompt.messages[0].text, "Program: BP, FIBONACCI\n\nThis program has been modified.\nDo you wish to save?");
  EXPECT_EQ(prompt.messages[0].buttons, Buttons::kYesNoCancel);
  EXPECT_FALSE(v.unloaded);
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);

  prompt.answers = {Answer::kNo};
  EXPECT_TRUE(v.Close());
  int reread = table->OpenDocument("Orv", "BP", "FIBONACCI");
  EXPECT_EQ(ViewOf(reread).text, original);  // No saved nothing

  ViewOf(reread).Type("Y = 2\r\n");
  prompt.answers = {Answer::kYes};
  EXPECT_TRUE(ViewOf(reread).Close());
  int third = table->OpenDocument("Orv", "BP", "FIBONACCI");
  EXPECT_EQ(ViewOf(third).text, original + "Y = 2\r\n");
}

TEST_F(DocumentLifecycle, SaveNewProgramKeepsTheWindowUntilSaveAsHasWrittenIt) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  int slot = table->NewDocument();
  View& v = ViewOf(slot);
  v.Type("PRINT \"NEW\"\r\nEND\r\n");

  prompt.answers = {Answer::kYes};
  EXPECT_FALSE(v.Close());
  EXPECT_EQ(prompt.messages.back().title, "Save New Program.");
  EXPECT_EQ(prompt.messages.back().text, "This New Program has not been saved.\nDo you wish to save?");
  EXPECT_EQ(host.saveAs, std::vector<int>{slot});
  EXPECT_FALSE(v.unloaded);  // its text is still there for Save As

  // Save As cancelled: the window stays, and the next close asks again.
  table->SaveAsCancelled(slot);
  EXPECT_FALSE(v.unloaded);
  prompt.answers = {Answer::kYes};
  EXPECT_FALSE(v.Close());

  ASSERT_TRUE(table->SaveDocumentAs(slot, "Orv", "BP", "NEW.ONE", "ORVANE"));
  EXPECT_TRUE(v.unloaded);  // written, so the close goes ahead
  int opened = table->OpenDocument("Orv", "BP", "NEW.ONE");
  EXPECT_EQ(ViewOf(opened).text, "PRINT \"NEW\"\r\nEND\r\n");
}

TEST_F(DocumentLifecycle, SaveAsDeclinedOverwriteKeepsTheNewDocumentsName) {
  LogIn("Von", "VONDREL", "DEMO.VONDREL");
  int slot = table->NewDocument();
  View& v = ViewOf(slot);
  v.Type("END");
  table->Save(slot);  // not named: Save is Save As
  EXPECT_EQ(host.saveAs, std::vector<int>{slot});

  prompt.answers = {Answer::kNo};
  EXPECT_FALSE(table->SaveDocumentAs(slot, "Von", "BP", "HELLO", "VONDREL"));
  EXPECT_EQ(prompt.messages.back().title, "Program already exists");
  EXPECT_EQ(v.caption, "UnsavedProgram1");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Named);

  EXPECT_TRUE(table->SaveDocumentAs(slot, "Von", "BP", "SAVED.AS", "Vondrel"));
  EXPECT_EQ(v.caption, "Von/BP/SAVED.AS");
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_EQ(general->Documents[static_cast<size_t>(slot)].DatabaseType, "VONDREL");
  EXPECT_EQ(ReadRecentFiles().captions.front(), "Von/BP/SAVED.AS");
}

TEST_F(DocumentLifecycle, TheSameProgramTwiceGivesTwoWindowsAndOneRecentEntry) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  int a = table->OpenDocument("Orv", "BP", "HELLO");
  int b = table->OpenDocument("Orv", "BP", "HELLO");
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  ViewOf(a).Type("changed");
  EXPECT_FALSE(general->Documents[static_cast<size_t>(b)].Modified);
  EXPECT_EQ(ReadRecentFiles().captions, std::vector<std::string>{"Orv/BP/HELLO"});
}

TEST_F(DocumentLifecycle, RecentFileOfADeletedProfileIsNotDefined) {
  ASSERT_EQ(DeleteProfile("Orv"), 0);
  EXPECT_EQ(table->OpenRecentFile("Orv/BP/HELLO"), 0);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "Connection Orv has not been defined");
  EXPECT_EQ(host.logins, 0);
  EXPECT_FALSE(table->AnyDocumentOpen());
}

TEST_F(DocumentLifecycle, RecentFileLogsInFirstAndAFailedReadOpensNoWindow) {
  // No session: the login window is asked for (and here refused).
  EXPECT_EQ(table->OpenRecentFile("Orv/BP/HELLO"), 0);
  EXPECT_EQ(host.logins, 1);
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  EXPECT_NE(table->OpenRecentFile("Orv/BP/HELLO"), 0);
  EXPECT_EQ(table->OpenDocument("Orv", "BP", "NO.SUCH"), 0);
  EXPECT_EQ(prompt.messages.back().text, "The record does not exist -->File: BP -->Record: NO.SUCH");
  EXPECT_EQ(host.views.size(), 1u);
}

TEST_F(DocumentLifecycle, AFailedSaveLeavesTheDocumentModified) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  int slot = table->OpenDocument("Orv", "BP", "HELLO");
  ASSERT_NE(slot, 0);
  ViewOf(slot).Type("x");
  // The document now points at a file that does not exist.
  general->Documents[static_cast<size_t>(slot)].FileName = "NO.SUCH.FILE";
  EXPECT_FALSE(table->SaveDocument(slot));
  EXPECT_FALSE(prompt.messages.empty());
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  prompt.answers = {Answer::kYes};
  EXPECT_FALSE(ViewOf(slot).Close());  // Yes, but not written: the window stays
}

}  // namespace
}  // namespace penlow
