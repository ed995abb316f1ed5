#include "editor/core/documents.h"

#include "editor/core/general.h"
#include "editor/core/profiles.h"
#include "editor/core/recent_files.h"
#include "platform/registry/registry.h"

namespace penlow {

DocumentTable::DocumentTable(modGeneral& general, DocumentHost& host) : general_(general), host_(host) {}

bool DocumentTable::Valid(int slot) const {
  return slot > 0 && static_cast<size_t>(slot) < general_.Documents.size() &&
         general_.Documents[static_cast<size_t>(slot)].InUse;
}

DocumentInfo& DocumentTable::Document(int slot) { return general_.Documents.at(static_cast<size_t>(slot)); }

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

std::string DocumentTable::Caption(int slot) const {
  const DocumentInfo& d = general_.Documents.at(static_cast<size_t>(slot));
  if (!d.Named) return "UnsavedProgram" + std::to_string(slot);
  return d.ConnectionName + "/" + d.FileName + "/" + d.ProgramName;
}

int DocumentTable::NewDocument() {
  int slot = FindFreeDocument();
  DocumentView* view = host_.CreateEditorWindow(slot);
  DocumentInfo& d = Document(slot);
  d = DocumentInfo{};
  d.Form = view;
  d.InUse = true;
  view->SetCaption(Caption(slot));
  view->ShowWindow();
  host_.EnableToolbarButtons(true);
  host_.LoadRecentFiles();
  return slot;
}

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
      if (general_.Session(connection)->kind() != KindOfType(type)) {
        general_.prompt().Message("The connection \"" + connection + "\" is now of another database type; log in "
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

  int slot = FindFreeDocument();
  DocumentView* view = host_.CreateEditorWindow(slot);
  DocumentInfo& d = Document(slot);
  d = DocumentInfo{};
  d.Form = view;
  d.Named = true;
  d.ConnectionName = connection;
  d.FileName = file;
  d.ProgramName = program;
  d.DatabaseType = type;
  d.InUse = true;
  view->SetCaption(Caption(slot));
  view->InsertText(text);
  view->UpdateStatusBar();
  // Only now: the change the insertion reported is no edit.
  SetModified(slot, false);
  view->ShowWindow();
  host_.EnableToolbarButtons(true);
  general_.AddRecentFile(connection, file, program);
  return slot;
}

int DocumentTable::OpenRecentFile(std::string_view caption) {
  RecentFileTarget t = SplitRecentFileCaption(caption);
  ConnectionInfo profile;
  long s = ReadProfile(t.connection, &profile);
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
      general_.prompt().Message("No Method for database type: " + target.DatabaseType, "", Buttons::kOk,
                                Icon::kNone);
      return false;
  }
}

bool DocumentTable::SaveDocument(int slot) {
  if (!Valid(slot) || !Document(slot).Named) return false;
  if (!Write(slot, Document(slot), false)) return false;
  SetModified(slot, false);
  return true;
}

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
  if (!Write(slot, target, true)) return false;
  DocumentInfo& d = Document(slot);
  d.Named = true;
  d.ConnectionName = connection;
  d.DatabaseType = target.DatabaseType;
  d.FileName = file;
  d.ProgramName = program;
  d.Form->SetCaption(Caption(slot));
  SetModified(slot, false);
  general_.AddRecentFile(connection, file, program);
  if (d.CloseAfterSaveAs) d.Form->Unload();
  return true;
}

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

bool DocumentTable::QueryUnload(int slot) {
  if (!Valid(slot)) return true;
  DocumentInfo& d = Document(slot);
  if (!d.Modified) return true;
  if (d.Named) {
    Answer a = general_.prompt().Message("Program: " + d.FileName + ", " + d.ProgramName +
                                             "\n\nThis program has been modified.\nDo you wish to save?",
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
  Document(slot) = DocumentInfo{};
  if (!AnyDocumentOpen()) {
    host_.EnableToolbarButtons(false);
    host_.LoadRecentFiles();
  }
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

void DocumentTable::ReportSyntaxProblem(const std::string& problem) {
  if (syntaxProblemShown_) return;
  syntaxProblemShown_ = true;
  general_.prompt().Message(problem + ". Programs are shown without colouring.", "Penlow", Buttons::kOk,
                            Icon::kExclamation);
}

}  // namespace penlow
