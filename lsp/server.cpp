/*
 * Serves the Language Server Protocol over JSON-RPC. Receive parses each message under the state
 * lock, and Handle routes it through the request and notification tables to an Impl handler, which
 * reads or edits the Workspace and answers through the serialized send callback. Requests that
 * call a database server, or that do long local work, are queued on one of two Lanes, each a
 * single worker thread. They are tracked in the pending map, so that only one of the handler, a
 * $/cancelRequest or the supervisor thread's time-out answers them. Handlers report bad input by
 * throwing RpcError and stop by throwing Cancelled, and whoever runs them turns either into an
 * error response. Initialize must come first, because it fixes the position encoding and client
 * capabilities that later conversions and replies use.
 */
#include "lsp/server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "analysis/queries.h"
#include "editor/core/formatter.h"
#include "lsp/workspace.h"

namespace penlow::lsp {

namespace an = analysis;
using json = nlohmann::json;

namespace {

// Reported as serverInfo.version in the initialize result.
constexpr const char* kVersion = "0.1.0";
// Only the starting value of server_timeout, until a valid serverTimeout setting replaces it.
constexpr int kDefaultServerTimeout = 30;  // seconds a database server has to answer

// JSON-RPC and protocol error codes.
enum ErrorCode {
  // The first five are JSON-RPC's own codes; kServerNotInitialized, kRequestCancelled and
  // kRequestFailed are the ones the LSP defines. kParseError is also used for framing failures
  // reported through FrameError.
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestCancelled = -32800,
  kRequestFailed = -32803,
};

// Thrown by parameter checks and handlers, then caught in Handle or in a lane task: a request gets
// an error response with this code and message, while a notification only gets a log line.
struct RpcError {
  int code;
  std::string message;
};

// LSP kinds.
enum SymbolKind { kSymModule = 2, kSymMethod = 6, kSymFunction = 12, kSymKey = 20 };
// Values as the LSP numbers its CompletionItemKind; Completion maps the engine's kinds onto these.
enum CompletionKind { kCompFunction = 3, kCompVariable = 6, kCompModule = 9, kCompKeyword = 14, kCompReference = 18 };

// Compact output, with invalid UTF-8 replaced by U+FFFD instead of throwing, so a reply built from
// stray bytes is still sent.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Returns a shared static null when the object is not an object or lacks the member, so lookups
// can be chained. Member(Member(caps, "workspace"), "configuration") is null at any missing level.
// A member present with the value null looks the same as an absent one.
const json& Member(const json& object, const char* name) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

// A member the method needs, of the type it needs.
const json& Need(const json& object, const char* name, json::value_t type) {
  const json& v = Member(object, name);
  // Any integer type is accepted, because nlohmann stores a non-negative literal such as {"line":
  // 3} as number_unsigned, and a plain type comparison would refuse it. A float such as 3.0 is
  // refused.
  const bool fits = type == json::value_t::number_integer ? v.is_number_integer() : v.type() == type;
  if (!fits) throw RpcError{kInvalidParams, std::string("\"") + name + "\" is missing or of the wrong type"};
  return v;
}

// Bounds the value to ±2147483647 so that the cast below cannot overflow. For example, 4294967296
// is refused, and so is INT_MIN itself.
int NeedInt(const json& object, const char* name) {
  const json& v = Need(object, name, json::value_t::number_integer);
  if (v.is_number_unsigned() ? v.get<uint64_t>() > 0x7FFFFFFF
                             : (v.get<int64_t>() < -0x7FFFFFFF || v.get<int64_t>() > 0x7FFFFFFF))
    throw RpcError{kInvalidParams, std::string("\"") + name + "\" is out of range"};
  return static_cast<int>(v.get<int64_t>());
}

// The request a lane is working on may be stopped (cancelled or out of time); the handlers and
// the workspace's searches look at this between steps.
thread_local std::stop_token tl_stop;
// The last error told on this thread, for the error response of its request.
thread_local std::string tl_last_message;

// On the reading thread tl_stop is a default token with no stop state, so this never throws there;
// on a lane it throws once Cancel or Supervise has stopped the request.
void CheckStop() {
  if (tl_stop.stop_requested()) throw Cancelled{};
}

// Lets go of a held lock while a long step runs on copies of what it needs.
class Unlocked {
 public:
  // The calling thread must hold m. The destructor takes the lock again, also while an exception
  // unwinds, so callers see the lock held as before.
  explicit Unlocked(std::mutex& m) : m_(m) { m_.unlock(); }
  ~Unlocked() { m_.lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  std::mutex& m_;
};

// One thread running tasks in the order they came.
class Lane {
 public:
  using Task = std::function<void()>;
  // The task is queued under the lock, and the worker is woken after the lock is released.
  void Post(Task t) {
    {
      std::lock_guard l(mu_);
      tasks_.push_back(std::move(t));
    }
    cv_.notify_one();
  }
  // True only while a task runs; tasks that are queued but not yet started do not count. It is
  // read without the lock, so it is a snapshot.
  bool busy() const { return busy_; }

