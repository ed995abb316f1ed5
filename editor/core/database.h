// The database layer: one backend per kind of server behind one interface. Orvane and Vondrel
// are reached through the object library's session control (created by its registered class
// and called by member name), Ganth Quen through the Quen class library. Nothing here draws:
// the user is told things through a DatabaseReporter, which the tests answer.
#pragma once

#include "editor/core/database_kind.h"
#include "editor/core/prompt.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

struct CompileOptions;

inline constexpr std::string_view kSessionClass = "Tavrin.ZeloaifCtrl";
inline constexpr std::string_view kQuenEnvironmentClass = "quenclodbc.clsQuenEnvironment";
inline constexpr std::string_view kQuenDynamicArrayClass = "quenclodbc.clsQuenDynamicArray";

// The listing commands, sent as they stand.
inline constexpr std::string_view kOrvaneFileSelect = "SSELECT VOC WITH F1 LIKE ...F...";
// The directory files (types 1 and 19) picked by the server from the type its VOC dictionary
// gives each file, so that the listing opens none of them; where that select is refused or
// selects nothing, the files are opened one by one.
inline constexpr std::string_view kOrvaneDirectoryFileSelect = "SSELECT VOC WITH FILE.TYPE = 1 OR WITH FILE.TYPE = 19";
inline constexpr std::string_view kVondrelFileSelect = "SSELECT VOC WITH F1 LIKE ...DIR...";
inline constexpr std::string_view kQuenFileSelect = "SELECT MD = '[BP]'";

// How the layer tells the user about failures and waits.
class DatabaseReporter {
 public:
  virtual ~DatabaseReporter() = default;
  virtual Prompt& prompt() = 0;
  // A server or library error with its category title; file and record as far as known.
  virtual void ShowError(int32_t n, std::string_view file, std::string_view record) = 0;
  // A failed login or disconnect, titled "Login Failure".
  virtual void ShowLoginFailure(int32_t n) = 0;
  virtual void Beep() {}
  virtual void WaitCursor(bool /*on*/) {}
  // The number of a failure about to be shown (a server status or a library error).
  virtual void NoteError(int32_t /*n*/) {}
};

// The library error a Quen read raises for an item that does not exist.
inline constexpr int32_t kQuenItemMissing = static_cast<int32_t>(0x80040400u) + 2;

struct ProgramText {
  std::string text;  // bytes in the ANSI code page
  bool ok = false;   // false after an error that was shown: the text is not the whole program
};

// One logged-in connection.
class DatabaseSession {
 public:
  virtual ~DatabaseSession() = default;
  virtual DatabaseKind kind() const = 0;
  virtual bool IsActive() = 0;

  // The program as the editor shows it: Orvane exactly as stored, Vondrel and Quen one line
  // per field, each ending in CR LF.
  virtual ProgramText ReadProgram(const std::string& file, const std::string& program) = 0;
  // Stores the editor's text. With ask, an existing program is only replaced after the user
  // agrees. False when the user declined or an error stopped it (the error was shown).
  virtual bool WriteProgram(const std::string& file, const std::string& program, const std::string& text,
                            bool ask) = 0;

  // The account's program files, as the server lists them; false when nothing could be listed.
  virtual bool ListFiles(std::vector<std::string>* files) = 0;
  // The programs of one file, without compiled forms; false after a shown error.
  virtual bool ListPrograms(const std::string& file, std::vector<std::string>* programs) = 0;

  // Runs a command on the server: its output, or nothing after its error was shown (with file
  // and record as the context).
  virtual std::optional<std::string> Execute(const std::string& command, std::string_view file,
                                             std::string_view record) = 0;
  // Compiles a stored program with the server's compiler: the output to show, or nothing after
  // an error that was shown.
  virtual std::optional<std::string> Compile(const std::string& file, const std::string& program,
                                             const CompileOptions& options) = 0;

  // Ends the session; false after an error, which was shown as a login failure.
  virtual bool Disconnect() = 0;
};

class DatabaseBackend {
 public:
  virtual ~DatabaseBackend() = default;
  virtual DatabaseKind kind() const = 0;
  // Logs in; null after the reason was shown. The password is passed on and not kept.
  virtual std::unique_ptr<DatabaseSession> Connect(const std::string& account, const std::string& address,
                                                   const std::string& user, const std::string& password) = 0;
};

// The backend of a kind; null for jBase and unknown kinds, which have none.
std::unique_ptr<DatabaseBackend> MakeBackend(DatabaseKind kind, DatabaseReporter& reporter);

// The Quen connection string: DSN=address;UID=user;PWD=password;ACCOUNT=account.
std::string QuenConnectionString(std::string_view account, std::string_view address, std::string_view user,
                                 std::string_view password);

// The editor's text as lines, as the editor control numbers them (a line break is CR LF or LF;
// text ending in a line break has an empty last line).
std::vector<std::string> EditorLines(std::string_view text);
// The record the Vondrel and Quen writes store: one field per line without its line end, tabs
// as five spaces, trailing blank fields dropped (the first field always stays).
std::string RecordFromLines(const std::vector<std::string>& lines, char fieldMark);
// A record as the editor shows it: every field followed by CR LF (an empty record is empty).
std::string TextFromRecord(std::string_view record, char fieldMark);

}  // namespace penlow
