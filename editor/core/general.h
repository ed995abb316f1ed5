// modGeneral: the editor's module state and the procedures the windows share. One instance
// lives for the run; windows get it by reference. Failures reach the user through its Prompt.
#pragma once

#include "editor/core/database.h"
#include "editor/core/document_info.h"
#include "editor/core/error_texts.h"
#include "editor/core/local_files.h"
#include "editor/core/profiles.h"
#include "editor/core/prompt.h"
#include "editor/core/setup.h"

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
inline constexpr std::string_view kReadMeFile = "ReadMe.rtf";

// Where the data files are: beside the program in a build tree, ../share/penlow when installed.
std::filesystem::path DataFolder(std::filesystem::path programDir);

class modGeneral : public DatabaseReporter {
 public:
  // programDir: the program's folder. The data files ("Ovoaif.txt", "ReadMe.rtf", "Zelref.txt")
  // are beside it in a build tree, and in share/penlow beside its bin/ in an installed tree;
  // programDir() answers the folder that holds them (the program's when neither does).
  modGeneral(Prompt& prompt, std::filesystem::path programDir);
  ~modGeneral() override;

  Prompt& prompt() override { return *active_; }
  const std::filesystem::path& programDir() const { return programDir_; }

  // Settings below HKEY_LOCAL_MACHINE\Software\Penlow. A failing store is reported once until
  // it works again, so that a window reading five values does not show five boxes.
  std::string GetSetting(std::string_view section, std::string_view name);
  bool SaveSetting(std::string_view section, std::string_view name, std::string_view value);

  // The recent-file captions, newest first; a missing list is empty without a message.
  std::vector<std::string> RecentFileCaptions();
  // Puts the program at the top of the list, then asks the windows to refill their menus.
  bool AddRecentFile(std::string_view connection, std::string_view file, std::string_view program);
  std::function<void()> RecentFilesChanged;

  // Error texts from "Ovoaif.txt" beside the program. A missing or unreadable file, or a
  // number filed twice, is reported; the editor runs on with what could be read.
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

  // The copies saves replaced (under the user's data folder), and how many are kept of each
  // program (Options\LocalHistory, 20 when unset).
  LocalHistory& History() { return history_; }
  int HistoryLimit();
  // The recovery files of this run's unsaved windows; null where none are kept (the tests
  // of other things, a run that could not make its folder).
  RecoveryStore* Recovery = nullptr;

  // The windows' hooks for a beep and the wait cursor (nothing when unset).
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

  // Upper-case mode, mirrored in Options\ToUpperCase ("True"/"False").
  bool UpperCaseMode = false;
  // Reads the stored mode into UpperCaseMode.
  bool ReadUpperCaseMode();
  // Stores and sets the mode.
  void SetUpperCaseMode(bool on);
  // Switches the keyboard's Caps Lock to on; a machine without a display has nothing to switch.
  void SetCapsLock(bool on);

  // The Setup window's values, and storing them after the indent/margin check.
  SetupValues LoadSetup();
  bool SaveSetup(const SetupValues& v);

  // The document table: slot 0 only at start.
  std::vector<DocumentInfo> Documents;
  void ResetDocuments();

 private:
  void ReportSettingsFailure(long status, std::string_view section, std::string_view name, bool writing);
  // The session of a connection when it is of the kind; else the user is told and null.
  DatabaseSession* SessionOfKind(std::string_view connection, DatabaseKind kind);

  std::vector<std::pair<std::string, std::unique_ptr<DatabaseSession>>> Sessions_;

  Prompt& prompt_;
  Prompt* active_ = &prompt_;
  int32_t lastError_ = 0;
  LocalHistory history_{UserDataFolder() / "history"};
  std::filesystem::path programDir_;
  ErrorTexts ErrorTexts_;
  std::string lastSettingsFailure_;
};

}  // namespace penlow