 private:
  // Tasks run one at a time in the order Post queued them, so tasks on one lane never overlap.
  void Run(std::stop_token st) {
    for (;;) {
      Task t;
      {
        std::unique_lock l(mu_);
        // The wait returns false only when a stop is requested and the queue is empty; tasks still
        // queued at the stop are run first.
        if (!cv_.wait(l, st, [&] { return !tasks_.empty(); })) return;
        t = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
      }
      // Runs outside the lock, so Post never waits for a running task.
      t();
      busy_ = false;
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<Task> tasks_;
  std::atomic<bool> busy_{false};
  // Being constructed last as well, the thread never sees the mutex or queue before they exist.
  std::jthread thread_{[this](std::stop_token st) { Run(st); }};  // last: stopped and joined first
};

// A request answered by a lane: once, by its result, its error, its cancellation or its
// time-out, whichever comes first.
struct Pending {
  json id;
  std::string method;
  // Stopped by Cancel or Supervise; the lane task hands its token to the handler through tl_stop.
  std::stop_source stop;
  // Set only for requests on the servers lane; Supervise skips entries without one.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool answered = false;  // under the pending lock
};

// A non-string value, or a name that ParseServerKind does not know, gives the fallback.
an::ServerKind KindOr(const json& v, an::ServerKind fallback) {
  if (!v.is_string()) return fallback;
  return an::ParseServerKind(v.get<std::string>()).value_or(fallback);
}

}  // namespace

struct Server::Impl {
  // The send and log wrappers and the workspace's notice callback all capture this, so the Impl
  // must not move; Server keeps it behind a unique_ptr.
  Impl(Server& owner, const std::filesystem::path& data_dir, Send send_to, Log log_to)
      : owner(owner),
        // Lanes answer and log too: one message or line at a time.
        send([this, f = std::move(send_to)](const std::string& body) {
          std::lock_guard l(out_mu);
          f(body);
        }),
        log([this, f = std::move(log_to)](const std::string& line) {
          std::lock_guard l(out_mu);
          f(line);
        }),
        workspace(data_dir, [this](MessageType t, const std::string& m) { Notify(t, m); }) {
    // The workspace is handed the same mutex that message handlers and lane tasks hold.
    workspace.SetLock(&state);
  }

  Server& owner;
  std::mutex state;  // the workspace and what follows; held by whoever handles a message
  std::recursive_mutex out_mu;
  Send send;
  Log log;
  Workspace workspace;
  // Fixed by Initialize and used by every conversion between protocol positions and byte columns.
  Encoding encoding = Encoding::kUtf16;
  bool initialized = false;
  bool client_configuration = false;
  bool hierarchical_symbols = false;  // DocumentSymbol[], else the flat SymbolInformation[]
  // Numbers the server's own requests to the client: "penlow-configuration-1", "-2" and so on.
  int next_request = 1;
  using Request = json (Impl::*)(const json&);
  using Notification = void (Impl::*)(const json&);

  // ---- sending ----

  void Notify(MessageType type, const std::string& message) {
    // Besides logging, an error is kept in tl_last_message of the calling thread, where
    // ReadProgram and WriteProgram pick it up for their error response.
    log((type == MessageType::kError ? "error: " : type == MessageType::kWarning ? "warning: " : "") + message);
    if (type == MessageType::kError) tl_last_message = message;
    // kLog notices only reach the client's log; warnings, errors and the rest are shown to the
    // user.
    const char* method = type == MessageType::kLog ? "window/logMessage" : "window/showMessage";
    send(Dump({{"jsonrpc", "2.0"},
               {"method", method},
               {"params", {{"type", static_cast<int>(type)}, {"message", message}}}}));
  }

