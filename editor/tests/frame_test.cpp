// The windows under the offscreen platform: the frame's start-up, menus and toolbar, and the
// small windows. The logic behind them has its own tests; these check what a user sees.
#include "connections/settings.h"
#include "connections/tests/test_support.h"
#include "editor/core/general.h"
#include "editor/tests/qt_application.h"
#include "editor/ui/commands.h"
#include "editor/ui/frm_about.h"
#include "editor/ui/frm_help.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/frm_message.h"
#include "editor/ui/frm_setup.h"
#include "editor/ui/recent_file_menu.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBar>

#include <memory>

namespace penlow {
namespace {

using testing::ScriptedPrompt;

// Registers one QtApplication for the whole test binary, named with version "4.5.6", which the
// About window shows. The constant exists only to run the registration at start-up; googletest
// takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplication("penlow_ui_test", "4.5.6"));

// Tests that need stored settings or recent files write them first and then call Start. Start
// builds modGeneral on the shipped data folder, builds the frame on it and shows the frame.
class EditorFrame : public testing::TempStore {
 protected:
  void Start() {
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    frame = std::make_unique<frmMDI>(*general);
    frame->show();
  }
  // The frame is built on *general, so it is destroyed first. The temporary store is torn down
  // last.
  void TearDown() override {
    frame.reset();
    general.reset();
    testing::TempStore::TearDown();
  }
  template <typename W>
  W* Open(QAction* item) {
    item->trigger();
    QCoreApplication::processEvents();
    W* w = frame->findChild<W*>();
    EXPECT_NE(w, nullptr);
    return w;
  }
  // Hidden entries and separators are skipped. The visible entries are numbered from 0, so the
  // returned captions have the access-key prefix removed and line up with the list order.
  std::vector<QString> VisibleRecentCaptions() {
    std::vector<QString> out;
    int n = 0;
    for (QAction* a : frame->mnuRecentFile) {
      if (!a->isVisible() || a->isSeparator()) continue;
      // Each entry starts with its number as an access key.
      QString prefix = RecentFileAccelerator(n++);
      EXPECT_TRUE(a->text().startsWith(prefix)) << a->text().toStdString();
      out.push_back(a->text().mid(prefix.size()));
    }
    return out;
  }

  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  std::unique_ptr<frmMDI> frame;
};

TEST_F(EditorFrame, FirstStartOnAnEmptyStore) {
  Start();
  EXPECT_EQ(frame->windowTitle(), "Penlow");
  EXPECT_TRUE(prompt.messages.empty());  // error texts found, store usable
  // More than 50 texts confirms that the shipped Ovoaif.txt was found and read.
  EXPECT_GT(general->errorTexts().size(), 50u);
  EXPECT_EQ(general->Documents.size(), 1u);

  // Upper case off, stored nowhere yet.
  EXPECT_FALSE(general->UpperCaseMode);
  EXPECT_FALSE(frame->mnuUpperCase->isChecked());

  // No recent files: the whole control array is hidden.
  ASSERT_EQ(frame->mnuRecentFile.size(), 21u);
  // With an empty list, the first of the 21 entries is a separator.
  EXPECT_TRUE(frame->mnuRecentFile[0]->isSeparator());
  for (QAction* a : frame->mnuRecentFile) EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();

  // Setup shows the defaults.
  frmSetup* setup = Open<frmSetup>(frame->mnuSetup);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->windowTitle(), "Setup");
  EXPECT_EQ(setup->cboBasicType->currentText(), "U");
  EXPECT_EQ(setup->txtIndent->text(), "3");
  EXPECT_EQ(setup->txtMargin->text(), "7");
  EXPECT_FALSE(setup->chkTornvelCompile->isChecked());
  EXPECT_EQ(setup->cboOrvaneFlavor->currentText(), "");
  // The flavour box accepts free text and offers six choices. The basic type offers four fixed
  // choices.
  EXPECT_TRUE(setup->cboOrvaneFlavor->isEditable());
  EXPECT_FALSE(setup->cboBasicType->isEditable());
  EXPECT_EQ(setup->cboOrvaneFlavor->count(), 6);
  EXPECT_EQ(setup->cboBasicType->count(), 4);
}

TEST_F(EditorFrame, ToolbarHasNineteenEntriesAndOnlyNewAndOpenAreEnabled) {
  Start();
  // Until a window answers them, New and Open are greyed out rather than silent.
  EXPECT_FALSE(frame->ToolbarButton(1)->isEnabled());
  EXPECT_FALSE(frame->mnuFileNew->isEnabled());
  EXPECT_FALSE(frame->mnuFileOpen->isEnabled());
  // Connecting a receiver enables New. The connection is kept so it can be removed near the end of
  // the test.
  auto news = QObject::connect(frame.get(), &frmMDI::NewDocumentRequested, [] {});
  QObject::connect(frame.get(), &frmMDI::OpenProgramRequested, [] {});
  EXPECT_TRUE(frame->mnuFileNew->isEnabled());
  EXPECT_TRUE(frame->mnuFileOpen->isEnabled());
  // An empty key marks a separator slot. The other keys are the data each button carries, for
  // buttons numbered 1 to 19.
  const char* keys[kToolbarButtons] = {"New", "Open",   "", "Save", "",     "Print", "",        "Cut", "Copy",  "Paste",
                                       "",    "Delete", "", "Undo", "Redo", "",      "Compile", "",    "Format"};
  for (int i = 1; i <= kToolbarButtons; ++i) {
    QAction* b = frame->ToolbarButton(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(b->isSeparator(), *keys[i - 1] == '\0');
    if (!b->isSeparator()) {
      EXPECT_EQ(b->data().toString(), keys[i - 1]);
    }
    EXPECT_EQ(b->isEnabled(), i <= 2);
  }
  EXPECT_EQ(frame->ToolbarButton(1)->toolTip(), "New Program");
  EXPECT_EQ(frame->ToolbarButton(2)->toolTip(), "Open Document");
  EXPECT_EQ(frame->ToolbarButton(4)->toolTip(), "Save Program");
  EXPECT_EQ(frame->ToolbarButton(6)->toolTip(), "Print Program");

  // EnableToolbarButtons(false) returns the toolbar to the start state, where only New and Open,
  // which have receivers, stay enabled.
  frame->EnableToolbarButtons(true);
  for (int i = 1; i <= kToolbarButtons; ++i) EXPECT_TRUE(frame->ToolbarButton(i)->isEnabled()) << i;
  frame->EnableToolbarButtons(false);
  for (int i = 1; i <= kToolbarButtons; ++i) EXPECT_EQ(frame->ToolbarButton(i)->isEnabled(), i <= 2) << i;
  // After New's receiver is removed and events are processed, New turns grey again. Open is still
  // connected, so it stays enabled.
  QObject::disconnect(news);
  QCoreApplication::processEvents();
  EXPECT_FALSE(frame->ToolbarButton(1)->isEnabled());
  EXPECT_FALSE(frame->mnuFileNew->isEnabled());
  EXPECT_TRUE(frame->mnuFileOpen->isEnabled());
}

TEST_F(EditorFrame, RecentEntriesSkipEmptyOnesShortenLongOnesAndWaitForAReceiver) {
  Start();
  std::string long_program(120, 'P');
  // The empty entry and "/ /" are skipped, leaving two items. The long path is shortened to 60
  // characters with "...", while its tooltip and RecentFileItemCaption keep the full path.
  FillRecentFileItems(frame->mnuRecentFile, {"", "/ /", "Dev/BP/" + long_program, "Dev/BP/SHORT"});
  std::vector<QString> shown = VisibleRecentCaptions();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].size(), 60);
  EXPECT_TRUE(shown[0].startsWith("Dev/BP/PPP"));
  EXPECT_TRUE(shown[0].contains("..."));
  EXPECT_EQ(frame->mnuRecentFile[0]->toolTip().toStdString(), "Dev/BP/" + long_program);
  EXPECT_EQ(RecentFileItemCaption(frame->mnuRecentFile[0]), "Dev/BP/" + long_program);
  EXPECT_EQ(shown[1], "Dev/BP/SHORT");

