// The editor windows under the offscreen platform against a real devserver: the frame, its
// editor windows with their menus, status bar and control, the toolbar, Save Program As, the
// find dialogs and the colouring. Pictures go to PENLOW_SCREENSHOT_DIR when it names a folder.
#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/core/recent_files.h"
#include "editor/tests/qt_application.h"
#include "editor/tests/server_support.h"
#include "editor/ui/code_max.h"
#include "editor/ui/documents.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_history.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/frm_message.h"
#include "editor/ui/frm_open_program.h"
#include "editor/ui/frm_save_program_as.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <functional>
#include <memory>

// fontconfig keeps a pattern cache for the life of the process once a PDF embeds a font.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;
using testing::Settle;

[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplication("penlow_window_test"));

class EditorWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = std::make_unique<ServerStore>(); }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    platform::registry::delete_tree(platform::registry::HKEY_LOCAL_MACHINE, "Software\\Penlow");
    ASSERT_EQ(SaveProfile("Orv", "Orvane", server().host_spec(), "DEMO.ORVANE"), 0);
    ASSERT_EQ(SaveProfile("Von", "Vondrel", server().host_spec(), "DEMO.VONDREL"), 0);
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    frame = std::make_unique<frmMDI>(*general);
    docs = new Documents(*general, *frame);
    frame->show();
  }
  void TearDown() override {
    // Whatever is still open goes without questions.
    for (QMdiSubWindow* w : frame->mdiArea->subWindowList())
      if (auto* e = qobject_cast<frmEditor*>(w->widget()))
        general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
    frame.reset();
    Settle();
    general->DisconnectAll();
    general.reset();
  }
  void LogIn(const char* profile, const char* type, const char* account) {
    ASSERT_TRUE(testing::Login(*general, server(), profile, type, account, server().password()));
  }
  frmEditor* Editor(int slot) { return docs->Editor(slot); }
  int Windows() {
    Settle();
    return static_cast<int>(frame->mdiArea->subWindowList().size());
  }
  std::vector<QString> MenuTitles() {
    std::vector<QString> out;
    for (QAction* a : frame->menuBar()->actions()) out.push_back(a->text());
    return out;
  }
  void Picture(QWidget* w, const char* name) {
    const char* dir = std::getenv("PENLOW_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0') return;
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString(dir) + "/" + name, "PNG"));
  }
  static devserver::testing::DevServer& server() { return *store_->server; }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<frmMDI> frame;
  Documents* docs = nullptr;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> EditorWindow::store_;

TEST_F(EditorWindow, OpenedProgramShowsCaptionStatusBarMenusAndColours) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "HELLO"));
  frmEditor* e = docs->ActiveEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(frame->mdiArea->currentSubWindow()->windowTitle(), "Orv/BP/HELLO");
  EXPECT_EQ(e->property("Tag").toString(), "1");
  EXPECT_FALSE(general->Documents[1].Modified);
  EXPECT_EQ(e->stPanel[0]->text(), "Line:");
  EXPECT_EQ(e->stPanel[1]->text(), "1");
  EXPECT_EQ(e->stPanel[2]->text(), "Total Lines:");
  EXPECT_EQ(e->stPanel[3]->text(), QString::number(e->cmxEditor->LineCount()));
  EXPECT_GT(e->cmxEditor->LineCount(), 1);
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;

  // The text read is where the undo history starts: Undo cannot empty the program (which a
  // save would then write over the real one); an edit after it is taken back to that text.
  const std::string opened = e->cmxEditor->Text();
  ASSERT_FALSE(opened.empty());
  EXPECT_FALSE(e->cmxEditor->isUndoAvailable());
  e->mnuEditUndo_Click();
  EXPECT_EQ(e->cmxEditor->Text(), opened);
  EXPECT_FALSE(general->Documents[1].Modified);
  e->cmxEditor->InsertText("X");
  EXPECT_TRUE(general->Documents[1].Modified);
  e->mnuEditUndo_Click();
  e->mnuEditUndo_Click();
  EXPECT_EQ(e->cmxEditor->Text(), opened);
  general->Documents[1].Modified = false;

  // The editor window's menus replace the frame's; the recent-file items are filled.
  EXPECT_EQ(MenuTitles(), (std::vector<QString>{"&File", "&Edit", "&Search", "&Tools", "&Window", "&Help"}));
  EXPECT_EQ(e->mnuRecentFile[0]->text(), "&1 Orv/BP/HELLO");
  EXPECT_EQ(e->mnuEditCut->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
  EXPECT_EQ(e->mnuSearchFindNext->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_TRUE(frame->ToolbarButton(4)->isEnabled());

  // Moving the caret updates the line number.
  e->cmxEditor->setCursorPosition(2, 0);
  EXPECT_EQ(e->stPanel[1]->text(), "3");

  // Colours: a keyword in upper case, not in lower case; comments; strings.
  CodeMax* c = e->cmxEditor;
  c->SetText("* note\r\nPRINT \"Hi\" ; print 'x'\r\n");
  c->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
  auto style = [c](int pos) { return static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)); };
  EXPECT_EQ(style(0), kStyleComment);
  EXPECT_EQ(style(8), kStyleKeyword);   // PRINT
  EXPECT_EQ(style(14), kStyleString);   // "Hi"
  EXPECT_EQ(style(21), kStyleDefault);  // print
  EXPECT_EQ(style(27), kStyleString);   // 'x'
  EXPECT_EQ(c->Lexer()->color(kStyleKeyword), QColor(128, 128, 255));
  EXPECT_EQ(c->Lexer()->color(kStyleComment), QColor(0, 192, 0));
  // Line numbers: white on grey (the style's colours as the control keeps them, blue-green-red).
  EXPECT_EQ(c->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::STYLE_LINENUMBER), 0xFFFFFF);
  EXPECT_EQ(c->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_LINENUMBER), 0x808080);
  c->SetText(general->ReadProgram("Orv", "BP", "FIBONACCI").text);
  frame->resize(900, 640);
  Picture(frame.get(), "editor-orvane.png");
}

