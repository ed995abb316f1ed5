/*
 * Holds the open documents and answers the language server's queries about them, reaching other
 * programs in the local folder or on a database server. Changed analyzes each opened or changed
 * document with the vocabulary read from the syntax file. Definition, References and Complete then
 * resolve names to places through ProgramPlace and IncludePlace, which look in open documents
 * first, then on disk inside the workspace root, or through a session from SessionFor. The lists
 * of local programs, included items and server programs are cached and reset by SetRoot, Open and
 * WriteProgram. Database calls and file walks run inside Outside, which lets go of lock_ while
 * they run, so anything they need is copied before.
 */
#include "lsp/workspace.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "analysis/queries.h"
#include "platform/text/ascii.h"
#include "connections/compile_text.h"
#include "connections/profiles.h"
#include "connections/settings.h"
#include "editor/core/syntax.h"

namespace penlow::lsp {

namespace fs = std::filesystem;
namespace an = analysis;

namespace {

// A workspace walk stops here, so that a folder of millions of files cannot stall every request.
constexpr size_t kMaxWalkedFiles = 20000;
// 16u << 20 is 16 MiB (16 × 1,048,576 bytes). ReadBytes skips any larger file.
constexpr uintmax_t kMaxProgramBytes = 16u << 20;
// Programs of a server file read for workspace references, at most.
constexpr size_t kMaxServerPrograms = 500;

// Gives nothing when the path is not a regular file, its size is over the limit or the read fails.
// A failing file_size reports uintmax_t(-1), which is over the limit, so an unsizable file is
// skipped too.
std::optional<std::string> ReadBytes(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec) || fs::file_size(p, ec) > kMaxProgramBytes) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

// Has no size limit and reports no error: a file that cannot be opened yields an empty string.
std::string ReadSmallFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The profile's type is compared in upper case; any kind other than the two named falls back to
// kOrvane.
an::ServerKind KindOfProfile(std::string_view type) {
  switch (KindOfType(UpperCase(type))) {
    case DatabaseKind::kVondrel: return an::ServerKind::kVondrel;
    case DatabaseKind::kQuen: return an::ServerKind::kQuen;
    default: return an::ServerKind::kOrvane;
  }
}

}  // namespace

// The database layer's prompt: what it would show in a box goes to the client as a message,
// answered as nobody could (the box's escape button), so that no request waits for a person.
class Workspace::Relay final : public Prompt {
 public:
  explicit Relay(Notifier& notify) : notify_(notify) {}
  // A critical icon maps to an error, an exclamation to a warning and anything else to info. The
  // answer is OK for an OK box, No for a yes/no question and Cancel otherwise, so no question is
  // ever answered yes.
  Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override {
    MessageType type = icon == Icon::kCritical      ? MessageType::kError
                       : icon == Icon::kExclamation ? MessageType::kWarning
                                                    : MessageType::kInfo;
    if (title == "Login Failure") type = MessageType::kError;
    // Title and text are program bytes, so they are converted to UTF-8 before they reach the
    // client.
    notify_(type, Utf8FromBytes(title.empty() ? text : title + ": " + text));
    switch (buttons) {
      case Buttons::kOk: return Answer::kOk;
      case Buttons::kYesNo: return Answer::kNo;
      default: return Answer::kCancel;
    }
  }
  // Warns and returns an empty answer; the third argument, the default, is ignored.
  std::string Input(const std::string& prompt, const std::string& title, const std::string&) override {
    notify_(MessageType::kWarning,
            Utf8FromBytes(title + ": " + prompt + " (not asked: a language server has nobody to ask)"));
    return {};
  }

 private:
  Notifier& notify_;
};