  EXPECT_FALSE(frame->mnuRecentFile[0]->isEnabled());  // nothing opens programs yet
  // Connecting a receiver enables the entries.
  QObject::connect(frame.get(), &frmMDI::RecentFileRequested, [](int) {});
  EXPECT_TRUE(frame->mnuRecentFile[0]->isEnabled());
}

TEST_F(EditorFrame, MenuCaptionsAndAccessKeys) {
  Start();
  std::vector<QString> titles;
  for (QAction* a : frame->menuBar()->actions()) titles.push_back(a->text());
  EXPECT_EQ(titles, (std::vector<QString>{"&File", "&Tools", "&Help"}));

  auto captions = [](QMenu* m) {
    std::vector<QString> out;
    for (QAction* a : m->actions())
      if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text());
    return out;
  };
  EXPECT_EQ(captions(frame->mnuFile), (std::vector<QString>{"&New", "&Open", "-", "E&xit", "-"}));
  EXPECT_EQ(captions(frame->mnuTools), (std::vector<QString>{"&Toolbar", "Upper Case"}));
  EXPECT_EQ(captions(frame->mnuHelp), (std::vector<QString>{"About", "Setup", "Read Me"}));
  // Object names follow the control-array names and indices, so entry 20 is "mnuRecentFile20".
  EXPECT_EQ(frame->mnuSeparator1->objectName(), "mnuSeparator1");
  EXPECT_EQ(frame->mnuRecentFile[20]->objectName(), "mnuRecentFile20");
}

