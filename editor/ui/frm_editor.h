// frmEditor: one editor child window of the frame, showing one document of the table (its slot
// is the window's Tag). Its menus replace the frame's while it is the active window; the frame's
// toolbar calls its members through the active window.
#pragma once

#include "editor/core/documents.h"

#include <QWidget>

#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace penlow {

class CodeMax;
class Documents;
class modGeneral;

// A selection with its start before its end; lines and columns from 0.
struct SelectionRange {
  int StartLine = 0, StartCol = 0, EndLine = 0, EndCol = 0;
};

class frmEditor : public QWidget, public DocumentView {
  Q_OBJECT
 public:
  frmEditor(Documents& documents, int slot, QWidget* parent = nullptr);
  ~frmEditor() override;

  int Tag() const { return slot_; }

  // DocumentView
  void SetCaption(const std::string& caption) override;
  std::string Text() override;
  void InsertText(const std::string& text) override;
  // The whole text replaced in one undoable step (a restored copy).
  void ReplaceText(const std::string& text);
  void UpdateStatusBar() override;
  void ShowWindow() override;
  void Unload() override;
  // A modified document's caption ends in " *"; the caption itself stays as the table gave it.
  void ShowModified(bool modified) override;

  // The menus the frame shows while this window is active, in order.
  const std::vector<QMenu*>& Menus() const { return menus_; }

  CodeMax* cmxEditor = nullptr;
  QStatusBar* stBar = nullptr;
  QLabel* stPanel[4] = {};
  SelectionRange mobjRange;

  QMenu* mnuFile = nullptr;
  QMenu* mnuEdit = nullptr;
  QMenu* mnuSearch = nullptr;
  QMenu* mnuTools = nullptr;
  QMenu* mnuWindow = nullptr;
  QAction* mnuFileLocalHistory = nullptr;
  QAction *mnuFileNew, *mnuFileOpen, *mnuFileClose, *mnuFileSave, *mnuFileSaveAs, *mnuFSep1, *mnuPrintColor,
      *mnuFilePrint, *mnuFSep2, *mnuFileExit;
  std::vector<QAction*> mnuRecentFile;  // 0..21
  QAction *mnuEditUndo, *mnuEditRedo, *mnuESep1, *mnuEditCut, *mnuEditCopy, *mnuEditPaste, *mnuEditDelete,
      *mnuESep2, *mnuEditSelectAll;
  QAction *mnuSearchFind, *mnuSearchFindNext, *mnuSearchReplace, *mnuSearchGoto;
  QAction *mnuToolsToolbar, *mnuToolsCompile, *mnuToolsFormat, *mnuUpperCase, *mnuSetup;
  QAction *mnuWindowCascade, *mnuWindowTile;

  // Loads the "Orvane" language from "Zelref.txt" and registers it with the control library.
  void LoadLanguage();

 public slots:
  void mnuFileNew_Click();
  void mnuFileOpen_Click();
  void mnuFileClose_Click();
  void mnuFileSave_Click();
  void mnuFileSaveAs_Click();
  void mnuPrintColor_Click();
  void mnuFilePrint_Click();
  void mnuFileExit_Click();
  void mnuEditUndo_Click();
  void mnuEditRedo_Click();
  void mnuEditCut_Click();
  void mnuEditCopy_Click();
  void mnuEditPaste_Click();
  void mnuEditDelete_Click();
  void mnuEditSelectAll_Click();
  void mnuSearchFind_Click();
  void mnuSearchFindNext_Click();
  void mnuSearchReplace_Click();
  void mnuSearchGoto_Click();
  void mnuToolsToolbar_Click();
  void mnuToolsCompile_Click();
  void mnuToolsFormat_Click();
  void mnuUpperCase_Click();
  void mnuSetup_Click();
  void mnuWindowCascade_Click();
  void mnuWindowTile_Click();
  // The toolbar's Print: the control's own printing.
  void ToolbarPrint_Click();

  // Compiles the stored program and shows the output in "System Messages", whose listing
  // lines lead back to this window.
  void CompileProgram();
  // Re-indents: an Orvane program through the server after saving it, any other text here.
  void FormatProgram();
  // wrap: the plain text word-wrapped ("Print (Wrap)"); else the control's own colour
  // printing, through the print dialog (dialog) or straight to the default printer with only
  // the selection when there is one (the toolbar).
  void PrintProgram(bool wrap, bool dialog = true);
  // Shows line (from 1) of the program with the caret at its start.
  void GoToLine(int line);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  // Adds the frame's action for a command's menu item to menu.
  QAction* Shared(QMenu* menu, std::string_view item);
  void FillWindowMenu();
  void cmxEditor_SelChange();

  Documents& documents_;
  modGeneral& general_;
  const int slot_;
  std::string caption_;
  bool modified_ = false;
  bool unloading_ = false;
  bool closed_ = false;
  std::vector<QMenu*> menus_;
  std::vector<QAction*> windowItems_;
};

}  // namespace penlow
