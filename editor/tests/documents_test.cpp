// The document table without windows: each window is a recording view, the frame a recording
// host. Programs are opened and saved on a real devserver, and every close question is answered
// by a scripted prompt.
#include "connections/profiles.h"
#include "editor/core/documents.h"
#include "editor/core/general.h"
#include "editor/core/local_files.h"
#include "editor/core/recent_files.h"
#include "editor/tests/server_support.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;
namespace au = platform::automation;

// Records what the table asks of a window (caption, text, shown, unloaded, status refreshes) and
// reports edits and unloads back to the table under its own slot.
struct View : DocumentView {
  // Set by Host::CreateEditorWindow; InsertText, Type and Unload call through it unchecked, so it
  // must be set before any of them runs.
  DocumentTable* table = nullptr;
  // The index of this window's entry in general->Documents, as handed to CreateEditorWindow.
  int slot = 0;
  std::string caption, text;
  bool shown = false, unloaded = false;
  // Counts UpdateStatusBar calls; an opened program is expected to refresh the status bar at least
  // once.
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
  // Marks the window gone and then tells the table, which frees the slot so a later NewDocument
  // can take it again.
  void Unload() override {
    unloaded = true;
    table->Unloaded(slot);
  }
  // The user's typing: appends and reports the change, which the table counts as a modification,
  // unlike the insertion made while opening.
  void Type(const std::string& t) {
    text += t;
    table->Changed(slot);
  }
  // The user closes the window: the questions, then the unload.
  bool Close() {
    // QueryUnload asks any save questions; false (cancelled, or a Yes whose save did not write)
    // keeps the window, so Unload is skipped.
    if (!table->QueryUnload(slot)) return false;
    Unload();
    return true;
  }
};

// Records each call the table makes to the frame (toolbar state, recent-file refills, login
// requests, Save As and compare requests) for the tests to check.
struct Host : DocumentHost {
  // Both pointers are set by the test after construction; EnsureLoggedIn dereferences general
  // without a check.
  modGeneral* general = nullptr;
  DocumentTable* table = nullptr;
  std::vector<std::unique_ptr<View>> views;
  bool toolbar = false;
  int refills = 0, logins = 0;
  std::vector<int> saveAs;

  // Makes one View per call and owns it; views are never removed, so views.size() counts every
  // window ever created.
  DocumentView* CreateEditorWindow(int slot) override {
    views.push_back(std::make_unique<View>());
    views.back()->table = table;
    views.back()->slot = slot;
    return views.back().get();
  }
  void EnableToolbarButtons(bool enabled) override { toolbar = enabled; }
  void LoadRecentFiles() override { ++refills; }
  // Counts each request and calls loginAs only when set and no session exists; the answer is
  // whether a session exists afterwards, so with loginAs unset a missing session means a refused
  // login.
  bool EnsureLoggedIn() override {
    ++logins;
    if (loginAs && general->Session(general->CurrentConnection.ConnectionName) == nullptr) loginAs();
    return general->Session(general->CurrentConnection.ConnectionName) != nullptr;
  }
  std::function<bool()> loginAs;
  // Shows no dialog: the slot is recorded and the test itself finishes with SaveDocumentAs or
  // SaveAsCancelled.
  void ShowSaveProgramAs(int slot) override { saveAs.push_back(slot); }
  // Records the slot, the server's text and whether the server copy was deleted; the answer stands
  // for whether the user saved from the compare window.
  bool CompareWithServer(int slot, const std::string& serverText, bool deleted) override {
    compared.push_back({slot, serverText, deleted});
    return compareAnswer;
  }
  struct Compared {
    int slot;
    std::string serverText;
    bool deleted;
  };
  std::vector<Compared> compared;
  // False by default: a compare is treated as closed without saving.
  bool compareAnswer = false;
};