TEST_F(EditorWindow, TextSurvivesEveryByteAndLinesComeWithoutTheirEnds) {
  frame->mnuFileNew->trigger();
  CodeMax* c = docs->ActiveEditor()->cmxEditor;
  std::string bytes =
      "A\xfe"
      "B\xfd\xfc\x80\r\nsecond";
  c->InsertText(bytes);
  EXPECT_EQ(c->Text(), bytes);
  EXPECT_EQ(c->LineCount(), 2);
  EXPECT_EQ(c->GetLine(0),
            "A\xfe"
            "B\xfd\xfc\x80");
  EXPECT_EQ(c->GetLine(1), "second");
  c->ExecuteCmd(kCmdSelectAll);
  EXPECT_EQ(c->SelText(), bytes);
  EXPECT_FALSE(c->ExecuteCmd(9999));
}

TEST_F(EditorWindow, EveryEditIsAChangeAndNothingElseIs) {
  frame->mnuFileNew->trigger();
  CodeMax* c = docs->ActiveEditor()->cmxEditor;
  QSignalSpy changes(c, &CodeMax::Change);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool change;
  };
  const Step steps[] = {
      {"insert", [&] { c->InsertText("PRINT 1\r\nPRINT 2"); }, true},
      {"caret moved", [&] { c->setCursorPosition(1, 3); }, false},
      {"selection", [&] { c->setSelection(0, 0, 0, 5); }, false},
      {"typed over the selection", [&] { c->SetSelText("CRT"); }, true},
      {"colouring", [&] { c->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1); }, false},
      {"undo", [&] { c->Undo(); }, true},
      {"redo", [&] { c->Redo(); }, true},
      {"cut", [&] { c->ExecuteCmd(kCmdSelectAll), c->Cut(); }, true},
      {"whole text set", [&] { c->SetText("END"); }, true},
  };
  for (const Step& s : steps) {
    changes.clear();
    s.act();
    EXPECT_EQ(changes.isEmpty(), !s.change) << s.what;
  }
  EXPECT_EQ(c->Text(), "END");
  // The editor is described to assistive technology without reading the text.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::EditableText);
}

