// The profile, login and browser windows under the offscreen platform, against a real
// devserver. Modal windows are answered from a timer, as a person would answer them.
#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/tests/qt_application.h"
#include "editor/tests/server_support.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/frm_new_account.h"
#include "editor/ui/frm_open_program.h"
#include "editor/ui/frm_save_program_as.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <deque>
#include <memory>

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;
namespace au = platform::automation;

// Registering the Qt application as a global test environment sets it up before any test in this
// binary runs; the constant exists only so the registration happens during static initialisation.
[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplication("penlow_browser_test"));

// Returns the column-0 texts of the node's direct children in tree order, so tests can compare
// whole vectors and check both content and sort order.
std::vector<QString> Children(QTreeWidgetItem* n) {
  std::vector<QString> out;
  for (int i = 0; i < n->childCount(); ++i) out.push_back(n->child(i)->text(0));
  return out;
}

// Linear search over direct children only; returns the first child whose column-0 text matches, or
// nullptr when none does.
QTreeWidgetItem* Child(QTreeWidgetItem* n, const QString& text) {
  for (int i = 0; i < n->childCount(); ++i)
    if (n->child(i)->text(0) == text) return n->child(i);
  return nullptr;
}

bool Has(const std::vector<QString>& v, const char* s) { return std::find(v.begin(), v.end(), QString(s)) != v.end(); }

// The devserver store is created once for the whole suite and shared, while each test gets a fresh
// modGeneral, browser and login counters.
class Browser : public ::testing::Test {
 protected:
  // If the store fails to start, this returns early without creating anything, and every SetUp
  // then fails with the store's reason. Otherwise it adds, in the Orvane account, a file X, its
  // object file X.O and a file HASHED created with 18, and in the Vondrel account a directory file
  // PROGS holding a program P and a compiled form _P.
  static void SetUpTestSuite() {
    store_ = std::make_unique<ServerStore>();
    if (!store_->ok()) return;
    au::Auto orvane = testing::AdminSession(server(), "DEMO.ORVANE");
    EXPECT_EQ(testing::Exec(orvane, "CREATE.FILE X 1"), 0);
    EXPECT_EQ(testing::Exec(orvane, "CREATE.FILE X.O 1"), 0);
    EXPECT_EQ(testing::Exec(orvane, "CREATE.FILE HASHED 18"), 0);
    au::Auto vondrel = testing::AdminSession(server(), "DEMO.VONDREL");
    EXPECT_EQ(testing::Exec(vondrel, "CREATE.FILE PROGS DIRECTORY"), 0);
    EXPECT_EQ(testing::WriteRecord(vondrel, "PROGS", "P", "END"), 0);
    EXPECT_EQ(testing::WriteRecord(vondrel, "PROGS", "_P", "compiled"), 0);
  }
  static void TearDownTestSuite() { store_.reset(); }

  // Deleting the registry tree removes all saved profiles, so a browser opened afterwards shows
  // only the profiles the test itself saves.
  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    // Every test starts without profiles.
    platform::registry::delete_tree(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Penlow");
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
  }
  // The browser was built on *general, so it is destroyed first; sessions are disconnected before
  // general itself goes.
  void TearDown() override {
    browser.reset();
    general->DisconnectAll();
    general.reset();
  }
  // Each call replaces any earlier browser with a new one, which reads the profiles as they stand
  // now.
  frmOpenProgram& Open() {
    browser = std::make_unique<frmOpenProgram>(*general);
    browser->show();
    return *browser;
  }
  // The single top-level node, "Account Paths", under which every profile and the "New" entry
  // hang.
  QTreeWidgetItem* Root() { return browser->tvwOrvane->topLevelItem(0); }