// One server store serves the whole suite; each test gets cleared settings, a fresh modGeneral and
// table wired to this host, and two saved profiles.
class DocumentLifecycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = std::make_unique<ServerStore>(); }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    // If the shared server could not be set up, every test stops here and reports why.
    ASSERT_TRUE(store_->ok()) << store_->why;
    // Clears the saved settings under this key, so recent files and options from an earlier test
    // do not carry over.
    platform::registry::delete_tree(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Penlow");
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
    // The table keeps references to general and host, so general must exist first; the host's back
    // pointers are filled in right after.
    table = std::make_unique<DocumentTable>(*general, host);
    host.general = general.get();
    host.table = table.get();
    // Two profiles on the same server, one per database type; 0 means the profile was saved.
    ASSERT_EQ(SaveProfile("Orv", "Orvane", server().host_spec(), "DEMO.ORVANE"), 0);
    ASSERT_EQ(SaveProfile("Von", "Vondrel", server().host_spec(), "DEMO.VONDREL"), 0);
  }
  void TearDown() override {
    // Sessions are dropped first, and the table is destroyed before the modGeneral it refers to.
    general->DisconnectAll();
    table.reset();
    general.reset();
  }
  void LogIn(const char* profile, const char* type, const char* account) {
    ASSERT_TRUE(testing::Login(*general, server(), profile, type, account, server().password()));
  }
  // Valid only because Host creates nothing but View objects; at() throws for a slot past the end
  // of the table.
  View& ViewOf(int slot) { return *static_cast<View*>(general->Documents.at(static_cast<size_t>(slot)).Form); }
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  Host host;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<DocumentTable> table;
  static std::unique_ptr<ServerStore> store_;
};
// The suite-wide store shared by SetUpTestSuite, the tests and TearDownTestSuite.
std::unique_ptr<ServerStore> DocumentLifecycle::store_;

TEST_F(DocumentLifecycle, NewDocumentsTakeTheFirstFreeSlotAndTheTableOnlyGrows) {
  // The table starts with one entry, slot 0, which NewDocument never hands out (it stays not in
  // use).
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
  // Slot 1, freed by the close, is the lowest free slot, and the caption's number follows the
  // slot, so it is UnsavedProgram1 again.
  EXPECT_EQ(table->NewDocument(), 1);
  EXPECT_EQ(ViewOf(1).caption, "UnsavedProgram1");
  // Slots 1 and 2 are taken, so the table grows to four entries (slots 0 to 3).
  EXPECT_EQ(table->NewDocument(), 3);
  EXPECT_EQ(general->Documents.size(), 4u);

  for (int s : {1, 2, 3}) EXPECT_TRUE(ViewOf(s).Close());
  // Closing every window leaves the table at four entries but disables the toolbar.
  EXPECT_FALSE(table->AnyDocumentOpen());
  EXPECT_FALSE(host.toolbar);
  EXPECT_EQ(general->Documents.size(), 4u);
}

// One login per server kind: profile name, database type and account.
struct Kind {
  const char* profile;
  const char* type;
  const char* account;
};

class OpenEditSave : public DocumentLifecycle, public ::testing::WithParamInterface<Kind> {};

// Run once per Kind, so the open, edit, save and reopen cycle is checked against both database
// types.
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
  // Opening adds the program to the recent files under its window caption.
  EXPECT_EQ(ReadRecentFiles().captions, std::vector<std::string>{std::string(k.profile) + "/BP/HELLO"});

  v.Type("* edited here\r\n");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_TRUE(table->SaveDocument(slot));
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_TRUE(v.Close());  // saved: nothing to ask
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;

  // Read back from the server, so the saved edit must be in the new window's text.
  int again = table->OpenDocument(k.profile, "BP", "HELLO");
  ASSERT_NE(again, 0);
  EXPECT_NE(ViewOf(again).text.find("* edited here"), std::string::npos);
}

// Each instance is named after its profile, so the two runs show as Orv and Von.
INSTANTIATE_TEST_SUITE_P(Accounts, OpenEditSave,
                         ::testing::Values(Kind{"Orv", "ORVANE", "DEMO.ORVANE"},
                                           Kind{"Von", "VONDREL", "DEMO.VONDREL"}),
                         [](const auto& info) { return std::string(info.param.profile); });

