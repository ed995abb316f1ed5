/*
 * An editor window for one document slot: a CodeMax control above a six-panel status bar, with
 * menus built from the command rows. The constructor loads the language, connects the control's
 * changes to the document table, and attaches CodeIntel, which analyses the text and feeds the
 * Problems count, the hover tips and the program names. Closing asks the table through QueryUnload
 * unless Unload started it, and the table is told through Unloaded. The destructor clears the slot
 * only when that never happened. Commands reach the server through the connection's session:
 * compile, server-side formatting, opening other programs, and searching an account for
 * references.
 */
#include "editor/ui/frm_editor.h"

#include "editor/core/code_data.h"
#include "editor/core/code_navigation.h"
#include "editor/core/compile.h"
#include "editor/core/formatter.h"
#include "editor/core/general.h"
#include "editor/core/syntax.h"
#include "editor/ui/code_intel.h"
#include "editor/ui/code_max.h"
#include "editor/ui/commands.h"
#include "editor/ui/editor_host.h"
#include "editor/ui/frm_message.h"
#include "editor/ui/print.h"
#include "editor/ui/recent_file_menu.h"
#include "editor/ui/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <Qsci/qsciprinter.h>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace penlow {

frmEditor::frmEditor(EditorDocuments& documents, int slot, QWidget* parent)
    : QWidget(parent), documents_(documents), host_(documents.Host()), general_(documents.general()), slot_(slot) {
  setObjectName("frmEditor");
  setProperty("Tag", QString::number(slot));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  cmxEditor = new CodeMax(this);
  layout->addWidget(cmxEditor, 1);
  stBar = new QStatusBar(this);
  stBar->setObjectName("stBar");
  stBar->setSizeGripEnabled(false);
  // Label and value panels in pairs: the odd panels (1, 3 and 5) hold the line, the total lines
  // and the problem count, and get a minimum width of 60.
  const char* panels[6] = {"Line:", "", "Total Lines:", "", "Problems:", "0"};
  for (int i = 0; i < 6; ++i) {
    stPanel[i] = new QLabel(panels[i], stBar);
    stPanel[i]->setObjectName(QString("stPanel%1").arg(i + 1));
    stPanel[i]->setMinimumWidth(i % 2 ? 60 : 0);
    stBar->addWidget(stPanel[i]);
  }
  layout->addWidget(stBar);
  BuildMenus();

  // Form load: the control's set-up, the status bar, Caps Lock.
  LoadLanguage();
  // LoadLanguage has registered the language under this name, or unregistered it when the syntax
  // file was unusable.
  cmxEditor->SetLanguage(std::string(kLanguageName));
  // Every edit goes to the table, which tracks the slot's modified state.
  connect(cmxEditor, &CodeMax::Change, this, [this] { documents_.table().Changed(slot_); });
  connect(cmxEditor, &CodeMax::SelChange, this, &frmEditor::cmxEditor_SelChange);
  // Must follow LoadLanguage: CodeIntel and the name lookups share the vocabulary_ built there.
  code_ = new CodeIntel(cmxEditor, vocabulary_, this);
  code_->SetHoverLines(documents_.HoverLines());
  code_->SetProgramNames([this](bool fresh) { return ProgramNames(fresh); });
  connect(code_, &CodeIntel::Updated, this, [this] {
    // Panel 5 is the Problems value; it is refreshed after each analysis.
    stPanel[5]->setText(QString::number(code_->Problems().size()));
    emit CodeUpdated();
  });
  connect(cmxEditor, &CodeMax::DefinitionClicked, this, &frmEditor::GoToDefinition);
  // Fills the Line and Total Lines panels before the first selection change.
  cmxEditor_SelChange();
  general_.SetCapsLock(general_.UpperCaseMode);
}

frmEditor::~frmEditor() {
  // A window that goes without having been closed (the frame ends) still frees its slot.
  if (closed_) return;
  auto& docs = general_.Documents;
  // Cleared only while the slot still points at this window, so a slot already reused by another
  // window is left alone.
  if (static_cast<size_t>(slot_) < docs.size() && docs[static_cast<size_t>(slot_)].Form == this)
    docs[static_cast<size_t>(slot_)] = DocumentInfo{};
}