TEST_F(EditorWindow, ToolbarButtonsDriveTheActiveWindow) {
  EXPECT_FALSE(frame->ToolbarButton(8)->isEnabled());
  frame->ToolbarButton(1)->trigger();  // New
  frame->ToolbarButton(1)->trigger();
  EXPECT_EQ(Windows(), 2);
  frmEditor* e = docs->ActiveEditor();
  ASSERT_EQ(e, Editor(2));
  EXPECT_EQ(frame->mdiArea->currentSubWindow()->windowTitle(), "UnsavedProgram2");
  EXPECT_TRUE(frame->ToolbarButton(8)->isEnabled());
  CodeMax* c = e->cmxEditor;
  c->InsertText("one two");
  EXPECT_TRUE(general->Documents[2].Modified);
  EXPECT_FALSE(general->Documents[1].Modified);

  EXPECT_EQ(e->stPanel[1]->text(), "1");
  c->setSelection(0, 0, 0, 3);
  frame->Toolbar_ButtonClick("Cut");
  EXPECT_EQ(c->Text(), " two");
  c->setCursorPosition(0, 4);
  frame->Toolbar_ButtonClick("Paste");
  EXPECT_EQ(c->Text(), " twoone");
  c->setSelection(0, 0, 0, 4);
  frame->Toolbar_ButtonClick("Copy");
  c->setCursorPosition(0, 0);
  frame->Toolbar_ButtonClick("Paste");
  EXPECT_EQ(c->Text(), " two twoone");
  c->setCursorPosition(0, 0);
  frame->Toolbar_ButtonClick("Delete");  // nothing selected: the character at the caret
  EXPECT_EQ(c->Text(), "two twoone");
  frame->Toolbar_ButtonClick("Undo");
  EXPECT_EQ(c->Text(), " two twoone");
  frame->Toolbar_ButtonClick("Redo");
  EXPECT_EQ(c->Text(), "two twoone");
  // A new program: Compile has nothing stored to compile; Print asks for a PDF file on this
  // printerless machine (cancelled here); Format re-indents the text in one undoable step.
  frame->Toolbar_ButtonClick("Compile");
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) QMetaObject::invokeMethod(d, "reject");
  });
  frame->Toolbar_ButtonClick("Print");
  EXPECT_EQ(c->Text(), "two twoone");
  frame->Toolbar_ButtonClick("Format");
  EXPECT_EQ(c->Text(), "       two twoone\r\n");
  frame->Toolbar_ButtonClick("Undo");
  EXPECT_EQ(c->Text(), "two twoone");
  // Save of a new program opens Save Program As.
  frame->Toolbar_ButtonClick("Save");
  ASSERT_NE(docs->SaveAsWindow(), nullptr);
  EXPECT_EQ(docs->SaveAsWindow()->slot(), 2);
  docs->SaveAsWindow()->cmdCancel->click();
  EXPECT_TRUE(prompt.messages.empty());

  // The Window menu lists both windows, the active one checked.
  e->mnuWindow->aboutToShow();
  std::vector<QString> items;
  for (QAction* a : e->mnuWindow->actions())
    if (!a->isSeparator()) items.push_back(a->text() + (a->isChecked() ? "*" : ""));
  // The second is modified (" *") and the active one, checked (the last "*"); the frame's docks
  // are checked while shown.
  EXPECT_EQ(items, (std::vector<QString>{"&Cascade", "&Tile", "&Outline*", "&Problems*", "&References",
                                         "&1 UnsavedProgram1", "&2 UnsavedProgram2 **"}));
}

TEST_F(EditorWindow, MenuShortcutKeysReachTheWindowPastTheControl) {
  frame->mnuFileNew->trigger();
  frmEditor* e = docs->ActiveEditor();
  CodeMax* c = e->cmxEditor;
  c->InsertText("abcd");
  QApplication::setActiveWindow(frame.get());
  c->setFocus();
  QApplication::processEvents();
  struct Key {
    QAction* item;
    QKeyCombination key;
  };
  const Key keys[] = {{e->mnuEditCut, Qt::CTRL | Qt::Key_X},
                      {e->mnuEditCopy, Qt::CTRL | Qt::Key_C},
                      {e->mnuEditPaste, Qt::CTRL | Qt::Key_V},
                      {e->mnuEditDelete, QKeyCombination(Qt::Key_Delete)},
                      {e->mnuSearchFindNext, QKeyCombination(Qt::Key_F3)}};
  for (const Key& k : keys) {
    QSignalSpy spy(k.item, &QAction::triggered);
    c->setSelection(0, 0, 0, 1);
    QTest::keyClick(c, k.key.key(), k.key.keyboardModifiers());
    EXPECT_EQ(spy.size(), 1) << k.item->objectName().toStdString();
  }
  // F3 with nothing searched yet asks what to find.
  ASSERT_NE(c->findDialog(), nullptr);
  EXPECT_TRUE(c->findDialog()->isVisible());
}

TEST_F(EditorWindow, ExitAsksEachModifiedWindowAndCancelKeepsEverything) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "HELLO"));
  frame->mnuFileNew->trigger();
  Editor(1)->cmxEditor->InsertText("* more\r\n");
  EXPECT_TRUE(general->Documents[1].Modified);

  prompt.answers = {Answer::kCancel};
  Editor(1)->mnuFileExit->trigger();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(Windows(), 2);
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Program Modified.");
  EXPECT_TRUE(general->Documents[1].Modified);
  EXPECT_EQ(general->SessionCount(), 1u);
  EXPECT_NE(general->Session("Orv"), nullptr);

  // Closing the unchanged new window asks nothing; the last close disables the buttons.
  Editor(2)->mnuFileClose->trigger();
  EXPECT_EQ(Windows(), 1);
  EXPECT_EQ(prompt.messages.size(), 1u);
  prompt.answers = {Answer::kNo};
  Editor(1)->mnuFileClose->trigger();
  EXPECT_EQ(Windows(), 0);
  EXPECT_FALSE(frame->ToolbarButton(4)->isEnabled());
  EXPECT_EQ(MenuTitles(), (std::vector<QString>{"&File", "&Tools", "&Help"}));
}

