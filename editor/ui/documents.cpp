/*
 * Sits between the frame and the document table. The constructor routes the frame's New, Open,
 * recent-file and reference signals to the table. It also starts the timer that makes the table
 * write recovery files. Editor windows are found by slot, an index into the shared Documents list
 * in which slot 0 is never a document. The browser, the Save As window and the hover table are
 * made on first use and kept: the two windows through QPointer, so that one that has been deleted
 * is made again.
 */
#include "editor/ui/documents.h"

#include "editor/core/code_data.h"
#include "editor/core/general.h"
#include "editor/core/recent_files.h"
#include "editor/ui/frm_editor.h"
#include "editor/ui/frm_history.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/frm_open_program.h"
#include "editor/ui/frm_save_program_as.h"
#include "editor/ui/placement.h"
#include "editor/ui/recent_file_menu.h"
#include "editor/ui/text.h"
#include "editor/ui/toolbar_icons.h"

#include <QApplication>
#include <QMdiArea>
#include <QTimer>
#include <QMdiSubWindow>

namespace penlow {

namespace {
constexpr int kRecoveryInterval = 30 * 1000;
}  // namespace

// Parented to the frame, so it is deleted with it; table_ gets this object as its host and is
// built after frame_, as the members are declared.
Documents::Documents(modGeneral& general, frmMDI& frame)
    : QObject(&frame), general_(general), frame_(frame), table_(general, *this) {
  connect(&frame, &frmMDI::NewDocumentRequested, this, &Documents::NewDocument);
  connect(&frame, &frmMDI::OpenProgramRequested, this, &Documents::ShowBrowser);
  connect(&frame, &frmMDI::RecentFileRequested, this, &Documents::OpenRecentFile);
  // Unsaved text is kept for recovery every thirty seconds and whenever the editor loses focus.
  recoveryTimer_ = new QTimer(this);
  recoveryTimer_->setInterval(kRecoveryInterval);
  connect(recoveryTimer_, &QTimer::timeout, this, [this] { table_.WriteRecoveryFiles(); });
  recoveryTimer_->start();
  // Leaving the active state (another application takes focus, or the window is hidden) also
  // writes the recovery files at once.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) table_.WriteRecoveryFiles();
  });
  // A slot of 0, for an account search, gives no window, so such a reference always goes to
  // OpenProgramAt.
  connect(&frame, &frmMDI::ReferenceActivated, this,
          [this](const QString& connection, int slot, const QString& file, const QString& program, int line, int column,
                 int length) {
            // A search in one program leads back to its window, named or not, while the window
            // still shows that program.
            frmEditor* e = Editor(slot);
            if (e != nullptr) {
              const DocumentInfo& d = table_.Document(slot);
              // A named window matches on file and program; an unnamed one only on an empty file
              // and a program equal to its caption.
              const bool same = d.Named ? FromQ(file) == d.FileName && FromQ(program) == d.ProgramName
                                        : file.isEmpty() && FromQ(program) == table_.Caption(slot);
              if (same) {
                e->SelectSpan(line, column, length);
                return;
              }
            }
            // A reference with an empty file whose window no longer matches is dropped, since
            // there is nothing to open it from.
            if (!file.isEmpty()) OpenProgramAt(FromQ(connection), FromQ(file), FromQ(program), line, column, length);
          });
}

EditorHost& Documents::Host() { return frame_; }

bool Documents::CompareWithServer(int slot, const std::string& serverText, bool deleted) {
  frmEditor* e = Editor(slot);
  if (e == nullptr) return false;
  frmCompare w(ToQ(table_.Caption(slot)), e->Text(), serverText, deleted, &frame_);
  // True only when the compare window is accepted; false as well when the slot has no editor
  // window.
  return w.exec() == QDialog::Accepted;
}

void Documents::ShowLocalHistory(int slot) {
  frmEditor* e = Editor(slot);
  if (e == nullptr) return;
  const DocumentInfo& d = table_.Document(slot);
  std::vector<HistoryEntry> entries;
  // An unnamed program has no stored history, so the window opens with an empty list.
  if (d.Named) entries = general_.History().List(d.ConnectionName, d.FileName, d.ProgramName);
  // The restore callback checks the pointer and skips the text when the window has gone, but it
  // still marks the slot modified.
  QPointer<frmEditor> target(e);
  frmLocalHistory w(
      ToQ(table_.Caption(slot)), std::move(entries), e->Text(),
      [this, target, slot](const std::string& text) {
        if (target) target->ReplaceText(text);
        table_.SetModified(slot, true);
      },
      &frame_);
  w.exec();
}

void Documents::OfferRecovery() {
  // Without a recovery store, or with no orphaned copies, no window is shown.
  if (general_.Recovery == nullptr) return;
  std::vector<RecoveredProgram> left = general_.Recovery->Orphans();
  if (left.empty()) return;
  frmRecover w(
      std::move(left), [this](const RecoveryRecord& r) { table_.OpenRecovered(r); }, &frame_);
  w.exec();
}