void frmEditor::LoadLanguage() {
  SyntaxDefinition def = ReadSyntaxDefinition(general_.programDir() / kSyntaxFile);
  // The vocabulary is made from whatever lists were read, even when the definition is not usable.
  vocabulary_ = std::make_shared<const analysis::Vocabulary>(MakeVocabulary(def.lists));
  if (!def.usable()) {
    CodeMax::UnregisterLanguage(std::string(kLanguageName));
    documents_.table().ReportSyntaxProblem(def.problem);
    return;
  }
  CodeMax::RegisterLanguage(std::string(kLanguageName), def.lists);
}

void frmEditor::BuildMenus() {
  for (const Command& c : kCommands) {
    // Toolbar rows and rows shown only in the frame get no item here.
    if (c.place == Place::kToolbar || !Shows(c.window, Window::kEditor)) continue;
    // The row's place picks the member that holds its menu; the menu is made at that place's first
    // row, so menus_ follows the rows' order.
    QMenu*& menu = this->*MenuOf(c.place).editorMenu;
    if (menu == nullptr) {
      menu = new QMenu(MenuOf(c.place).caption, this);
      menu->setObjectName(MenuOf(c.place).name);
      menus_.push_back(menu);
    }
    QAction*& item = this->*c.editorItem;
    if (c.caption == nullptr) {
      // A row with a null caption is a separator, kept in the row's item member under the row's
      // name.
      item = menu->addSeparator();
      item->setObjectName(c.name);
      continue;
    }
    // The toolbar button's own action: it runs on the active editor window, which is this one
    // whenever its menus are the ones shown.
    if ((item = host_.CommandAction(c.name)) != nullptr) {
      // The shared action is only shown: it is not added to this widget and not connected, because
      // the frame runs it.
      menu->addAction(item);
      continue;
    }
    item = menu->addAction(c.caption);
    item->setObjectName(c.name);
    // Shortcuts work while the focus is in this window, whichever window's menus are shown.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action must belong to the widget for a WidgetWithChildrenShortcut shortcut to fire.
    addAction(item);
    // A default key combination means the row has no shortcut.
    if (c.shortcut != QKeyCombination()) item->setShortcut(QKeySequence(c.shortcut));
    item->setCheckable(c.checkable);
    ConnectCommand(this, item, c.editorRun, c.checkable);
  }
  // A recent-file item opens the file named by its caption through the table.
  mnuRecentFile = AddRecentFileItems(mnuFile, 22, [this](int i) {
    documents_.table().OpenRecentFile(RecentFileItemCaption(mnuRecentFile[static_cast<size_t>(i)]));
  });
  // The marks are set again each time Tools opens: Toolbar from the frame and Upper Case from the
  // stored setting, so they follow changes made in other windows.
  connect(mnuTools, &QMenu::aboutToShow, this, [this] {
    mnuToolsToolbar->setChecked(host_.ToolbarShown());
    mnuUpperCase->setChecked(general_.ReadUpperCaseMode());
  });
  // The frame's docks, shown and hidden by their own items.
  mnuWindow->addSeparator();
  for (QAction* a : host_.DockItems()) mnuWindow->addAction(a);
  // The list of windows is rebuilt each time the menu opens, and once now so that it is never
  // empty on first display.
  connect(mnuWindow, &QMenu::aboutToShow, this, &frmEditor::FillWindowMenu);
  FillWindowMenu();
}

void frmEditor::FillWindowMenu() {
  // Only the items from the previous fill are removed and deleted; the dock items and the earlier
  // separator stay.
  for (QAction* a : windowItems_) {
    mnuWindow->removeAction(a);
    delete a;
  }
  windowItems_.clear();
  QList<QMdiSubWindow*> windows = host_.SubWindows();
  if (windows.isEmpty()) return;
  windowItems_.push_back(mnuWindow->addSeparator());
  QMdiSubWindow* current = host_.ActiveSubWindow();
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    ++n;
    // Windows 1 to 9 get an & accelerator, and an & in a title is doubled to show as itself; the
    // third window, titled "A&B", becomes "&3 A&&B".
    QString text = (n < 10 ? QString("&%1 ").arg(n) : QString("%1 ").arg(n)) + w->windowTitle().replace("&", "&&");
    QAction* a = mnuWindow->addAction(text);
    a->setObjectName(QString("mnuWindowList%1").arg(n));
    a->setCheckable(true);
    a->setChecked(w == current);
    EditorHost* host = &host_;
    // Tied to the frame's widget, so the connection ends with the frame; the refill deletes the
    // item before another fill.
    connect(a, &QAction::triggered, host_.FrameWidget(), [host, w] { host->ActivateSubWindow(w); });
    windowItems_.push_back(a);
  }
}

