// frmEditor: one editor child window of the frame, showing one document of the table (its slot
// is the window's Tag). Its menus replace the frame's while it is the active window; the frame's
// toolbar calls its members through the active window.
#pragma once

#include "analysis/queries.h"
#include "editor/core/documents.h"

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace penlow {

class CodeIntel;
class CodeMax;
class DatabaseSession;
class EditorDocuments;
class EditorHost;
class modGeneral;

// A selection with its start before its end; lines and columns from 0.
struct SelectionRange {
  int StartLine = 0, StartCol = 0, EndLine = 0, EndCol = 0;
};

class frmEditor : public QWidget, public DocumentView {
  Q_OBJECT
 public:
  frmEditor(EditorDocuments& documents, int slot, QWidget* parent = nullptr);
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
  // "Line:", the line, "Total Lines:", the count, "Problems:", their count.
  QLabel* stPanel[6] = {};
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
  QAction *mnuEditUndo, *mnuEditRedo, *mnuESep1, *mnuEditCut, *mnuEditCopy, *mnuEditPaste, *mnuEditDelete, *mnuESep2,
      *mnuEditSelectAll, *mnuESep3, *mnuEditCompleteWord;
  QAction *mnuSearchFind, *mnuSearchFindNext, *mnuSearchReplace, *mnuSearchGoto, *mnuSSep1, *mnuSearchGotoDefinition,
      *mnuSearchFindReferences, *mnuSearchFindReferencesAccount;
  QAction *mnuToolsToolbar, *mnuToolsCompile, *mnuToolsFormat, *mnuUpperCase, *mnuSetup;
  QAction *mnuWindowCascade, *mnuWindowTile;

  // Loads the "Orvane" language from "Zelref.txt" and registers it with the control library;
  // its keyword lists are also what the analysis reads.
  void LoadLanguage();

  // The live analysis of this window's text.
  CodeIntel* Code() const { return code_; }

 public slots:
  void mnuFileNew_Click();
  void mnuFileOpen_Click();
  void mnuFileClose_Click();
  void mnuFileSave_Click();
  void mnuFileSaveAs_Click();
  void mnuFileLocalHistory_Click();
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
  void mnuEditCompleteWord_Click();
  void mnuSearchGotoDefinition_Click();
  void mnuSearchFindReferences_Click();
  void mnuSearchFindReferencesAccount_Click();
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
  // Shows this window with a span (line and column from 0) selected.
  void SelectSpan(int line, int column, int length);

  // Where the name at a place (line and column from 0) is defined: a label or variable of this
  // program, or the program a CALL, ENTER, CHAIN or include names, opened through this
  // program's connection.
  void GoToDefinition(int line, int column);
  // The references to the name at the caret, in this program or in every program of its
  // connection, into the frame's References dock.
  void FindReferences(bool inAccount);

 signals:
  // The analysis of the text is new: outline, problems and folds.
  void CodeUpdated();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void FillWindowMenu();
  void cmxEditor_SelChange();
  // Says something in the status bar for a while: a command that found nothing to do.
  void Tell(const QString& text);
  // The program a CALL, CHAIN or include names, through this program's connection.
  void OpenProgramOf(const analysis::NameRef& name);
  // The session of a named document's connection; null after telling the user, under title.
  DatabaseSession* SessionOf(const DocumentInfo& d, const std::string& title);
  // The programs of this program's file, for completion after CALL; listed when first asked.
  std::vector<std::string> ProgramNames(bool fresh);

  EditorDocuments& documents_;
  EditorHost& host_;
  modGeneral& general_;
  const int slot_;
  std::string caption_;
  bool modified_ = false;
  bool unloading_ = false;
  bool closed_ = false;
  std::vector<QMenu*> menus_;
  std::vector<QAction*> windowItems_;
  std::shared_ptr<const analysis::Vocabulary> vocabulary_;
  CodeIntel* code_ = nullptr;
  std::vector<std::string> programNames_;
  bool programsListed_ = false;
};

}  // namespace penlow