  void Respond(const json& id, json result) {
    send(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
  }

  // A null id is used for messages that cannot be tied to a request, such as unparseable JSON.
  void Fail(const json& id, int code, const std::string& message, std::string_view method) {
    log("refused" + (method.empty() ? std::string() : " " + std::string(method)) + ": " + message);
    send(Dump({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
  }

  // ---- conversions ----

  json PositionJson(const DocumentText& text, int line, int column) const {
    // The text converts the byte column into units of the client's encoding.
    Position p = text.FromByteColumn(line, column, encoding);
    return {{"line", p.line}, {"character", p.character}};
  }

  json RangeJson(const DocumentText& text, const an::Span& s) const {
    return {{"start", PositionJson(text, s.line, s.column)}, {"end", PositionJson(text, s.line, s.column + s.length)}};
  }

  // Only the JSON types and int range are checked here; EnginePosition and Replace check against
  // the text.
  Position ReadPosition(const json& p) const { return {NeedInt(p, "line"), NeedInt(p, "character")}; }

  // A protocol position as the engine's line and byte column; a line outside the text is refused.
  an::Position EnginePosition(const Document& d, const json& params) const {
    Position p = ReadPosition(Need(params, "position", json::value_t::object));
    // Only the line is checked against the text; a negative character is refused, and a large one
    // is left to ByteColumn.
    if (p.line < 0 || p.line >= d.text.line_count() || p.character < 0)
      throw RpcError{kInvalidParams, "position " + std::to_string(p.line) + ":" + std::to_string(p.character) +
                                         " is outside the document (" + std::to_string(d.text.line_count()) +
                                         " lines)"};
    return {p.line, d.text.ByteColumn(p, encoding)};
  }

  // The caller holds its own reference, which keeps the Document alive while a handler uses it.
  std::shared_ptr<Document> OpenDocument(const json& params) {
    const std::string& uri = Need(Need(params, "textDocument", json::value_t::object), "uri", json::value_t::string)
                                 .get_ref<const std::string&>();
    std::shared_ptr<Document> d = workspace.Find(uri);
    if (!d) throw RpcError{kInvalidParams, "the document " + uri + " is not open"};
    return d;
  }

  json LocationJson(const Place& p) const { return {{"uri", p.uri}, {"range", RangeJson(*p.text, p.where)}}; }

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
    // A non-object, including the null of an absent member, leaves every setting as it was and
    // republishes nothing.
    if (!s.is_object()) return;
    // Works on a copy of the current settings, so members that are absent keep their values.
    Settings next = workspace.settings();
    auto number = [&](const char* name, std::optional<int>& into) {
      const json& v = Member(s, name);
      if (v.is_null()) return;
      // Inclusive range: a margin of -1 or a string "80" is logged and left unchanged.
      if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= kMaxFormatColumns) {
        into = static_cast<int>(v.get<int64_t>());
      } else {
        log(std::string("setting ") + name + " ignored: a number from 0 to " + std::to_string(kMaxFormatColumns));
      }
    };
    number("margin", next.margin);
    number("indent", next.indent);
    // Written straight to the atomic, so only requests posted later get the new deadline; those
    // already pending keep theirs.
    if (const json& t = Member(s, "serverTimeout"); !t.is_null()) {
      if (t.is_number_integer() && t.get<int64_t>() >= 1 && t.get<int64_t>() <= 3600) {
        server_timeout = static_cast<int>(t.get<int64_t>());
      } else {
        log("setting serverTimeout ignored: a number of seconds from 1 to 3600");
      }
    }
    if (const json& k = Member(s, "kind"); !k.is_null()) {
      // The name is parsed first so that an unknown one is logged; after that check KindOr cannot
      // fall back.
      if (k.is_string() && an::ParseServerKind(k.get<std::string>())) {
        next.kind = KindOr(k, next.kind);
      } else {
        log("setting kind ignored: orvane, vondrel or quen");
      }
    }
    // A non-boolean compileOnSave is ignored without a log line.
    if (const json& c = Member(s, "compileOnSave"); c.is_boolean()) next.compile_on_save = c.get<bool>();
    if (const json& e = Member(s, "extensions"); !e.is_null()) {
      // Each entry must be a string longer than one character that starts with '.' and has no '/':
      // ".bas" passes, while "bas", "." and "./x" fail the whole list. An empty list passes.
      const bool fits = e.is_array() && std::all_of(e.begin(), e.end(), [](const json& x) {
                          return x.is_string() && x.get_ref<const std::string&>().size() > 1 &&
                                 x.get_ref<const std::string&>()[0] == '.' &&
                                 x.get_ref<const std::string&>().find('/') == std::string::npos;
                        });
      if (fits) {
        next.extensions = e.get<std::vector<std::string>>();
      } else {
        log("setting extensions ignored: a list of file name endings such as \".bas\"");
      }
    }
    // A connections object replaces every login; one that is not an object leaves them untouched.
    // A user or password entry that is missing or not a string stays empty.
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
        // Two names that end up as the same bytes keep the later login.
        next.logins[BytesFromUtf8(name)] = std::move(l);
      }
    }
    workspace.SetSettings(std::move(next));
    // Every open document is republished, since its diagnostics may depend on the new settings.
    for (const Document* d : workspace.Documents()) Publish(*d);
  }