void frmEditor::SetCaption(const std::string& caption) {
  caption_ = caption;
  // The table names the window once the document has its connection (opened or saved as):
  // the server's kind is known from then on.
  if (code_ != nullptr && documents_.table().Document(slot_).InUse) {
    const auto& d = documents_.table().Document(slot_);
    code_->SetKind(AnalysisKind(KindOfType(d.DatabaseType)), analysis::LooksLikeIncludeItem(d.FileName, d.ProgramName));
  }
  // A modified document shows " *" after its caption, for example "Program1 *".
  const QString title = ToQ(caption) + (modified_ ? QStringLiteral(" *") : QString());
  setWindowTitle(title);
  // Inside the MDI area, the sub-window's frame shows the title too.
  if (auto* w = qobject_cast<QMdiSubWindow*>(parentWidget())) w->setWindowTitle(title);
}

void frmEditor::ShowModified(bool modified) {
  // Nothing to redraw when the state is unchanged.
  if (modified == modified_) return;
  modified_ = modified;
  SetCaption(caption_);
}

std::string frmEditor::Text() { return cmxEditor->Text(); }

// Only a new window's text comes this way (a program read, a recovered copy): Undo must not
// take it back and leave an empty program to be saved over the real one.
void frmEditor::InsertText(const std::string& text) { cmxEditor->LoadText(text); }

void frmEditor::ReplaceText(const std::string& text) {
  int line = 0, col = 0;
  cmxEditor->getCursorPosition(&line, &col);
  // One step for Undo: the restored copy can be taken back at once.
  cmxEditor->beginUndoAction();
  cmxEditor->selectAll();
  cmxEditor->SetSelText(text);
  cmxEditor->endUndoAction();
  cmxEditor->setCursorPosition(std::min(line, cmxEditor->LineCount() - 1), 0);
  UpdateStatusBar();
}

void frmEditor::UpdateStatusBar() {
  stPanel[3]->setText(QString::number(cmxEditor->LineCount()));
  // Line numbers shown are 1-based, from the start of the selection.
  stPanel[1]->setText(QString::number(mobjRange.StartLine + 1));
}

void frmEditor::ShowWindow() {
  // Inside the MDI area the sub-window is shown and activated, not the bare widget.
  QWidget* w = parentWidget() ? parentWidget() : this;
  w->show();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) host_.ActivateSubWindow(sub);
  cmxEditor->setFocus();
}

void frmEditor::Unload() {
  // unloading_ makes closeEvent skip the table's question, so the window closes whatever its
  // state.
  unloading_ = true;
  QWidget* w = parentWidget() ? parentWidget() : this;
  w->close();
}

void frmEditor::closeEvent(QCloseEvent* event) {
  // When the table's QueryUnload returns false, for instance when the user cancels, the close is
  // refused and the window stays.
  if (!unloading_ && !documents_.table().QueryUnload(slot_)) {
    event->ignore();
    return;
  }
  event->accept();
  // closed_ tells the destructor that Unloaded has already freed the slot.
  closed_ = true;
  documents_.table().Unloaded(slot_);
}

void frmEditor::cmxEditor_SelChange() {
  int l1 = 0, c1 = 0, l2 = 0, c2 = 0;
  if (cmxEditor->hasSelectedText()) {
    cmxEditor->getSelection(&l1, &c1, &l2, &c2);
  } else {
    cmxEditor->getCursorPosition(&l1, &c1);
    l2 = l1;
    c2 = c1;
  }
  // A selection made backwards is put in order, so the range always runs from start to end.
  if (l2 < l1 || (l2 == l1 && c2 < c1)) {
    std::swap(l1, l2);
    std::swap(c1, c2);
  }
  mobjRange = {l1, c1, l2, c2};
  UpdateStatusBar();
}