// Let go of the caller's lock for a database call or a search, and take it again after; what
// the call needs of the state is read before.
class Workspace::Outside {
 public:
  // A null lock means the caller holds none, and nothing is released or taken again. Copying is
  // deleted so that the lock is taken back exactly once.
  explicit Outside(std::mutex* lock) : lock_(lock) {
    if (lock_) lock_->unlock();
  }
  ~Outside() {
    if (lock_) lock_->lock();
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;

 private:
  std::mutex* lock_;
};

// Strips the leading "*" and "!" marks, then refuses any name that could leave a folder once
// joined to a path: empty, "." or "..", or holding a slash, a backslash or a control character.
// "*!CUST" gives "CUST".
std::optional<std::string> ProgramFileName(std::string_view name) {
  while (!name.empty() && (name.front() == '*' || name.front() == '!')) name.remove_prefix(1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(name);
}

// The Relay is made first because Connections is built on it. Without a usable syntax the
// constructor returns with why_ set and ok_ false, and connections_ stays null, which the
// destructor checks.
Workspace::Workspace(const fs::path& data_dir, Notifier notify) : notify_(std::move(notify)) {
  relay_ = std::make_unique<Relay>(notify_);
  SyntaxDefinition syntax = ReadSyntaxDefinition(data_dir / kSyntaxFile);
  if (!syntax.usable()) {
    why_ = "no keywords to read programs with: " + syntax.problem;
    return;
  }
  vocabulary_ = an::Vocabulary(syntax.lists.comments, syntax.lists.delimiters, syntax.lists.keywords);
  std::error_code ec;
  if (fs::is_regular_file(data_dir / an::kHoverFile, ec))
    hover_ = an::HoverTable(ReadSmallFile(data_dir / an::kHoverFile));
  connections_ = std::make_unique<Connections>(*relay_, data_dir);
  connections_->LoadErrorTexts();
  ok_ = true;
}

Workspace::~Workspace() {
  if (connections_) connections_->DisconnectAll();
}

// Both caches are built from the root, so they are dropped with it.
void Workspace::SetRoot(std::optional<fs::path> root) {
  root_ = std::move(root);
  local_list_.reset();
  included_items_.reset();
}

// The set is built once per root, from the items every local program includes, upper-cased. A file
// counts as included when its file name or its stem matches: "HEADER.INC" matches an item named
// HEADER.INC or HEADER.
bool Workspace::IsIncludedItem(const fs::path& path) {
  if (!root_) return false;
  if (!included_items_) {
    included_items_.emplace();
    for (const fs::path& p : LocalPrograms()) {
      if (p == path) continue;
      for (const std::string& item : an::IncludedItems(ReadSmallFile(p), vocabulary_))
        included_items_->insert(platform::text::upper(item));
    }
  }
  return included_items_->count(platform::text::upper(path.filename().string())) != 0 ||
         included_items_->count(platform::text::upper(path.stem().string())) != 0;
}

void Workspace::SetSettings(Settings settings) {
  settings_ = std::move(settings);
  // The kind of local programs may have changed what their analysis says.
  for (auto& [uri, d] : documents_) {
    // Only a document whose kind differs is taken up and reanalyzed; it then also takes the
    // recomputed fragment flag.
    an::Options o = OptionsFor(d->name);
    if (o.kind != d->options.kind) {
      d->options = o;
      Changed(*d);
    }
  }
}

// The kind comes from the settings unless the document is a server program whose profile reads
// (ReadProfile returns 0); then it follows the profile's database type. A fragment is a local file
// that another program includes or that looks like an include item by its folder and name, or a
// server program that looks like one by its file and program.
an::Options Workspace::OptionsFor(const DocumentName& name) {
  an::Options o;
  o.kind = settings_.kind;
  if (name.program) {
    ConnectionInfo c;
    if (ReadProfile(name.program->connection, &c) == 0) o.kind = KindOfProfile(c.DatabaseType);
  }
  if (name.path) {
    o.fragment = IsIncludedItem(*name.path) ||
                 an::LooksLikeIncludeItem(name.path->parent_path().filename().string(), name.path->filename().string());
  }
  if (name.program) o.fragment = an::LooksLikeIncludeItem(name.program->file, name.program->program);
  return o;
}

std::shared_ptr<Document> Workspace::Find(const std::string& uri) {
  auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : it->second;
}

// A parse failure returns null with why set. A server program read here earlier gets that read
// copy as its baseline, which WriteProgram later checks against. Opening an already open URI
// replaces its document.
std::shared_ptr<Document> Workspace::Open(const std::string& uri, std::string text, int version, std::string* why) {
  std::optional<DocumentName> name = ParseUri(uri, why);
  if (!name) return nullptr;
  auto d = std::make_shared<Document>();
  d->uri = uri;
  d->name = *name;
  d->version = version;
  d->text = DocumentText(std::move(text));
  d->options = OptionsFor(d->name);
  if (d->name.program) {
    auto read = read_copies_.find(ProgramUri(*d->name.program));
    if (read != read_copies_.end()) d->baseline = read->second;
  }
  Changed(*d);
  documents_[uri] = d;
  local_list_.reset();
  return d;
}

// A caller still holding the document's shared_ptr keeps it alive after it leaves the map.
void Workspace::Close(const std::string& uri) { documents_.erase(uri); }

std::vector<const Document*> Workspace::Documents() const {
  std::vector<const Document*> out;
  for (const auto& [uri, d] : documents_) out.push_back(d.get());
  return out;
}

// A second analysis runs only when the included labels can all be gathered. Compiler diagnostics
// are cleared because they belong to the old text.
void Workspace::Changed(Document& d) {
  d.analysis = an::Analyze(d.text.bytes(), vocabulary_, d.options);
  // A local program whose included items are all found is checked with their labels: a jump
  // to a label neither defines is then reported.
  if (d.name.path && !d.options.fragment && !d.analysis.includes.empty()) {
    if (std::optional<std::vector<std::string>> labels = IncludedLabels(d)) {
      an::Options o = d.options;
      o.included_labels = std::move(labels);
      d.analysis = an::Analyze(d.text.bytes(), vocabulary_, o);
    }
  }
  d.compiler.clear();
}

// Gives nothing when any include cannot be found or read, or itself includes more, so the document
// is checked without included labels rather than with a partial set. The labels of all the items
// are appended in order, duplicates included.
std::optional<std::vector<std::string>> Workspace::IncludedLabels(const Document& d) {
  std::vector<std::string> labels;
  for (const an::Include& inc : d.analysis.includes) {
    std::optional<Place> place = IncludePlace(d, inc.file, inc.item);
    if (!place || !place->text) return std::nullopt;
    an::Options o = d.options;
    o.fragment = true;
    const an::Analysis a = an::Analyze(place->text->bytes(), vocabulary_, o);
    // An item that includes others may hold labels this one level does not show.
    if (!a.includes.empty()) return std::nullopt;
    for (const an::Label& l : a.labels) labels.push_back(l.name);
  }
  return labels;
}

// The analysis problems come first, then the diagnostics of the last Compile.
std::vector<Diagnostic> Workspace::Diagnostics(const Document& d) const {
  std::vector<Diagnostic> out;
  for (const an::Problem& p : d.analysis.problems)
    out.push_back({p.where, p.severity, Utf8FromBytes(p.message), "penlow"});
  out.insert(out.end(), d.compiler.begin(), d.compiler.end());
  return out;
}

std::vector<an::OutlineEntry> Workspace::Outline(const Document& d) const { return an::Outline(d.analysis); }

std::optional<Workspace::Hover> Workspace::HoverAt(const Document& d, an::Position at) const {
  std::string_view line = an::HoverAt(d.text.bytes(), d.analysis, vocabulary_, hover_, at);
  if (line.empty()) return std::nullopt;
  std::optional<an::TokenAtPosition> token = an::TokenAt(d.text.bytes(), d.analysis, vocabulary_, at);
  // Without a token under the cursor, the range is the position itself with length 0.
  Hover h{std::string(line), {at.line, at.column, 0}};
  if (token) h.where = {at.line, token->token.column, token->token.length};
  return h;
}

FormatOptions Workspace::Formatting() {
  // Read here, not through the database layer, which another thread may be using.
  std::string margin, indent;
  // A setting that cannot be read only warns; formatting goes on with its default.
  for (auto [name, into] : {std::pair{kMargin, &margin}, std::pair{kIndent, &indent}})
    if (long s = ReadSetting(kOptions, name, into); s != 0)
      notify_(MessageType::kWarning, "The setting " + std::string(name) + " could not be read (" + std::to_string(s) +
                                         "); formatting with its default.");
  FormatOptions o = FormatOptionsFromSettings(margin, indent);
  // A margin or indent from the client's settings overrides the stored one, clamped to 0 through
  // kMaxFormatColumns.
  if (settings_.margin) o.Margin = std::clamp(*settings_.margin, 0, kMaxFormatColumns);
  if (settings_.indent) o.Indent = std::clamp(*settings_.indent, 0, kMaxFormatColumns);
  return o;
}

// ---- places of other programs ----

std::optional<fs::path> Workspace::Inside(const fs::path& candidate, const fs::path& folder) const {
  // Resolves both paths, then requires every component of the folder to start the candidate. With
  // folder /w, /w/a/../../etc/x resolves to /etc/x and is refused, and /wx/p is refused because
  // "wx" is not "w". The result is the resolved path of a regular file.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec) return std::nullopt;
  fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  // Compared by whole components, and after links are followed, so "../" and a link out of the
  // folder are both outside it.
  auto b = base.begin(), r = real.begin();
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *r != *b) return std::nullopt;
  if (!fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

std::optional<Place> Workspace::LocalPlace(const fs::path& path) {
  // An open document's text wins over the disk. fs::equivalent matches the same file under another
  // spelling or through a link, and the place then carries the open document's URI.
  for (auto& [uri, d] : documents_)
    if (d->name.path) {
      std::error_code ec;
      if (fs::equivalent(*d->name.path, path, ec))
        return Place{uri, {0, 0, 0}, std::make_shared<const DocumentText>(d->text)};
    }
  std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) return std::nullopt;
  return Place{FileUri(path), {0, 0, 0}, std::make_shared<const DocumentText>(DocumentText::FromBytes(*bytes))};
}

// Open documents come first. Otherwise a session is needed and the server copy is peeked with the
// lock let go. Unlike ReadProgram, this records no read copy or baseline, and a missing or failed
// copy gives nothing.
std::optional<Place> Workspace::ServerPlace(const ServerProgram& p) {
  const std::string uri = ProgramUri(p);
  for (auto& [open_uri, d] : documents_)
    if (d->name.program == p) return Place{open_uri, {0, 0, 0}, std::make_shared<const DocumentText>(d->text)};
  if (!SessionFor(p.connection)) return std::nullopt;
  Connections::ServerCopy copy;
  {
    Outside o(lock_);
    copy = connections_->PeekProgram(p.connection, p.file, p.program);
  }
  if (copy.state != Connections::ServerCopy::kRead) return std::nullopt;
  return Place{uri, {0, 0, 0}, std::make_shared<const DocumentText>(DocumentText::FromBytes(copy.text))};
}

std::optional<Place> Workspace::ProgramPlace(const Document& from, std::string name) {
  std::optional<std::string> file_name = ProgramFileName(name);
  if (!file_name) return std::nullopt;
  // A server program calls programs of its own connection and file.
  if (from.name.program) return ServerPlace({from.name.program->connection, from.name.program->file, *file_name});
  // Beside the calling program first, then anywhere in the workspace folder.
  const fs::path folder = from.name.path->parent_path();
  const fs::path limit = root_ ? *root_ : folder;
  std::vector<fs::path> candidates{folder / *file_name};
  // With the extension ".txt", CALC is tried as CALC and then as CALC.txt, before the workspace
  // walk matches names by LocalProgramName.
  for (const std::string& ext : settings_.extensions) candidates.push_back(folder / (*file_name + ext));
  for (const fs::path& c : candidates)
    if (std::optional<fs::path> p = Inside(c, limit)) return LocalPlace(*p);
  for (const fs::path& p : LocalPrograms())
    if (LocalProgramName(p) == *file_name) return LocalPlace(p);
  return std::nullopt;
}

std::optional<Place> Workspace::IncludePlace(const Document& from, const std::string& file, const std::string& item) {
  std::optional<std::string> item_name = ProgramFileName(item);
  if (!item_name) return std::nullopt;
  std::optional<std::string> file_name;
  // An empty file name means the item lives in the caller's own file.
  if (!file.empty() && !(file_name = ProgramFileName(file))) return std::nullopt;
  if (from.name.program) {
    const ServerProgram& p = *from.name.program;
    return ServerPlace({p.connection, file_name ? *file_name : p.file, *item_name});
  }
  // A local folder stands for a server file: an item of another file is in the folder of that
  // name, beside the program's folder or at the top of the workspace.
  const fs::path folder = from.name.path->parent_path();
  const fs::path limit = root_ ? *root_ : folder;
  std::vector<fs::path> folders;
  if (!file_name) {
    folders.push_back(folder);
  } else {
    folders.push_back(folder.parent_path() / *file_name);
    if (root_) folders.push_back(*root_ / *file_name);
    folders.push_back(folder / *file_name);
  }
  for (const fs::path& f : folders) {
    std::vector<fs::path> candidates{f / *item_name};
    for (const std::string& ext : settings_.extensions) candidates.push_back(f / (*item_name + ext));
    for (const fs::path& c : candidates)
      if (std::optional<fs::path> p = Inside(c, limit)) return LocalPlace(*p);
  }
  return std::nullopt;
}

// Program names hold dots (CUSTOMER.LIST): only an extension the settings name is a file's own.
std::string Workspace::LocalProgramName(const fs::path& p) const {
  // With the extension ".txt", "CUSTOMER.LIST.txt" gives CUSTOMER.LIST. A name that is only the
  // extension is kept whole, and the first matching extension wins.
  std::string name = p.filename().string();
  for (const std::string& ext : settings_.extensions)
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext))
      return name.substr(0, name.size() - ext.size());
  return name;
}