  void AskConfiguration() {
    // Only for clients that declared workspace/configuration; the answer comes back through Handle
    // to Answered.
    if (!client_configuration) return;
    send(Dump({{"jsonrpc", "2.0"},
               {"id", "penlow-configuration-" + std::to_string(next_request++)},
               {"method", "workspace/configuration"},
               {"params", {{"items", json::array({{{"section", "penlow"}}})}}}}));
  }

  void Answered(const json& message) {
    const json& id = Member(message, "id");
    // Replies to anything other than a configuration request are ignored.
    if (!id.is_string() || !id.get_ref<const std::string&>().starts_with("penlow-configuration-")) return;
    const json& result = Member(message, "result");
    // Only one item is asked for, so the first result is the penlow section; a null or empty
    // result changes nothing.
    if (result.is_array() && !result.empty()) ApplySettings(result[0]);
    if (message.contains("error")) log("the client did not give its configuration");
  }

  // ---- lifecycle ----

  json Initialize(const json& params) {
    // Handle runs only initialize before this flag is set, and this check refuses a second one.
    if (initialized) throw RpcError{kInvalidRequest, "initialize was sent twice"};
    std::optional<std::filesystem::path> root;
    // The first value that parses to a file path wins, taken in order from workspaceFolders, then
    // rootUri, then rootPath.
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
    const json& nested =
        Member(Member(Member(caps, "textDocument"), "documentSymbol"), "hierarchicalDocumentSymbolSupport");
    // Only a boolean true counts; anything else keeps the flat symbol form.
    hierarchical_symbols = nested.is_boolean() && nested.get<bool>();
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
    // Options sent with initialize follow the same rules as later settings.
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
    // After this, Handle refuses every request, while notifications such as exit are still
    // handled.
    owner.shutdown_ = true;
    return nullptr;
  }

  void Exit(const json&) { owner.exited_ = true; }

  void ConfigurationChanged(const json& params) {
    const json& settings = Member(params, "settings");
    // Settings pushed under "penlow" are applied directly; otherwise the client is asked for them.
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
    // The version is optional and defaults to 0; when present it must fit in an int.
    const int version = Member(item, "version").is_number_integer() ? NeedInt(item, "version") : 0;
    std::string why;
    // Open fills why when it refuses the document.
    std::shared_ptr<Document> d = workspace.Open(uri, text, version, &why);
    if (!d) throw RpcError{kInvalidParams, "cannot open " + uri + ": " + why};
    Publish(*d);
  }

  void DidChange(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    Document& d = *doc;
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
        // A change without a range replaces the whole text.
        text = DocumentText(t);
        continue;
      }
      Range r{ReadPosition(Need(range, "start", json::value_t::object)),
              ReadPosition(Need(range, "end", json::value_t::object))};
      if (!text.Replace(r, t, encoding)) {
        Notify(MessageType::kError, "A change to " + d.uri + " lies outside its text; close and open it again.");
        throw RpcError{kInvalidParams, "a change range outside the document"};
      }
    }
    // A batch is committed only after every change in it has applied.
    if (copy) d.text = std::move(*copy);
    // The version moves only after the text has changed successfully.
    if (const json& v = Member(Member(params, "textDocument"), "version"); v.is_number_integer())
      d.version = v.get<int>();
    workspace.Changed(d);
    Publish(d);
  }

  void DidSave(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    Document& d = *doc;
    workspace.ForgetLists();
    Publish(d);
    // Only documents that name a program on a server are compiled, and only when compileOnSave is
    // set.
    if (d.name.program && workspace.settings().compile_on_save) CompileLater(d.uri);
  }