  // Answers the next login window with these passwords in turn (the user's name is the
  // server's); counts the windows seen.
  void AnswerLogin(std::deque<std::string> passwords) {
    // The node click that triggers a login blocks inside the modal window's event loop. The
    // zero-delay timer fires inside that loop, so the lambda finds the login window as the active
    // modal widget. The deque is captured by value and made mutable so each answer pops its own
    // copy.
    QTimer::singleShot(0, [this, passwords]() mutable {
      auto* w = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
      if (w == nullptr) {
        ADD_FAILURE() << "no login window";
        return;
      }
      ++logins;
      EXPECT_EQ(w->windowTitle(), "Orvane Login");
      EXPECT_EQ(w->txtPassWord->echoMode(), QLineEdit::Password);
      w->txtUserName->setText(QString::fromStdString(server().user()));
      w->txtPassWord->setText(QString::fromStdString(passwords.front()));
      passwords.pop_front();
      w->cmdOK->click();
      // A failed login leaves the window open for another try.
      if (w->isVisible()) {
        ++stayedOpen;
        if (passwords.empty()) {
          w->cmdCancel->click();
        } else {
          AnswerLogin(passwords);
        }
      }
    });
  }
  // A fatal assertion inside a void helper returns only from the helper, so the calling test
  // carries on after a failed save.
  void SaveDemoProfile(const char* name, const char* type, const char* account) {
    ASSERT_EQ(SaveProfile(name, type, server().host_spec(), account), 0);
  }
  // Saves a picture of the browser when PENLOW_SCREENSHOT_DIR names a folder.
  void Picture(const char* name) {
    const char* dir = std::getenv("PENLOW_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    // Gives the window a fixed size and lets pending layout events run, so the grabbed picture
    // shows the settled tree.
    browser->resize(360, 560);
    QApplication::processEvents();
    EXPECT_TRUE(browser->grab().save(QString(dir) + "/" + name, "PNG"));
  }
  // Valid only after SetUpTestSuite created a working store; SetUp's assertion guards every test.
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<frmOpenProgram> browser;
  // logins counts login windows answered; stayedOpen counts answers after which the window was
  // still shown, that is, failed attempts.
  int logins = 0;
  int stayedOpen = 0;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> Browser::store_;

TEST_F(Browser, WithoutProfilesOnlyNew) {
  Open();
  EXPECT_EQ(browser->windowTitle(), " Open Program");
  ASSERT_EQ(browser->tvwOrvane->topLevelItemCount(), 1);
  EXPECT_EQ(Root()->text(0), "Account Paths");
  // Each node carries its key and its icon name in custom item-data roles; the root's key is
  // "Root" and its icon "open".
  EXPECT_EQ(Root()->data(0, frmOpenProgram::kKeyRole).toString(), "Root");
  EXPECT_EQ(Root()->data(0, frmOpenProgram::kImageRole).toString(), "open");
  EXPECT_TRUE(Root()->isExpanded());
  EXPECT_EQ(Children(Root()), std::vector<QString>{"New"});
  EXPECT_EQ(Root()->child(0)->data(0, frmOpenProgram::kImageRole).toString(), "closed");
  std::vector<QString> menu;
  // Separators are recorded as "-" so the whole menu layout compares as one vector.
  for (QAction* a : browser->mnuOption->actions()) menu.push_back(a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(menu, (std::vector<QString>{"Edit", "-", "Delete", "-", "Cancel"}));
}

TEST_F(Browser, OrvaneListsDirectoryFilesWithoutObjectFilesAndOpensAProgram) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  Open();
  EXPECT_EQ(Children(Root()), (std::vector<QString>{"Orv", "New"}));
  QTreeWidgetItem* orv = Child(Root(), "Orv");
  // The answers are queued before the click, because the click does not return until the login
  // window is closed.
  AnswerLogin({"wrong-password", server().password()});
  browser->tvwOrvane_NodeClick(orv);
  EXPECT_EQ(logins, 2);
  EXPECT_EQ(stayedOpen, 1);
  // The failed attempt is reported through the scripted prompt, not a real message box, as one
  // "Login Failure" message.
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Login Failure");
  std::vector<QString> files = Children(orv);
  EXPECT_TRUE(Has(files, "X"));
  EXPECT_TRUE(Has(files, "BP"));
  // Object files (".O"), the file created with 18 and CUSTOMERS must all be left out of the
  // profile's listing.
  for (const char* hidden : {"X.O", "BP.O", "HASHED", "CUSTOMERS"}) EXPECT_FALSE(Has(files, hidden)) << hidden;
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  EXPECT_EQ(Child(orv, "BP")->data(0, frmOpenProgram::kImageRole).toString(), "closed");

  // Clicked again: listed again, not twice, and no second login.
  browser->tvwOrvane_NodeClick(orv);
  // A repeat click on an already listed profile rebuilds the same children without duplicates and
  // reuses the open session.
  EXPECT_EQ(Children(orv), files);
  EXPECT_EQ(logins, 2);

  QTreeWidgetItem* bp = Child(orv, "BP");
  browser->tvwOrvane_NodeClick(bp);
  browser->tvwOrvane_NodeClick(bp);
  // After two clicks BP holds each program exactly once, in sorted order.
  std::vector<QString> programs = Children(bp);
  EXPECT_EQ(programs, (std::vector<QString>{"CUSTOMER.LIST", "FIBONACCI", "HELLO", "PHONE.BOOK"}));
  EXPECT_EQ(bp->child(0)->data(0, frmOpenProgram::kImageRole).toString(), "program");
  Picture("browser-orvane.png");

  // The signal carries profile, file and program as its first three arguments.
  QSignalSpy opened(browser.get(), &frmOpenProgram::OpenDocumentRequested);
  browser->tvwOrvane_NodeClick(Child(bp, "HELLO"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), "Orv");
  EXPECT_EQ(opened[0][1].toString(), "BP");
  EXPECT_EQ(opened[0][2].toString(), "HELLO");
  // Asking for a document hides the browser.
  EXPECT_FALSE(browser->isVisible());
  // Opening adds no message beyond the earlier login failure.
  EXPECT_EQ(prompt.messages.size(), 1u);
}

TEST_F(Browser, VondrelListsProgramsWithoutCompiledForms) {
  SaveDemoProfile("Von", "Vondrel", "DEMO.VONDREL");
  Open();
  QTreeWidgetItem* von = Child(Root(), "Von");
  AnswerLogin({server().password()});
  browser->tvwOrvane_NodeClick(von);
  EXPECT_EQ(logins, 1);
  // In a Vondrel account the directory file PROGS is listed while CUSTOMERS is not, and BP shows
  // with the "program" icon.
  ASSERT_NE(Child(von, "PROGS"), nullptr);
  EXPECT_NE(Child(von, "BP"), nullptr);
  EXPECT_EQ(Child(von, "CUSTOMERS"), nullptr);
  EXPECT_EQ(Child(von, "BP")->data(0, frmOpenProgram::kImageRole).toString(), "program");
  browser->tvwOrvane_NodeClick(Child(von, "PROGS"));
  // Only P is listed; its compiled form _P is hidden.
  EXPECT_EQ(Children(Child(von, "PROGS")), std::vector<QString>{"P"});
  browser->tvwOrvane_NodeClick(Child(von, "BP"));
  Picture("browser-vondrel.png");
  // The streamed message is evaluated only when the expectation fails, so messages[0] is read only
  // when the list is not empty.
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

TEST_F(Browser, JBaseAndUnknownTypesAreRefusedWithoutALoginWindow) {
  SaveDemoProfile("J", "jBase", "ACC");
  SaveDemoProfile("Odd", "Pick", "ACC");
  Open();
  bool sawModal = false;
  // Polling every 10 ms closes any modal window that appears, so a stray login window would be
  // noted rather than hang the test.
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      sawModal = true;
      w->close();
    }
  });
  guard.start(10);
  browser->tvwOrvane_NodeClick(Child(Root(), "J"));
  browser->tvwOrvane_NodeClick(Child(Root(), "Odd"));
  guard.stop();
  EXPECT_FALSE(sawModal);
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_EQ(prompt.messages[0].text, "jBase is not yet implemented");
  EXPECT_EQ(prompt.messages[1].text, "No Method for database type: Pick");
  // Neither refused type may leave a session behind.
  EXPECT_EQ(general->SessionCount(), 0u);
}

