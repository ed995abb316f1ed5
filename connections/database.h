// The database layer: one interface over every kind of server, and a backend per kind behind
// it (tavrin_backend.h for Orvane and Vondrel, quen_backend.h for Ganth Quen). Nothing here
// draws: the user is told things through a DatabaseReporter, which the tests answer.
#pragma once

#include "connections/database_kind.h"
#include "connections/prompt.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

struct CompileOptions;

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
  virtual bool WriteProgram(const std::string& file, const std::string& program, const std::string& text, bool ask) = 0;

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

// The editor's text as lines, as the editor control numbers them (a line break is CR LF or LF;
// text ending in a line break has an empty last line).
std::vector<std::string> EditorLines(std::string_view text);
// The record the Vondrel and Quen writes store: one field per line without its line end, tabs
// as five spaces, trailing blank fields dropped (the first field always stays).
std::string RecordFromLines(const std::vector<std::string>& lines, char fieldMark);
// A record as the editor shows it: every field followed by CR LF (an empty record is empty).
std::string TextFromRecord(std::string_view record, char fieldMark);

}  // namespace penlow
