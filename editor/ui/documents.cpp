#include "editor/ui/documents.h"

#include "editor/core/general.h"
#include "editor/core/recent_files.h"
#include "editor/ui/frm_login.h"
#include "editor/ui/frm_mdi.h"
#include "editor/ui/frm_open_program.h"
#include "editor/ui/recent_file_menu.h"
#include "editor/ui/text.h"

#include <QFontDatabase>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>

namespace penlow {

Documents::Documents(modGeneral& general, frmMDI& frame) : QObject(&frame), general_(general), frame_(frame) {
  connect(&frame, &frmMDI::NewDocumentRequested, this, &Documents::NewDocument);
  connect(&frame, &frmMDI::OpenProgramRequested, this, &Documents::ShowBrowser);
  connect(&frame, &frmMDI::RecentFileRequested, this, &Documents::OpenRecentFile);
}

frmOpenProgram* Documents::Browser() {
  if (!browser_) {
    browser_ = new frmOpenProgram(general_, &frame_);
    connect(browser_, &frmOpenProgram::OpenDocumentRequested, this, &Documents::OpenDocument);
  }
  return browser_;
}

QPlainTextEdit* Documents::AddWindow(const QString& title, const QString& text, bool readOnly) {
  auto* view = new QPlainTextEdit;
  view->setObjectName("DocumentView");
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text);
  view->setReadOnly(readOnly);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  QMdiSubWindow* w = frame_.mdiArea->addSubWindow(view);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowTitle(title);
  w->resize(640, 420);
  w->show();
  return view;
}

void Documents::NewDocument() { AddWindow("New Program", QString(), false); }

void Documents::ShowBrowser() {
  frmOpenProgram* b = Browser();
  b->show();
  b->raise();
  b->activateWindow();
}

void Documents::OpenRecentFile(int index) {
  if (index < 0 || static_cast<size_t>(index) >= frame_.mnuRecentFile.size()) return;
  RecentFileTarget t = SplitRecentFileCaption(RecentFileItemCaption(frame_.mnuRecentFile[static_cast<size_t>(index)]));
  OpenDocument(ToQ(t.connection), ToQ(t.file), ToQ(t.program));
}

bool Documents::OpenDocument(const QString& connection, const QString& file, const QString& program) {
  const std::string c = FromQ(connection), f = FromQ(file), p = FromQ(program);
  if (general_.Session(c) == nullptr) {
    if (!general_.SelectConnection(c) || !EnsureLoggedIn(general_, &frame_)) return false;
  }
  ProgramText text = general_.ReadProgram(c, f, p);
  if (!text.ok) return false;
  // Line ends as the server keeps them (LF or CR LF) show as one line break each.
  QString shown = ToQ(text.text);
  shown.replace("\r\n", "\n");
  AddWindow(connection + ": " + file + " " + program, shown, true);
  general_.AddRecentFile(c, f, p);
  return true;
}

}  // namespace penlow