// The close question of a modified named program: Cancel keeps the window and the change, No
// closes without writing, Yes writes before the window goes.
TEST_F(DocumentLifecycle, ModifiedNamedDocumentAsksAndEachAnswerDoesWhatItSays) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  int slot = table->OpenDocument("Orv", "BP", "FIBONACCI");
  ASSERT_NE(slot, 0);
  View& v = ViewOf(slot);
  const std::string original = v.text;
  v.Type("X = 1\r\n");

  // The close's question gets Cancel.
  prompt.answers = {Answer::kCancel};
  EXPECT_FALSE(v.Close());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Program Modified.");
  // The message names the file and the program of the document.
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
  // Yes wrote the appended line, so the third read ends with it.
  EXPECT_EQ(ViewOf(third).text, original + "Y = 2\r\n");
}

// Yes on an unsaved new program only asks the frame for Save As and returns false; the window
// stays until SaveDocumentAs has written, and then the table unloads it itself.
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

  // Written under a name, so the close left pending by Yes now completes.
  ASSERT_TRUE(table->SaveDocumentAs(slot, "Orv", "BP", "NEW.ONE", "ORVANE"));
  EXPECT_TRUE(v.unloaded);  // written, so the close goes ahead
  int opened = table->OpenDocument("Orv", "BP", "NEW.ONE");
  EXPECT_EQ(ViewOf(opened).text, "PRINT \"NEW\"\r\nEND\r\n");
}

// Save on an unnamed document goes to Save As; a declined overwrite of an existing program changes
// nothing, and a later save under a free name renames it.
TEST_F(DocumentLifecycle, SaveAsDeclinedOverwriteKeepsTheNewDocumentsName) {
  LogIn("Von", "VONDREL", "DEMO.VONDREL");
  int slot = table->NewDocument();
  View& v = ViewOf(slot);
  v.Type("END");
  table->Save(slot);  // not named: Save is Save As
  EXPECT_EQ(host.saveAs, std::vector<int>{slot});

  prompt.answers = {Answer::kNo};
  // HELLO already exists, so the overwrite question comes up; No makes the call fail.
  EXPECT_FALSE(table->SaveDocumentAs(slot, "Von", "BP", "HELLO", "VONDREL"));
  EXPECT_EQ(prompt.messages.back().title, "Program already exists");
  EXPECT_EQ(v.caption, "UnsavedProgram1");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Named);

  // The database type is given in mixed case here and stored upper case.
  EXPECT_TRUE(table->SaveDocumentAs(slot, "Von", "BP", "SAVED.AS", "Vondrel"));
  EXPECT_EQ(v.caption, "Von/BP/SAVED.AS");
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_EQ(general->Documents[static_cast<size_t>(slot)].DatabaseType, "VONDREL");
  EXPECT_EQ(ReadRecentFiles().captions.front(), "Von/BP/SAVED.AS");
}

// Opening the same program twice gives two independent slots, each with its own modified flag,
// while the recent list keeps one entry.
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

// With the profile gone, the recent entry fails with a message before any login is asked for.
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
  // A read that fails creates no window: only the one opened from the recent file exists.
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

// ---- nothing lost: conflicts, history, recovery, a lost connection ----