void frmEditor::mnuFileNew_Click() { documents_.table().NewDocument(); }
void frmEditor::mnuFileOpen_Click() { documents_.ShowBrowser(); }
void frmEditor::mnuFileClose_Click() { (parentWidget() ? parentWidget() : this)->close(); }
void frmEditor::mnuFileSave_Click() { documents_.table().Save(slot_); }
void frmEditor::mnuFileSaveAs_Click() { documents_.ShowSaveProgramAs(slot_); }
void frmEditor::mnuPrintColor_Click() { PrintProgram(false); }
void frmEditor::mnuFilePrint_Click() { PrintProgram(true); }
void frmEditor::mnuFileLocalHistory_Click() { documents_.ShowLocalHistory(slot_); }
void frmEditor::mnuFileExit_Click() { host_.CloseFrame(); }

void frmEditor::mnuEditUndo_Click() { cmxEditor->Undo(); }
void frmEditor::mnuEditRedo_Click() { cmxEditor->Redo(); }
void frmEditor::mnuEditCut_Click() { cmxEditor->Cut(); }
void frmEditor::mnuEditCopy_Click() { cmxEditor->Copy(); }
void frmEditor::mnuEditPaste_Click() { cmxEditor->Paste(); }
void frmEditor::mnuEditDelete_Click() {
  // Del is this item's shortcut, so without a selection it deletes the character at the caret
  // as the key would.
  if (cmxEditor->hasSelectedText()) {
    cmxEditor->SetSelText(std::string());
  } else {
    // Without a selection, SCI_CLEAR deletes the character after the caret, as the Del key does.
    cmxEditor->SendScintilla(QsciScintillaBase::SCI_CLEAR);
  }
}
void frmEditor::mnuEditSelectAll_Click() { cmxEditor->ExecuteCmd(kCmdSelectAll); }
void frmEditor::mnuSearchFind_Click() { cmxEditor->ExecuteCmd(kCmdFind); }
void frmEditor::mnuSearchFindNext_Click() { cmxEditor->ExecuteCmd(kCmdFindNext); }
void frmEditor::mnuSearchReplace_Click() { cmxEditor->ExecuteCmd(kCmdReplace); }
void frmEditor::mnuSearchGoto_Click() { cmxEditor->ExecuteCmd(kCmdGotoLine); }
void frmEditor::mnuSetup_Click() { cmxEditor->ExecuteCmd(kCmdProperties); }

void frmEditor::mnuToolsToolbar_Click() { host_.ToggleToolbar(mnuToolsToolbar); }
void frmEditor::mnuToolsCompile_Click() { CompileProgram(); }
void frmEditor::mnuToolsFormat_Click() { FormatProgram(); }

void frmEditor::mnuUpperCase_Click() {
  // The new state is the opposite of the current mark; the frame's item is given the same state.
  bool on = !mnuUpperCase->isChecked();
  general_.SetUpperCaseMode(on);
  mnuUpperCase->setChecked(on);
  host_.ShowUpperCase(on);
  general_.SetCapsLock(general_.UpperCaseMode);
}

void frmEditor::mnuWindowCascade_Click() { host_.CascadeWindows(); }

void frmEditor::mnuWindowTile_Click() { host_.TileWindows(); }

// The toolbar's Print shows no dialog and prints only the selection when there is one.
void frmEditor::ToolbarPrint_Click() { PrintProgram(false, false); }

void frmEditor::CompileProgram() {
  const DocumentInfo& d = documents_.table().Document(slot_);
  general_.WaitCursor(true);
  std::optional<std::string> output = CompileDocument(general_, d);
  general_.WaitCursor(false);
  // With no output, the message window and problems are left as they were.
  if (!output) return;
  QPointer<frmEditor> self(this);
  // The link callback holds a QPointer, so a link followed after this window has closed does
  // nothing.
  host_.MessageWindow()->Show_Message(*output, [self](int line) {
    if (self) self->GoToLine(line);
  });
  code_->SetCompileOutput(*output);
  const std::vector<ProblemEntry>& problems = code_->Problems();
  // The Problems dock is brought up only when the compiler's output yielded at least one problem.
  if (std::any_of(problems.begin(), problems.end(),
                  [](const ProblemEntry& p) { return p.source == ProblemSource::kCompile; }))
    host_.ShowProblems();
}