  void DidClose(const json& params) {
    // The uri is copied because the document may be destroyed by Close; the empty list then clears
    // the client's diagnostics for it.
    const std::string uri = OpenDocument(params)->uri;
    workspace.Close(uri);
    send(Dump({{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", {{"uri", uri}, {"diagnostics", json::array()}}}}));
  }

  // ---- queries ----

  json DocumentSymbols(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    json out = json::array();
    for (const an::OutlineEntry& e : workspace.Outline(d)) {
      // Kinds not listed below are sent as a key.
      int kind = kSymKey;
      switch (e.kind) {
        case an::OutlineKind::kLabel: kind = kSymKey; break;
        case an::OutlineKind::kSubroutine: kind = kSymFunction; break;
        case an::OutlineKind::kInclude: kind = kSymModule; break;
        case an::OutlineKind::kExternalCall: kind = kSymMethod; break;
      }
      // The whole symbol: a label's lines up to the next label, else the statement's line.
      const int start =
          e.kind == an::OutlineKind::kLabel || e.kind == an::OutlineKind::kSubroutine ? e.where.column : 0;
      // The end is the largest column on last_line, which FromByteColumn places on that line.
      json range = {{"start", PositionJson(d.text, e.where.line, start)},
                    {"end", PositionJson(d.text, e.last_line, std::numeric_limits<int>::max())}};
      // An unnamed entry is shown as "?".
      std::string name = e.name.empty() ? std::string("?") : Utf8FromBytes(e.name);
      // Flat SymbolInformation carries only a location; the hierarchical form gets detail and
      // selectionRange but no children.
      if (!hierarchical_symbols) {
        out.push_back(
            {{"name", std::move(name)}, {"kind", kind}, {"location", {{"uri", d.uri}, {"range", std::move(range)}}}});
        continue;
      }
      out.push_back({{"name", std::move(name)},
                     {"detail", Utf8FromBytes(e.detail)},
                     {"kind", kind},
                     {"range", std::move(range)},
                     {"selectionRange", RangeJson(d.text, e.where)}});
    }
    return out;
  }

  json Definition(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    std::optional<Place> p = workspace.Definition(d, EnginePosition(d, params));
    // A null result tells the client there is no definition.
    if (!p) return nullptr;
    return LocationJson(*p);
  }

  json References(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    an::Position at = EnginePosition(d, params);
    const json& include = Member(Member(params, "context"), "includeDeclaration");
    json out = json::array();
    // includeDeclaration defaults to true when it is absent or not a boolean; the stop token lets
    // the search end early.
    for (const Place& p : workspace.References(d, at, !include.is_boolean() || include.get<bool>(), tl_stop))
      out.push_back(LocationJson(p));
    return out;
  }

  json Completion(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    an::Position at = EnginePosition(d, params);
    an::Completion c = workspace.Complete(d, at);
    // The edit replaces what was typed of the word. For example, with the cursor at byte 10 and
    // c.column 7, bytes 7 to 10 are replaced.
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
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    std::optional<Workspace::Hover> h = workspace.HoverAt(d, EnginePosition(d, params));
    if (!h) return nullptr;
    return {{"contents", {{"kind", "plaintext"}, {"value", Utf8FromBytes(h->text)}}},
            {"range", RangeJson(d.text, h->where)}};
  }

  // The formatter's text, as edits of the lines it changed (each the smallest replacement), so
  // that what the client holds beyond the code page is left alone on the lines it keeps.
  json FormatEdits(const Document& d, int first, int last) {
    // The formatter runs on a copy without the lock, so that other requests are answered
    // meanwhile; a cancellation stops the request before and after it and between lines.
    const DocumentText text = d.text;
    // The formatter keeps the line ending of the first break: "A\r\nB" gives "\r\n", a lone "\r"
    // gives "\r", and text without any break gives "\n".
    const std::string& bytes = text.bytes();
    size_t eol = bytes.find_first_of("\r\n");
    std::string_view line_end = eol != std::string::npos && bytes.compare(eol, 2, "\r\n") == 0 ? "\r\n"
                                : eol != std::string::npos && bytes[eol] == '\r'               ? "\r"
                                                                                               : "\n";
    // Read while the lock is still held, before the formatter runs without it.
    const FormatOptions options = workspace.Formatting();
    CheckStop();
    std::string formatted;
    {
      Unlocked outside(state);
      formatted = FormatText(bytes, options, line_end);
    }
    CheckStop();
    std::vector<std::string_view> before = an::SplitLines(bytes), after = an::SplitLines(formatted);
    json edits = json::array();
    // When the line count changes, lines no longer match one to one, so a single edit replaces the
    // whole text, even for a range request.
    if (before.size() != after.size()) {
      Position end = text.End(encoding);
      edits.push_back(
          {{"range",
            {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", end.line}, {"character", end.character}}}}},
           {"newText", Utf8FromBytes(formatted)}});
      return edits;
    }
    // first is clamped at 0 and the loop ends at last or at the last line; Formatting passes
    // line_count, so every line is compared.
    for (int n = std::max(first, 0); n <= last && n < static_cast<int>(before.size()); ++n) {
      if (n % 4096 == 0) CheckStop();
      std::string_view a = before[static_cast<size_t>(n)], b = after[static_cast<size_t>(n)];
      if (a == b) continue;
      // Trims the common start and end so that only the differing middle is replaced. For a = "x
      // = 1" and b = "x = 1", the prefix is 2 and the suffix is 3 (bounded by b's remaining 3
      // bytes), giving column 2, length 1 and an empty new text.
      size_t prefix = 0;
      while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
      // The suffix never reaches into the prefix of either line, so both lengths below stay
      // non-negative.
      size_t suffix = 0;
      while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
             a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
      // Columns come from the text before formatting, since the client still holds that text.
      an::Span s{n, static_cast<int>(prefix), static_cast<int>(a.size() - prefix - suffix)};
      edits.push_back(
          {{"range", RangeJson(text, s)}, {"newText", Utf8FromBytes(b.substr(prefix, b.size() - prefix - suffix))}});
    }
    return edits;
  }

  json Formatting(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    // last is one past the final line; FormatEdits stops at the line count anyway.
    return FormatEdits(d, 0, d.text.line_count());
  }

  json RangeFormatting(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    const json& range = Need(params, "range", json::value_t::object);
    Position start = ReadPosition(Need(range, "start", json::value_t::object));
    Position end = ReadPosition(Need(range, "end", json::value_t::object));
    // An end line beyond the document is not refused; FormatEdits stops at the last line.
    if (start.line < 0 || end.line < start.line || start.line >= d.text.line_count())
      throw RpcError{kInvalidParams, "the range is outside the document"};
    // A range ending at the start of a line leaves that line alone.
    int last = end.character == 0 && end.line > start.line ? end.line - 1 : end.line;
    return FormatEdits(d, start.line, last);
  }

  json FoldingRanges(const json& params) {
    const std::shared_ptr<Document> doc = OpenDocument(params);
    const Document& d = *doc;
    json out = json::array();
    // Up to the line before the closing one, so that END stays in sight, as the editor folds.
    for (const an::Block& b : d.analysis.blocks)
      if (b.end_line - 1 > b.start_line) out.push_back({{"startLine", b.start_line}, {"endLine", b.end_line - 1}});
    return out;
  }

  // ---- programs on servers ----

  ServerProgram NeedProgram(const json& params) {
    // The uri must parse and must name a program on a server, and the ParseUri message becomes the
    // error.
    const std::string& uri = Need(params, "uri", json::value_t::string).get_ref<const std::string&>();
    std::string why;
    std::optional<DocumentName> n = ParseUri(uri, &why);
    if (!n) throw RpcError{kInvalidParams, why};
    if (!n->program) throw RpcError{kInvalidParams, "not a program on a server: " + uri};
    return *n->program;
  }

  json ReadProgram(const json& params) {
    ServerProgram p = NeedProgram(params);
    // Cleared so that only an error noticed on this thread during the read becomes the response
    // message.
    tl_last_message.clear();
    std::optional<std::string> text = workspace.ReadProgram(p);
    if (!text)
      throw RpcError{kRequestFailed, tl_last_message.empty() ? "the program could not be read" : tl_last_message};
    return {{"text", Utf8FromBytes(*text)}};
  }

  json WriteProgram(const json& params) {
    ServerProgram p = NeedProgram(params);
    // NeedProgram has already checked that uri is a string.
    const std::string& uri = params["uri"].get_ref<const std::string&>();
    std::shared_ptr<Document> d = workspace.Find(uri);
    if (!d) throw RpcError{kInvalidParams, "the document " + uri + " is not open"};
    const std::string& text = Need(params, "text", json::value_t::string).get_ref<const std::string&>();
    const json& force = Member(params, "force");
    tl_last_message.clear();
    // force counts only as a boolean true.
    if (!workspace.WriteProgram(d, BytesFromUtf8(text), force.is_boolean() && force.get<bool>()))
      throw RpcError{kRequestFailed, tl_last_message.empty() ? "the program was not written" : tl_last_message};
    return nullptr;
  }

  // ---- requests off the reading thread ----

  // Where a request runs: the lane of the database layer (every server call, with the
  // time-out), the lane of long local work (searches of the folder, formatting; cancellable),
  // or here at once.
  Lane* LaneFor(const std::string& method, const json& params) {
    if (method == "penlow/read" || method == "penlow/write") return &servers;
    const json& uri = Member(Member(params, "textDocument"), "uri");
    // Documents under "penlow:" call their server for definitions, completions and references;
    // local references and formatting go to the searches lane, and everything else runs inline.
    const bool on_server = uri.is_string() && uri.get_ref<const std::string&>().starts_with("penlow:");
    if (on_server && (method == "textDocument/definition" || method == "textDocument/completion" ||
                      method == "textDocument/references"))
      return &servers;
    if (method == "textDocument/references" || method == "textDocument/formatting" ||
        method == "textDocument/rangeFormatting")
      return &searches;
    return nullptr;
  }

  // A dump keeps types apart, so the number 1 (key 1) and the string "1" (key "\"1\"") are
  // different requests.
  static std::string Key(const json& id) { return id.dump(); }

  // True for the one caller that may answer the request.
  bool Claim(Pending& p) {
    std::lock_guard l(pending_mu);
    if (p.answered) return false;
    p.answered = true;
    pending.erase(Key(p.id));
    return true;
  }

  void Post(Lane& lane, const json& id, const std::string& method, Request handler, const json& params) {
    auto p = std::make_shared<Pending>();
    p->id = id;
    p->method = method;
    // The deadline counts from posting, so time spent queued behind other server calls counts too.
    if (&lane == &servers) p->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(server_timeout);
    {
      std::lock_guard l(pending_mu);
      // Handle turns this into an error for the duplicate id, and the running request is left
      // alone.
      if (!pending.emplace(Key(id), p).second) throw RpcError{kInvalidRequest, "a request of this id is still running"};
      // Wakes the supervisor so that it takes the new deadline into account.
      pending_changed = true;
    }
    pending_cv.notify_all();
    // params is captured as a copy, since the parsed message is gone once Receive returns.
    lane.Post([this, p, handler, params] {
      // The same lock as the reading thread, so lane work and message handling take turns;
      // FormatEdits lets go of it while formatting.
      std::unique_lock l(state);
      if (p->stop.stop_requested()) return;  // cancelled or out of time while it waited
      tl_stop = p->stop.get_token();
      try {
        json result = (this->*handler)(params);
        // Claim fails when a cancellation or time-out answered first, and the result is then
        // dropped.
        if (Claim(*p)) Respond(p->id, std::move(result));
      } catch (const Cancelled&) {
        if (Claim(*p)) Fail(p->id, kRequestCancelled, "cancelled", p->method);
      } catch (const RpcError& e) {
        if (Claim(*p)) Fail(p->id, e.code, e.message, p->method);
      } catch (const json::exception& e) {
        if (Claim(*p)) Fail(p->id, kInvalidParams, e.what(), p->method);
      }
      tl_stop = {};
    });
  }

  void Cancel(const json& params) {
    const json& id = Member(params, "id");
    std::shared_ptr<Pending> p;
    {
      std::lock_guard l(pending_mu);
      auto it = pending.find(Key(id));
      if (it == pending.end()) return;  // answered already, or never ours to run
      p = it->second;
    }
    // Stops the handler at its next check, and answers at once without waiting for it.
    p->stop.request_stop();
    if (Claim(*p)) Fail(p->id, kRequestCancelled, "cancelled by the client", p->method);
  }

  // Answers the requests whose server has not answered in time; their lane goes on with the
  // next request as soon as the call returns, and drops what it brings.
  void Supervise(std::stop_token st) {
    // pending_mu is held throughout, except while time-out errors are sent and while waiting.
    std::unique_lock l(pending_mu);
    while (!st.stop_requested()) {
      const auto now = std::chrono::steady_clock::now();
      // With no deadline pending, it wakes after an hour at most.
      auto next = now + std::chrono::hours(1);
      std::vector<std::shared_ptr<Pending>> late;
      for (auto& [key, p] : pending) {
        if (!p->deadline) continue;
        if (*p->deadline <= now) {
          late.push_back(p);
        } else {
          next = std::min(next, *p->deadline);
        }
      }
      for (const auto& p : late) {
        // pending_mu is already held here, so these steps are done directly rather than through
        // Claim.
        p->answered = true;
        pending.erase(Key(p->id));
        p->stop.request_stop();
      }
      if (!late.empty()) {
        // Unlocked while sending, so that Post, Claim and Cancel are not kept waiting on output.
        l.unlock();
        for (const auto& p : late)
          Fail(p->id, kRequestFailed,
               "no answer from the server in " + std::to_string(server_timeout) +
                   " seconds (the setting serverTimeout); the request was given up",
               p->method);
        l.lock();
        continue;
      }
      // Sleeps until the earliest deadline, a change to pending, or a stop.
      pending_cv.wait_until(l, st, next, [&] { return pending_changed; });
      pending_changed = false;
    }
  }

  // A save compiles on the server's lane; its diagnostics follow when the compiler answers.
  void CompileLater(const std::string& uri) {
    servers.Post([this, uri] {
      // The document may have closed between the save and this task, in which case nothing is
      // done.
      std::unique_lock l(state);
      std::shared_ptr<Document> d = workspace.Find(uri);
      if (!d) return;
      if (std::optional<std::string> out = workspace.Compile(d)) Notify(MessageType::kLog, Utf8FromBytes(*out));
      // Diagnostics are published only if the same document object is still open after the
      // compile.
      if (workspace.Find(uri) == d) Publish(*d);
    });
  }

  // ---- dispatch ----

  static const std::map<std::string, Request, std::less<>>& Requests() {
    // Methods that expect an answer; any other method with an id gets kMethodNotFound.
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
    // $/cancelRequest is not listed; Handle checks for it before the lookup.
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

  bool Receive(std::string_view body) {
    std::lock_guard l(state);
    // Parsing without exceptions; invalid JSON comes back discarded, and false is returned only in
    // that case.
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      Fail(nullptr, kParseError, "the message is not JSON", {});
      return false;
    }
    Handle(message);
    return true;
  }

  void Handle(const json& message) {
    if (!message.is_object()) return Fail(nullptr, kInvalidRequest, "the message is not a JSON object", {});
    const json& id = Member(message, "id");
    const bool has_id = message.contains("id");
    // Only string and integer ids are taken; an explicit "id": null is refused.
    if (has_id && !id.is_string() && !id.is_number_integer())
      return Fail(nullptr, kInvalidRequest, "the id is neither a number nor a string", {});
    const json& method_json = Member(message, "method");
    if (!method_json.is_string()) {
      // A message with an id, a result or error, and no method is the client's reply to our
      // request.
      if (has_id && (message.contains("result") || message.contains("error"))) return Answered(message);
      if (has_id) return Fail(id, kInvalidRequest, "a request without a method", {});
      return Fail(nullptr, kInvalidRequest, "a message without a method", {});
    }
    const std::string& method = method_json.get_ref<const std::string&>();
    const json& params = Member(message, "params");
    try {
      // When the workspace failed to start, only exit is handled; requests get the reason as an
      // internal error, and notifications are logged.
      if (!workspace.ok()) {
        if (method == "exit") return Exit(params);
        if (has_id) throw RpcError{kInternalError, workspace.why()};
        return log("dropped " + method + ": " + workspace.why());
      }
      if (has_id) {
        auto it = Requests().find(method);
        if (it == Requests().end()) throw RpcError{kMethodNotFound, "no method " + method};
        // An unknown method is refused as such even before initialize.
        if (!initialized && method != "initialize") throw RpcError{kServerNotInitialized, "initialize comes first"};
        if (owner.shutdown_) throw RpcError{kInvalidRequest, "the server is shutting down"};
        // Lane requests are answered later by the task; the rest are answered here.
        if (Lane* lane = LaneFor(method, params)) return Post(*lane, id, method, it->second, params);
        Respond(id, (this->*it->second)(params));
      } else {
        auto it = Notifications().find(method);
        // Cancellation is handled before initialize as well.
        if (method == "$/cancelRequest") return Cancel(params);
        if (it == Notifications().end()) {
          // "$/" notifications may be dropped unread; anything else is worth a line.
          if (!method.starts_with("$/")) log("dropped unknown notification " + method);
          return;
        }
        // Before initialize, only exit runs.
        if (!initialized && method != "exit") return log("dropped " + method + ": initialize comes first");
        (this->*it->second)(params);
      }
    } catch (const RpcError& e) {
      if (has_id) return Fail(id, e.code, e.message, method);
      log("refused " + method + ": " + e.message);
    } catch (const json::exception& e) {
      if (has_id) return Fail(id, kInvalidParams, e.what(), method);
      log("refused " + method + ": " + e.what());
    } catch (const Cancelled&) {
      // A cancelled notification is dropped without a line.
      if (has_id) return Fail(id, kRequestCancelled, "cancelled", method);
    }
  }

  // The threads last: stopped and joined before anything they use goes.
  std::mutex pending_mu;
  std::condition_variable_any pending_cv;
  // Guarded by pending_mu; set by Post, and cleared by the supervisor after each wait.
  bool pending_changed = false;
  std::map<std::string, std::shared_ptr<Pending>> pending;  // by id
  // Written under the state lock but read by the supervisor under pending_mu, hence atomic.
  std::atomic<int> server_timeout = kDefaultServerTimeout;
  // Destroyed after the supervisor and before the workspace, so queued tasks that run during the
  // stop still find state and workspace.
  Lane servers, searches;
  std::jthread supervisor{[this](std::stop_token st) { Supervise(st); }};
};

Server::Server(const std::filesystem::path& data_dir, Send send, Log log)
    : impl_(std::make_unique<Impl>(*this, data_dir, std::move(send), std::move(log))) {
  // A workspace that failed to start is logged once here; after that Handle refuses messages with
  // the same reason.
  if (!impl_->workspace.ok()) impl_->log(impl_->workspace.why());
}

Server::~Server() = default;

// True while either lane is running a task; queued tasks do not count.
bool Server::busy() const { return impl_->servers.busy() || impl_->searches.busy(); }

bool Server::ready() const { return impl_->workspace.ok(); }

bool Server::Receive(std::string_view body) { return impl_->Receive(body); }

// The framing layer's failures are answered as parse errors with a null id.
void Server::FrameError(const std::string& why) { impl_->Fail(nullptr, kParseError, why, {}); }

}  // namespace penlow::lsp
