/*
 * Implements the connection hub that the front ends share. It finds the data folder, reads and
 * writes settings while showing a failing store only once, loads the error-text table that server
 * failures are worded with, and keeps one database session per logged-in profile. SelectConnection
 * fills CurrentConnection, which ConnectSession then uses to choose a backend and to name the new
 * session; the read and write procedures look sessions up by that name. Every message goes through
 * prompt(). That is normally the front's Prompt, but PeekProgram swaps in a capturing one for a
 * single quiet read, so lastError_ and the captured text can say why the read failed.
 */
#include "connections/connections.h"

#include "connections/backends.h"
#include "connections/quen_backend.h"
#include "connections/settings.h"
#include "platform/registry/registry.h"
#include "zelrpc/statuses.h"

#include <string.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace penlow {

// Prefers the program's own folder when the error text file is there, as in a build tree. Next it
// tries share/penlow beside the folder's parent, so /usr/bin leads to /usr/share/penlow. With
// neither, the program folder is answered, so that later reads report the missing file against it.
// The error_code overloads keep a permission or I/O error from throwing; such an error counts as
// not found.
std::filesystem::path DataFolder(std::filesystem::path programDir) {
  std::error_code ec;
  if (std::filesystem::exists(programDir / kErrorTextFile, ec)) return programDir;
  std::filesystem::path installed = programDir.parent_path() / "share" / "penlow";
  if (std::filesystem::exists(installed / kErrorTextFile, ec)) return installed;
  return programDir;
}

// The folder is resolved once, here; programDir() and LoadErrorTexts both use the resolved one.
Connections::Connections(Prompt& prompt, std::filesystem::path programDir)
    : prompt_(prompt), programDir_(DataFolder(std::move(programDir))) {}

Connections::~Connections() = default;

// The key joins status, direction and store path, so status 5 on a read gives "5r" followed by the
// path. A write failure with the same status, or any change of store, is therefore shown again.
void Connections::ReportSettingsFailure(long status, std::string_view section, std::string_view name, bool writing) {
  std::string text = SettingsFailureText(status, section, name, writing);
  // The same failure again (the store is still unusable) is not shown again.
  std::string key = std::to_string(status) + (writing ? "w" : "r") + platform::registry::store_path();
  if (key == lastSettingsFailure_) return;
  lastSettingsFailure_ = key;
  prompt().Message(text, kProgramTitle, Buttons::kOk, Icon::kCritical);
}

// The failure is reported here and not returned; the caller gets the value as ReadSetting left it.
std::string Connections::GetSetting(std::string_view section, std::string_view name) {
  std::string value;
  long s = ReadSetting(section, name, &value);
  if (s != 0) {
    ReportSettingsFailure(s, section, name, false);
  } else {
    // Clearing on success is what lets a store that recovers and then fails again be reported once
    // more.
    lastSettingsFailure_.clear();
  }
  return value;
}

// Reports the same way as GetSetting once only, but with writing set, so a write failure is keyed
// apart from a read failure with the same status.
bool Connections::SaveSetting(std::string_view section, std::string_view name, std::string_view value) {
  long s = WriteSetting(section, name, value);
  if (s != 0) {
    ReportSettingsFailure(s, section, name, true);
    return false;
  }
  lastSettingsFailure_.clear();
  return true;
}

// Parses into a fresh table and assigns it only when it has entries, so a failed load keeps
// whatever table was held before rather than a half-filled one.
void Connections::LoadErrorTexts() {
  std::filesystem::path path = programDir_ / kErrorTextFile;
  std::error_code ec;
  std::ifstream in;
  // Only a regular file is opened, so a directory of that name leaves the stream closed and leads
  // to the message below.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
  std::stringstream content;
  if (in.is_open()) content << in.rdbuf();
  ErrorTexts parsed;
  // A stream that went bad during the copy is not parsed, so partial content never becomes the
  // table.
  if (in.is_open() && !in.bad()) parsed.Parse(content.str());
  // An empty or garbled file leaves the user just as blind as a missing one.
  if (parsed.empty()) {
    prompt().Message(
        "The error texts could not be read from " + path.string() + ". Errors will be shown by number only.",
        kProgramTitle, Buttons::kOk, Icon::kExclamation);
    return;
  }
  ErrorTexts_ = std::move(parsed);
  if (!ErrorTexts_.duplicates().empty()) {
    std::string numbers;
    // Numbers are listed in the order they were met, once for each repeat: a number filed three
    // times appears twice in the list.
    for (int32_t n : ErrorTexts_.duplicates()) {
      if (!numbers.empty()) numbers += ' ';
      numbers += std::to_string(n);
    }
    prompt().Message(
        path.string() + " files these error numbers more than once; their first texts are used: " + numbers,
        kProgramTitle, Buttons::kOk, Icon::kExclamation);
  }
}

// An unknown number still produces visible text: 12345 with no entry gives "Error 12345: no
// description of this error is known".
std::string Connections::ErrorText(int32_t n) const {
  if (const std::string* text = ErrorTexts_.Find(n)) return *text;
  return "Error " + std::to_string(n) + ": no description of this error is known";
}