TEST_F(EditorFrame, StoredUpperCaseAndRecentFilesAreShownAtStart) {
  // Upper case and the recent files are stored before Start, by a separate modGeneral built on
  // dir_. The frame's modGeneral, built on the shipped data folder, still reads them back.
  ASSERT_EQ(WriteSetting("Options", "ToUpperCase", "True"), 0);
  ScriptedPrompt quiet;
  modGeneral writer(quiet, dir_);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(writer.AddRecentFile("Dev", "BP", "P" + std::to_string(i)));
  ASSERT_TRUE(writer.AddRecentFile("R&D", "BP", "A&B"));
  Start();
  EXPECT_TRUE(general->UpperCaseMode);
  EXPECT_TRUE(frame->mnuUpperCase->isChecked());

  std::vector<QString> shown = VisibleRecentCaptions();
  ASSERT_EQ(shown.size(), 13u);
  // The most recent entry is first, so R&D leads and P11 down to P0 follow.
  EXPECT_EQ(shown[0], "R&&D/BP/A&&B");  // shown with the "&", not as an access key
  EXPECT_EQ(RecentFileItemCaption(frame->mnuRecentFile[0]), "R&D/BP/A&B");
  for (int i = 1; i < 13; ++i) EXPECT_EQ(shown[i], QString("Dev/BP/P%1").arg(12 - i));
  EXPECT_EQ(frame->mnuRecentFile[0]->text(), "&1 R&&D/BP/A&&B");
  // Items 1 to 9 use their digit as the access key, and item 10 uses its 0. Item 13 gets no access
  // key.
  EXPECT_EQ(frame->mnuRecentFile[9]->text(), "1&0 Dev/BP/P3");
  EXPECT_EQ(frame->mnuRecentFile[12]->text(), "13 Dev/BP/P0");
  // The File menu: New, Open, separator, Exit, separator, then the list.
  QList<QAction*> actions = frame->mnuFile->actions();
  EXPECT_EQ(actions.indexOf(frame->mnuSeparator2) + 1, actions.indexOf(frame->mnuRecentFile[0]));

  // Opening a program again puts it at the top and the menu follows at once.
  ASSERT_TRUE(general->AddRecentFile("Dev", "BP", "P3"));
  shown = VisibleRecentCaptions();
  ASSERT_EQ(shown.size(), 13u);
  EXPECT_EQ(shown[0], "Dev/BP/P3");
  EXPECT_EQ(shown[1], "R&&D/BP/A&&B");

  int clicked = -1;
  QObject::connect(frame.get(), &frmMDI::RecentFileRequested, [&](int i) { clicked = i; });
  // A click reports the entry's zero-based index.
  frame->mnuRecentFile[2]->trigger();
  EXPECT_EQ(clicked, 2);
}