// The cache lasts until SetRoot or Open resets it; with no root the list is empty. An iteration
// error ends the walk quietly. The cap applies in walk order, and the sort comes after it so that
// results come in a stable order.
const std::vector<fs::path>& Workspace::LocalPrograms() {
  if (local_list_) return *local_list_;
  local_list_.emplace();
  if (!root_) return *local_list_;
  std::error_code ec;
  fs::recursive_directory_iterator it(*root_, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    // Hidden folders (.git, .vscode) and the extension's packages hold no programs.
    if (it->is_directory(ec)) {
      std::string n = p.filename().string();
      // disable_recursion_pending keeps the walk out of this folder's contents.
      if (n.starts_with(".") || n == "node_modules") it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || p.filename().string().starts_with(".")) continue;
    // A link is a program of the workspace only when what it names is inside it.
    if (it->is_symlink(ec) && !Inside(p, *root_)) continue;
    local_list_->push_back(p);
    if (local_list_->size() >= kMaxWalkedFiles) break;
  }
  std::sort(local_list_->begin(), local_list_->end());
  return *local_list_;
}

// Server lists are cached per connection and file until WriteProgram erases that key. Without a
// session an empty list is cached the same way. The set sorts the names and removes duplicates.
std::vector<std::string> Workspace::ProgramNames(const Document& d) {
  std::set<std::string> names;
  if (d.name.program) {
    const ServerProgram& p = *d.name.program;
    auto key = std::make_pair(p.connection, p.file);
    auto it = server_lists_.find(key);
    if (it == server_lists_.end()) {
      std::vector<std::string> programs;
      if (DatabaseSession* s = SessionFor(p.connection)) {
        Outside o(lock_);
        s->ListPrograms(p.file, &programs);
      }
      it = server_lists_.insert_or_assign(key, std::move(programs)).first;
    }
    names.insert(it->second.begin(), it->second.end());
  } else {
    for (const fs::path& f : LocalPrograms()) names.insert(LocalProgramName(f));
  }
  return {names.begin(), names.end()};
}

