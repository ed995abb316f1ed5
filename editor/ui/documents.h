// The frame's side of the document table: it makes the editor windows, the login and Save
// Program As windows for it, and routes the frame's New, Open and recent-file commands to it.
#pragma once

#include "analysis/hover.h"
#include "editor/core/documents.h"
#include "editor/ui/editor_host.h"
#include "editor/ui/frm_save_program_as.h"

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

namespace penlow {

class frmEditor;
class frmMDI;
class frmOpenProgram;
class modGeneral;

class Documents : public QObject, public DocumentHost, public EditorDocuments {
  Q_OBJECT
 public:
  Documents(modGeneral& general, frmMDI& frame);

  modGeneral& general() override { return general_; }
  frmMDI& frame() { return frame_; }
  DocumentTable& table() override { return table_; }
  EditorHost& Host() override;

  // The browser, made on first use.
  frmOpenProgram* Browser();
  // The editor window of a slot (null when the slot holds none) and the frame's active one.
  frmEditor* Editor(int slot);
  frmEditor* ActiveEditor();
  // The Save Program As window, while one is open.
  frmSaveProgramAs* SaveAsWindow() { return saveAs_; }

  // The hover lines of "Hover.txt" beside the program, read once; a file that cannot be read
  // is reported once, and keywords then have no tip.
  std::shared_ptr<const analysis::HoverTable> HoverLines() override;
  // Shows a program with a span selected (line -1: as it opens): its open window when it has
  // one, else opened through its connection. Null when it could not be opened (the reason
  // was shown).
  frmEditor* OpenProgramAt(const std::string& connection, const std::string& file, const std::string& program, int line,
                           int column, int length) override;

  // DocumentHost
  DocumentView* CreateEditorWindow(int slot) override;
  void EnableToolbarButtons(bool enabled) override;
  void LoadRecentFiles() override;
  bool EnsureLoggedIn() override;
  void ShowSaveProgramAs(int slot) override;
  bool CompareWithServer(int slot, const std::string& serverText, bool deleted) override;

  // "Local History" of the slot's program.
  void ShowLocalHistory(int slot) override;
  // "Recover Unsaved Programs" when an editor that is gone left some; nothing otherwise.
  void OfferRecovery();
  // The timer that keeps unsaved text for recovery (every thirty seconds).
  QTimer* RecoveryTimer() const { return recoveryTimer_; }

 public slots:
  void NewDocument();
  void ShowBrowser() override;
  // The frame's recent-file item at index.
  void OpenRecentFile(int index);
  // Reads the program and shows it; false when nothing was opened (the reason was shown).
  bool OpenDocument(const QString& connection, const QString& file, const QString& program);

 private:
  modGeneral& general_;
  frmMDI& frame_;
  DocumentTable table_;
  QPointer<frmOpenProgram> browser_;
  QPointer<frmSaveProgramAs> saveAs_;
  QTimer* recoveryTimer_ = nullptr;
  std::shared_ptr<const analysis::HoverTable> hover_;
};

}  // namespace penlow