TEST_F(Browser, CancelledLoginLeavesNoSession) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  Open();
  AnswerLogin({"wrong"});
  browser->tvwOrvane_NodeClick(Child(Root(), "Orv"));
  EXPECT_EQ(stayedOpen, 1);
  // The cancelled login leaves no session, no success flag and no listing under the profile.
  EXPECT_FALSE(general->LoginSucceeded);
  EXPECT_EQ(general->Session("Orv"), nullptr);
  EXPECT_EQ(Child(Root(), "Orv")->childCount(), 0);
}

TEST_F(Browser, DeleteRemovesTheProfileAndItsNode) {
  SaveDemoProfile("Gone", "Orvane", "A");
  SaveDemoProfile("Kept", "Vondrel", "B");
  Open();
  // The right-button click opens the option menu for "Gone". The menu is hidden again and Delete
  // is triggered directly, so no popup event loop is needed.
  browser->tvwOrvane_NodeClick(Child(Root(), "Gone"), Qt::RightButton);
  browser->mnuOption->hide();
  browser->mnuDelete->trigger();
  EXPECT_EQ(Children(Root()), (std::vector<QString>{"Kept", "New"}));
  // The profile is removed from the stored profiles too, not only from the tree.
  EXPECT_EQ(ListProfiles().names, std::vector<std::string>{"Kept"});
  EXPECT_TRUE(prompt.messages.empty());
}

