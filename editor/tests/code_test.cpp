// The editor windows' code tools under the offscreen platform against a real devserver, for
// Orvane and Vondrel accounts (through libtavrin.so) and a Ganth Quen account (through
// libquenclodbc.so, unixODBC and libquenodbc.so): the Outline dock following typing, Go to
// Definition to a label and to another program, references across the account, completion,
// fold levels, keyword tips, and the Problems dock filling from the check and the compiler and
// clearing. Pictures go to PENLOW_SCREENSHOT_DIR when it names a folder (under a real display,
// e.g. xvfb-run with QT_QPA_PLATFORM=xcb, they show the popups too).
#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/tests/qt_application.h"
#include "editor/tests/server_support.h"
#include "editor/ui/code_intel.h"
#include "editor/ui/code_max.h"
#include "editor/ui/code_models.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_mdi.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace penlow {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPrompt;
using testing::ServerStore;
using testing::Settle;
using Sci = QsciScintillaBase;

[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplication("penlow_code_test"));

struct Kind {
  const char* profile;
  const char* type;
  const char* account;
};
const Kind kOrvane{"Orv", "Orvane", "DEMO.ORVANE"};
const Kind kVondrel{"Von", "Vondrel", "DEMO.VONDREL"};
const Kind kQuen{"Quen", "Ganth Quen", "DEMO.QUEN"};
const Kind kKinds[] = {kOrvane, kVondrel, kQuen};
std::string Slug(const Kind& k) { return QString(k.type).toLower().remove(' ').toStdString(); }
constexpr const char* kDsn = "PENLOW.CODE";

class CodeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = std::make_unique<ServerStore>();
    if (!store_->ok()) return;
    // The driver manager reads its files once per process: one data source for the program.
    ::setenv("ODBCSYSINI", store_->dir.c_str(), 1);
    ::setenv("ODBCINI", (store_->dir / "odbc.ini").c_str(), 1);
    std::ofstream(store_->dir / "odbcinst.ini") << "[Penlow Quen]\nDriver = " << QUENODBC_PATH << "\nFileUsage = 1\n";
    std::ofstream(store_->dir / "odbc.ini")
        << "[" << kDsn << "]\nDriver = Penlow Quen\nSERVER = 127.0.0.1:" << store_->server->quen_port() << "\n";
    std::string out;
    quen_ = platform::testing::run_tool(REGSVR_TOOL, {"/s", QUENCLODBC_PATH}, &out, true) == 0;
    if (!quen_) store_->why += out;
  }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(store_->ok() && quen_) << store_->why;
    platform::registry::delete_tree(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Penlow");
    for (const Kind& k : {kOrvane, kVondrel})
      ASSERT_EQ(SaveProfile(k.profile, k.type, server().host_spec(), k.account), 0);
    ASSERT_EQ(SaveProfile(kQuen.profile, kQuen.type, kDsn, kQuen.account), 0);
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    frame = std::make_unique<frmMDI>(*general);
    docs = new Documents(*general, *frame);
    frame->resize(1000, 700);
    frame->show();
    // Under a real display the menus' keys reach only the active window.
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
  }
  void TearDown() override {
    for (QMdiSubWindow* w : frame->mdiArea->subWindowList())
      if (auto* e = qobject_cast<frmEditor*>(w->widget()))
        general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
    frame.reset();
    Settle();
    general->DisconnectAll();
    general.reset();
  }
  void LogIn(const Kind& k) {
    const bool quen = std::string(k.type) == kQuen.type;
    general->CurrentConnection = {k.profile, k.account, UpperCase(k.type), quen ? kDsn : server().host_spec()};
    ASSERT_TRUE(
        general->ConnectSession(k.account, general->CurrentConnection.IPAddress, server().user(), server().password()))
        << k.type << ": " << (prompt.messages.empty() ? "" : prompt.messages.back().text);
  }
  // Stores a program and opens it in a window.
  frmEditor* Open(const Kind& k, const std::string& program, const std::string& text) {
    if (general->Session(k.profile) == nullptr) LogIn(k);
    EXPECT_TRUE(general->WriteProgram(k.profile, "BP", program, text, false)) << k.type;
    EXPECT_TRUE(docs->OpenDocument(k.profile, "BP", QString::fromStdString(program))) << k.type;
    frmEditor* e = docs->ActiveEditor();
    Wait(e);
    return e;
  }
  frmEditor* New(const std::string& text) {
    frame->mnuFileNew->trigger();
    frmEditor* e = docs->ActiveEditor();
    e->cmxEditor->SetText(text);
    Wait(e);
    return e;
  }
  // Until the window's analysis has caught up with its text (a few seconds at most).
  static void Wait(frmEditor* e) {
    for (int waited = 0; waited < 10000 && e->Code()->Busy(); waited += 10) QTest::qWait(10);
    ASSERT_FALSE(e->Code()->Busy());
  }
  // Closes every window without questions.
  void CloseAll() {
    for (QMdiSubWindow* w : frame->mdiArea->subWindowList()) {
      if (auto* e = qobject_cast<frmEditor*>(w->widget()))
        general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
      w->close();
    }
    Settle();
  }
  static void Caret(frmEditor* e, int line, int column) { e->cmxEditor->setCursorPosition(line, column); }
  static analysis::Position CaretOf(frmEditor* e) {
    int line = 0, column = 0;
    e->cmxEditor->getCursorPosition(&line, &column);
    return {line, column};
  }
  std::vector<std::string> OutlineRows() {
    std::vector<std::string> rows;
    for (const analysis::OutlineEntry& o : frame->outlineTable()->entries())
      rows.push_back(o.name + " " + o.detail + " " + std::to_string(o.calls) + " @" + std::to_string(o.where.line + 1));
    return rows;
  }
  // The caption of the dock in front of the Problems dock's tab group.
  std::string FrontBottomTab() {
    for (QTabBar* bar : frame->findChildren<QTabBar*>())
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == "Problems") return bar->tabText(bar->currentIndex()).toStdString();
    return {};
  }
  std::vector<std::string> ProblemRows() {
    std::vector<std::string> rows;
    for (const ProblemEntry& p : frame->problemTable()->entries())
      rows.push_back(std::to_string(p.line + 1) + (p.source == ProblemSource::kCompile ? " compile: " : " check: ") +
                     p.message);
    return rows;
  }
  // The items of the open completion list, walked with the arrow keys.
  static std::vector<std::string> ListItems(CodeMax* c) {
    std::vector<std::string> items;
    if (c->SendScintilla(Sci::SCI_AUTOCACTIVE) == 0) return items;
    c->SendScintilla(Sci::SCI_AUTOCSELECT, 0UL, "");
    for (int i = 0; i < 500; ++i) {
      const std::string text = c->CompletionChosen();
      if (!items.empty() && items.back() == text) break;
      items.emplace_back(text);
      QTest::keyClick(c, Qt::Key_Down);
    }
    return items;
  }
  // A picture of the frame with whatever floats over it, when PENLOW_SCREENSHOT_DIR names a
  // folder. Offscreen only the frame itself can be taken.
  void Picture(const char* name) {
    const char* dir = std::getenv("PENLOW_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    QTest::qWait(50);
    QPixmap p = QGuiApplication::platformName() == "offscreen"
                    ? frame->grab()
                    : frame->screen()->grabWindow(0, frame->frameGeometry().x(), frame->frameGeometry().y(),
                                                  frame->frameGeometry().width(), frame->frameGeometry().height());
    EXPECT_TRUE(p.save(QString(dir) + "/" + name, "PNG"));
  }
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<frmMDI> frame;
  Documents* docs = nullptr;
  static std::unique_ptr<ServerStore> store_;
  static bool quen_;
};
std::unique_ptr<ServerStore> CodeWindow::store_;
bool CodeWindow::quen_ = false;