TEST_F(EditorFrame, UpperCaseItemTogglesAndStoresTheMode) {
  Start();
  frame->mnuUpperCase->trigger();
  EXPECT_TRUE(frame->mnuUpperCase->isChecked());
  EXPECT_TRUE(general->UpperCaseMode);
  // The mode is stored as "True" or "False" under Options and ToUpperCase at each toggle.
  EXPECT_EQ(general->GetSetting("Options", "ToUpperCase"), "True");
  frame->mnuUpperCase->trigger();
  EXPECT_FALSE(frame->mnuUpperCase->isChecked());
  EXPECT_FALSE(general->UpperCaseMode);
  EXPECT_EQ(general->GetSetting("Options", "ToUpperCase"), "False");
}

TEST_F(EditorFrame, ToolbarItemShowsAndHidesTheToolbar) {
  Start();
  EXPECT_TRUE(frame->Toolbar->isVisible());
  frame->mnuToolsToolBar->trigger();
  EXPECT_FALSE(frame->Toolbar->isVisible());
  EXPECT_FALSE(frame->mnuToolsToolBar->isChecked());
  frame->mnuToolsToolBar->trigger();
  EXPECT_TRUE(frame->Toolbar->isVisible());
  EXPECT_TRUE(frame->mnuToolsToolBar->isChecked());

  // Opening the Tools menu takes the check mark from the toolbar itself.
  frame->Toolbar->hide();
  // Opening the menu makes the check mark follow the toolbar's real visibility.
  emit frame->mnuTools->aboutToShow();
  EXPECT_FALSE(frame->mnuToolsToolBar->isChecked());

  // An editor window's Toolbar item passes its state to the frame's.
  QAction editorItem("&Toolbar");
  editorItem.setCheckable(true);
  editorItem.setChecked(false);
  // ToggleToolbar flips the item passed in. Here the item goes from unchecked to checked, and the
  // frame's item and toolbar follow it.
  frame->ToggleToolbar(&editorItem);
  EXPECT_TRUE(editorItem.isChecked());
  EXPECT_TRUE(frame->mnuToolsToolBar->isChecked());
  EXPECT_TRUE(frame->Toolbar->isVisible());
}

TEST_F(EditorFrame, NewAndOpenButtonsAskForTheirCommands) {
  Start();
  int news = 0, opens = 0;
  QObject::connect(frame.get(), &frmMDI::NewDocumentRequested, [&] { ++news; });
  QObject::connect(frame.get(), &frmMDI::OpenProgramRequested, [&] { ++opens; });
  frame->ToolbarButton(1)->trigger();
  frame->ToolbarButton(2)->trigger();
  frame->mnuFileNew->trigger();
  // The New button and File, New both ask for a new document, giving two; Open was triggered once.
  EXPECT_EQ(news, 2);
  EXPECT_EQ(opens, 1);

  // With no window open a command does nothing (and its button is disabled anyway); the
  // commands on editor windows are tested with the windows.
  frame->Toolbar_ButtonClick("Save");
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(EditorFrame, SetupSavesThreeAndTenAndRefusesEightAndSeven) {
  Start();
  frmSetup* setup = Open<frmSetup>(frame->mnuSetup);
  ASSERT_NE(setup, nullptr);
  QPointer<frmSetup> alive(setup);

  // An Indent greater than the Margin is refused with an OK-only message. The window stays open,
  // and nothing is written under Options.
  setup->txtIndent->setText("8");
  setup->txtMargin->setText("7");
  setup->cmdSave->click();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "The Indent cannot be greater then the Margin");
  EXPECT_EQ(prompt.messages[0].buttons, Buttons::kOk);
  QCoreApplication::processEvents();
  ASSERT_TRUE(alive);
  EXPECT_TRUE(setup->isVisible());
  EXPECT_TRUE(ValueNames("Software\\Penlow\\Options").empty());  // nothing stored

  setup->cboOrvaneFlavor->setEditText("MY FLAVOUR");
  setup->cboBasicType->setCurrentText("M");
  setup->chkTornvelCompile->setChecked(true);
  setup->txtIndent->setText("3");
  setup->txtMargin->setText("10");
  setup->cmdSave->click();
  // Saving closes the window by a deferred delete, so posted deletions are run before checking the
  // pointer.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);  // closed
  EXPECT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(general->GetSetting("Options", "Orvane-Flavor"), "MY FLAVOUR");
  EXPECT_EQ(general->GetSetting("Options", "ECL-Type"), "M");
  // A checked compile box is stored as "1".
  EXPECT_EQ(general->GetSetting("Options", "Tornvel-Compile"), "1");
  EXPECT_EQ(general->GetSetting("Options", "Indent"), "3");
  EXPECT_EQ(general->GetSetting("Options", "Margin"), "10");

  // Opened again, it shows what was stored; Cancel stores nothing.
  setup = Open<frmSetup>(frame->mnuSetup);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->cboOrvaneFlavor->currentText(), "MY FLAVOUR");
  EXPECT_EQ(setup->cboBasicType->currentText(), "M");
  EXPECT_TRUE(setup->chkTornvelCompile->isChecked());
  setup->txtMargin->setText("99");
  // Cancel closes without storing, so the Margin stays at the saved 10.
  setup->cmdCancel->click();
  EXPECT_EQ(general->GetSetting("Options", "Margin"), "10");
}