// NoteError comes first, so PeekProgram can classify the failure by its number even while its
// prompt is swapped. The title comes from the number's range, so 31100 gets "CLEARFILE Error".
void Connections::ShowError(int32_t n, std::string_view file, std::string_view record) {
  NoteError(n);
  prompt().Message(ErrorMessage(ErrorText(n), file, record), ErrorTitle(n), Buttons::kOk, Icon::kCritical);
}

// Unlike ShowError, this has no file or record context and no icon.
void Connections::ShowLoginFailure(int32_t n) {
  NoteError(n);
  prompt().Message(ErrorText(n), "Login Failure", Buttons::kOk, Icon::kNone);
}

// Both hooks are optional; when one is unset the call does nothing, so a front without a window
// needs no stub.
void Connections::Beep() {
  if (BeepHook) BeepHook();
}

void Connections::WaitCursor(bool on) {
  if (WaitCursorHook) WaitCursorHook(on);
}

// CurrentConnection is replaced even when the type is refused below, so after a false answer it
// holds the refused profile. Only a profile that cannot be read leaves it untouched.
bool Connections::SelectConnection(std::string_view name) {
  ConnectionInfo c;
  if (ReadProfile(name, &c) != 0) {
    prompt().Message("ERROR: Unable to open registry key!", "", Buttons::kOk, Icon::kNone);
    return false;
  }
  // The stored spelling is kept for the message, so the user sees the type as it was entered.
  std::string stored = c.DatabaseType;
  c.DatabaseType = UpperCase(stored);
  CurrentConnection = c;
  switch (KindOfType(c.DatabaseType)) {
    case DatabaseKind::kJBase:
      prompt().Message("jBase is not yet implemented", "", Buttons::kOk, Icon::kNone);
      return false;
    case DatabaseKind::kUnknown:
      prompt().Message("No Method for database type: " + stored, "", Buttons::kOk, Icon::kNone);
      return false;
    default: return true;
  }
}

// A linear search by exact, case-sensitive name; null when no session of that name was kept.
DatabaseSession* Connections::Session(std::string_view connection) {
  for (auto& [name, session] : Sessions_)
    if (name == connection) return session.get();
  return nullptr;
}

// The backend is chosen from CurrentConnection's type, so SelectConnection must have run first.
// When MakeBackend gives no backend, the answer is false with no message from here.
bool Connections::ConnectSession(const std::string& account, const std::string& address, const std::string& user,
                                 std::string password) {
  std::unique_ptr<DatabaseBackend> backend = MakeBackend(KindOfType(CurrentConnection.DatabaseType), *this);
  std::unique_ptr<DatabaseSession> session;
  if (backend) session = backend->Connect(account, address, user, password);
  // Not kept: overwrite the copy before its memory is given back.
  explicit_bzero(password.data(), password.size());
  if (!session) return false;
  // A second login under the same name keeps the first session; this one ends here.
  if (Session(CurrentConnection.ConnectionName) != nullptr) {
    // The new session is ended at once, but the login still answers true, because the kept session
    // serves that name.
    session->Disconnect();
    return true;
  }
  // Appending gives the login order that the header describes.
  Sessions_.emplace_back(CurrentConnection.ConnectionName, std::move(session));
  return true;
}

// Sessions that are not Quen are ended first, in login order; Quen sessions are ended only after
// all of those succeeded. One failure returns at once and leaves the later sessions, including
// every Quen one, connected. Entries stay in Sessions_ either way, so Session() still finds them.
void Connections::DisconnectAll() {
  for (auto& [name, session] : Sessions_) {
    if (session->kind() == DatabaseKind::kQuen) continue;
    if (!session->Disconnect()) return;
  }
  for (auto& [name, session] : Sessions_)
    if (session->kind() == DatabaseKind::kQuen) session->Disconnect();
}

// Both refusals answer null, which TextOf and Write turn into empty text or false.
DatabaseSession* Connections::SessionOfKind(std::string_view connection, DatabaseKind kind) {
  DatabaseSession* s = Session(connection);
  if (s == nullptr) {
    prompt().Message("There is no open connection named \"" + std::string(connection) + "\": log in first.",
                     kProgramTitle, Buttons::kOk, Icon::kExclamation);
    return nullptr;
  }
  if (s->kind() != kind) {
    prompt().Message("The connection \"" + std::string(connection) + "\" is of another database type.", kProgramTitle,
                     Buttons::kOk, Icon::kExclamation);
    return nullptr;
  }
  return s;
}

// For a missing session, SessionOfKind is called only for its "log in first" message. Its lookup
// fails again, so the kind is never compared.
ProgramText Connections::ReadProgram(std::string_view connection, const std::string& file, const std::string& program) {
  DatabaseSession* s = Session(connection);
  if (s == nullptr) {
    SessionOfKind(connection, DatabaseKind::kUnknown);
    // An empty ProgramText has ok false, which PeekProgram reads as a failure.
    return {};
  }
  return s->ReadProgram(file, program);
}

