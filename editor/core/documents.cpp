/*
 * Keeps the editor's open programs in the numbered slots of modGeneral's document table. It opens
 * windows (blank, read from the server or recovered), tracks edits and saves after checking that
 * the server copy is unchanged since it was read. It keeps replaced copies in local history,
 * writes recovery files for unsaved text and clears slots on close. Slot numbers are the handles
 * every method takes, and 0 stands for no document, so the opening methods return 0 on failure.
 */
#include "editor/core/documents.h"

#include "connections/profiles.h"
#include "editor/core/general.h"
#include "editor/core/local_files.h"
#include "editor/core/recent_files.h"
#include "platform/registry/registry.h"

namespace penlow {

DocumentTable::DocumentTable(modGeneral& general, DocumentHost& host) : general_(general), host_(host) {}

// A slot is valid only when it is above 0, inside the table and in use.
bool DocumentTable::Valid(int slot) const {
  return slot > 0 && static_cast<size_t>(slot) < general_.Documents.size() &&
         general_.Documents[static_cast<size_t>(slot)].InUse;
}

DocumentInfo& DocumentTable::Document(int slot) { return general_.Documents.at(static_cast<size_t>(slot)); }

// Reuses the lowest free slot from 1 up, or else grows the table by one. Growing can move every
// DocumentInfo, so a reference into the table must not be kept across a call that opens a window.
int DocumentTable::FindFreeDocument() {
  auto& docs = general_.Documents;
  for (size_t i = 1; i < docs.size(); ++i)
    if (!docs[i].InUse) return static_cast<int>(i);
  docs.emplace_back();
  return static_cast<int>(docs.size() - 1);
}

bool DocumentTable::AnyDocumentOpen() const {
  for (size_t i = 1; i < general_.Documents.size(); ++i)
    if (general_.Documents[i].InUse) return true;
  return false;
}

// Unnamed slot 3 gives "UnsavedProgram3"; a named one gives connection/file/program, such as
// "DEV/BP/MAIN".
std::string DocumentTable::Caption(int slot) const {
  const DocumentInfo& d = general_.Documents.at(static_cast<size_t>(slot));
  if (!d.Named) return "UnsavedProgram" + std::to_string(slot);
  return d.ConnectionName + "/" + d.FileName + "/" + d.ProgramName;
}

// The reset clears every field an earlier document left in the reused slot, Baseline and
// CloseAfterSaveAs included, before the new window is stored and the slot is marked in use.
int DocumentTable::NewWindow() {
  int slot = FindFreeDocument();
  DocumentView* view = host_.CreateEditorWindow(slot);
  DocumentInfo& d = Document(slot);
  d = DocumentInfo{};
  d.Form = view;
  d.InUse = true;
  return slot;
}

int DocumentTable::NewDocument() {
  int slot = NewWindow();
  DocumentView* view = Document(slot).Form;
  view->SetCaption(Caption(slot));
  view->ShowWindow();
  host_.EnableToolbarButtons(true);
  host_.LoadRecentFiles();
  return slot;
}

// Returns 0 when the profile cannot be read, the login is refused, the live session is of another
// kind than the profile names, the kind has no method here, or the read did not return the whole
// program.
int DocumentTable::OpenDocument(const std::string& connection, const std::string& file, const std::string& program) {
  ConnectionInfo profile;
  if (ReadProfile(connection, &profile) != 0) {
    general_.prompt().Message("ERROR: Unable to open registry key!", "", Buttons::kOk, Icon::kNone);
    return 0;
  }
  const std::string type = UpperCase(profile.DatabaseType);
  if (general_.Session(connection) == nullptr) {
    if (!general_.SelectConnection(connection) || !host_.EnsureLoggedIn()) return 0;
  }
  std::string text;
  bool read = false;
  switch (KindOfType(type)) {
    case DatabaseKind::kOrvane:
    case DatabaseKind::kVondrel:
    case DatabaseKind::kQuen: {
      // A profile edited since the login can name another kind than the live session, and reading
      // through that session is refused.
      if (general_.Session(connection)->kind() != KindOfType(type)) {
        general_.prompt().Message("The connection \"" + connection +
                                      "\" is now of another database type; log in "
                                      "again after restarting the editor.",
                                  "Penlow", Buttons::kOk, Icon::kExclamation);
        return 0;
      }
      ProgramText t = general_.ReadProgram(connection, file, program);
      read = t.ok;
      text = std::move(t.text);
      break;
    }
    default:
      general_.prompt().Message("No Method for database type: " + profile.DatabaseType, "", Buttons::kOk, Icon::kNone);
      return 0;
  }
  if (!read) return 0;

  int slot = NewWindow();
  DocumentInfo& d = Document(slot);
  DocumentView* view = d.Form;
  d.Named = true;
  d.ConnectionName = connection;
  d.FileName = file;
  d.ProgramName = program;
  d.DatabaseType = type;
  view->SetCaption(Caption(slot));
  view->InsertText(text);
  view->UpdateStatusBar();
  // Only now: the change the insertion reported is no edit.
  SetModified(slot, false);
  d.Baseline = text;
  view->ShowWindow();
  host_.EnableToolbarButtons(true);
  general_.AddRecentFile(connection, file, program);
  return slot;
}

int DocumentTable::OpenRecentFile(std::string_view caption) {
  RecentFileTarget t = SplitRecentFileCaption(caption);
  ConnectionInfo profile;
  long s = ReadProfile(t.connection, &profile);
  // A missing profile gets its own message; any other registry status gets the generic one.
  if (s == platform::registry::kErrorFileNotFound) {
    general_.prompt().Message("Connection " + t.connection + " has not been defined", "", Buttons::kOk, Icon::kNone);
    return 0;
  }
  if (s != 0) {
    general_.prompt().Message("ERROR: Unable to open registry key!", "", Buttons::kOk, Icon::kNone);
    return 0;
  }
  if (!general_.SelectConnection(t.connection)) return 0;
  if (!host_.EnsureLoggedIn()) return 0;
  return OpenDocument(t.connection, t.file, t.program);
}

// target may differ from the slot's own document, as in Save As. The text always comes from the
// slot's window, and ask is passed on to the kind's write.
bool DocumentTable::Write(int slot, const DocumentInfo& target, bool ask) {
  const std::string text = Document(slot).Form->Text();
  switch (KindOfType(target.DatabaseType)) {
    case DatabaseKind::kOrvane:
      return general_.WriteProgramOrvane(target.ConnectionName, target.FileName, target.ProgramName, text, ask);
    case DatabaseKind::kVondrel:
      return general_.WriteProgramVondrel(target.ConnectionName, target.FileName, target.ProgramName, text, ask);
    case DatabaseKind::kQuen:
      return general_.WriteProgramQuen(target.ConnectionName, target.FileName, target.ProgramName, text, ask);
    default:
      general_.prompt().Message("No Method for database type: " + target.DatabaseType, "", Buttons::kOk, Icon::kNone);
      return false;
  }
}

namespace {

std::string ProgramLine(const DocumentInfo& d) { return "Program: " + d.FileName + ", " + d.ProgramName; }

// Where the user learns that a failed save changed nothing on the server.
void ReportNotSaved(modGeneral& general, const std::string& program, const std::string& why) {
  general.prompt().Message(program + "\n\nThe program was not saved: " + why +
                               "\nThe window keeps its text; save again once the server can be reached.",
                           "Program Not Saved.", Buttons::kOk, Icon::kExclamation);
}

}  // namespace

bool DocumentTable::EnsureLiveSession(const std::string& connection) {
  // A lost connection leaves a dead session behind: log in again rather than fail every save.
  if (general_.ForgetDeadSession(connection) || general_.Session(connection) == nullptr) {
    if (!general_.SelectConnection(connection) || !host_.EnsureLoggedIn()) return false;
  }
  return general_.Session(connection) != nullptr;
}

// Every answer returns on the first pass. Overwrite gives true, Compare gives whatever the host's
// compare returns, and any other answer gives false.
bool DocumentTable::ResolveConflict(int slot, const std::string& serverText, bool deleted) {
  const DocumentInfo& d = Document(slot);
  const std::string what = deleted ? "has been deleted on the server" : "has been changed on the server";
  for (;;) {
    Answer a = general_.prompt().Message(
        ProgramLine(d) + "\n\nThis program " + what + " since it was read.\nOverwrite it with this window's text?",
        "Program Changed on Server.", Buttons::kOverwriteCompareCancel, Icon::kExclamation);
    if (a == Answer::kOverwrite) return true;
    if (a != Answer::kCompare) return false;
    return host_.CompareWithServer(slot, serverText, deleted);
  }
}

// A failed keep is shown, but it does not stop the save that called it.
void DocumentTable::KeepInHistory(const DocumentInfo& target, const std::string& serverText) {
  std::string why;
  if (!general_.History().Keep(target.ConnectionName, target.FileName, target.ProgramName, serverText,
                               std::chrono::system_clock::now(), general_.HistoryLimit(), &why))
    general_.prompt().Message("The server's copy could not be kept in the local history: " + why, "Local History",
                              Buttons::kOk, Icon::kExclamation);
}

void DocumentTable::Saved(int slot) {
  DocumentInfo& d = Document(slot);
  // What the server holds now, in the form a read gives, is what the next save checks against.
  modGeneral::ServerCopy now = general_.PeekProgram(d.ConnectionName, d.FileName, d.ProgramName);
  if (now.state == modGeneral::ServerCopy::kRead) {
    d.Baseline = std::move(now.text);
  } else {
    // When the server's copy cannot be read back, the next save runs without a conflict check.
    d.Baseline.reset();
  }
  SetModified(slot, false);
  RemoveRecoveryFile(slot);
}

// The order is a live session, a fresh peek at the server's copy, the conflict check, the history
// copy, and only then the write. Without a baseline the write goes ahead unchecked, and a copy
// missing from the server counts as a conflict only when a baseline exists.
bool DocumentTable::SaveDocument(int slot) {
  if (!Valid(slot) || !Document(slot).Named) return false;
  if (!EnsureLiveSession(Document(slot).ConnectionName)) return false;
  DocumentInfo& d = Document(slot);
  modGeneral::ServerCopy now = general_.PeekProgram(d.ConnectionName, d.FileName, d.ProgramName);
  // A peek that fails stops the save, since a conflict cannot be ruled out.
  if (now.state == modGeneral::ServerCopy::kFailed) {
    ReportNotSaved(general_, ProgramLine(d),
                   "the server's copy could not be checked (" + now.why + "); nothing was written.");
    return false;
  }
  const bool deleted = now.state == modGeneral::ServerCopy::kMissing;
  if (d.Baseline && (deleted || now.text != *d.Baseline) && !ResolveConflict(slot, now.text, deleted)) return false;
  // The copy about to be replaced is kept first, so that even a write that goes wrong loses it not.
  if (!deleted) KeepInHistory(d, now.text);
  // ask is false here, because any overwrite was already agreed to in ResolveConflict.
  if (!Write(slot, Document(slot), false)) {
    ReportNotSaved(general_, ProgramLine(Document(slot)), "the server did not take the write.");
    return false;
  }
  Saved(slot);
  return true;
}

// The cached record is dropped as well, so a later modification is written again even if it equals
// the last record.
void DocumentTable::RemoveRecoveryFile(int slot) {
  recoveryWritten_.erase(slot);
  if (general_.Recovery != nullptr) general_.Recovery->Remove(slot);
}

// Clean windows lose their recovery file. Modified ones are written only when their record differs
// from the last one written for that slot. A failed write leaves the cache unchanged, so the next
// call tries it again, and its message is shown only when the reason differs from the last one.
void DocumentTable::WriteRecoveryFiles() {
  if (general_.Recovery == nullptr) return;
  for (size_t i = 1; i < general_.Documents.size(); ++i) {
    const int slot = static_cast<int>(i);
    DocumentInfo& d = Document(slot);
    if (!d.InUse || d.Form == nullptr) continue;
    if (!d.Modified) {
      RemoveRecoveryFile(slot);
      continue;
    }
    RecoveryRecord r;
    r.connection = d.ConnectionName;
    r.databaseType = d.DatabaseType;
    r.file = d.FileName;
    r.program = d.ProgramName;
    r.named = d.Named;
    r.caption = Caption(slot);
    r.hasBaseline = d.Baseline.has_value();
    if (d.Baseline) r.baseline = *d.Baseline;
    r.text = d.Form->Text();
    if (auto w = recoveryWritten_.find(slot); w != recoveryWritten_.end() && w->second == r) continue;
    std::string why;
    if (general_.Recovery->Write(slot, r, &why)) {
      recoveryWritten_[slot] = std::move(r);
    } else if (recoveryProblem_ != why) {
      // Said once, not every thirty seconds.
      recoveryProblem_ = why;
      general_.prompt().Message("Unsaved text cannot be kept for recovery: " + why, "Penlow", Buttons::kOk,
                                Icon::kExclamation);
    }
  }
}

// The recovered text is marked modified, so closing the window asks to save it. Connection details
// and baseline are restored only for a named record; an unnamed one opens as a new unsaved
// program.
int DocumentTable::OpenRecovered(const RecoveryRecord& r) {
  int slot = NewWindow();
  DocumentInfo& d = Document(slot);
  DocumentView* view = d.Form;
  d.Named = r.named;
  if (r.named) {
    d.ConnectionName = r.connection;
    d.DatabaseType = r.databaseType;
    d.FileName = r.file;
    d.ProgramName = r.program;
    if (r.hasBaseline) d.Baseline = r.baseline;
  }
  view->SetCaption(Caption(slot));
  view->InsertText(r.text);
  view->UpdateStatusBar();
  SetModified(slot, true);
  view->ShowWindow();
  host_.EnableToolbarButtons(true);
  // Kept again under this run's name at once, in case this run ends the same way.
  WriteRecoveryFiles();
  return slot;
}

// Ignored for a slot that is not open. Passing nullopt removes the conflict check from the next
// save.
void DocumentTable::SetBaseline(int slot, std::optional<std::string> serverText) {
  if (Valid(slot)) Document(slot).Baseline = std::move(serverText);
}

// The replaced copy is peeked before the write, since afterwards the server holds the new text. It
// goes to history only after a successful write, so a declined replacement keeps nothing.
bool DocumentTable::SaveDocumentAs(int slot, const std::string& connection, const std::string& file,
                                   const std::string& program, const std::string& type) {
  if (!Valid(slot)) {
    general_.prompt().Message("The program's window was closed; there is nothing to save.", "Penlow", Buttons::kOk,
                              Icon::kExclamation);
    return false;
  }
  if (file.empty() || program.empty()) {
    general_.prompt().Message("Choose a connection, a file and a program name to save to.", "Save Program As",
                              Buttons::kOk, Icon::kExclamation);
    return false;
  }
  DocumentInfo target;
  target.ConnectionName = connection;
  target.FileName = file;
  target.ProgramName = program;
  target.DatabaseType = UpperCase(type);
  // A program that the user agrees to replace goes to the local history as well.
  modGeneral::ServerCopy before = general_.PeekProgram(connection, file, program);
  if (!Write(slot, target, true)) return false;
  if (before.state == modGeneral::ServerCopy::kRead) KeepInHistory(target, before.text);
  // The slot is fetched again after the write and only then renamed, so a failed or declined write
  // leaves the document as it was.
  DocumentInfo& d = Document(slot);
  d.Named = true;
  d.ConnectionName = connection;
  d.DatabaseType = target.DatabaseType;
  d.FileName = file;
  d.ProgramName = program;
  d.Form->SetCaption(Caption(slot));
  Saved(slot);
  general_.AddRecentFile(connection, file, program);
  // Closes the window that QueryUnload kept open for this save.
  if (d.CloseAfterSaveAs) d.Form->Unload();
  return true;
}

// Clears the flag, so a later Save As does not close the window.
void DocumentTable::SaveAsCancelled(int slot) {
  if (Valid(slot)) Document(slot).CloseAfterSaveAs = false;
}

void DocumentTable::Save(int slot) {
  if (!Valid(slot)) return;
  if (Document(slot).Named) {
    SaveDocument(slot);
  } else {
    host_.ShowSaveProgramAs(slot);
  }
}

// True lets the window close. A named program closes after No, or after Yes only if the save
// worked; Cancel keeps it open.
bool DocumentTable::QueryUnload(int slot) {
  if (!Valid(slot)) return true;
  DocumentInfo& d = Document(slot);
  if (!d.Modified) return true;
  if (d.Named) {
    Answer a = general_.prompt().Message(
        "Program: " + d.FileName + ", " + d.ProgramName + "\n\nThis program has been modified.\nDo you wish to save?",
        "Program Modified.", Buttons::kYesNoCancel, Icon::kNone);
    if (a == Answer::kYes) return SaveDocument(slot);
    return a == Answer::kNo;
  }
  Answer a = general_.prompt().Message("This New Program has not been saved.\nDo you wish to save?",
                                       "Save New Program.", Buttons::kYesNoCancel, Icon::kNone);
  if (a == Answer::kYes) {
    // The window keeps its text until Save As has written it; it closes then.
    d.CloseAfterSaveAs = true;
    host_.ShowSaveProgramAs(slot);
    return false;
  }
  return a == Answer::kNo;
}

void DocumentTable::Unloaded(int slot) {
  if (slot <= 0 || static_cast<size_t>(slot) >= general_.Documents.size()) return;
  // Closed by the user's word (saved, or "No" to saving): nothing is left to recover.
  RemoveRecoveryFile(slot);
  Document(slot) = DocumentInfo{};
  if (!AnyDocumentOpen()) {
    host_.EnableToolbarButtons(false);
    host_.LoadRecentFiles();
  }
  // In upper-case mode, caps lock is turned off whenever any window closes, not only the last one.
  if (general_.UpperCaseMode) general_.SetCapsLock(false);
}

void DocumentTable::Changed(int slot) {
  // Only the first change of a clean document tells the window: typing stays cheap.
  if (Valid(slot) && !Document(slot).Modified) SetModified(slot, true);
}

void DocumentTable::SetModified(int slot, bool modified) {
  if (!Valid(slot)) return;
  DocumentInfo& d = Document(slot);
  d.Modified = modified;
  if (d.Form != nullptr) d.Form->ShowModified(modified);
}

// Only the first problem reported is shown; later ones are dropped for the table's lifetime.
void DocumentTable::ReportSyntaxProblem(const std::string& problem) {
  if (syntaxProblemShown_) return;
  syntaxProblemShown_ = true;
  general_.prompt().Message(problem + ". Programs are shown without colouring.", "Penlow", Buttons::kOk,
                            Icon::kExclamation);
}

}  // namespace penlow