constexpr const char* kReport =
    "* REPORT - totals by customer\r\n"
    "      $INCLUDE BP REPORT.DEFS\r\n"
    "      GOSUB LOAD\r\n"
    "      FOR I = 1 TO 3\r\n"
    "         GOSUB PRINT.LINE\r\n"
    "      NEXT I\r\n"
    "      CALL REPORT.TOTALS(I)\r\n"
    "      STOP\r\n"
    "LOAD:\r\n"
    "      RETURN\r\n"
    "PRINT.LINE:\r\n"
    "      PRINT I\r\n"
    "      RETURN\r\n";

TEST_F(CodeWindow, OutlineFollowsTypingAndAClickGoesToTheLine) {
  frmEditor* e = New(kReport);
  EXPECT_EQ(OutlineRows(), (std::vector<std::string>{"BP REPORT.DEFS $INCLUDE 0 @2", "LOAD GOSUB 1 @9",
                                                     "PRINT.LINE GOSUB 1 @11", "REPORT.TOTALS CALL 1 @7"}));
  EXPECT_EQ(frame->outlineTable()->data(frame->outlineTable()->index(1, 1), Qt::DisplayRole).toString(), "Subroutine");

  // Typed into the program: after the pause the outline has the new call and its line moved.
  Caret(e, 3, 0);
  QTest::keyClicks(e->cmxEditor, "      GOSUB LOAD");
  QTest::keyClick(e->cmxEditor, Qt::Key_Return);
  EXPECT_TRUE(e->Code()->Busy());
  Wait(e);
  EXPECT_EQ(OutlineRows(), (std::vector<std::string>{"BP REPORT.DEFS $INCLUDE 0 @2", "LOAD GOSUB 2 @10",
                                                     "PRINT.LINE GOSUB 1 @12", "REPORT.TOTALS CALL 1 @8"}));
  // A label only jumped to is a label; one nothing names shows its 0.
  Caret(e, 0, 0);
  QTest::keyClicks(e->cmxEditor, "START:\r      GOTO DONE\rDONE:\r");
  Wait(e);
  EXPECT_EQ(OutlineRows()[0], "START  0 @1");
  EXPECT_EQ(OutlineRows()[1], "DONE GOTO 1 @3");

  // A click on an entry puts the caret on its name.
  const QModelIndex row = frame->outlineTable()->index(4, 0);  // PRINT.LINE
  ASSERT_EQ(frame->outlineTable()->at(4).name, "PRINT.LINE");
  frame->tvwOutline->scrollTo(row);
  QTest::mouseClick(frame->tvwOutline->viewport(), Qt::LeftButton, {}, frame->tvwOutline->visualRect(row).center());
  EXPECT_EQ(CaretOf(e).line, 14);
  EXPECT_EQ(e->cmxEditor->selectedText(), "PRINT.LINE");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
  Picture("code-outline.png");
}