TEST_F(EditorWindow, SaveProgramAsListsOnceAndNoToTheOverwriteKeepsTheCaption) {
  frame->mnuFileNew->trigger();
  frmEditor* e = docs->ActiveEditor();
  e->cmxEditor->InsertText("PRINT \"SAVED AS\"\r\nEND");
  e->mnuFileSaveAs->trigger();
  frmSaveProgramAs* w = docs->SaveAsWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Save Program As");
  ASSERT_EQ(w->List1->count(), 2);
  EXPECT_EQ(w->List1->item(0)->text(), "Orv");

  // The login window is answered as a person would.
  QTimer::singleShot(0, [] {
    auto* login = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
    if (login == nullptr) return ADD_FAILURE() << "no login window";
    login->txtUserName->setText(QString::fromStdString(server().user()));
    login->txtPassWord->setText(QString::fromStdString(server().password()));
    login->cmdOK->click();
  });
  w->List1_Click(0);
  const int files = w->cboFileName->count();
  EXPECT_GT(files, 0);
  w->List1_Click(0);  // again: listed afresh, not twice
  EXPECT_EQ(w->cboFileName->count(), files);
  int bp = w->cboFileName->findText("BP");
  ASSERT_GE(bp, 0);
  w->cboFileName->setCurrentIndex(bp);
  w->cboFileName_Click(bp);
  w->cboFileName_Click(bp);
  EXPECT_EQ(w->cboProgramName->findText("HELLO") >= 0, true);
  EXPECT_EQ(w->cboProgramName->count(), 4);
  w->resize(420, 420);
  Picture(w, "save-program-as.png");

  w->cboProgramName->setEditText("HELLO");
  prompt.answers = {Answer::kNo};
  w->cmdSave->click();
  EXPECT_EQ(prompt.messages.back().title, "Program already exists");
  EXPECT_EQ(frame->mdiArea->currentSubWindow()->windowTitle(), "UnsavedProgram1 *");
  EXPECT_TRUE(general->Documents[1].Modified);

  e->mnuFileSave->trigger();  // still new: Save As again
  w = docs->SaveAsWindow();
  ASSERT_NE(w, nullptr);
  w->List1_Click(0);
  w->cboFileName->setEditText("BP");
  w->cboProgramName->setEditText("WINDOW.SAVED");
  w->cmdSave->click();
  EXPECT_EQ(frame->mdiArea->currentSubWindow()->windowTitle(), "Orv/BP/WINDOW.SAVED");
  EXPECT_FALSE(general->Documents[1].Modified);
  EXPECT_EQ(general->ReadProgram("Orv", "BP", "WINDOW.SAVED").text, "PRINT \"SAVED AS\"\r\nEND");
}

TEST_F(EditorWindow, FindReplaceAndGotoAreDialogsOfTheControl) {
  frame->mnuFileNew->trigger();
  frmEditor* e = docs->ActiveEditor();
  CodeMax* c = e->cmxEditor;
  c->InsertText("PRINT A\r\nPRINT B\r\nprint c\r\nEND");
  c->setCursorPosition(0, 0);

  e->mnuSearchFind->trigger();
  FindDialog* f = c->findDialog();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isVisible());
  f->txtFind->setText("PRINT");
  f->chkMatchCase->setChecked(true);
  f->cmdFindNext->click();
  EXPECT_EQ(c->SelText(), "PRINT");
  EXPECT_EQ(e->stPanel[1]->text(), "1");
  e->mnuSearchFindNext->trigger();
  EXPECT_EQ(e->stPanel[1]->text(), "2");
  e->mnuSearchFindNext->trigger();  // the lower-case one does not match: wraps to line 1
  EXPECT_EQ(e->stPanel[1]->text(), "1");
  f->txtFind->setText("nowhere");
  f->cmdFindNext->click();
  EXPECT_EQ(f->lblStatus->text(), "Cannot find \"nowhere\"");
  c->resize(600, 300);
  Picture(f, "find-dialog.png");
  f->close();

  e->mnuSearchReplace->trigger();
  ReplaceDialog* r = c->replaceDialog();
  ASSERT_NE(r, nullptr);
  r->txtFind->setText("PRINT");
  r->txtReplace->setText("CRT PRINT");
  r->cmdReplaceAll->click();
  EXPECT_EQ(r->lblStatus->text(), "3 replaced");  // any case: the option is off here
  EXPECT_EQ(c->Text(), "CRT PRINT A\r\nCRT PRINT B\r\nCRT PRINT c\r\nEND");
  e->mnuEditUndo->trigger();  // one step undoes them all
  EXPECT_EQ(c->Text(), "PRINT A\r\nPRINT B\r\nprint c\r\nEND");

  e->mnuSearchGoto->trigger();
  GotoDialog* g = c->gotoDialog();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->txtLine->maximum(), 4);
  g->txtLine->setValue(4);
  g->cmdOK->click();
  EXPECT_EQ(e->stPanel[1]->text(), "4");

  e->mnuSetup->trigger();
  PropertiesDialog* p = c->propertiesDialog();
  ASSERT_NE(p, nullptr);
  p->txtTabWidth->setValue(8);
  p->cmdOK->click();
  EXPECT_EQ(c->tabWidth(), 8);
}