// Two editors of one team with the same program open: the second save asks, and each answer
// does what it says; a save never replaces a changed copy unasked.
TEST_F(DocumentLifecycle, ASaveOverAChangedServerCopyAsksFirst) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  // Gives the program a known starting text before either editor opens it.
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "SHARED", "PRINT 1\r\n", false));
  int mine = table->OpenDocument("Orv", "BP", "SHARED");
  ASSERT_NE(mine, 0);

  // The colleague's editor: a second table and session on the same program.
  ScriptedPrompt theirPrompt;
  // A second modGeneral and table with their own prompt and host, acting as another editor on the
  // same server.
  modGeneral theirs(theirPrompt, PENLOW_DATA_DIR);
  Host theirHost;
  DocumentTable theirTable(theirs, theirHost);
  theirHost.general = &theirs;
  theirHost.table = &theirTable;
  ASSERT_TRUE(testing::Login(theirs, server(), "Orv", "ORVANE", "DEMO.ORVANE", server().password()));
  int their = theirTable.OpenDocument("Orv", "BP", "SHARED");
  ASSERT_NE(their, 0);
  static_cast<View*>(theirs.Documents[static_cast<size_t>(their)].Form)->Type("PRINT 'THEIRS'\r\n");
  // On failure the colleague's last message, if any, is printed.
  ASSERT_TRUE(theirTable.SaveDocument(their))
      << (theirPrompt.messages.empty()
              ? ""
              : theirPrompt.messages.back().title + ": " + theirPrompt.messages.back().text);  // unchanged: no question
  EXPECT_TRUE(theirPrompt.messages.empty()) << theirPrompt.messages[0].text;
  // The colleague's save appended to the text both opened.
  const std::string theirCopy = "PRINT 1\r\nPRINT 'THEIRS'\r\n";
  ASSERT_EQ(general->PeekProgram("Orv", "BP", "SHARED").text, theirCopy);

  ViewOf(mine).Type("PRINT 'MINE'\r\n");
  prompt.answers = {Answer::kCancel};
  // Cancel writes nothing and returns false; the document stays modified.
  EXPECT_FALSE(table->SaveDocument(mine));
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Program Changed on Server.");
  EXPECT_EQ(prompt.messages[0].buttons, Buttons::kOverwriteCompareCancel);
  EXPECT_NE(prompt.messages[0].text.find("changed on the server"), std::string::npos);
  EXPECT_TRUE(general->Documents[static_cast<size_t>(mine)].Modified);
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "SHARED").text, theirCopy);

  // Compare shows the server's copy; cancelled there, nothing is written either.
  prompt.answers = {Answer::kCompare};
  EXPECT_FALSE(table->SaveDocument(mine));
  ASSERT_EQ(host.compared.size(), 1u);
  EXPECT_EQ(host.compared[0].serverText, theirCopy);
  EXPECT_FALSE(host.compared[0].deleted);
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "SHARED").text, theirCopy);
  // Saved from the compare window.
  host.compareAnswer = true;
  prompt.answers = {Answer::kCompare};
  EXPECT_TRUE(table->SaveDocument(mine));
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "SHARED").text, "PRINT 1\r\nPRINT 'MINE'\r\n");
  EXPECT_FALSE(general->Documents[static_cast<size_t>(mine)].Modified);
  // The copy it replaced is in the local history.
  std::vector<HistoryEntry> kept = general->History().List("Orv", "BP", "SHARED");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(ReadWholeFile(kept[0].path), theirCopy);

  // Now the colleague is the one behind: Overwrite writes at once.
  static_cast<View*>(theirs.Documents[static_cast<size_t>(their)].Form)->Type("PRINT 'AGAIN'\r\n");
  // The colleague's document is still based on its own save, which has since been replaced, so it
  // is asked too; Overwrite writes without a compare.
  theirPrompt.answers = {Answer::kOverwrite};
  EXPECT_TRUE(theirTable.SaveDocument(their));
  EXPECT_EQ(theirPrompt.messages.back().title, "Program Changed on Server.");
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "SHARED").text, theirCopy + "PRINT 'AGAIN'\r\n");
  // And a save with nothing changed in between asks nothing.
  const size_t asked = prompt.messages.size();
  ASSERT_NE(table->OpenDocument("Orv", "BP", "SHARED"), 0);
  // Only slot 1 is in use here, so the document just opened took the next slot, the last entry in
  // the table.
  int fresh = static_cast<int>(general->Documents.size()) - 1;
  ViewOf(fresh).Type("X = 1\r\n");
  EXPECT_TRUE(table->SaveDocument(fresh));
  EXPECT_EQ(prompt.messages.size(), asked);
  // The fixture's TearDown disconnects only its own modGeneral, so the colleague's sessions are
  // dropped here before it goes out of scope.
  theirs.DisconnectAll();
}