TEST_F(CodeWindow, GoToDefinitionOfALabelAndOfAnotherProgramOnEachServer) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    frmEditor* e = Open(k, "NAV.MAIN",
                        "      GOSUB 100\r\n"
                        "      CALL NAV.SUB(X)\r\n"
                        "      $INCLUDE BP NAV.DEFS\r\n"
                        "      CALL NAV.NOWHERE\r\n"
                        "      PRINT TALLY\r\n"
                        "100   TALLY = 1\r\n"
                        "      RETURN\r\n");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(
        general->WriteProgram(k.profile, "BP", "NAV.SUB", "      SUBROUTINE NAV.SUB(A)\r\n      RETURN\r\n", false));
    ASSERT_TRUE(general->WriteProgram(k.profile, "BP", "NAV.DEFS", "      EQU LIMIT TO 10\r\n", false));

    // F12 on a label's use: the label.
    Caret(e, 0, 13);
    QTest::keyClick(e->cmxEditor, Qt::Key_F12);
    EXPECT_EQ(CaretOf(e).line, 5);
    EXPECT_EQ(e->cmxEditor->selectedText(), "100");
    // On a variable: where it is first given a value.
    Caret(e, 4, 14);
    QTest::keyClick(e->cmxEditor, Qt::Key_F12);
    EXPECT_EQ(CaretOf(e).line, 5);
    EXPECT_EQ(e->cmxEditor->selectedText(), "TALLY");

    // On a CALL: the subroutine from the same file, in a window of its own.
    Caret(e, 1, 13);
    QTest::keyClick(e->cmxEditor, Qt::Key_F12);
    frmEditor* sub = docs->ActiveEditor();
    ASSERT_NE(sub, e);
    Picture(("code-definition-" + Slug(k) + ".png").c_str());
    EXPECT_EQ(sub->windowTitle().toStdString(), std::string(k.profile) + "/BP/NAV.SUB");
    EXPECT_EQ(sub->cmxEditor->GetLine(0), "      SUBROUTINE NAV.SUB(A)");
    // Asked again, the open window comes forward rather than a second one.
    docs->OpenDocument(k.profile, "BP", "NAV.MAIN");
    frmEditor* main2 = docs->ActiveEditor();
    Caret(main2, 1, 13);
    main2->mnuSearchGotoDefinition->trigger();
    EXPECT_EQ(docs->ActiveEditor(), sub);

    // On an include: its item in the file it names.
    Caret(e, 2, 22);
    e->GoToDefinition(2, 22);
    EXPECT_EQ(docs->ActiveEditor()->windowTitle().toStdString(), std::string(k.profile) + "/BP/NAV.DEFS");

    // A program no file holds: the user is asked for the file, and a blank answer opens nothing.
    const int windows = static_cast<int>(frame->mdiArea->subWindowList().size());
    prompt.inputs.push_back("");
    e->GoToDefinition(3, 13);
    EXPECT_TRUE(prompt.inputs.empty());
    EXPECT_EQ(static_cast<int>(frame->mdiArea->subWindowList().size()), windows);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;

    // Ctrl+click on a label's use.
    e->ShowWindow();
    Settle();
    const int pos = e->cmxEditor->PositionAt(0, 13);
    const QPoint at(
        static_cast<int>(e->cmxEditor->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, static_cast<long>(pos))),
        static_cast<int>(e->cmxEditor->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, static_cast<long>(pos))) + 4);
    Caret(e, 4, 0);
    QTest::mouseClick(e->cmxEditor->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_EQ(CaretOf(e).line, 5);
    EXPECT_EQ(e->cmxEditor->selectedText(), "100");

    // Nothing to go to: the status bar says so.
    Caret(e, 4, 8);
    e->mnuSearchGotoDefinition->trigger();
    EXPECT_EQ(e->stBar->currentMessage(), "There is no name here to go to.");
    CloseAll();
  }
}