// The profile menu comes from the right button, Shift+F10 and the Menu key alike.
TEST_F(Browser, ProfileMenuOpensFromTheMouseAndTheKeyboard) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  Open();
  QTreeWidget* tree = browser->tvwOrvane;
  QTreeWidgetItem* orv = Child(Root(), "Orv");
  // Each check starts with the menu hidden, runs the action, lets events run, records visibility,
  // then hides the menu so the next check starts closed.
  auto shownFor = [&](auto ask) {
    browser->mnuOption->hide();
    ask();
    QApplication::processEvents();
    const bool shown = browser->mnuOption->isVisible();
    browser->mnuOption->hide();
    return shown;
  };
  // The centre of the Orv row, in viewport coordinates, for mouse-style context events.
  const QPoint at = tree->visualItemRect(orv).center();
  EXPECT_TRUE(shownFor([&] {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &e);
  }));
  EXPECT_TRUE(shownFor([&] {
    tree->setCurrentItem(orv);
    // A keyboard context event at (0,0) carries no useful position, so the menu must follow the
    // current item set just before.
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0), tree->viewport()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(tree->viewport(), &e);
  }));
  // Shift+F10 is a key press as X11 delivers it, not a context-menu event.
  EXPECT_TRUE(shownFor([&] {
    tree->setCurrentItem(orv);
    QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier);
  }));
  // F10 without Shift must not open the menu.
  EXPECT_FALSE(shownFor([&] { QTest::keyClick(tree, Qt::Key_F10); }));
  // Only a profile has the menu.
  EXPECT_FALSE(shownFor([&] {
    const QPoint r = tree->visualItemRect(Root()).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, r, tree->viewport()->mapToGlobal(r));
    QApplication::sendEvent(tree->viewport(), &e);
  }));
  // What the menu acts on is the profile it was opened for.
  shownFor([&] {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &e);
  });
  browser->mnuDelete->trigger();
  EXPECT_EQ(Children(Root()), std::vector<QString>{"New"});
  EXPECT_TRUE(ListProfiles().names.empty());
}

// Arrows move through the tree, Right and Enter list and open, as a click does.
TEST_F(Browser, KeyboardListsAndOpensPrograms) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  Open();
  QTreeWidget* tree = browser->tvwOrvane;
  tree->setFocus();
  tree->setCurrentItem(Root());
  // Down from the root selects the first profile, which sorts before "New".
  QTest::keyClick(tree, Qt::Key_Down);
  ASSERT_EQ(tree->currentItem(), Child(Root(), "Orv"));
  AnswerLogin({server().password()});
  // Right on a profile does what a click does: it logs in (answered above) and lists the files.
  QTest::keyClick(tree, Qt::Key_Right);
  QTreeWidgetItem* orv = Child(Root(), "Orv");
  ASSERT_NE(Child(orv, "BP"), nullptr);
  tree->setCurrentItem(Child(orv, "BP"));
  QTest::keyClick(tree, Qt::Key_Return);
  QTreeWidgetItem* bp = Child(orv, "BP");
  ASSERT_NE(Child(bp, "HELLO"), nullptr);
  tree->setCurrentItem(Child(bp, "HELLO"));
  QSignalSpy opened(browser.get(), &frmOpenProgram::OpenDocumentRequested);
  // Keypad Enter on a program emits the open request, as a click on it would.
  QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][2].toString(), "HELLO");
  EXPECT_EQ(logins, 1);
}