TEST_F(EditorWindow, WithoutZelrefTheEditorSaysSoOnceAndShowsPlainText) {
  // A program folder without the syntax file.
  std::string dir = (std::filesystem::temp_directory_path() / "penlow-nozelref-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  frame.reset();
  general = std::make_unique<modGeneral>(prompt, dir);
  frame = std::make_unique<frmMDI>(*general);
  docs = new Documents(*general, *frame);
  prompt.messages.clear();
  frame->mnuFileNew->trigger();
  frame->mnuFileNew->trigger();
  size_t said = 0, hover = 0;
  for (const auto& m : prompt.messages) {
    said += m.text.find("Zelref.txt") != std::string::npos;
    hover += m.text.find("Hover.txt") != std::string::npos;
  }
  EXPECT_EQ(said, 1u);
  // Nor are the keywords' hover lines there: said once too.
  EXPECT_EQ(hover, 1u);
  EXPECT_EQ(docs->ActiveEditor()->cmxEditor->Lexer(), nullptr);
  std::filesystem::remove_all(dir);
  // The next windows with the file colour again.
  frame.reset();
  general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
  frame = std::make_unique<frmMDI>(*general);
  docs = new Documents(*general, *frame);
  frame->mnuFileNew->trigger();
  EXPECT_NE(docs->ActiveEditor()->cmxEditor->Lexer(), nullptr);
}

// Enter in the Find box searches once: from the top it lands on the first match.
TEST_F(EditorWindow, FindWithEnterLandsOnTheFirstMatch) {
  frame->mnuFileNew->trigger();
  frmEditor* e = docs->ActiveEditor();
  CodeMax* c = e->cmxEditor;
  c->InsertText("X = FOO\r\nY = 1\r\nZ = 2\r\nW = FOO\r\n");
  c->setCursorPosition(0, 0);
  e->mnuSearchFind->trigger();
  FindDialog* f = c->findDialog();
  ASSERT_NE(f, nullptr);
  QTest::keyClicks(f->txtFind, "FOO");
  QTest::keyClick(f->txtFind, Qt::Key_Return);
  EXPECT_EQ(e->stPanel[1]->text(), "1");
  EXPECT_EQ(c->SelText(), "FOO");
  QTest::keyClick(f->txtFind, Qt::Key_Return);
  EXPECT_EQ(e->stPanel[1]->text(), "4");
  f->close();
}

// A modified document says so in its caption; saving clears the mark.
TEST_F(EditorWindow, ModifiedCaptionCarriesAMark) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "HELLO"));
  frmEditor* e = docs->ActiveEditor();
  QMdiSubWindow* w = frame->mdiArea->currentSubWindow();
  EXPECT_EQ(w->windowTitle(), "Orv/BP/HELLO");
  e->cmxEditor->setCursorPosition(0, 0);
  e->cmxEditor->InsertText("* edited\r\n");
  EXPECT_EQ(w->windowTitle(), "Orv/BP/HELLO *");
  e->mnuFileSave_Click();
  EXPECT_FALSE(general->Documents[static_cast<size_t>(e->Tag())].Modified);
  EXPECT_EQ(w->windowTitle(), "Orv/BP/HELLO");
  frame->mnuFileNew->trigger();
  docs->ActiveEditor()->cmxEditor->InsertText("x");
  EXPECT_EQ(frame->mdiArea->currentSubWindow()->windowTitle(), "UnsavedProgram2 *");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