std::shared_ptr<const analysis::HoverTable> Documents::HoverLines() {
  // Built once, even from a file that could not be read, so the problem is reported on the first
  // call only and later calls reuse the same table.
  if (!hover_) {
    std::string problem;
    hover_ = std::make_shared<const analysis::HoverTable>(
        ReadHoverTable(general_.programDir() / analysis::kHoverFile, &problem));
    if (!problem.empty())
      general_.prompt().Message(problem + ". Keywords are shown without their syntax line.", "Penlow", Buttons::kOk,
                                Icon::kExclamation);
  }
  return hover_;
}

frmEditor* Documents::OpenProgramAt(const std::string& connection, const std::string& file, const std::string& program,
                                    int line, int column, int length) {
  frmEditor* e = nullptr;
  // Starts at 1 because slot 0 is never a document, and stops at the first open window of the same
  // connection, file and program.
  for (size_t i = 1; i < general_.Documents.size() && e == nullptr; ++i) {
    const DocumentInfo& d = general_.Documents[i];
    if (d.InUse && d.Named && d.ConnectionName == connection && d.FileName == file && d.ProgramName == program)
      e = Editor(static_cast<int>(i));
  }
  // OpenDocument returns the new slot, or 0 on failure, and Editor(0) is null.
  if (e == nullptr) e = Editor(table_.OpenDocument(connection, file, program));
  if (e == nullptr) return nullptr;
  e->ShowWindow();
  // A line of -1 leaves the caret where opening put it.
  if (line >= 0) e->SelectSpan(line, column, length);
  return e;
}

frmOpenProgram* Documents::Browser() {
  // QPointer turns null once the browser is deleted, so a destroyed browser is made again and
  // connected again.
  if (!browser_) {
    browser_ = new frmOpenProgram(general_, &frame_);
    connect(browser_, &frmOpenProgram::OpenDocumentRequested, this, &Documents::OpenDocument);
  }
  return browser_;
}

frmEditor* Documents::Editor(int slot) {
  // Slot 0 and out-of-range slots give null; dynamic_cast also gives null when the slot's form is
  // not an editor window.
  if (slot <= 0 || static_cast<size_t>(slot) >= general_.Documents.size()) return nullptr;
  return dynamic_cast<frmEditor*>(general_.Documents[static_cast<size_t>(slot)].Form);
}

frmEditor* Documents::ActiveEditor() {
  QMdiSubWindow* w = frame_.mdiArea->currentSubWindow();
  // Null when no sub-window is active or when the active one holds some other widget.
  return w ? qobject_cast<frmEditor*>(w->widget()) : nullptr;
}

DocumentView* Documents::CreateEditorWindow(int slot) {
  auto* editor = new frmEditor(*this, slot);
  // Tells the frame which editor's analysis changed.
  connect(editor, &frmEditor::CodeUpdated, &frame_, [this, editor] { frame_.CodeUpdated(editor); });
  QMdiSubWindow* w = frame_.mdiArea->addSubWindow(editor);
  // Closing the sub-window deletes it and the editor inside it.
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowIcon(ProgramIcon());
  w->resize(680, 460);
  PlaceSubWindow(frame_.mdiArea, w);
  return editor;
}

void Documents::EnableToolbarButtons(bool enabled) { frame_.EnableToolbarButtons(enabled); }

void Documents::LoadRecentFiles() { frame_.LoadRecentFiles(); }

bool Documents::EnsureLoggedIn() { return penlow::EnsureLoggedIn(general_, &frame_); }

void Documents::ShowSaveProgramAs(int slot) {
  // One Save As at a time: a second request closes the first, which counts as cancelled.
  if (saveAs_) saveAs_->close();
  saveAs_ = new frmSaveProgramAs(general_, table_, slot, &frame_);
  // After a save, the browser, if it still exists, shows where the program was saved.
  connect(saveAs_, &frmSaveProgramAs::ProgramSaved, this, [this](const QString& c, const QString& f, const QString& p) {
    if (browser_) browser_->ShowSavedProgram(c, f, p);
  });
  CentreOn(saveAs_, &frame_);
  saveAs_->show();
  saveAs_->raise();
  saveAs_->activateWindow();
}

void Documents::NewDocument() { table_.NewDocument(); }

void Documents::ShowBrowser() {
  frmOpenProgram* b = Browser();
  // Centred only when hidden, so a browser already on screen keeps its place and is just brought
  // forward.
  if (!b->isVisible()) CentreOn(b, &frame_);
  b->show();
  b->raise();
  b->activateWindow();
}

void Documents::OpenRecentFile(int index) {
  // Indexes outside the frame's recent-file items are ignored; the item's caption is what the
  // table opens.
  if (index < 0 || static_cast<size_t>(index) >= frame_.mnuRecentFile.size()) return;
  table_.OpenRecentFile(RecentFileItemCaption(frame_.mnuRecentFile[static_cast<size_t>(index)]));
}

bool Documents::OpenDocument(const QString& connection, const QString& file, const QString& program) {
  // The table returns slot 0 when nothing was opened.
  return table_.OpenDocument(FromQ(connection), FromQ(file), FromQ(program)) != 0;
}

}  // namespace penlow