TEST_F(CodeWindow, ReferencesInTheAccountOverSeveralPrograms) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    if (general->Session(k.profile) == nullptr) LogIn(k);
    ASSERT_TRUE(general->WriteProgram(k.profile, "BP", "REF.MAIN",
                                      "      CALL REF.TARGET(A)\r\n      CALL REF.TARGET(B)\r\n", false));
    ASSERT_TRUE(
        general->WriteProgram(k.profile, "BP", "REF.OTHER", "* REF.TARGET\r\n      CALL REF.TARGET\r\n", false));
    frmEditor* e = Open(k, "REF.TARGET", "      SUBROUTINE REF.TARGET(X)\r\n      RETURN\r\n");
    Caret(e, 0, 20);
    e->mnuSearchFindReferencesAccount->trigger();
    EXPECT_TRUE(frame->dckReferences->isVisible());
    std::vector<std::string> found;
    for (const AccountReference& r : frame->referenceTable()->entries())
      found.push_back(r.file + "/" + r.program + ":" + std::to_string(r.where.line + 1));
    EXPECT_EQ(found, (std::vector<std::string>{"BP/REF.MAIN:1", "BP/REF.MAIN:2", "BP/REF.OTHER:2", "BP/REF.TARGET:1"}));
    EXPECT_TRUE(frame->lblReferences->text().startsWith("4 references to REF.TARGET in 3 of the "))
        << frame->lblReferences->text().toStdString();
    Picture(("code-references-" + Slug(k) + ".png").c_str());

    // Enter on an entry (or a double click, which activates it alike) opens the program there.
    frame->lvwReferences->setCurrentIndex(frame->referenceTable()->index(1, 0));
    QTest::keyClick(frame->lvwReferences, Qt::Key_Return);
    frmEditor* opened = docs->ActiveEditor();
    EXPECT_EQ(opened->windowTitle().toStdString(), std::string(k.profile) + "/BP/REF.MAIN");
    EXPECT_EQ(CaretOf(opened).line, 1);
    EXPECT_EQ(opened->cmxEditor->selectedText(), "REF.TARGET");

    // Edits not yet saved count: the open window's text is searched.
    opened->cmxEditor->SetText("      X = 1\r\n");
    e->ShowWindow();
    e->FindReferences(true);
    EXPECT_EQ(frame->referenceTable()->entries().size(), 2u);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
    CloseAll();
  }
}

TEST_F(CodeWindow, ReferenceSearchesInTheProgramAndOneCancelled) {
  frmEditor* e = New(kReport);
  Caret(e, 2, 14);  // GOSUB LOAD
  QTest::keyClick(e->cmxEditor, Qt::Key_F12, Qt::ShiftModifier);
  ASSERT_EQ(frame->referenceTable()->entries().size(), 2u);
  EXPECT_EQ(frame->lblReferences->text(), "2 references to LOAD in this program");
  // An unsaved window's references lead back to it.
  Caret(e, 0, 0);
  emit frame->lvwReferences->activated(frame->referenceTable()->index(1, 0));
  EXPECT_EQ(CaretOf(e).line, 8);

  frmEditor* o = Open(kOrvane, "CANCELLED", "      CALL HELLO\r\n");
  Caret(o, 0, 13);
  // Cancel as soon as the progress shows.
  bool shown = false;
  QTimer::singleShot(0, [&shown] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* p = qobject_cast<QProgressDialog*>(w);
      if (p == nullptr || p->objectName() != "dlgReferenceProgress" || !p->isVisible()) continue;
      shown = true;
      EXPECT_EQ(p->windowTitle(), "Find References in Account");
      p->cancel();
    }
  });
  o->FindReferences(true);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(frame->lblReferences->text().contains("(stopped after")) << frame->lblReferences->text().toStdString();
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