void frmEditor::GoToLine(int line) {
  // A link followed in System Messages brings the frame with this window in front of it.
  host_.BringToFront();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) host_.ActivateSubWindow(sub);
  cmxEditor->GotoLine(line);
  cmxEditor->setFocus();
}

void frmEditor::SelectSpan(int line, int column, int length) {
  GoToLine(line + 1);
  cmxEditor->SelectSpan(line, column, length);
}

// The message goes after 6000 ms, six seconds.
void frmEditor::Tell(const QString& text) { stBar->showMessage(text, 6000); }

namespace {
// Count(1, "reference") is "1 reference"; Count(3, "reference") is "3 references".
QString Count(size_t n, const char* what) { return QString("%1 %2%3").arg(n).arg(what).arg(n == 1 ? "" : "s"); }
}  // namespace

void frmEditor::mnuEditCompleteWord_Click() { code_->Complete(false); }

void frmEditor::mnuSearchGotoDefinition_Click() {
  int line = 0, column = 0;
  cmxEditor->getCursorPosition(&line, &column);
  GoToDefinition(line, column);
}

void frmEditor::mnuSearchFindReferences_Click() { FindReferences(false); }
void frmEditor::mnuSearchFindReferencesAccount_Click() { FindReferences(true); }

void frmEditor::GoToDefinition(int line, int column) {
  std::shared_ptr<const CodeSnapshot> s = code_->Current();
  // The name is looked up in CodeIntel's latest snapshot, which may trail the newest keystrokes.
  std::optional<analysis::NameRef> name = analysis::NameAt(s->text, s->analysis, *vocabulary_, {line, column});
  if (!name) {
    Tell("There is no name here to go to.");
    return;
  }
  // Program and include names open the program they name instead of jumping within this text.
  if (name->kind == analysis::NameKind::kProgram || name->kind == analysis::NameKind::kInclude) {
    OpenProgramOf(*name);
    return;
  }
  std::optional<analysis::Span> at = analysis::DefinitionOf(s->analysis, *name);
  if (!at) {
    // A missing label and a variable with no assignment get different messages.
    Tell(ToQ(name->kind == analysis::NameKind::kLabel ? "There is no label " + name->name + " in this program."
                                                      : name->name + " is given no value in this program."));
    return;
  }
  SelectSpan(at->line, at->column, at->length);
}

DatabaseSession* frmEditor::SessionOf(const DocumentInfo& d, const std::string& title) {
  DatabaseSession* session = general_.Session(d.ConnectionName);
  // Null when the connection is not logged in; the user is told to open the program again.
  if (session == nullptr)
    general_.prompt().Message("Connection " + d.ConnectionName + " is not logged in; open the program again to log in.",
                              title, Buttons::kOk, Icon::kExclamation);
  return session;
}

void frmEditor::OpenProgramOf(const analysis::NameRef& name) {
  // Works on a copy of the slot's document information.
  const DocumentInfo d = documents_.table().Document(slot_);
  std::optional<ProgramTarget> target = ProgramTargetOf(name, d.FileName);
  if (!target) {
    Tell("The statement names no program to open.");
    return;
  }
  if (!d.Named) {
    Tell(ToQ("This program is on no server yet, so " + target->program + " cannot be looked for: save it first."));
    return;
  }
  DatabaseSession* session = SessionOf(d, "Go to Definition");
  if (session == nullptr) return;
  if (target->file.empty()) {
    // The statement names no file: the program's own file, else the account's files that hold
    // it; the user says which when that is not one file.
    std::vector<std::string> files;
    general_.WaitCursor(true);
    FilesHoldingProgram(*session, target->program, d.FileName, &files);
    general_.WaitCursor(false);
    // Exactly one file is used as found; otherwise the user is asked, with the program's own file
    // offered when none was found, else the first file found.
    if (files.size() == 1) {
      target->file = files[0];
    } else {
      std::string list;
      // Builds a comma-separated list, for example "A, B".
      for (const std::string& f : files) list += (list.empty() ? "" : ", ") + f;
      const std::string question =
          files.empty()
              ? "No program file of " + d.ConnectionName + " holds " + target->program + ".\nOpen it from which file?"
              : target->program + " is in more than one file: " + list + ".\nOpen it from which file?";
      target->file = general_.prompt().Input(question, "Go to Definition", files.empty() ? d.FileName : files[0]);
      // An empty answer cancels.
      if (target->file.empty()) return;
    }
  }
  if (target->file == d.FileName && target->program == d.ProgramName) {
    // This very program: its header.
    std::shared_ptr<const CodeSnapshot> s = code_->Current();
    for (const analysis::Symbol& sym : s->analysis.symbols) {
      if (sym.kind != analysis::SymbolKind::kProgram) continue;
      SelectSpan(sym.where.line, sym.where.column, sym.where.length);
      return;
    }
    GoToLine(1);
    return;
  }
  // Line -1 opens the other program without selecting a span.
  documents_.OpenProgramAt(d.ConnectionName, target->file, target->program, -1, 0, 0);
}