// ---- queries ----

std::optional<Place> Workspace::Definition(const Document& d, an::Position at) {
  // Labels and variables resolve inside this document; program and include names lead to other
  // programs.
  std::optional<an::NameRef> name = an::NameAt(d.text.bytes(), d.analysis, vocabulary_, at);
  if (!name) return std::nullopt;
  switch (name->kind) {
    case an::NameKind::kLabel:
    case an::NameKind::kVariable:
      if (std::optional<an::Span> s = an::DefinitionOf(d.analysis, *name))
        return Place{d.uri, *s, std::make_shared<const DocumentText>(d.text)};
      return std::nullopt;
    case an::NameKind::kProgram: return ProgramPlace(d, name->name);
    case an::NameKind::kInclude: return IncludePlace(d, name->file, name->name);
  }
  return std::nullopt;
}

std::vector<Place> Workspace::References(const Document& d, an::Position at, bool include_declaration,
                                         std::stop_token stop) {
  std::vector<Place> out;
  std::optional<an::NameRef> name = an::NameAt(d.text.bytes(), d.analysis, vocabulary_, at);
  if (!name) return out;
  // Each program checks for cancellation before it is searched, and Cancelled abandons the whole
  // search. A program's text is copied once into a shared DocumentText that all its hits point to.
  auto add = [&](const std::string& uri, const DocumentText& text, const an::Options& options) {
    if (stop.stop_requested()) throw Cancelled{};
    std::vector<an::Span> found = an::FindReferences(text.bytes(), vocabulary_, *name, options);
    if (found.empty()) return;
    auto shared = std::make_shared<const DocumentText>(text);
    for (const an::Span& s : found) out.push_back({uri, s, shared});
  };
  if (name->kind == an::NameKind::kLabel || name->kind == an::NameKind::kVariable) {
    // Labels and variables belong to their program.
    add(d.uri, d.text, d.options);
    // Every hit equal to a declaration is removed: for a label, each label of that name, compared
    // case-insensitively; for a variable, its one definition.
    if (!include_declaration) {
      std::vector<an::Span> declarations;
      if (name->kind == an::NameKind::kLabel) {
        for (const an::Label& l : d.analysis.labels)
          if (an::EqualsNoCase(l.name, name->name)) declarations.push_back(l.where);
      } else if (std::optional<an::Span> s = an::DefinitionOf(d.analysis, *name)) {
        declarations.push_back(*s);
      }
      std::erase_if(out, [&](const Place& p) {
        return std::find(declarations.begin(), declarations.end(), p.where) != declarations.end();
      });
    }
    return out;
  }
  // Programs and included items are named across the workspace: every open document, then
  // the programs of the folder (or the server file) that are not open.
  std::set<std::string> seen;
  for (auto& [uri, open] : documents_) {
    // Only documents on the same side are searched: local files with local files, and server
    // programs of the same connection and file. seen holds program names or path strings, matched
    // below in the same form.
    if (open->name.program.has_value() != d.name.program.has_value()) continue;
    if (d.name.program && (open->name.program->connection != d.name.program->connection ||
                           open->name.program->file != d.name.program->file))
      continue;
    add(uri, open->text, open->options);
    seen.insert(open->name.program ? open->name.program->program : open->name.path->string());
  }
  // Copied before the lock is let go. Programs that are not open are searched with the calling
  // document's options, not their own.
  const an::Options options = d.options;
  if (d.name.program) {
    const ServerProgram p = *d.name.program;
    std::vector<std::string> programs = ProgramNames(d);
    // ProgramNames is sorted, so the 500 searched are the first by name.
    if (programs.size() > kMaxServerPrograms) {
      notify_(MessageType::kWarning, "References: only the open programs and the first " +
                                         std::to_string(kMaxServerPrograms) + " of file " + Utf8FromBytes(p.file) +
                                         " are searched.");
      programs.resize(kMaxServerPrograms);
    }
    // While the lock is let go, the loop touches only connections_ and values local to this call.
    Outside o(lock_);
    for (const std::string& program : programs) {
      if (seen.count(program)) continue;
      Connections::ServerCopy copy = connections_->PeekProgram(p.connection, p.file, program);
      if (copy.state != Connections::ServerCopy::kRead) continue;
      add(ProgramUri({p.connection, p.file, program}), DocumentText::FromBytes(copy.text), options);
    }
  } else {
    // Copied while the lock is held, because the cached list can be reset once the lock is let go.
    const std::vector<fs::path> files = LocalPrograms();
    Outside o(lock_);
    for (const fs::path& f : files) {
      if (seen.count(f.string())) continue;
      std::optional<std::string> bytes = ReadBytes(f);
      if (bytes) add(FileUri(f), DocumentText::FromBytes(*bytes), options);
    }
  }
  return out;
}

