#include "lsp/server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

#include "analysis/queries.h"
#include "editor/core/formatter.h"
#include "lsp/workspace.h"

namespace penlow::lsp {

namespace an = analysis;
using json = nlohmann::json;

namespace {

constexpr const char* kVersion = "0.1.0";

// JSON-RPC and protocol error codes.
enum ErrorCode {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
};

struct RpcError {
  int code;
  std::string message;
};

// LSP kinds.
enum SymbolKind { kSymModule = 2, kSymMethod = 6, kSymFunction = 12, kSymKey = 20 };
enum CompletionKind { kCompFunction = 3, kCompVariable = 6, kCompModule = 9, kCompKeyword = 14, kCompReference = 18 };

std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

const json& Member(const json& object, const char* name) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

// A member the method needs, of the type it needs.
const json& Need(const json& object, const char* name, json::value_t type) {
  const json& v = Member(object, name);
  const bool fits = type == json::value_t::number_integer ? v.is_number_integer() : v.type() == type;
  if (!fits) throw RpcError{kInvalidParams, std::string("\"") + name + "\" is missing or of the wrong type"};
  return v;
}

int NeedInt(const json& object, const char* name) {
  const json& v = Need(object, name, json::value_t::number_integer);
  if (v.is_number_unsigned() ? v.get<uint64_t>() > 0x7FFFFFFF : (v.get<int64_t>() < -0x7FFFFFFF || v.get<int64_t>() > 0x7FFFFFFF))
    throw RpcError{kInvalidParams, std::string("\"") + name + "\" is out of range"};
  return static_cast<int>(v.get<int64_t>());
}

an::ServerKind KindOr(const json& v, an::ServerKind fallback) {
  if (!v.is_string()) return fallback;
  return an::ParseServerKind(v.get<std::string>()).value_or(fallback);
}

}  // namespace

struct Server::Impl {
  Impl(Server& owner, const std::filesystem::path& data_dir, Send send, Log log)
      : owner(owner), send(std::move(send)), log(std::move(log)),
        workspace(data_dir, [this](MessageType t, const std::string& m) { Notify(t, m); }) {}

  Server& owner;
  Send send;
  Log log;
  Workspace workspace;
  Encoding encoding = Encoding::kUtf16;
  bool initialized = false;
  bool client_configuration = false;
  int next_request = 1;
  std::string last_message;  // the last error told to the user, for the error response that follows
  using Request = json (Impl::*)(const json&);
  using Notification = void (Impl::*)(const json&);

  // ---- sending ----

  void Notify(MessageType type, const std::string& message) {
    log((type == MessageType::kError ? "error: " : type == MessageType::kWarning ? "warning: " : "") + message);
    if (type == MessageType::kError) last_message = message;
    const char* method = type == MessageType::kLog ? "window/logMessage" : "window/showMessage";
    send(Dump({{"jsonrpc", "2.0"}, {"method", method}, {"params", {{"type", static_cast<int>(type)}, {"message", message}}}}));
  }