// Save As: the connection list answers Enter; the program saved shows in the browser at once.
TEST_F(Browser, SavedAsProgramAppearsInTheBrowser) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  frmMDI frame(*general);
  auto* docs = new Documents(*general, frame);
  frame.show();
  AnswerLogin({server().password()});
  // The browser is reached through Documents here, so a save made through the same Documents can
  // update its tree.
  docs->ShowBrowser();
  frmOpenProgram* b = docs->Browser();
  QTreeWidgetItem* orv = Child(b->tvwOrvane->topLevelItem(0), "Orv");
  b->tvwOrvane_NodeClick(orv);
  b->tvwOrvane_NodeClick(Child(orv, "BP"));
  ASSERT_EQ(Child(Child(orv, "BP"), "SAVED.NEW"), nullptr);

  const int slot = docs->table().NewDocument();
  docs->Editor(slot)->InsertText("PRINT 1\r\n");
  docs->ShowSaveProgramAs(slot);
  auto* saveAs = frame.findChild<frmSaveProgramAs*>();
  ASSERT_NE(saveAs, nullptr);
  saveAs->List1->setFocus();
  saveAs->List1->setCurrentRow(0);
  // Return on the first connection fills the file combo from that connection; the next assertion
  // checks it has entries.
  QTest::keyClick(saveAs->List1, Qt::Key_Return);
  ASSERT_GT(saveAs->cboFileName->count(), 0);
  saveAs->cboFileName->setEditText("BP");
  saveAs->cboProgramName->setEditText("SAVED.NEW");
  saveAs->cmdSave->click();
  // The saved program appears under BP at once, without another click, and the list stays sorted.
  ASSERT_NE(Child(Child(orv, "BP"), "SAVED.NEW"), nullptr);
  std::vector<QString> programs = Children(Child(orv, "BP"));
  EXPECT_TRUE(std::is_sorted(programs.begin(), programs.end()));
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

TEST_F(Browser, ProgramsOpenFromTheBrowserAndTheRecentFileMenu) {
  SaveDemoProfile("Orv", "Orvane", "DEMO.ORVANE");
  frmMDI frame(*general);
  auto* docs = new Documents(*general, frame);
  EXPECT_TRUE(frame.mnuFileOpen->isEnabled());
  EXPECT_TRUE(frame.mnuFileNew->isEnabled());
  AnswerLogin({server().password()});
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "HELLO"));
  ASSERT_EQ(frame.mdiArea->subWindowList().size(), 1);
  auto* view = qobject_cast<frmEditor*>(frame.mdiArea->subWindowList()[0]->widget());
  ASSERT_NE(view, nullptr);
  // rfind with position 0 matches only at the start, so this checks that the text begins with "*
  // HELLO".
  EXPECT_EQ(view->Text().rfind("* HELLO", 0), 0u);
  // The recent-file entry is numbered with an accelerator and names profile/file/program.
  EXPECT_EQ(frame.mnuRecentFile[0]->text(), "&1 Orv/BP/HELLO");
  // From the recent-file menu: logged in already, so no window asks.
  frame.mnuRecentFile[0]->trigger();
  EXPECT_EQ(frame.mdiArea->subWindowList().size(), 2);
  EXPECT_EQ(logins, 1);
  // A program that does not exist opens nothing and says why.
  EXPECT_FALSE(docs->OpenDocument("Orv", "BP", "NO.SUCH"));
  EXPECT_EQ(frame.mdiArea->subWindowList().size(), 2);
  ASSERT_EQ(prompt.messages.size(), 1u);
  // The prompt text joins the reason, the file and the record with "-->" separators.
  EXPECT_EQ(prompt.messages[0].text, "The record does not exist -->File: BP -->Record: NO.SUCH");
}

// ---- frmNewAccount ----

class NewAccount : public testing::TempStore {
 protected:
  ScriptedPrompt prompt;
};