bool Connections::WriteProgram(std::string_view connection, const std::string& file, const std::string& program,
                               const std::string& text, bool ask) {
  DatabaseSession* s = Session(connection);
  if (s == nullptr) {
    SessionOfKind(connection, DatabaseKind::kUnknown);
    return false;
  }
  return s->WriteProgram(file, program, text, ask);
}

namespace {
// A null session, already reported, reads as empty text. The ok flag is dropped, so the caller
// cannot tell an empty program from a failed read.
std::string TextOf(DatabaseSession* s, const std::string& file, const std::string& program) {
  return s ? s->ReadProgram(file, program).text : std::string();
}
// Short-circuits on null, so a refused session never reaches a write.
bool Write(DatabaseSession* s, const std::string& file, const std::string& program, const std::string& text, bool ask) {
  return s && s->WriteProgram(file, program, text, ask);
}
}  // namespace

// Each typed variant refuses a connection whose session is of another kind before anything reaches
// the server.
std::string Connections::ReadProgramOrvane(std::string_view c, const std::string& f, const std::string& p) {
  return TextOf(SessionOfKind(c, DatabaseKind::kOrvane), f, p);
}
std::string Connections::ReadProgramVondrel(std::string_view c, const std::string& f, const std::string& p) {
  return TextOf(SessionOfKind(c, DatabaseKind::kVondrel), f, p);
}
std::string Connections::ReadProgramQuen(std::string_view c, const std::string& f, const std::string& p) {
  return TextOf(SessionOfKind(c, DatabaseKind::kQuen), f, p);
}
bool Connections::WriteProgramOrvane(std::string_view c, const std::string& f, const std::string& p,
                                     const std::string& t, bool ask) {
  return Write(SessionOfKind(c, DatabaseKind::kOrvane), f, p, t, ask);
}
bool Connections::WriteProgramVondrel(std::string_view c, const std::string& f, const std::string& p,
                                      const std::string& t, bool ask) {
  return Write(SessionOfKind(c, DatabaseKind::kVondrel), f, p, t, ask);
}
bool Connections::WriteProgramQuen(std::string_view c, const std::string& f, const std::string& p, const std::string& t,
                                   bool ask) {
  return Write(SessionOfKind(c, DatabaseKind::kQuen), f, p, t, ask);
}

namespace {

// Keeps what would have been shown and answers as nobody watching would: with the escape button.
class CapturingPrompt final : public Prompt {
 public:
  // Joins the texts with "; ", so messages A and then B give "A; B", which PeekProgram uses as its
  // reason.
  Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override {
    shown += (shown.empty() ? "" : "; ") + text;
    return quiet_.Message(text, title, buttons, icon);
  }
  // Input requests answer empty, since nobody is there to type.
  std::string Input(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string shown;

 private:
  UnattendedPrompt quiet_{DevNull()};
  // The stream is opened once per process, by the first call, and then reused.
  static std::FILE* DevNull() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
  }
};

}  // namespace

// Points active_ at the capturing prompt for one read, so every message the layer raises is
// collected instead of shown. lastError_ is zeroed first, so a number left by an earlier failure
// cannot make this read look like a missing program. A record-not-found status or a missing Quen
// item gives kMissing; any other failure gives kFailed with the captured messages as why.
Connections::ServerCopy Connections::PeekProgram(std::string_view connection, const std::string& file,
                                                 const std::string& program) {
  CapturingPrompt quiet;
  Prompt* was = active_;
  active_ = &quiet;
  lastError_ = 0;
  ProgramText t = ReadProgram(connection, file, program);
  // Restored before the result is examined, so later messages reach the user again.
  active_ = was;
  ServerCopy c;
  if (t.ok) {
    c.state = ServerCopy::kRead;
    c.text = std::move(t.text);
  } else if (lastError_ == zelrpc::kRecordNotFound || lastError_ == kQuenItemMissing) {
    c.state = ServerCopy::kMissing;
  } else {
    // A failure that raised no message still gets a reason.
    c.why = quiet.shown.empty() ? "the server did not answer" : quiet.shown;
  }
  return c;
}

// Only the first entry of that name is examined. An active session is kept and answers false, as
// does a name with no entry. Erasing destroys the session, so pointers to it obtained from
// Session() must not be used afterwards.
bool Connections::ForgetDeadSession(std::string_view connection) {
  for (auto it = Sessions_.begin(); it != Sessions_.end(); ++it) {
    if (it->first != connection) continue;
    if (it->second->IsActive()) return false;
    Sessions_.erase(it);
    return true;
  }
  return false;
}

// Each value goes through GetSetting, so a store failing the same way is shown only once across
// the three reads.
CompileOptions LoadCompileOptions(Connections& connections) {
  CompileOptions o;
  o.OrvaneFlavor = connections.GetSetting("Options", "Orvane-Flavor");
  o.EclType = connections.GetSetting("Options", "ECL-Type");
  o.TornvelCompile = connections.GetSetting("Options", "Tornvel-Compile");
  return o;
}

}  // namespace penlow
