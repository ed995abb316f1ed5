// The document table and the procedures that create, open, save and close documents. Each
// editor window is seen through DocumentView and the frame through DocumentHost, so that the
// whole lifecycle, every close question included, runs without a window.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "editor/core/document_info.h"
#include "editor/core/local_files.h"

namespace penlow {

class modGeneral;

// What the table needs of an editor window. Texts are ANSI bytes.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  // The editor control's whole text.
  virtual std::string Text() = 0;
  // A new window's text: it starts the window's undo history rather than being a step of it.
  virtual void InsertText(const std::string& text) = 0;
  virtual void UpdateStatusBar() = 0;
  virtual void ShowWindow() = 0;
  // Ends the window without asking anything: the table has asked already. The window then
  // reports DocumentTable::Unloaded.
  virtual void Unload() = 0;
  // The document became modified or was saved; the window marks its caption.
  virtual void ShowModified(bool /*modified*/) {}
};

// What the table needs of the frame and the other windows.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  // A new editor window for the slot (its Tag), not yet shown; it becomes the active one.
  virtual DocumentView* CreateEditorWindow(int slot) = 0;
  virtual void EnableToolbarButtons(bool enabled) = 0;
  // Refills the recent-file menus of the frame and of every editor window.
  virtual void LoadRecentFiles() = 0;
  // The login window for CurrentConnection when it has no session yet; true when it has one.
  virtual bool EnsureLoggedIn() = 0;
  // The Save Program As window (not modal) for the text of the slot's window.
  virtual void ShowSaveProgramAs(int slot) = 0;
  // The window's text beside the server's copy (empty when deleted there); true when the user
  // chose to save over it, false to cancel.
  virtual bool CompareWithServer(int /*slot*/, const std::string& /*serverText*/, bool /*deleted*/) { return false; }
};

class DocumentTable {
 public:
  DocumentTable(modGeneral& general, DocumentHost& host);

  // The first free slot from 1, the table grown by one when none is free.
  int FindFreeDocument();
  bool AnyDocumentOpen() const;
  DocumentInfo& Document(int slot);
  // "UnsavedProgram<slot>" or connection/file/program.
  std::string Caption(int slot) const;

  // A new empty window; its slot.
  int NewDocument();
  // Reads the program (after a login when the profile has no session) and shows it in a new
  // window; its slot, or 0 when nothing was opened (the reason was shown). A read that failed
  // opens no window, so that saving it cannot replace the stored program by a part of it.
  int OpenDocument(const std::string& connection, const std::string& file, const std::string& program);
  // The program of a recent-file caption (connection/file/program); its slot or 0.
  int OpenRecentFile(std::string_view caption);

  // Writes the slot's text to its program; true when written (Modified is then clear).
  bool SaveDocument(int slot);
  // Writes the slot's text to another program, asking before an existing one is replaced,
  // and renames the document; true when written.
  bool SaveDocumentAs(int slot, const std::string& connection, const std::string& file, const std::string& program,
                      const std::string& type);
  // Save As was closed without writing: a window waiting for it stays open.
  void SaveAsCancelled(int slot);
  // The Save command: SaveDocument for a named document, the Save Program As window otherwise.
  void Save(int slot);

  // The close questions; true when the window may close now.
  bool QueryUnload(int slot);
  // The window of the slot is gone.
  void Unloaded(int slot);
  // The control reported a change of its text.
  void Changed(int slot);
  // Sets the slot's Modified flag and lets its window show it.
  void SetModified(int slot, bool modified);

  // Writes a recovery file for every modified window (general's Recovery store); the windows
  // call it on a timer and when the frame loses focus.
  void WriteRecoveryFiles();
  // A window for a program a crashed editor left unsaved: its text, modified, named as it was.
  int OpenRecovered(const RecoveryRecord& r);
  // The server's copy now stands for the slot's text (the server formatted what it stores).
  void SetBaseline(int slot, std::optional<std::string> serverText);

  // Why the language could not be loaded, said once per run: the windows then show plain text.
  void ReportSyntaxProblem(const std::string& problem);

 private:
  bool Valid(int slot) const;
  // A fresh slot with a new window of the host's, not yet shown.
  int NewWindow();
  bool Write(int slot, const DocumentInfo& target, bool ask);
  // The session of a connection, logging in again when its connection was lost; false when
  // there is none and the user did not log in.
  bool EnsureLiveSession(const std::string& connection);
  // The question when the server's copy is no longer the one read; true to write anyway.
  bool ResolveConflict(int slot, const std::string& serverText, bool deleted);
  // After a successful write: the replaced copy kept, the new server copy remembered, the
  // window clean and its recovery file gone.
  void Saved(int slot);
  void KeepInHistory(const DocumentInfo& target, const std::string& serverText);
  void RemoveRecoveryFile(int slot);

  modGeneral& general_;
  DocumentHost& host_;
  bool syntaxProblemShown_ = false;
  std::string recoveryProblem_;
  // What each slot's recovery file holds now: an unchanged window is not written (and synced)
  // again every time round.
  std::map<int, RecoveryRecord> recoveryWritten_;
};

}  // namespace penlow
