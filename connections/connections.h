// The live connections of a program that reaches servers (the editor, the language server): the
// connection profiles, the login, one session per logged-in profile, the settings store with
// its failures told once, and the error texts the failures are shown with. It holds no window
// or document state, so that every front builds it alone. Failures reach the user through its
// Prompt.
#pragma once

#include "connections/compile_text.h"
#include "connections/database.h"
#include "connections/error_texts.h"
#include "connections/profiles.h"
#include "connections/prompt.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penlow {

inline constexpr std::string_view kErrorTextFile = "Ovoaif.txt";

// Where the data files are: beside the program in a build tree, ../share/penlow when installed.
std::filesystem::path DataFolder(std::filesystem::path programDir);

class Connections : public DatabaseReporter {
 public:
  // programDir: the program's folder. The data files ("Ovoaif.txt", "Zelref.txt", ...) are
  // beside it in a build tree, and in share/penlow beside its bin/ in an installed tree;
  // programDir() answers the folder that holds them (the program's when neither does).
  Connections(Prompt& prompt, std::filesystem::path programDir);
  ~Connections() override;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  Prompt& prompt() override { return *active_; }
  const std::filesystem::path& programDir() const { return programDir_; }

  // Settings below HKEY_LOCAL_MACHINE\Software\Penlow. A failing store is reported once until
  // it works again, so that a window reading five values does not show five boxes.
  std::string GetSetting(std::string_view section, std::string_view name);
  bool SaveSetting(std::string_view section, std::string_view name, std::string_view value);

  // Error texts from "Ovoaif.txt" beside the program. A missing or unreadable file, or a
  // number filed twice, is reported; the program runs on with what could be read.
  void LoadErrorTexts();
  const ErrorTexts& errorTexts() const { return ErrorTexts_; }
  // The error box of a server error: category title, text, file and record. A number without
  // a text is shown with a generic one, so that no failure looks like success.
  void ShowError(int32_t n, std::string_view file, std::string_view record) override;
  // A failed login or disconnect: the error's text titled "Login Failure".
  void ShowLoginFailure(int32_t n) override;
  // The text of error n, or a generic one naming the number.
  std::string ErrorText(int32_t n) const;

  void NoteError(int32_t n) override { lastError_ = n; }

  // The stored program read without telling the user anything, for the checks around a save:
  // read, missing (deleted on the server), or failed with why.
  struct ServerCopy {
    enum State { kRead, kMissing, kFailed } state = kFailed;
    std::string text;
    std::string why;
  };
  ServerCopy PeekProgram(std::string_view connection, const std::string& file, const std::string& program);

  // A session whose connection is gone (the server went away): dropped, so that the next use
  // logs in again. True when there was one to drop.
  bool ForgetDeadSession(std::string_view connection);

  // The front's hooks for a beep and the wait cursor (nothing when unset).
  std::function<void()> BeepHook;
  std::function<void(bool)> WaitCursorHook;
  void Beep() override;
  void WaitCursor(bool on) override;

  // The profile being logged in or browsed (type upper-cased), and the last login's result.
  ConnectionInfo CurrentConnection;
  bool LoginSucceeded = false;

  // Reads a stored profile into CurrentConnection (type upper-cased). Shows the refusal and
  // answers false for a profile that cannot be read, jBase and unknown types.
  bool SelectConnection(std::string_view name);

  // One session per logged-in profile, keyed by the profile's name, in login order; entries
  // stay until the program ends.
  DatabaseSession* Session(std::string_view connection);
  size_t SessionCount() const { return Sessions_.size(); }

  // Logs in to CurrentConnection's kind and keeps the session under its name (an existing
  // entry of that name stays). The password goes to the session only and is not kept here.
  bool ConnectSession(const std::string& account, const std::string& address, const std::string& user,
                      std::string password);
  // Ends every session, stopping at the first that reports an error (shown as a login failure).
  void DisconnectAll();

  // Program text through the session of a connection; each reports its own failures. The
  // Read procedures give the empty text after an error; ReadProgram tells the two apart.
  ProgramText ReadProgram(std::string_view connection, const std::string& file, const std::string& program);
  bool WriteProgram(std::string_view connection, const std::string& file, const std::string& program,
                    const std::string& text, bool ask);
  std::string ReadProgramOrvane(std::string_view connection, const std::string& file, const std::string& program);
  std::string ReadProgramVondrel(std::string_view connection, const std::string& file, const std::string& program);
  std::string ReadProgramQuen(std::string_view connection, const std::string& file, const std::string& program);
  bool WriteProgramOrvane(std::string_view connection, const std::string& file, const std::string& program,
                          const std::string& text, bool ask);
  bool WriteProgramVondrel(std::string_view connection, const std::string& file, const std::string& program,
                           const std::string& text, bool ask);
  bool WriteProgramQuen(std::string_view connection, const std::string& file, const std::string& program,
                        const std::string& text, bool ask);

 protected:
  void ReportSettingsFailure(long status, std::string_view section, std::string_view name, bool writing);

 private:
  // The session of a connection when it is of the kind; else the user is told and null.
  DatabaseSession* SessionOfKind(std::string_view connection, DatabaseKind kind);

  std::vector<std::pair<std::string, std::unique_ptr<DatabaseSession>>> Sessions_;

  Prompt& prompt_;
  Prompt* active_ = &prompt_;
  int32_t lastError_ = 0;
  std::filesystem::path programDir_;
  ErrorTexts ErrorTexts_;
  std::string lastSettingsFailure_;
};

// The compile settings as the Setup window stored them.
CompileOptions LoadCompileOptions(Connections& connections);

}  // namespace penlow