std::vector<std::string> frmEditor::ProgramNames(bool fresh) {
  // The list is cached after the first call, even when it is empty; fresh forces a new listing.
  if (programsListed_ && !fresh) return programNames_;
  programsListed_ = true;
  programNames_.clear();
  const DocumentInfo& d = documents_.table().Document(slot_);
  DatabaseSession* session = d.Named ? general_.Session(d.ConnectionName) : nullptr;
  // Unnamed or not logged in gives an empty list, and a failed listing clears any partial result.
  if (session != nullptr && !session->ListPrograms(d.FileName, &programNames_)) programNames_.clear();
  return programNames_;
}

void frmEditor::FindReferences(bool inAccount) {
  int line = 0, column = 0;
  cmxEditor->getCursorPosition(&line, &column);
  std::shared_ptr<const CodeSnapshot> s = code_->Current();
  std::optional<analysis::NameRef> name = analysis::NameAt(s->text, s->analysis, *vocabulary_, {line, column});
  if (!name) {
    Tell("There is no name here to find.");
    return;
  }
  const DocumentInfo d = documents_.table().Document(slot_);
  const analysis::Options options = code_->options();
  const QString what = ToQ(name->name);
  if (!inAccount) {
    std::vector<AccountReference> found =
        ReferencesInText(s->text, *vocabulary_, *name, options, d.FileName, d.Named ? d.ProgramName : caption_);
    const QString summary = Count(found.size(), "reference") + " to " + what + " in this program";
    // Passing slot_ lets a reference in the dock lead back to this window.
    host_.ShowReferences(summary, d.ConnectionName, slot_, std::move(found));
    return;
  }
  if (!d.Named) {
    Tell("This program is on no server yet: save it first to search its account.");
    return;
  }
  DatabaseSession* session = SessionOf(d, "Find References in Account");
  if (session == nullptr) return;
  // Minimum and maximum of 0 show a busy bar until the first progress report sets the real total.
  QProgressDialog progress("Listing the programs of " + ToQ(d.ConnectionName) + "...", "Cancel", 0, 0,
                           host_.FrameWidget());
  progress.setObjectName("dlgReferenceProgress");
  progress.setWindowTitle("Find References in Account");
  // Nothing else may use the session or close a window while the search reads programs.
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(0);
  // With auto-close and auto-reset off, reaching the maximum mid-search neither hides nor resets
  // the dialog.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.show();
  AccountSearch result = FindReferencesInAccount(
      *session, *vocabulary_, *name, options,
      [&](int done, int total, const std::string& file, const std::string& program) {
        if (progress.maximum() != total) progress.setMaximum(total);
        progress.setLabelText(program.empty() ? "Listing the programs of " + ToQ(file) + "..."
                                              : "Searching " + ToQ(file + "/" + program) + " for " + what);
        progress.setValue(done);
        // Processing events lets Cancel be pressed; returning false asks the search to stop.
        QApplication::processEvents();
        return !progress.wasCanceled();
      },
      // Programs open in a window of this connection are searched as they are shown.
      [&](const std::string& file, const std::string& program) -> std::optional<std::string> {
        // Open windows are searched through their current text, unsaved edits included.
        for (const DocumentInfo& o : general_.Documents)
          if (o.InUse && o.Named && o.ConnectionName == d.ConnectionName && o.FileName == file &&
              o.ProgramName == program && o.Form != nullptr)
            return o.Form->Text();
        return std::nullopt;
      });
  progress.close();
  int programs = 0;
  // Counts runs of neighbouring references that share a file and program; references in A/P, A/P,
  // A/Q give 2 programs.
  for (size_t i = 0; i < result.references.size(); ++i)
    if (i == 0 || result.references[i].file != result.references[i - 1].file ||
        result.references[i].program != result.references[i - 1].program)
      ++programs;
  // For example: "5 references to X in 2 of the 40 programs of Conn".
  QString summary = Count(result.references.size(), "reference") + " to " + what + " in " + QString::number(programs) +
                    " of the " + Count(result.programs, "program") + " of " + ToQ(d.ConnectionName);
  if (result.cancelled)
    summary += QString(" (stopped after %1 of %2 programs)").arg(result.searched).arg(result.programs);
  if (result.failed) summary += " (some could not be read: see the messages)";
  // Slot 0 marks an account search, with no window to lead back to.
  host_.ShowReferences(summary, d.ConnectionName, 0, std::move(result.references));
}