// Marks are drawn as names in a style of their own, their bytes untouched; the horizontal
// scroll bar comes only with a line wider than the window.
TEST_F(EditorWindow, MarksStandOutAndShortLinesNeedNoScrollBar) {
  frame->mnuFileNew->trigger();
  CodeMax* c = docs->ActiveEditor()->cmxEditor;
  frame->mdiArea->currentSubWindow()->resize(600, 400);
  const std::string text = "A = \"x\xFDy\xFCz\" ; * \xFB\r\nB\xFE";
  c->SetText(text);
  EXPECT_EQ(c->Text(), text);
  c->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
  auto style = [c](int pos) { return static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)); };
  EXPECT_EQ(style(5), kStyleString);
  EXPECT_EQ(style(6), kStyleMark);   // value mark inside a string
  EXPECT_EQ(style(8), kStyleMark);   // subvalue mark
  EXPECT_EQ(style(16), kStyleMark);  // text mark inside a comment
  EXPECT_EQ(style(20), kStyleMark);  // field mark
  EXPECT_EQ(c->Lexer()->color(kStyleMark), QColor(128, 0, 128));
  char shown[8] = {};
  c->SendScintilla(QsciScintillaBase::SCI_GETREPRESENTATION, "\xFD", shown);
  EXPECT_STREQ(shown, "VM");
  c->SendScintilla(QsciScintillaBase::SCI_GETREPRESENTATION, "\xFE", shown);
  EXPECT_STREQ(shown, "FM");
  Picture(frame.get(), "editor-marks.png");

  // Legible: the field mark's box is filled purple and its name drawn in white on it.
  c->viewport()->repaint();
  Settle();
  const QImage shot = c->viewport()->grab().toImage();
  const int fm = 20;
  const int x0 = static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, fm));
  const int x1 = static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, fm + 1));
  const int y0 = static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, fm));
  const int h = static_cast<int>(c->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 1));
  ASSERT_GT(x1 - x0, 4);
  int purple = 0, white = 0;
  const qreal scale = shot.devicePixelRatio();
  for (int y = y0 + h / 4; y < y0 + h * 3 / 4; ++y)
    for (int x = x0 + (x1 - x0) / 8; x < x1 - (x1 - x0) / 8; ++x) {
      const QColor px = shot.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
      if (px.red() > 200 && px.green() > 200 && px.blue() > 200) ++white;
      if (px.green() < 80 && px.red() > 90 && px.blue() > 90) ++purple;
    }
  EXPECT_GT(purple, white) << "purple " << purple << ", white " << white;
  EXPECT_GT(white, 0);

  c->viewport()->repaint();
  Settle();
  EXPECT_EQ(c->horizontalScrollBar()->maximum(), 0);
  c->SetText(std::string(400, 'W') + "\r\n");
  c->viewport()->repaint();
  // The control widens its scroll range on a timer of its own after the paint.
  for (int waited = 0; waited < 3000 && c->horizontalScrollBar()->maximum() == 0; waited += 20) QTest::qWait(20);
  EXPECT_GT(c->horizontalScrollBar()->maximum(), 0);
}

// Windows appear where a user looks: dialogs over the frame, editor windows inside its
// visible part however many there are; the frame comes back where it was left.
TEST_F(EditorWindow, WindowsOpenOverTheFrameAndInsideIt) {
  frame->setGeometry(120, 90, 800, 600);
  Settle();
  docs->ShowBrowser();
  Settle();
  QWidget* browser = docs->Browser();
  const QPoint centre = frame->frameGeometry().center();
  EXPECT_LE((browser->frameGeometry().center() - centre).manhattanLength(), 40)
      << browser->frameGeometry().x() << "," << browser->frameGeometry().y();
  browser->hide();
  // About and Setup are centred at the size they are shown with, not the size before their layout.
  for (auto [item, name] : {std::pair{frame->mnuAbout, "frmAbout"}, std::pair{frame->mnuSetup, "frmSetup"}}) {
    item->trigger();
    Settle();
    QWidget* w = frame->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << item->text().toStdString();
    EXPECT_LE((w->frameGeometry().center() - centre).manhattanLength(), 40)
        << item->text().toStdString() << " at " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " size "
        << w->width() << "x" << w->height();
    w->close();
  }

  for (int i = 0; i < 12; ++i) frame->mnuFileNew->trigger();
  Settle();
  const QRect visible = frame->mdiArea->viewport()->rect();
  for (QMdiSubWindow* w : frame->mdiArea->subWindowList())
    EXPECT_TRUE(visible.contains(w->geometry())) << w->windowTitle().toStdString();
  QList<QMdiSubWindow*> windows = frame->mdiArea->subWindowList(QMdiArea::CreationOrder);
  EXPECT_EQ(windows[1]->pos() - windows[0]->pos(), QPoint(24, 24));

  // Closed at a place, opened there again.
  frame->setGeometry(150, 110, 700, 500);
  Settle();
  for (QMdiSubWindow* w : frame->mdiArea->subWindowList()) {
    if (auto* e = qobject_cast<frmEditor*>(w->widget()))
      general->Documents[static_cast<size_t>(e->Tag())].Modified = false;
  }
  frame->close();
  Settle();
  EXPECT_EQ(general->GetSetting("Options", frmMDI::kFrameGeometrySetting), "150,110,700,500");
  frmMDI again(*general);
  EXPECT_EQ(again.geometry(), QRect(150, 110, 700, 500));
  // A stored place that is no place (damaged, or off every screen) gives the default share.
  for (const char* bad : {"nonsense", "1,2,3", "-90000,-90000,800,600", "10,10,5,5"}) {
    ASSERT_TRUE(general->SaveSetting("Options", frmMDI::kFrameGeometrySetting, bad));
    frmMDI fresh(*general);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(fresh.geometry())) << bad;
    EXPECT_GE(fresh.width(), std::min(900, screen.width())) << bad;
  }
}