TEST_F(EditorFrame, AStoredBasicTypeOutsideTheChoicesIsKept) {
  // A stored type that is not among the four choices is still shown, and saving writes it back
  // unchanged.
  ASSERT_EQ(WriteSetting("Options", "ECL-Type", "X"), 0);
  Start();
  frmSetup* setup = Open<frmSetup>(frame->mnuSetup);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->cboBasicType->currentText(), "X");
  setup->cmdSave->click();
  EXPECT_EQ(general->GetSetting("Options", "ECL-Type"), "X");
}

TEST_F(EditorFrame, SmallWindows) {
  Start();
  frmAbout* about = Open<frmAbout>(frame->mnuAbout);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About Penlow");
  EXPECT_EQ(about->lblTitle->text(), "Penlow");
  // The version is the one the test application registered.
  EXPECT_EQ(about->lblVersion->text(), "Version 4.5.6");
  EXPECT_FALSE(about->lblDescription->text().isEmpty());
  EXPECT_TRUE(about->lblDisclaimer->text().contains("warranty"));
  QPointer<frmAbout> a(about);
  about->cmdOK->click();
  // OK deletes the window later. Once deletions run, it is gone, and the menu can open a fresh
  // one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(a);
  EXPECT_NE(Open<frmAbout>(frame->mnuAbout), nullptr);  // and again

  frmHelp* help = Open<frmHelp>(frame->mnuReadMe);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->windowTitle(), "Help");
  // The ReadMe is rendered as text, so raw RTF control words such as fonttbl must not appear.
  QString text = help->RichTextBox1->toPlainText();
  EXPECT_TRUE(text.contains("HKEY_LOCAL_MACHINE\\Software\\Penlow")) << text.toStdString();
  EXPECT_FALSE(text.contains("fonttbl"));
  EXPECT_TRUE(help->RichTextBox1->isReadOnly());
  EXPECT_TRUE(prompt.messages.empty());

  frmMessage* m = frame->MessageWindow();
  // CR LF line ends are shown as LF.
  m->Show_Message("line 1\r\nline 2\r\n");
  EXPECT_EQ(m->windowTitle(), "System Messages");
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(m->txtMessage->toPlainText(), "line 1\nline 2\n");
  EXPECT_EQ(frame->MessageWindow(), m);  // one window, reused
  m->cmdOk->click();
  EXPECT_FALSE(m->isVisible());
}

TEST_F(EditorFrame, AReadMeThatCannotBeReadIsReported) {
  // The folder has no data files, so by the time the frame is built one message names Ovoaif.txt.
  // Opening the ReadMe then adds a second message naming ReadMe.rtf.
  general = std::make_unique<modGeneral>(prompt, dir_);  // no data files here
  frame = std::make_unique<frmMDI>(*general);
  ASSERT_EQ(prompt.messages.size(), 1u);  // the error texts
  EXPECT_NE(prompt.messages[0].text.find("Ovoaif.txt"), std::string::npos);
  frame->mnuReadMe->trigger();
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_NE(prompt.messages[1].text.find("ReadMe.rtf"), std::string::npos);
}

TEST_F(EditorFrame, ExitClosesTheFrame) {
  Start();
  // Exit leaves the frame hidden.
  frame->mnuFileExit->trigger();
  EXPECT_FALSE(frame->isVisible());
}

}  // namespace
}  // namespace penlow