  void Respond(const json& id, json result) {
    send(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
  }

  void Fail(const json& id, int code, const std::string& message, std::string_view method) {
    log("refused" + (method.empty() ? std::string() : " " + std::string(method)) + ": " + message);
    send(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
  }

  // ---- conversions ----

  json PositionJson(const DocumentText& text, int line, int column) const {
    Position p = text.FromByteColumn(line, column, encoding);
    return {{"line", p.line}, {"character", p.character}};
  }

  json RangeJson(const DocumentText& text, const an::Span& s) const {
    return {{"start", PositionJson(text, s.line, s.column)}, {"end", PositionJson(text, s.line, s.column + s.length)}};
  }

  Position ReadPosition(const json& p) const { return {NeedInt(p, "line"), NeedInt(p, "character")}; }

  // A protocol position as the engine's line and byte column; a line outside the text is refused.
  an::Position EnginePosition(const Document& d, const json& params) const {
    Position p = ReadPosition(Need(params, "position", json::value_t::object));
    if (p.line < 0 || p.line >= d.text.line_count() || p.character < 0)
      throw RpcError{kInvalidParams, "position " + std::to_string(p.line) + ":" + std::to_string(p.character) +
                                         " is outside the document (" + std::to_string(d.text.line_count()) + " lines)"};
    return {p.line, d.text.ByteColumn(p, encoding)};
  }

  Document& OpenDocument(const json& params) {
    const std::string& uri = Need(Need(params, "textDocument", json::value_t::object), "uri", json::value_t::string)
                                 .get_ref<const std::string&>();
    Document* d = workspace.Find(uri);
    if (!d) throw RpcError{kInvalidParams, "the document " + uri + " is not open"};
    return *d;
  }

  json LocationJson(const Place& p) const { return {{"uri", p.uri}, {"range", RangeJson(p.text, p.where)}}; }

  void Publish(const Document& d) {
    json list = json::array();
    for (const Diagnostic& g : workspace.Diagnostics(d))
      list.push_back({{"range", RangeJson(d.text, g.where)},
                      {"severity", g.severity == an::Severity::kError ? 1 : 2},
                      {"source", g.source},
                      {"message", g.message}});
    send(Dump({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", d.uri}, {"version", d.version}, {"diagnostics", std::move(list)}}}}));
  }

  // ---- settings ----

  // Takes the members present; anything of the wrong type is left as it was and logged.
  void ApplySettings(const json& s) {
    if (!s.is_object()) return;
    Settings next = workspace.settings();
    auto number = [&](const char* name, std::optional<int>& into) {
      const json& v = Member(s, name);
      if (v.is_null()) return;
      if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= kMaxFormatColumns) {
        into = static_cast<int>(v.get<int64_t>());
      } else {
        log(std::string("setting ") + name + " ignored: a number from 0 to " + std::to_string(kMaxFormatColumns));
      }
    };
    number("margin", next.margin);
    number("indent", next.indent);
    if (const json& k = Member(s, "kind"); !k.is_null()) {
      if (k.is_string() && an::ParseServerKind(k.get<std::string>())) {
        next.kind = KindOr(k, next.kind);
      } else {
        log("setting kind ignored: orvane, vondrel or quen");
      }
    }
    if (const json& c = Member(s, "compileOnSave"); c.is_boolean()) next.compile_on_save = c.get<bool>();
    if (const json& c = Member(s, "connections"); c.is_object()) {
      next.logins.clear();
      for (auto& [name, value] : c.items()) {
        Login l;
        // clang before 16 cannot capture a structured binding in a lambda.
        const json& v = value;
        auto text = [&](const char* key, std::string& into) {
          if (const json& t = Member(v, key); t.is_string()) into = t.get<std::string>();
        };
        text("user", l.user);
        text("passwordFile", l.password_file);
        text("passwordVariable", l.password_variable);
        // Names and users are the store's and the server's bytes.
        l.user = BytesFromUtf8(l.user);
        next.logins[BytesFromUtf8(name)] = std::move(l);
      }
    }
    workspace.SetSettings(std::move(next));
    for (const Document* d : workspace.Documents()) Publish(*d);
  }

  void AskConfiguration() {
    if (!client_configuration) return;
    send(Dump({{"jsonrpc", "2.0"},
               {"id", "penlow-configuration-" + std::to_string(next_request++)},
               {"method", "workspace/configuration"},
               {"params", {{"items", json::array({{{"section", "penlow"}}})}}}}));
  }

  void Answered(const json& message) {
    const json& id = Member(message, "id");
    if (!id.is_string() || !id.get_ref<const std::string&>().starts_with("penlow-configuration-")) return;
    const json& result = Member(message, "result");
    if (result.is_array() && !result.empty()) ApplySettings(result[0]);
    if (message.contains("error")) log("the client did not give its configuration");
  }

  // ---- lifecycle ----

  json Initialize(const json& params) {
    if (initialized) throw RpcError{kInvalidRequest, "initialize was sent twice"};
    std::optional<std::filesystem::path> root;
    auto take_root = [&](const json& uri) {
      if (root || !uri.is_string()) return;
      std::optional<DocumentName> n = ParseUri(uri.get<std::string>());
      if (n && n->path) root = n->path;
    };
    if (const json& folders = Member(params, "workspaceFolders"); folders.is_array())
      for (const json& f : folders) take_root(Member(f, "uri"));
    take_root(Member(params, "rootUri"));
    if (const json& p = Member(params, "rootPath"); !root && p.is_string() && !p.get_ref<const std::string&>().empty())
      root = std::filesystem::path(p.get<std::string>()).lexically_normal();
    workspace.SetRoot(root);

    const json& caps = Member(params, "capabilities");
    client_configuration = Member(Member(caps, "workspace"), "configuration").is_boolean() &&
                           Member(Member(caps, "workspace"), "configuration").get<bool>();
    // The client's first choice that this server speaks; UTF-16 when it offers none.
    if (const json& offered = Member(Member(caps, "general"), "positionEncodings"); offered.is_array()) {
      for (const json& e : offered) {
        if (!e.is_string()) continue;
        if (std::optional<Encoding> enc = ParseEncoding(e.get<std::string>())) {
          encoding = *enc;
          break;
        }
      }
    }
    ApplySettings(Member(params, "initializationOptions"));
    initialized = true;
    log("initialized: workspace " + (root ? root->string() : std::string("(none)")) + ", positions in " +
        std::string(EncodingName(encoding)));
    return {{"capabilities",
             {{"positionEncoding", EncodingName(encoding)},
              {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
              {"documentSymbolProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"completionProvider", {{"triggerCharacters", json::array()}, {"resolveProvider", false}}},
              {"hoverProvider", true},
              {"documentFormattingProvider", true},
              {"documentRangeFormattingProvider", true},
              {"foldingRangeProvider", true}}},
            {"serverInfo", {{"name", "penlow-lsp"}, {"version", kVersion}}}};
  }

  void Initialized(const json&) { AskConfiguration(); }

  json Shutdown(const json&) {
    owner.shutdown_ = true;
    return nullptr;
  }

  void Exit(const json&) { owner.exited_ = true; }

  void ConfigurationChanged(const json& params) {
    const json& settings = Member(params, "settings");
    if (const json& ours = Member(settings, "penlow"); ours.is_object()) {
      ApplySettings(ours);
    } else {
      AskConfiguration();
    }
  }

  void WatchedFilesChanged(const json&) { workspace.ForgetLists(); }

  // ---- documents ----

  void DidOpen(const json& params) {
    const json& item = Need(params, "textDocument", json::value_t::object);
    const std::string& uri = Need(item, "uri", json::value_t::string).get_ref<const std::string&>();
    const std::string& text = Need(item, "text", json::value_t::string).get_ref<const std::string&>();
    const int version = Member(item, "version").is_number_integer() ? NeedInt(item, "version") : 0;
    std::string why;
    Document* d = workspace.Open(uri, text, version, &why);
    if (!d) throw RpcError{kInvalidParams, "cannot open " + uri + ": " + why};
    Publish(*d);
  }

  void DidChange(const json& params) {
    Document& d = OpenDocument(params);
    const json& changes = Need(params, "contentChanges", json::value_t::array);
    // All or nothing: a change that does not fit leaves the text as it was, and the client
    // is told, since its text and ours now differ. One change (what typing sends) is checked
    // before it is made, so only a batch needs a copy to fall back on.
    std::optional<DocumentText> copy;
    if (changes.size() > 1) copy = d.text;
    DocumentText& text = copy ? *copy : d.text;
    for (const json& c : changes) {
      const std::string& t = Need(c, "text", json::value_t::string).get_ref<const std::string&>();
      const json& range = Member(c, "range");
      if (range.is_null()) {
        text = DocumentText(t);
        continue;
      }
      Range r{ReadPosition(Need(range, "start", json::value_t::object)), ReadPosition(Need(range, "end", json::value_t::object))};
      if (!text.Replace(r, t, encoding)) {
        Notify(MessageType::kError, "A change to " + d.uri + " lies outside its text; close and open it again.");
        throw RpcError{kInvalidParams, "a change range outside the document"};
      }
    }
    if (copy) d.text = std::move(*copy);
    if (const json& v = Member(Member(params, "textDocument"), "version"); v.is_number_integer()) d.version = v.get<int>();
    workspace.Changed(d);
    Publish(d);
  }

  void DidSave(const json& params) {
    Document& d = OpenDocument(params);
    workspace.ForgetLists();
    if (d.name.program && workspace.settings().compile_on_save) {
      if (std::optional<std::string> out = workspace.Compile(d)) Notify(MessageType::kLog, Utf8FromBytes(*out));
    }
    Publish(d);
  }

  void DidClose(const json& params) {
    const std::string uri = OpenDocument(params).uri;
    workspace.Close(uri);
    send(Dump({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
  }

  // ---- queries ----

  json DocumentSymbols(const json& params) {
    const Document& d = OpenDocument(params);
    json out = json::array();
    for (const an::OutlineEntry& e : workspace.Outline(d)) {
      int kind = kSymKey;
      switch (e.kind) {
        case an::OutlineKind::kLabel: kind = kSymKey; break;
        case an::OutlineKind::kSubroutine: kind = kSymFunction; break;
        case an::OutlineKind::kInclude: kind = kSymModule; break;
        case an::OutlineKind::kExternalCall: kind = kSymMethod; break;
      }
      json range = RangeJson(d.text, e.where);
      out.push_back({{"name", e.name.empty() ? std::string("?") : Utf8FromBytes(e.name)},
                     {"detail", Utf8FromBytes(e.detail)},
                     {"kind", kind},
                     {"range", range},
                     {"selectionRange", range}});
    }
    return out;
  }

  json Definition(const json& params) {
    const Document& d = OpenDocument(params);
    std::optional<Place> p = workspace.Definition(d, EnginePosition(d, params));
    if (!p) return nullptr;
    return LocationJson(*p);
  }

  json References(const json& params) {
    const Document& d = OpenDocument(params);
    an::Position at = EnginePosition(d, params);
    const json& include = Member(Member(params, "context"), "includeDeclaration");
    json out = json::array();
    for (const Place& p : workspace.References(d, at, !include.is_boolean() || include.get<bool>()))
      out.push_back(LocationJson(p));
    return out;
  }

  json Completion(const json& params) {
    const Document& d = OpenDocument(params);
    an::Position at = EnginePosition(d, params);
    an::Completion c = workspace.Complete(d, at);
    json range = RangeJson(d.text, {at.line, c.column, at.column - c.column});
    json items = json::array();
    for (const an::CompletionItem& i : c.items) {
      int kind = kCompKeyword;
      switch (i.kind) {
        case an::CompletionKind::kKeyword: kind = kCompKeyword; break;
        case an::CompletionKind::kLabel: kind = kCompReference; break;
        case an::CompletionKind::kVariable: kind = kCompVariable; break;
        case an::CompletionKind::kProgram: kind = kCompModule; break;
      }
      const std::string text = Utf8FromBytes(i.text);
      items.push_back({{"label", text}, {"kind", kind}, {"textEdit", {{"range", range}, {"newText", text}}}});
    }
    return {{"isIncomplete", false}, {"items", std::move(items)}};
  }

  json Hover(const json& params) {
    const Document& d = OpenDocument(params);
    std::optional<Workspace::Hover> h = workspace.HoverAt(d, EnginePosition(d, params));
    if (!h) return nullptr;
    return {{"contents", {{"kind", "plaintext"}, {"value", Utf8FromBytes(h->text)}}}, {"range", RangeJson(d.text, h->where)}};
  }

  // The formatter's text, as edits of the lines it changed (each the smallest replacement), so
  // that what the client holds beyond the code page is left alone on the lines it keeps.
  json FormatEdits(const Document& d, int first, int last) {
    const std::string& bytes = d.text.bytes();
    size_t eol = bytes.find_first_of("\r\n");
    std::string_view line_end = eol != std::string::npos && bytes.compare(eol, 2, "\r\n") == 0 ? "\r\n"
                                : eol != std::string::npos && bytes[eol] == '\r'            ? "\r"
                                                                                            : "\n";
    const std::string formatted = FormatText(bytes, workspace.Formatting(), line_end);
    std::vector<std::string_view> before = an::SplitLines(bytes), after = an::SplitLines(formatted);
    json edits = json::array();
    if (before.size() != after.size()) {
      Position end = d.text.End(encoding);
      edits.push_back({{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", end.line}, {"character", end.character}}}}},
                       {"newText", Utf8FromBytes(formatted)}});
      return edits;
    }
    for (int n = std::max(first, 0); n <= last && n < static_cast<int>(before.size()); ++n) {
      std::string_view a = before[static_cast<size_t>(n)], b = after[static_cast<size_t>(n)];
      if (a == b) continue;
      size_t prefix = 0;
      while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
      size_t suffix = 0;
      while (suffix < a.size() - prefix && suffix < b.size() - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
      an::Span s{n, static_cast<int>(prefix), static_cast<int>(a.size() - prefix - suffix)};
      edits.push_back({{"range", RangeJson(d.text, s)},
                       {"newText", Utf8FromBytes(b.substr(prefix, b.size() - prefix - suffix))}});
    }
    return edits;
  }

  json Formatting(const json& params) {
    const Document& d = OpenDocument(params);
    return FormatEdits(d, 0, d.text.line_count());
  }

  json RangeFormatting(const json& params) {
    const Document& d = OpenDocument(params);
    const json& range = Need(params, "range", json::value_t::object);
    Position start = ReadPosition(Need(range, "start", json::value_t::object));
    Position end = ReadPosition(Need(range, "end", json::value_t::object));
    if (start.line < 0 || end.line < start.line || start.line >= d.text.line_count())
      throw RpcError{kInvalidParams, "the range is outside the document"};
    // A range ending at the start of a line leaves that line alone.
    int last = end.character == 0 && end.line > start.line ? end.line - 1 : end.line;
    return FormatEdits(d, start.line, last);
  }

  json FoldingRanges(const json& params) {
    const Document& d = OpenDocument(params);
    json out = json::array();
    // Up to the line before the closing one, so that END stays in sight, as the editor folds.
    for (const an::Block& b : d.analysis.blocks)
      if (b.end_line - 1 > b.start_line) out.push_back({{"startLine", b.start_line}, {"endLine", b.end_line - 1}});
    return out;
  }

  // ---- programs on servers ----

  ServerProgram NeedProgram(const json& params) {
    const std::string& uri = Need(params, "uri", json::value_t::string).get_ref<const std::string&>();
    std::string why;
    std::optional<DocumentName> n = ParseUri(uri, &why);
    if (!n) throw RpcError{kInvalidParams, why};
    if (!n->program) throw RpcError{kInvalidParams, "not a program on a server: " + uri};
    return *n->program;
  }

  json ReadProgram(const json& params) {
    ServerProgram p = NeedProgram(params);
    last_message.clear();
    std::optional<std::string> text = workspace.ReadProgram(p);
    if (!text) throw RpcError{kRequestFailed, last_message.empty() ? "the program could not be read" : last_message};
    return {{"text", Utf8FromBytes(*text)}};
  }

  json WriteProgram(const json& params) {
    ServerProgram p = NeedProgram(params);
    const std::string& uri = params["uri"].get_ref<const std::string&>();
    Document* d = workspace.Find(uri);
    if (!d) throw RpcError{kInvalidParams, "the document " + uri + " is not open"};
    const std::string& text = Need(params, "text", json::value_t::string).get_ref<const std::string&>();
    const json& force = Member(params, "force");
    last_message.clear();
    if (!workspace.WriteProgram(*d, BytesFromUtf8(text), force.is_boolean() && force.get<bool>()))
      throw RpcError{kRequestFailed, last_message.empty() ? "the program was not written" : last_message};
    return nullptr;
  }

  // ---- dispatch ----

  static const std::map<std::string, Request, std::less<>>& Requests() {
    static const std::map<std::string, Request, std::less<>> table{
        {"initialize", &Impl::Initialize},
        {"shutdown", &Impl::Shutdown},
        {"textDocument/documentSymbol", &Impl::DocumentSymbols},
        {"textDocument/definition", &Impl::Definition},
        {"textDocument/references", &Impl::References},
        {"textDocument/completion", &Impl::Completion},
        {"textDocument/hover", &Impl::Hover},
        {"textDocument/formatting", &Impl::Formatting},
        {"textDocument/rangeFormatting", &Impl::RangeFormatting},
        {"textDocument/foldingRange", &Impl::FoldingRanges},
        {"penlow/read", &Impl::ReadProgram},
        {"penlow/write", &Impl::WriteProgram},
    };
    return table;
  }

  static const std::map<std::string, Notification, std::less<>>& Notifications() {
    static const std::map<std::string, Notification, std::less<>> table{
        {"initialized", &Impl::Initialized},
        {"exit", &Impl::Exit},
        {"textDocument/didOpen", &Impl::DidOpen},
        {"textDocument/didChange", &Impl::DidChange},
        {"textDocument/didSave", &Impl::DidSave},
        {"textDocument/didClose", &Impl::DidClose},
        {"workspace/didChangeConfiguration", &Impl::ConfigurationChanged},
        {"workspace/didChangeWatchedFiles", &Impl::WatchedFilesChanged},
    };
    return table;
  }

  void Receive(std::string_view body) {
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) return Fail(nullptr, kParseError, "the message is not JSON", {});
    if (!message.is_object()) return Fail(nullptr, kInvalidRequest, "the message is not a JSON object", {});
    const json& id = Member(message, "id");
    const bool has_id = message.contains("id");
    if (has_id && !id.is_string() && !id.is_number_integer())
      return Fail(nullptr, kInvalidRequest, "the id is neither a number nor a string", {});
    const json& method_json = Member(message, "method");
    if (!method_json.is_string()) {
      if (has_id && (message.contains("result") || message.contains("error"))) return Answered(message);
      if (has_id) return Fail(id, kInvalidRequest, "a request without a method", {});
      return Fail(nullptr, kInvalidRequest, "a message without a method", {});
    }
    const std::string& method = method_json.get_ref<const std::string&>();
    const json& params = Member(message, "params");
    try {
      if (!workspace.ok()) {
        if (method == "exit") return Exit(params);
        if (has_id) throw RpcError{kInternalError, workspace.why()};
        return log("dropped " + method + ": " + workspace.why());
      }
      if (has_id) {
        auto it = Requests().find(method);
        if (it == Requests().end()) throw RpcError{kMethodNotFound, "no method " + method};
        if (!initialized && method != "initialize") throw RpcError{kServerNotInitialized, "initialize comes first"};
        if (owner.shutdown_) throw RpcError{kInvalidRequest, "the server is shutting down"};
        Respond(id, (this->*it->second)(params));
      } else {
        auto it = Notifications().find(method);
        if (it == Notifications().end()) {
          // "$/" notifications may be dropped unread; anything else is worth a line.
          if (!method.starts_with("$/")) log("dropped unknown notification " + method);
          return;
        }
        if (!initialized && method != "exit") return log("dropped " + method + ": initialize comes first");
        (this->*it->second)(params);
      }
    } catch (const RpcError& e) {
      if (has_id) return Fail(id, e.code, e.message, method);
      log("refused " + method + ": " + e.message);
    } catch (const json::exception& e) {
      if (has_id) return Fail(id, kInvalidParams, e.what(), method);
      log("refused " + method + ": " + e.what());
    }
  }
};

Server::Server(const std::filesystem::path& data_dir, Send send, Log log)
    : impl_(std::make_unique<Impl>(*this, data_dir, std::move(send), std::move(log))) {
  if (!impl_->workspace.ok()) impl_->log(impl_->workspace.why());
}

Server::~Server() = default;

bool Server::ready() const { return impl_->workspace.ok(); }

void Server::Receive(std::string_view body) { impl_->Receive(body); }

void Server::FrameError(const std::string& why) { impl_->Fail(nullptr, kParseError, why, {}); }

}  // namespace penlow::lsp