// A program deleted on the server after opening: the save asks, Compare is told the copy is
// deleted, and only Overwrite writes it back.
TEST_F(DocumentLifecycle, AProgramDeletedOnTheServerIsNotRecreatedUnasked) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "GOING", "PRINT 1\r\n", false));
  int slot = table->OpenDocument("Orv", "BP", "GOING");
  ASSERT_NE(slot, 0);
  // A separate admin session deletes the record through the automation interface.
  au::Auto admin = testing::AdminSession(server(), "DEMO.ORVANE");
  au::Auto bp(au::ComPtr<au::IDispatch>(admin.call(u"OpenFile", u"BP").value.dispatch()));
  bp.put(u"RecordId", u"GOING");
  bp.call(u"DeleteRecord");
  // An Error of 0 means the delete went through.
  ASSERT_EQ(bp.get(u"Error").value.i4(), 0);
  // The colleague goes, and with the session its locks (the server frees them as it notices).
  admin.call(u"Disconnect");
  // Polls up to 200 times 20 ms, about 4 seconds, while a read of the program still fails, so the
  // test goes on once it reads as missing.
  for (int i = 0; i < 200 && general->PeekProgram("Orv", "BP", "GOING").state == modGeneral::ServerCopy::kFailed; ++i)
    usleep(20000);
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "GOING").state, modGeneral::ServerCopy::kMissing)
      << general->PeekProgram("Orv", "BP", "GOING").why;

  ViewOf(slot).Type("PRINT 2\r\n");
  prompt.answers = {Answer::kCompare};
  // The compare window declines by default, so nothing is written and the program stays missing.
  EXPECT_FALSE(table->SaveDocument(slot));
  ASSERT_EQ(host.compared.size(), 1u);
  EXPECT_TRUE(host.compared[0].deleted);
  EXPECT_NE(prompt.messages.back().text.find("deleted on the server"), std::string::npos);
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "GOING").state, modGeneral::ServerCopy::kMissing);
  prompt.answers = {Answer::kOverwrite};
  EXPECT_TRUE(table->SaveDocument(slot));
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "GOING").text, "PRINT 1\r\nPRINT 2\r\n");
  // Nothing was on the server to keep.
  EXPECT_TRUE(general->History().List("Orv", "BP", "GOING").empty());
}

// With the limit set to 3, five saves leave only the three most recently replaced copies.
TEST_F(DocumentLifecycle, TheLocalHistoryKeepsTheNewestCopiesUpToItsLimit) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(general->SaveSetting("Options", "LocalHistory", "3"));
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "ROTATE", "V0\r\n", false));
  int slot = table->OpenDocument("Orv", "BP", "ROTATE");
  ASSERT_NE(slot, 0);
  for (int i = 1; i <= 5; ++i) {
    // The text is replaced directly and then reported as changed, so each save writes exactly
    // "V<i>".
    ViewOf(slot).text = "V" + std::to_string(i) + "\r\n";
    table->Changed(slot);
    ASSERT_TRUE(table->SaveDocument(slot)) << i;
  }
  std::vector<HistoryEntry> kept = general->History().List("Orv", "BP", "ROTATE");
  ASSERT_EQ(kept.size(), 3u);
  // Newest first: the copies the last three saves replaced.
  EXPECT_EQ(ReadWholeFile(kept[0].path), "V4\r\n");
  EXPECT_EQ(ReadWholeFile(kept[1].path), "V3\r\n");
  EXPECT_EQ(ReadWholeFile(kept[2].path), "V2\r\n");
  // Entries run newest first, so their times never increase down the list.
  EXPECT_GE(kept[0].time, kept[2].time);
  // Nothing of the history went to the server.
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "ROTATE").text, "V5\r\n");
  // An empty or non-numeric setting falls back to the default limit.
  ASSERT_TRUE(general->SaveSetting("Options", "LocalHistory", ""));
  EXPECT_EQ(general->HistoryLimit(), LocalHistory::kDefaultLimit);
  ASSERT_TRUE(general->SaveSetting("Options", "LocalHistory", "lots"));
  EXPECT_EQ(general->HistoryLimit(), LocalHistory::kDefaultLimit);
}