TEST_F(CodeWindow, CompletionOffersKeywordsLabelsVariablesAndPrograms) {
  frmEditor* e = New("COUNTER = 1\r\nCOUNT.ALL = 2\r\n100 PRINT COUNTER\r\nAFTER.ALL: RETURN\r\n");
  CodeMax* c = e->cmxEditor;
  c->setFocus();
  // Three letters open the list: the program's names and the keywords.
  Caret(e, 3, 17);
  QTest::keyClick(c, Qt::Key_Return);
  QTest::keyClicks(c, "X = COU");
  std::vector<std::string> items = ListItems(c);
  EXPECT_NE(std::find(items.begin(), items.end(), "COUNTER"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "COUNT.ALL"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "COUNT"), items.end());  // the keyword
  for (const std::string& i : items) EXPECT_TRUE(i.starts_with("COU")) << i;
  c->SendScintilla(Sci::SCI_AUTOCCANCEL);
  // Two are not enough.
  QTest::keyClick(c, Qt::Key_Return);
  QTest::keyClicks(c, "Y = CO");
  EXPECT_EQ(c->SendScintilla(Sci::SCI_AUTOCACTIVE), 0);
  // A name typed out in full: Enter ends the line.
  QTest::keyClicks(c, "UNTER");
  QTest::keyClick(c, Qt::Key_Return);
  EXPECT_EQ(c->GetLine(5), "Y = COUNTER");
  EXPECT_EQ(CaretOf(e).line, 6);
  c->SendScintilla(Sci::SCI_DELETEBACK);

  // After GOSUB, Ctrl+Space offers the labels; Enter takes the chosen one.
  QTest::keyClick(c, Qt::Key_Return);
  QTest::keyClicks(c, "GOSUB A");
  QTest::keyClick(c, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(ListItems(c), std::vector<std::string>{"AFTER.ALL"});
  QTest::keyClick(c, Qt::Key_Return);
  EXPECT_EQ(c->GetLine(CaretOf(e).line), "GOSUB AFTER.ALL");
  Caret(e, 6, 6);
  QTest::keyClick(c, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(ListItems(c), (std::vector<std::string>{"100", "AFTER.ALL"}));
  c->SendScintilla(Sci::SCI_AUTOCCANCEL);
  // A name of any length is offered and taken whole.
  const std::string longName = "LONG." + std::string(300, 'Z');
  c->SetText(longName + " = 1\r\n");
  Wait(e);
  Caret(e, 1, 0);
  QTest::keyClicks(c, "PRINT LON");
  EXPECT_EQ(ListItems(c), std::vector<std::string>{longName});
  QTest::keyClick(c, Qt::Key_Tab);
  EXPECT_EQ(c->GetLine(1), "PRINT " + longName);

  // After CALL: the programs of the program's file on the server; typing narrows them.
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    frmEditor* o = Open(k, "CALLER", "      CALL \r\n");
    Caret(o, 0, 11);
    QTest::keyClick(o->cmxEditor, Qt::Key_Space, Qt::ControlModifier);
    std::vector<std::string> programs = ListItems(o->cmxEditor);
    for (const char* p : {"CALLER", "CUSTOMER.LIST", "FIBONACCI", "HELLO", "PHONE.BOOK"})
      EXPECT_NE(std::find(programs.begin(), programs.end(), p), programs.end()) << p;
    o->cmxEditor->SendScintilla(Sci::SCI_AUTOCCANCEL);
    QTest::keyClicks(o->cmxEditor, "FIB");
    EXPECT_EQ(ListItems(o->cmxEditor), std::vector<std::string>{"FIBONACCI"});
    Picture(("code-completion-" + Slug(k) + ".png").c_str());
    o->cmxEditor->SendScintilla(Sci::SCI_AUTOCCANCEL);
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
    CloseAll();
  }
}

TEST_F(CodeWindow, FoldLevelsFollowTheBlocks) {
  frmEditor* e =
      New("      FOR I = 1 TO 10\r\n"           // 0 header
          "         IF I > 5 THEN\r\n"          // 1 header
          "            PRINT I\r\n"             // 2
          "            X = I\r\n"               // 3
          "         END\r\n"                    // 4
          "      NEXT I\r\n"                    // 5
          "      LOOP\r\n"                      // 6 header
          "         READNEXT ID ELSE EXIT\r\n"  // 7
          "      REPEAT\r\n"                    // 8
          "      END\r\n");                     // 9
  CodeMax* c = e->cmxEditor;
  auto level = [c](int line) {
    return static_cast<int>(c->SendScintilla(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)));
  };
  const int base = Sci::SC_FOLDLEVELBASE, header = Sci::SC_FOLDLEVELHEADERFLAG;
  const int expected[] = {base | header, (base + 1) | header, base + 2, base + 2, base + 1,
                          base,          base | header,       base + 1, base,     base};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(level(i), expected[i]) << "line " << i;
  EXPECT_GT(c->marginWidth(2), 0);

  // Folding the FOR hides its inner lines and keeps NEXT in sight.
  c->foldLine(0);
  EXPECT_FALSE(c->SendScintilla(Sci::SCI_GETLINEVISIBLE, 3UL));
  EXPECT_TRUE(c->SendScintilla(Sci::SCI_GETLINEVISIBLE, 5UL));
  Picture("code-folding.png");
  c->foldLine(0);
  EXPECT_TRUE(c->SendScintilla(Sci::SCI_GETLINEVISIBLE, 3UL));

  // An edit that ends the IF early moves the levels.
  Caret(e, 3, 0);
  QTest::keyClicks(c, "         END\r");
  Wait(e);
  EXPECT_EQ(level(3), base + 1);  // the new END
  EXPECT_EQ(level(2), base + 2);
}