an::Completion Workspace::Complete(const Document& d, an::Position at) {
  return an::CompleteAt(d.text.bytes(), d.analysis, vocabulary_, at, ProgramNames(d));
}

// ---- servers ----

std::optional<std::string> Workspace::Password(const std::string& connection, const Login& login) {
  // A password file's first line wins, with a trailing "\r" from a CRLF file dropped. Otherwise
  // the environment variable the login names, or the default one, supplies the password, and
  // without either the request fails with an error.
  std::string variable = login.password_variable.empty() ? kDefaultPasswordVariable : login.password_variable;
  if (!login.password_file.empty()) {
    std::ifstream in(login.password_file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
      notify_(MessageType::kError, "The password file of connection " + Utf8FromBytes(connection) + " (" +
                                       login.password_file + ") could not be read.");
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (const char* v = std::getenv(variable.c_str())) return std::string(v);
  notify_(MessageType::kError, "No password for connection " + Utf8FromBytes(connection) +
                                   ": set its passwordFile or passwordVariable, or the environment variable " +
                                   variable + ".");
  return std::nullopt;
}

DatabaseSession* Workspace::SessionFor(const std::string& connection) {
  // The login is copied before the lock is let go, and the lock stays released for the whole
  // login, profile read included.
  auto found = settings_.logins.find(connection);
  Login login = found == settings_.logins.end() ? Login{} : found->second;
  Outside o(lock_);
  // A session whose server went away is dropped, and this use logs in again.
  connections_->ForgetDeadSession(connection);
  if (DatabaseSession* s = connections_->Session(connection)) return s;
  ConnectionInfo profile;
  // A nonzero result of ReadProfile is a failure.
  if (ReadProfile(connection, &profile) != 0) {
    notify_(MessageType::kError,
            "There is no connection profile named \"" + Utf8FromBytes(connection) + "\" in the settings store.");
    return nullptr;
  }
  if (!connections_->SelectConnection(connection)) return nullptr;
  // A user name missing from the settings is taken from the environment.
  if (login.user.empty())
    if (const char* u = std::getenv(kDefaultUserVariable)) login.user = u;
  if (login.user.empty()) {
    notify_(MessageType::kError, "No user name for connection " + Utf8FromBytes(connection) +
                                     ": set its user, or the environment variable " + kDefaultUserVariable + ".");
    return nullptr;
  }
  std::optional<std::string> password = Password(connection, login);
  if (!password) return nullptr;
  const ConnectionInfo& c = connections_->CurrentConnection;
  bool in = connections_->ConnectSession(c.AccountName, c.IPAddress, login.user, std::move(*password));
  if (password) explicit_bzero(password->data(), password->size());
  if (!in) return nullptr;
  notify_(MessageType::kLog, "Logged in to " + Utf8FromBytes(connection) + " as " + Utf8FromBytes(login.user) + ".");
  return connections_->Session(connection);
}

// On success the text becomes the read copy for this URI, so a later Open of it gets it as its
// baseline.
std::optional<std::string> Workspace::ReadProgram(const ServerProgram& p) {
  if (!SessionFor(p.connection)) return std::nullopt;
  ProgramText t;
  {
    Outside o(lock_);
    t = connections_->ReadProgram(p.connection, p.file, p.program);
  }
  if (!t.ok) return std::nullopt;
  read_copies_[ProgramUri(p)] = t.text;
  // A read of an open program is what its client now bases the document on (a reload).
  for (auto& [uri, d] : documents_)
    if (d->name.program == p) d->baseline = t.text;
  return std::move(t.text);
}

// d must be a server program. A save is refused without a baseline, or when the server's copy
// cannot be checked, even with force. It is refused when the copy was deleted or differs from the
// baseline unless force is set. Otherwise the old copy is kept in the local history, the write
// goes ahead and a fresh peek becomes the new baseline.
bool Workspace::WriteProgram(const std::shared_ptr<Document>& d, const std::string& bytes, bool force) {
  const ServerProgram p = *d->name.program;
  const std::string what = "Program " + Utf8FromBytes(p.program) + " of file " + Utf8FromBytes(p.file) + " (" +
                           Utf8FromBytes(p.connection) + ")";
  // A document opened without a read here (a client that opened it again after a restart)
  // has no copy to check the server's against, and a change there would be lost unseen.
  if (!force && !d->baseline) {
    notify_(MessageType::kError, what +
                                     " was not saved: it was not read through this server since it was opened, so "
                                     "a change on the server cannot be ruled out. Read it again (penlow/read), or save "
                                     "with force to overwrite it.");
    return false;
  }
  // Copied before the lock is let go, as the document can change meanwhile.
  const std::optional<std::string> baseline = d->baseline;
  if (!SessionFor(p.connection)) return false;
  Connections::ServerCopy after;
  {
    Outside o(lock_);
    Connections::ServerCopy now = connections_->PeekProgram(p.connection, p.file, p.program);
    if (now.state == Connections::ServerCopy::kFailed) {
      notify_(MessageType::kError, what + " was not saved: the server's copy could not be checked (" +
                                       Utf8FromBytes(now.why) + "); nothing was written.");
      return false;
    }
    const bool deleted = now.state == Connections::ServerCopy::kMissing;
    if (!force && (deleted || now.text != *baseline)) {
      notify_(MessageType::kError, what + " was not saved: it has been " + (deleted ? "deleted" : "changed") +
                                       " on the server since it was read. Save again with force to overwrite it.");
      return false;
    }
    // The copy about to be replaced is kept first, as the editor keeps it.
    if (!deleted) {
      std::string why;
      if (!history_.Keep(p.connection, p.file, p.program, now.text, std::chrono::system_clock::now(),
                         HistoryLimitOf(connections_->GetSetting(kOptions, kLocalHistory)), &why))
        notify_(MessageType::kWarning, "The server's copy could not be kept in the local history: " + why);
    }
    if (!connections_->WriteProgram(p.connection, p.file, p.program, bytes, false)) return false;
    after = connections_->PeekProgram(p.connection, p.file, p.program);
  }
  // If the re-read fails, the baseline is cleared and the next save without force is refused. The
  // file's cached program list is dropped so that a new program shows up.
  d->baseline = after.state == Connections::ServerCopy::kRead ? std::optional<std::string>(after.text) : std::nullopt;
  server_lists_.erase({p.connection, p.file});
  return true;
}

std::optional<std::string> Workspace::Compile(const std::shared_ptr<Document>& d) {
  const ServerProgram p = *d->name.program;
  DatabaseSession* s = SessionFor(p.connection);
  if (!s) return std::nullopt;
  std::optional<std::string> out;
  {
    Outside o(lock_);
    out = s->Compile(p.file, p.program, LoadCompileOptions(*connections_));
  }
  d->compiler.clear();
  if (!out) return out;
  // The listing lines that name a program line, gathered by line: the quoted source and the
  // compiler's verdict on it make one diagnostic.
  std::map<int, std::string> by_line;
  for (const CompilerLineRef& r : CompilerLineRefs(*out)) {
    std::string& m = by_line[r.line - 1];
    if (!m.empty()) m += '\n';
    m += Utf8FromBytes(std::string_view(*out).substr(r.start, r.length));
  }
  const DocumentText& text = d->text;
  for (auto& [line, message] : by_line) {
    // The length is counted in engine bytes to match the diagnostics' columns: a line holding "é"
    // is two UTF-8 bytes but one byte here. A line past the text is placed on the last line with
    // length 0.
    const int length = line < text.line_count() ? static_cast<int>(BytesFromUtf8(text.Line(line)).size()) : 0;
    d->compiler.push_back(
        {{std::min(line, text.line_count() - 1), 0, length}, an::Severity::kError, message, "compiler"});
  }
  return out;
}

}  // namespace penlow::lsp