// The server stops while a program is saved: the window keeps its text and stays modified, the
// message says nothing was written, and once the server is back a save logs in again and works.
TEST_F(DocumentLifecycle, AServerLostDuringASaveLosesNothingAndASaveAfterItWorks) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "LOST", "PRINT 1\r\n", false));
  int slot = table->OpenDocument("Orv", "BP", "LOST");
  ASSERT_NE(slot, 0);
  ViewOf(slot).Type("PRINT 2\r\n");
  server().stop();
  EXPECT_FALSE(table->SaveDocument(slot));
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().title, "Program Not Saved.");
  EXPECT_NE(prompt.messages.back().text.find("nothing was written"), std::string::npos) << prompt.messages.back().text;
  EXPECT_TRUE(general->Documents[static_cast<size_t>(slot)].Modified);
  EXPECT_EQ(ViewOf(slot).text, "PRINT 1\r\nPRINT 2\r\n");

  ASSERT_TRUE(server().start()) << server().why();
  // The profile is saved again with the restarted server's host spec.
  ASSERT_EQ(SaveProfile("Orv", "Orvane", server().host_spec(), "DEMO.ORVANE"), 0);
  const int loginsBefore = host.logins;
  // The save's login request now logs in for real; the save asks for it exactly once.
  host.loginAs = [this] {
    return testing::Login(*general, server(), "Orv", "ORVANE", "DEMO.ORVANE", server().password());
  };
  prompt.messages.clear();
  EXPECT_TRUE(table->SaveDocument(slot));
  EXPECT_EQ(host.logins, loginsBefore + 1);
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  EXPECT_EQ(general->PeekProgram("Orv", "BP", "LOST").text, "PRINT 1\r\nPRINT 2\r\n");
  EXPECT_FALSE(general->Documents[static_cast<size_t>(slot)].Modified);
}

// A window's recovery record is written when its text changes, not every time round: each
// write is synced to the disk.
TEST_F(DocumentLifecycle, RecoveryRecordsAreWrittenOnlyWhenSomethingChanged) {
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
  char tmpl[] = "/tmp/penlow-recovery-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path folder = std::filesystem::path(tmpl) / "recovery";
  RecoveryStore store(folder);
  std::string why;
  ASSERT_TRUE(store.Open(&why)) << why;
  // Routes the table's recovery writes to this store; detached again at the end before the store
  // is destroyed.
  general->Recovery = &store;
  // The record files of this store and the moment each was last replaced (a write makes a
  // new file and renames it over the old one).
  auto records = [&] {
    // Each record file maps to its inode and modification time in nanoseconds; a rewrite renames a
    // new file over the old one, so the inode changes even within one clock tick.
    std::map<std::string, std::pair<ino_t, long>> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      struct stat sb {};
      // Lock files are not records, and a file removed between listing and stat is skipped.
      if (e.path().extension() == ".lock" || ::stat(e.path().c_str(), &sb) != 0) continue;
      // For example 2 s and 5 ns become 2000000005.
      out[e.path().filename().string()] = {sb.st_ino, sb.st_mtim.tv_nsec + sb.st_mtim.tv_sec * 1000000000L};
    }
    return out;
  };
  int slot = table->NewDocument();
  ViewOf(slot).Type("PRINT 1\r\n");
  table->WriteRecoveryFiles();
  const auto first = records();
  ASSERT_EQ(first.size(), 1u);
  table->WriteRecoveryFiles();
  // Same text as at the last write, so the record is left as it was.
  EXPECT_EQ(records(), first);  // nothing changed: not written again
  ViewOf(slot).Type("PRINT 2\r\n");
  table->WriteRecoveryFiles();
  const auto second = records();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
  // Removed once the text is no longer modified, and written again after the next change.
  general->Documents[static_cast<size_t>(slot)].Modified = false;
  // No longer modified, so the record is removed.
  table->WriteRecoveryFiles();
  EXPECT_TRUE(records().empty());
  general->Documents[static_cast<size_t>(slot)].Modified = true;
  table->WriteRecoveryFiles();
  EXPECT_EQ(records().size(), 1u);
  // Left unmodified, and the store detached, before the temporary folder is deleted.
  general->Documents[static_cast<size_t>(slot)].Modified = false;
  general->Recovery = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

