// The language server's state without the protocol: the open documents and their analyses,
// the programs around them (a local folder, or a file on a server through the connections
// room), and the settings. The protocol front (server.h) turns requests into calls
// of this and the answers into JSON; nothing here sees JSON.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/hover.h"
#include "analysis/vocabulary.h"
#include "connections/connections.h"
#include "connections/prompt.h"
#include "editor/core/formatter.h"
#include "editor/core/local_files.h"
#include "lsp/text.h"
#include "lsp/uri.h"

namespace penlow::lsp {

// How the server logs in to a connection profile. The password is never a setting itself: it is
// read from a file or an environment variable when the login needs it.
struct Login {
  std::string user;
  std::string password_file;
  std::string password_variable;
};

struct Settings {
  std::optional<int> margin, indent;                          // unset: the editor's Setup values in the settings store
  analysis::ServerKind kind = analysis::ServerKind::kOrvane;  // of local programs
  bool compile_on_save = true;
  // What local program files end in beyond the program's name; any other file is named whole.
  std::vector<std::string> extensions = {".bas", ".b"};
  std::map<std::string, Login> logins;  // by connection name
};

inline constexpr const char* kDefaultUserVariable = "PENLOW_USER";
inline constexpr const char* kDefaultPasswordVariable = "PENLOW_PASSWORD";

// A diagnostic in engine coordinates (line, byte column).
struct Diagnostic {  // message in UTF-8
  analysis::Span where;
  analysis::Severity severity = analysis::Severity::kError;
  std::string message;
  std::string source;  // "penlow" (the checker) or "compiler"
};

struct Document {
  std::string uri;  // as the client sent it
  DocumentName name;
  int version = 0;
  DocumentText text;
  analysis::Options options;
  analysis::Analysis analysis;
  std::vector<Diagnostic> compiler;     // from the last compile, until the text changes
  std::optional<std::string> baseline;  // server programs: the copy read, which a write checks against
};

// A place in another document, to be named to the client.
struct Place {
  std::string uri;
  analysis::Span where;
  // Its text, to translate the span: one copy per document, shared by all its places.
  std::shared_ptr<const DocumentText> text;
};

// A long search stopped by its stop token.
struct Cancelled {};

// What the user is told: messages of the database layer and the server's own.
enum class MessageType { kError = 1, kWarning = 2, kInfo = 3, kLog = 4 };
using Notifier = std::function<void(MessageType, const std::string&)>;

class Workspace {
 public:
  // data_dir holds Zelref.txt, Hover.txt and Ovoaif.txt. The vocabulary is needed; without it
  // ok() is false and why() says so.
  Workspace(const std::filesystem::path& data_dir, Notifier notify);
  ~Workspace();
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  void SetRoot(std::optional<std::filesystem::path> root);
  const std::optional<std::filesystem::path>& root() const { return root_; }
  void SetSettings(Settings settings);
  // Files were added, removed or saved: the lists of programs are made again when next asked.
  void ForgetLists() {
    local_list_.reset();
    included_items_.reset();
    server_lists_.clear();
  }
  const Settings& settings() const { return settings_; }
  // The lock the caller holds around every call: database calls and long searches let go of
  // it, so that other requests are answered meanwhile. Database calls are made by one thread.
  void SetLock(std::mutex* lock) { lock_ = lock; }

  // ---- documents ----
  // Shared, so that a request that let go of the lock still holds the document it works on.
  std::shared_ptr<Document> Find(const std::string& uri);
  // Opens (or replaces) a document; nothing and why for a URI it cannot name.
  std::shared_ptr<Document> Open(const std::string& uri, std::string text, int version, std::string* why);
  void Close(const std::string& uri);
  std::vector<const Document*> Documents() const;
  void Changed(Document& d);  // after its text changed: analysed again
  std::vector<Diagnostic> Diagnostics(const Document& d) const;

  // ---- queries ----
  std::vector<analysis::OutlineEntry> Outline(const Document& d) const;
  std::optional<Place> Definition(const Document& d, analysis::Position at);
  // Throws Cancelled when stop is requested.
  std::vector<Place> References(const Document& d, analysis::Position at, bool include_declaration,
                                std::stop_token stop = {});
  analysis::Completion Complete(const Document& d, analysis::Position at);
  struct Hover {
    std::string text;
    analysis::Span where;
  };
  std::optional<Hover> HoverAt(const Document& d, analysis::Position at) const;
  FormatOptions Formatting();
  const analysis::Vocabulary& vocabulary() const { return vocabulary_; }

  // ---- programs on servers ----
  // The program's text from its server; nothing after a failure that was told.
  std::optional<std::string> ReadProgram(const ServerProgram& p);
  // Writes the text of an open server document; false after a failure that was told. Without
  // force, a program changed or deleted on the server since it was read is not replaced.
  bool WriteProgram(const std::shared_ptr<Document>& d, const std::string& bytes, bool force);
  // Compiles the saved program; its listing's lines become the document's compiler
  // diagnostics. The output, for the log.
  std::optional<std::string> Compile(const std::shared_ptr<Document>& d);

 private:
  DatabaseSession* SessionFor(const std::string& connection);
  std::optional<std::string> Password(const std::string& connection, const Login& login);
  std::optional<Place> ProgramPlace(const Document& from, std::string name);
  std::optional<Place> IncludePlace(const Document& from, const std::string& file, const std::string& item);
  std::optional<Place> LocalPlace(const std::filesystem::path& path);
  std::optional<Place> ServerPlace(const ServerProgram& p);
  std::optional<std::filesystem::path> Inside(const std::filesystem::path& candidate,
                                              const std::filesystem::path& folder) const;
  const std::vector<std::filesystem::path>& LocalPrograms();
  std::string LocalProgramName(const std::filesystem::path& p) const;
  std::vector<std::string> ProgramNames(const Document& d);
  analysis::Options OptionsFor(const DocumentName& name);

  class Relay;
  class Outside;
  std::mutex* lock_ = nullptr;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<Connections> connections_;
  LocalHistory history_{HistoryFolder()};
  Notifier notify_;
  bool ok_ = false;
  std::string why_;
  analysis::Vocabulary vocabulary_;
  analysis::HoverTable hover_;
  std::optional<std::filesystem::path> root_;
  Settings settings_;
  std::map<std::string, std::shared_ptr<Document>> documents_;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> server_lists_;  // (connection, file)
  std::map<std::string, std::string> read_copies_;                // by program URI: the text last read
  std::optional<std::vector<std::filesystem::path>> local_list_;  // the workspace's programs
  // Upper case: the items the workspace's programs include (an open program that is one is read
  // as an include item: its includers provide its jump targets and block ends).
  std::optional<std::set<std::string>> included_items_;
  bool IsIncludedItem(const std::filesystem::path& path);
  // The labels of every item a local program includes, or nothing when one is not found.
  std::optional<std::vector<std::string>> IncludedLabels(const Document& d);
};

// A program name as a file or record name: the catalogue marks of a CALL ("*", "!") taken off;
// nothing for a name that would name a path ("/", "\", ".", "..", control characters).
std::optional<std::string> ProgramFileName(std::string_view name);

}  // namespace penlow::lsp