void frmEditor::FormatProgram() {
  DocumentTable& table = documents_.table();
  DocumentInfo& d = table.Document(slot_);
  // For a named document of this server kind, formatting is done on the server, after saving the
  // program there.
  if (d.Named && KindOfType(d.DatabaseType) == DatabaseKind::kOrvane) {
    // The server formats what it stores, and the result replaces the window's text: a save that
    // failed would lose the edits, so nothing goes further then.
    if (!table.SaveDocument(slot_)) return;
    DatabaseSession* session = general_.Session(d.ConnectionName);
    // Without a session, the saved program is left unformatted.
    if (session == nullptr) return;
    general_.WaitCursor(true);
    std::optional<std::string> response =
        session->Execute(FormatCommand(d.FileName, d.ProgramName), d.FileName, d.ProgramName);
    general_.WaitCursor(false);
    if (!response) return;
    host_.MessageWindow()->Show_Message(*response);
    ProgramText reread = general_.ReadProgram(d.ConnectionName, d.FileName, d.ProgramName);
    if (!reread.ok) return;
    // The server's formatting is the copy the next save is checked against.
    table.SetBaseline(slot_, reread.text);
    int line = 0, col = 0;
    cmxEditor->getCursorPosition(&line, &col);
    cmxEditor->SetText(reread.text);
    // The caret keeps its line, clamped to the new last line, at column 0.
    cmxEditor->setCursorPosition(std::min(line, cmxEditor->LineCount() - 1), 0);
    // The window now holds exactly the baseline, so it is not modified.
    table.SetModified(slot_, false);
    UpdateStatusBar();
    return;
  }
  // A slot neither named nor in use has nothing to format.
  if (!d.Named && !d.InUse) return;
  const FormatOptions options =
      FormatOptionsFromSettings(general_.GetSetting("Options", "Margin"), general_.GetSetting("Options", "Indent"));
  const std::string formatted = FormatText(cmxEditor->Text(), options);
  // Unchanged text is left alone, so no Undo step is added and the modified flag keeps its state.
  if (formatted == cmxEditor->Text()) return;
  ReplaceText(formatted);
  table.SetModified(slot_, true);
}

void frmEditor::PrintProgram(bool wrap, bool dialog) {
  const DocumentInfo& d = documents_.table().Document(slot_);
  const QString title = ToQ(d.FileName + " " + d.ProgramName);
  QString name = ToQ(d.Named ? d.ProgramName : documents_.table().Caption(slot_));
  // The wrapped print sends the plain text through PrintDocument and ends there.
  if (wrap) {
    PrintDocument(general_.prompt(), title, ToQ(cmxEditor->Text()), AskForPdfFile(this, name));
    cmxEditor->setFocus();
    return;
  }
  QsciPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title);
  // Only the dialog-free print limits itself to the selection.
  const bool selectionOnly = !dialog && cmxEditor->hasSelectedText();
  if (dialog) {
    QPrintDialog ask(&printer, this);
    ask.setWindowTitle("Print");
    if (ask.exec() != QDialog::Accepted) return;
  } else if (!UseDefaultPrinter(printer, AskForPdfFile(this, name))) {
    return;
  }
  // A failed colour print is reported in a message box.
  if (!PrintInColour(printer, *cmxEditor, title, selectionOnly))
    general_.prompt().Message("Unable to send document to the default printer", "Print Error", Buttons::kOk,
                              Icon::kCritical);
  cmxEditor->setFocus();
}

}  // namespace penlow