// ---- recovery files ----

class Recovery : public testing::TempStore {};

// Encoding and decoding must round-trip bytes that could clash with the format: an ampersand, a
// line break, a NUL and 0xFE, and all 256 byte values, while truncated, extended or altered input
// is refused.
TEST_F(Recovery, RecordsKeepEveryByteAndRefuseDamage) {
  RecoveryRecord r;
  r.connection = "R&D";
  r.databaseType = "ORVANE";
  r.file = "BP\n2";
  r.program = std::string("P\xFE\0Q", 4);
  r.named = true;
  r.caption = "R&D/BP/P";
  r.hasBaseline = true;
  r.baseline = "old\r\n";
  for (int b = 0; b < 256; ++b) r.text += static_cast<char>(b);
  const std::string bytes = EncodeRecovery(r);
  std::optional<RecoveryRecord> back = DecodeRecovery(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->program, r.program);
  EXPECT_EQ(back->file, r.file);
  EXPECT_EQ(back->text, r.text);
  EXPECT_EQ(back->baseline, r.baseline);
  EXPECT_TRUE(back->named && back->hasBaseline);
  // Cut to nothing, to 5 bytes, to half, or short by one byte, the decoder must refuse it.
  for (size_t cut : {size_t{0}, size_t{5}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(DecodeRecovery(bytes.substr(0, cut)).has_value()) << cut;
  EXPECT_FALSE(DecodeRecovery(bytes + "x").has_value());
  std::string lying = bytes;
  // The encoding carries the text's length as "text 256"; changing it to 999 makes the length
  // disagree with the data.
  lying.replace(lying.find("text 256"), 8, "text 999");
  EXPECT_FALSE(DecodeRecovery(lying).has_value());
}

// An editor killed outright leaves its records; a running one's are not offered to others.
TEST_F(Recovery, OnlyTheRecordsOfAnEditorThatIsGoneAreOffered) {
  const std::filesystem::path folder = dir_ / "recovery";
  // The child writes one byte on this pipe once its record is on disk.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  // The child writes its record for slot 1, signals, then waits until it is killed.
  if (pid == 0) {
    RecoveryStore mine(folder);
    RecoveryRecord r;
    r.caption = "UnsavedProgram1";
    r.text = "typed but never saved\r\n";
    if (!mine.Write(1, r, nullptr)) _exit(1);
    char c = 'w';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child's record has been written.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  RecoveryStore me(folder);
  ASSERT_TRUE(me.Open(nullptr));
  RecoveryRecord own;
  own.text = "mine";
  ASSERT_TRUE(me.Write(3, own, nullptr));
  EXPECT_TRUE(me.Orphans().empty());  // the other editor still runs; this one's own never count

  // SIGKILL leaves the child no chance to remove its records; waitpid reaps it.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(ready[0]);
  close(ready[1]);
  // The child is gone, so its one record is offered, and this store's own record is not.
  std::vector<RecoveredProgram> left = me.Orphans();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].record.text, "typed but never saved\r\n");
  EXPECT_EQ(left[0].record.caption, "UnsavedProgram1");
  // Discarding removes the offered record, so nothing is offered after it.
  RecoveryStore::Discard(left[0]);
  EXPECT_TRUE(me.Orphans().empty());
  // A damaged record is left alone, not offered.
  std::ofstream(folder / "123-deadbeef-1.rec") << "garbage";
  EXPECT_TRUE(me.Orphans().empty());
}

}  // namespace
}  // namespace penlow