TEST_F(CodeWindow, KeywordTipOnHover) {
  frmEditor* e = New("      PRINT COUNTER\r\n");
  CodeMax* c = e->cmxEditor;
  e->ShowWindow();
  Settle();
  // The control reports a pointer resting on a position; over a keyword, its syntax line shows.
  emit c->SCN_DWELLSTART(c->PositionAt(0, 8), 10, 10);
  EXPECT_TRUE(c->SendScintilla(Sci::SCI_CALLTIPACTIVE));
  Picture("code-hover.png");
  emit c->SCN_DWELLEND(0, 0, 0);
  EXPECT_FALSE(c->SendScintilla(Sci::SCI_CALLTIPACTIVE));
  // Over a variable nothing shows.
  emit c->SCN_DWELLSTART(c->PositionAt(0, 14), 10, 10);
  EXPECT_FALSE(c->SendScintilla(Sci::SCI_CALLTIPACTIVE));
}

TEST_F(CodeWindow, ProblemsFillFromTheCheckAndTheCompilerAndClear) {
  // The check while typing.
  frmEditor* n = New("      FOR I = 1 TO 3\r\n         PRINT I\r\n");
  EXPECT_EQ(ProblemRows(), std::vector<std::string>{"1 check: FOR I has no NEXT"});
  EXPECT_EQ(n->stPanel[4]->text(), "Problems:");
  EXPECT_EQ(n->stPanel[5]->text(), "1");
  n->cmxEditor->append("      NEXT I\r\n");
  Wait(n);
  EXPECT_TRUE(ProblemRows().empty());
  EXPECT_EQ(n->stPanel[5]->text(), "0");

  // The compiler's verdicts join them, and go once their line reads otherwise.
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.type);
    frmEditor* e = Open(k, "PROBLEMS", "      X = (1 + 2\r\n      GOSUB 900\r\n      END\r\n");
    EXPECT_EQ(ProblemRows(), (std::vector<std::string>{"1 check: ( has no )", "2 check: label 900 is not defined"}));
    // A compile that finds errors brings the list forward from behind References.
    frame->dckReferences->show();
    Settle();
    frame->dckReferences->raise();
    Settle();
    ASSERT_EQ(FrontBottomTab(), "References");
    e->CompileProgram();
    Settle();
    // The compiler and the check read BASIC alike: the same verdicts, each from its source.
    EXPECT_EQ(ProblemRows(),
              (std::vector<std::string>{"1 compile: ( has no )", "1 check: ( has no )",
                                        "2 compile: label 900 is not defined", "2 check: label 900 is not defined"}));
    EXPECT_EQ(FrontBottomTab(), "Problems");
    // The Line column is one form for both sources: the line alone.
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(frame->problemTable()->index(row, 1).data().toString().toStdString(), row < 2 ? "1" : "2") << row;
    EXPECT_EQ(e->stPanel[5]->text(), "4");
    Picture(("code-problems-" + Slug(k) + ".png").c_str());
    // A click on a problem goes to its place.
    QTest::mouseClick(frame->lvwProblems->viewport(), Qt::LeftButton, {},
                      frame->lvwProblems->visualRect(frame->problemTable()->index(3, 0)).center());
    EXPECT_EQ(CaretOf(e).line, 1);
    EXPECT_EQ(e->cmxEditor->selectedText(), "900");
    // A line added above moves them; the mended line drops its verdict.
    Caret(e, 0, 0);
    QTest::keyClicks(e->cmxEditor, "* note\r");
    Wait(e);
    EXPECT_EQ(ProblemRows()[0], "2 compile: ( has no )");
    e->cmxEditor->setSelection(1, 0, 1, static_cast<int>(e->cmxEditor->GetLine(1).size()));
    e->cmxEditor->SetSelText("      X = (1 + 2)");
    Wait(e);
    EXPECT_EQ(ProblemRows(),
              (std::vector<std::string>{"3 compile: label 900 is not defined", "3 check: label 900 is not defined"}));
    e->cmxEditor->setSelection(2, 0, 2, static_cast<int>(e->cmxEditor->GetLine(2).size()));
    e->cmxEditor->SetSelText("      GOSUB 100\r\n100 RETURN");
    Wait(e);
    EXPECT_TRUE(ProblemRows().empty());
    EXPECT_EQ(e->stPanel[5]->text(), "0");
    EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
    CloseAll();
  }
}