// A colleague saved the program meanwhile: Compare shows both copies side by side, and the
// save goes ahead from there only on the user's word. Local History then holds the colleague's
// copy, and Restore brings it back into the window as an unsaved change.
TEST_F(EditorWindow, CompareWithServerAndLocalHistory) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "TEAM", "PRINT 1\r\nPRINT 2\r\n", false));
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "TEAM"));
  frmEditor* e = docs->ActiveEditor();
  // Behind the editor's back, as a second editor's save would.
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "TEAM", "PRINT 1\r\nPRINT 'THEIRS'\r\n", false));
  e->cmxEditor->setCursorPosition(2, 0);
  e->cmxEditor->InsertText("PRINT 'MINE'\r\n");

  std::vector<DiffRow> shown;
  auto answerCompare = [&](bool overwrite) {
    QTimer::singleShot(0, [&, overwrite] {
      auto* w = qobject_cast<frmCompare*>(QApplication::activeModalWidget());
      if (w == nullptr) return;
      shown = w->view->Rows();
      Picture(w, "compare-with-server.png");
      (overwrite ? w->cmdOverwrite : w->cmdCancel)->click();
    });
  };
  prompt.answers = {Answer::kCompare};
  answerCompare(false);
  e->mnuFileSave_Click();
  EXPECT_EQ(prompt.messages.back().title, "Program Changed on Server.");
  ASSERT_FALSE(shown.empty());
  bool theirsOnTheRight = false, mineOnTheLeft = false;
  for (const DiffRow& r : shown) {
    theirsOnTheRight = theirsOnTheRight || (r.kind != DiffRow::kSame && r.right == "PRINT 'THEIRS'");
    mineOnTheLeft = mineOnTheLeft || (r.kind != DiffRow::kSame && r.left == "PRINT 'MINE'");
  }
  EXPECT_TRUE(theirsOnTheRight);
  EXPECT_TRUE(mineOnTheLeft);
  EXPECT_TRUE(general->Documents[static_cast<size_t>(e->Tag())].Modified);
  EXPECT_EQ(general->ReadProgramOrvane("Orv", "BP", "TEAM"), "PRINT 1\r\nPRINT 'THEIRS'\r\n");

  prompt.answers = {Answer::kCompare};
  answerCompare(true);
  e->mnuFileSave_Click();
  const std::string mine = e->cmxEditor->Text();
  EXPECT_EQ(general->ReadProgramOrvane("Orv", "BP", "TEAM"), mine);
  EXPECT_FALSE(general->Documents[static_cast<size_t>(e->Tag())].Modified);

  int copies = -1;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<frmLocalHistory*>(QApplication::activeModalWidget());
    if (w == nullptr) return;
    copies = w->lstCopies->count();
    w->lstCopies->setCurrentRow(0);
    Picture(w, "local-history.png");
    w->cmdRestore->click();
  });
  e->mnuFileLocalHistory->trigger();
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(e->cmxEditor->Text(), "PRINT 1\r\nPRINT 'THEIRS'\r\n");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(e->Tag())].Modified);
  // Restored into the window only: the server keeps the saved text until a save.
  EXPECT_EQ(general->ReadProgramOrvane("Orv", "BP", "TEAM"), mine);
  e->cmxEditor->Undo();  // one step takes the restore back
  EXPECT_EQ(e->cmxEditor->Text(), mine);
}