TEST_F(NewAccount, SavesReplacesAndRefuses) {
  modGeneral g(prompt, PENLOW_DATA_DIR);
  frmNewAccount w(g);
  EXPECT_EQ(w.windowTitle(), "Create New Connection");
  std::vector<QString> types;
  for (int i = 0; i < w.cmbDatabaseType->count(); ++i) types.push_back(w.cmbDatabaseType->itemText(i));
  // The offered types and their order; jBase is listed even though saving it is refused below.
  EXPECT_EQ(types, (std::vector<QString>{"Orvane", "Vondrel", "Ganth Quen", "jBase"}));

  w.txtName->setText("Dev");
  w.cmbDatabaseType->setCurrentText("Vondrel");
  w.txtIP->setText("db1");
  w.txtAccount->setText("ACC");
  w.show();
  w.cmdSave->click();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  std::string data;
  uint32_t type = 0;
  // Raw reads the stored value's bytes and type. The multi-string holds type, address and account,
  // each NUL-terminated, plus a final NUL: 7+1+3+1+3+1+1 = 17 bytes. The length must be given
  // explicitly because the literal contains embedded NULs.
  ASSERT_TRUE(Raw("Software\\Penlow\\Connections", "Dev", &data, &type));
  EXPECT_EQ(type, platform::registry::kRegMultiSz);
  EXPECT_EQ(data, std::string("Vondrel\0db1\0ACC\0\0", 17));

  // The same name again replaces the profile.
  frmNewAccount again(g);
  again.txtName->setText("Dev");
  again.cmbDatabaseType->setCurrentText("Orvane");
  again.txtIP->setText("db2");
  again.txtAccount->setText("/accounts/B");
  again.cmdSave->click();
  ASSERT_TRUE(Raw("Software\\Penlow\\Connections", "Dev", &data, &type));
  // "Orvane" (6), "db2" (3) and "/accounts/B" (11), each with its NUL, plus the final NUL:
  // 6+1+3+1+11+1+1 = 24.
  EXPECT_EQ(data, std::string("Orvane\0db2\0/accounts/B\0\0", 24));
  // Saving under an existing name overwrites that value rather than adding a second one.
  EXPECT_EQ(ValueNames("Software\\Penlow\\Connections"), std::vector<std::string>{"Dev"});

  // jBase: refused, the window stays; an empty name stores nothing and closes.
  frmNewAccount refused(g);
  refused.txtName->setText("J");
  refused.cmbDatabaseType->setCurrentText("jBase");
  refused.show();
  refused.cmdSave->click();
  // The refused window stays open and the message carries an empty title.
  EXPECT_TRUE(refused.isVisible());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "jBase is not implemented yet");
  EXPECT_EQ(prompt.messages[0].title, "");
  refused.txtName->clear();
  refused.cmbDatabaseType->setCurrentText("Orvane");
  // With the name cleared, Save closes the window and writes nothing, so "Dev" is still the only
  // value.
  refused.cmdSave->click();
  EXPECT_FALSE(refused.isVisible());
  EXPECT_EQ(ValueNames("Software\\Penlow\\Connections"), std::vector<std::string>{"Dev"});

  // Editing: the name is fixed, the type comes upper-cased and is stored as shown.
  frmNewAccount edit(g);
  // The arguments are name, account, address and type. The upper-cased type is shown as given and
  // is what the next save stores.
  edit.Edit_Connection("Dev", "/accounts/B", "db2", "ORVANE");
  EXPECT_EQ(edit.windowTitle(), "Edit Connection");
  EXPECT_FALSE(edit.txtName->isEnabled());
  EXPECT_EQ(edit.cmbDatabaseType->currentText(), "ORVANE");
  edit.txtIP->setText("db3");
  edit.cmdSave->click();
  ASSERT_TRUE(Raw("Software\\Penlow\\Connections", "Dev", &data, &type));
  // Only the address changed: 6+1+3+1+11+1+1 = 24 bytes, with the type now stored as "ORVANE".
  EXPECT_EQ(data, std::string("ORVANE\0db3\0/accounts/B\0\0", 24));
}

TEST_F(NewAccount, AStoreThatCannotBeWrittenIsReportedAndTheWindowStays) {
  // The store's folder is a plain file: nothing can be created there.
  std::ofstream(dir_ / "blocked") << "x";
  // The variable is set, overwriting any earlier value, before modGeneral is constructed, so the
  // store path lies under a plain file where no folder can be created.
  setenv("PENLOW_REGISTRY", (dir_ / "blocked" / "registry.db").c_str(), 1);
  modGeneral g(prompt, PENLOW_DATA_DIR);
  frmNewAccount w(g);
  w.txtName->setText("Dev");
  w.show();
  w.cmdSave->click();
  // A failed write keeps the window open and reports one message through the prompt.
  EXPECT_TRUE(w.isVisible());
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "Error opening or creating registry key -- aborting.");
}

}  // namespace
}  // namespace penlow