// An item whose name marks it as an include item is read as one: what its includers provide is
// not a problem; the same text under another name is.
TEST_F(CodeWindow, AnIncludeItemIsCheckedAsAFragment) {
  const std::string text = "      GOSUB DONE\r\n      END ELSE\r\n         X = 1\r\n      END\r\n";
  Open(kKinds[0], "LEDGER.H", text);
  EXPECT_TRUE(ProblemRows().empty()) << ProblemRows()[0];
  Open(kKinds[0], "LEDGER.POST", text);
  EXPECT_EQ(ProblemRows(), (std::vector<std::string>{"1 check: label DONE is not defined",
                                                     "2 check: END ELSE without a THEN/ELSE block to end"}));
  CloseAll();
}

}  // namespace
}  // namespace penlow

namespace penlow {
namespace {

// A dock's new list replaces only the rows that changed: a row that stays keeps its index (and
// with it the view's selection and scroll position), and the model stays consistent for views.
TEST(CodeDockTable, KeptRowsKeepTheirPlaceAcrossNewLists) {
  OutlineTable table;
  QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto entry = [](const char* name, int line) {
    return analysis::OutlineEntry{analysis::OutlineKind::kLabel, name, "", {line, 0, 1}, 0};
  };
  table.SetEntries({entry("A", 1), entry("B", 2), entry("C", 3), entry("D", 4)});
  QPersistentModelIndex c(table.index(2, 0));
  // A line typed above B: B, C and D move down a line; C is the same entry at the same row.
  table.SetEntries({entry("A", 1), entry("B", 3), entry("C", 4), entry("D", 5)});
  EXPECT_EQ(c.row(), 2);
  EXPECT_EQ(table.data(table.index(2, 3), Qt::DisplayRole).toInt(), 5);
  // A new label before C: C moves one row down and is still the same row for the view.
  table.SetEntries({entry("A", 1), entry("B", 3), entry("NEW", 4), entry("C", 5), entry("D", 6)});
  ASSERT_TRUE(c.isValid());
  EXPECT_EQ(c.row(), 3);
  EXPECT_EQ(table.at(3).name, "C");
  // C deleted: its index goes; the others stay.
  QPersistentModelIndex d(table.index(4, 0));
  table.SetEntries({entry("A", 1), entry("B", 3), entry("NEW", 4), entry("D", 5)});
  EXPECT_FALSE(c.isValid());
  EXPECT_EQ(d.row(), 3);
  table.SetEntries({});
  EXPECT_EQ(table.rowCount(), 0);
}

}  // namespace
}  // namespace penlow