// Compile shows the server's output in System Messages; its listing lines lead to the lines.
TEST_F(EditorWindow, CompileShowsTheOutputWithLinksToTheLines) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  // Saved as the editor saves it, with CR LF line ends.
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "TWOERR", "X = 1\r\nIF X\r\nY = 2\r\nNEXT J\r\nEND\r\n", false));
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "TWOERR"));
  frmEditor* e = docs->ActiveEditor();
  ASSERT_NE(e, nullptr);
  e->mnuToolsCompile_Click();
  frmMessage* m = frame->findChild<frmMessage*>("frmMessage");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(m->windowTitle(), "System Messages");
  EXPECT_TRUE(m->txtMessage->toPlainText().contains("Compilation failed"))
      << m->txtMessage->toPlainText().toStdString();
  // Listing lines and the error lines under them, each a link to its program line.
  ASSERT_EQ(m->LinkedLines(), (QList<int>{2, 2, 4, 4}));
  QTextDocument* text = m->txtMessage->document();
  for (QTextBlock b = text->begin(); b.isValid(); b = b.next()) {
    if (b.text().startsWith("0002 ")) {
      EXPECT_TRUE(b.next().text().startsWith("*** Error line 2")) << b.next().text().toStdString();
    }
  }
  // The second error line: line 4 of the program, shown in the status bar, the frame in front.
  e->cmxEditor->setCursorPosition(0, 0);
  Settle();
  for (QTextBlock b = text->begin(); b.isValid(); b = b.next())
    if (b.text().startsWith("*** Error line 4")) {
      EXPECT_TRUE(m->ActivateLinkAt(b.position()));
    }
  EXPECT_EQ(e->stPanel[1]->text(), "4");
  Settle();
  EXPECT_EQ(QApplication::activeWindow(), frame.get());
  m->resize(640, 300);
  Picture(m, "system-messages.png");
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;

  // A new document is not on any server: nothing to compile, nothing shown.
  m->close();
  Settle();
  docs->table().NewDocument();
  docs->ActiveEditor()->mnuToolsCompile_Click();
  m = frame->findChild<frmMessage*>("frmMessage");
  EXPECT_TRUE(m == nullptr || !m->isVisible());
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(EditorWindow, FormatReindentsLocallyOrThroughTheServer) {
  LogIn("Von", "VONDREL", "DEMO.VONDREL");
  ASSERT_TRUE(general->WriteProgram("Von", "BP", "FMT", "IF X THEN\r\nY = 1\r\nEND\r\n", false));
  ASSERT_TRUE(docs->OpenDocument("Von", "BP", "FMT"));
  frmEditor* e = docs->ActiveEditor();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(general->SaveSetting("Options", "Margin", "2"));
  e->mnuToolsFormat_Click();
  EXPECT_EQ(e->cmxEditor->Text(), "  IF X THEN\r\n     Y = 1\r\n  END\r\n");
  EXPECT_TRUE(general->Documents[static_cast<size_t>(e->Tag())].Modified);
  e->cmxEditor->Undo();  // the whole re-indent is one step
  EXPECT_EQ(e->cmxEditor->Text(), "IF X THEN\r\nY = 1\r\nEND\r\n");
  ASSERT_TRUE(general->SaveSetting("Options", "Margin", ""));

  // Orvane: saved first (the edit reaches the server), formatted there, read back unmodified.
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(general->WriteProgram("Orv", "BP", "SFMT", "IF X THEN\nY = 1\nEND\n", false));
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "SFMT"));
  e = docs->ActiveEditor();
  e->cmxEditor->setCursorPosition(0, 0);
  e->cmxEditor->InsertText("* edited\n");
  e->mnuToolsFormat_Click();
  const std::string stored = general->ReadProgramOrvane("Orv", "BP", "SFMT");
  EXPECT_EQ(e->cmxEditor->Text(), stored);
  EXPECT_NE(stored.find("* edited\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("   Y = 1"), std::string::npos) << stored;
  EXPECT_FALSE(general->Documents[static_cast<size_t>(e->Tag())].Modified);
  frmMessage* m = frame->findChild<frmMessage*>("frmMessage");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->txtMessage->toPlainText().contains("Formatted BP SFMT"));
  EXPECT_TRUE(prompt.messages.empty()) << prompt.messages[0].text;
}

// With no printer on this machine, both prints ask for a PDF file; the toolbar prints the
// selection only.
TEST_F(EditorWindow, PrintsGoToAChosenPdfWithoutAPrinter) {
  LogIn("Orv", "ORVANE", "DEMO.ORVANE");
  ASSERT_TRUE(docs->OpenDocument("Orv", "BP", "HELLO"));
  frmEditor* e = docs->ActiveEditor();
  QTemporaryDir dir;
  auto answerFileDialog = [](const QString& path) {
    QTimer::singleShot(50, [path] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
          // Typed into the name box, as a user does; the dialog's own suggestion is replaced.
          if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
          QMetaObject::invokeMethod(d, "accept");
        }
    });
  };
  const QString wrapped = dir.filePath("wrapped.pdf"), colour = dir.filePath("colour.pdf");
  answerFileDialog(wrapped);
  e->mnuFilePrint_Click();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].title, "Print");
  EXPECT_TRUE(QFile::exists(wrapped)) << prompt.messages[0].text;
  std::string out;
  ASSERT_EQ(platform::testing::run_tool("/usr/bin/pdftotext", {wrapped.toStdString(), "-"}, &out), 0);
  EXPECT_NE(out.find("BP HELLO"), std::string::npos) << out;

  e->cmxEditor->setSelection(0, 0, 0, 7);
  answerFileDialog(colour);
  e->ToolbarPrint_Click();
  ASSERT_TRUE(QFile::exists(colour));
  ASSERT_EQ(platform::testing::run_tool("/usr/bin/pdftotext", {colour.toStdString(), "-"}, &out), 0);
  EXPECT_NE(out.find("Page 1"), std::string::npos) << out;
  EXPECT_NE(out.find(e->cmxEditor->GetLine(0).substr(0, 5)), std::string::npos) << out;
  EXPECT_EQ(out.find(e->cmxEditor->GetLine(2).substr(0, 8)), std::string::npos) << out;  // not selected
  EXPECT_EQ(prompt.messages.size(), 1u);
}

}  // namespace
}  // namespace penlow
