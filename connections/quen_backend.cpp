/*
 * Reaches Ganth Quen through the Quen automation class library, calling members by name.
 * QuenBackend::Connect creates a fresh environment object, opens an ODBC connection with
 * QuenConnectionString, and hands both objects to a QuenSession. Each session operation opens a
 * file object on the connection, works on it and closes it again. Every call made through Call
 * that fails is shown at once by ShowRaised and its number noted on the reporter, so callers only
 * test ok(). TCL commands run with their output captured, and Disconnect closes the connection
 * through the environment that opened it.
 */
#include "connections/quen_backend.h"

#include "connections/automation_values.h"
#include "connections/compile_text.h"

#include "platform/automation/automation.h"
#include "platform/codepage/codepage.h"
#include "zelrpc/marks.h"

#include <utility>

namespace penlow {

namespace au = platform::automation;
namespace cp = platform::codepage;
using automation_values::Bytes;
using automation_values::Flag;
using automation_values::Number;
using automation_values::Object;
using automation_values::Text;

// Fields go in this fixed order with no quoting, e.g. account "ACC", address "srv", user "u",
// password "p" gives "DSN=srv;UID=u;PWD=p;ACCOUNT=ACC".
std::string QuenConnectionString(std::string_view account, std::string_view address, std::string_view user,
                                 std::string_view password) {
  std::string s = "DSN=";
  s += address;
  s += ";UID=";
  s += user;
  s += ";PWD=";
  s += password;
  s += ";ACCOUNT=";
  s += account;
  return s;
}

namespace {

class QuenSession final : public DatabaseSession {
 public:
  QuenSession(au::Auto environment, au::Auto connection, DatabaseReporter& reporter)
      : env_(std::move(environment)), c_(std::move(connection)), r_(reporter) {}

  DatabaseKind kind() const override { return DatabaseKind::kQuen; }
  // The session is active while it holds a connection object; Disconnect clears it.
  bool IsActive() override { return static_cast<bool>(c_); }

  ProgramText ReadProgram(const std::string& file, const std::string& program) override {
    ProgramText out;
    au::Auto f = Object(Call(c_, u"brOpenFile", Text(file)));
    if (!f) return out;
    au::Auto item = Object(Call(f, u"brRead", Text(program)));
    if (item) {
      out.ok = true;
      // brCount counts marks, so the attribute count is one more: an item with two attribute marks
      // yields three CRLF-ended lines. The loop stops at the first failed extraction and leaves ok
      // false.
      int32_t n = Number(Call(item, u"brCount", std::u16string(1, kAttributeMark))) + 1;
      for (int32_t a = 1; a <= n && out.ok; ++a) {
        au::CallResult attr = Call(item, u"brExtractStr", a);
        out.ok = attr.ok();
        out.text += Bytes(attr);
        out.text += "\r\n";
      }
    }
    // The file is closed whether or not the item was found.
    CloseFile(f);
    return out;
  }

  bool WriteProgram(const std::string& file, const std::string& program, const std::string& text, bool ask) override {
    au::Auto f = Object(Call(c_, u"brOpenFile", Text(file)));
    if (!f) return false;
    if (ask) {
      // Called directly rather than through Call, so a missing item raises no message: only
      // kQuenItemMissing means a new program, and any other error is shown and ends the write.
      au::CallResult existing = f.call(u"brRead", Text(program));
      if (existing.ok()) {
        if (r_.prompt().Message("Warning: This program already exists.\r\n\r\nDo you wish to overwrite?",
                                "Program already exists", Buttons::kYesNo, Icon::kExclamation) != Answer::kYes) {
          CloseFile(f);
          return false;
        }
      } else if (existing.error.scode != kQuenItemMissing) {
        ShowRaised(u"brRead", existing);
        CloseFile(f);
        return false;
      }
    }
    au::Auto array;
    // A new dynamic array is made for each write.
    if (au::failed(au::Auto::create(kQuenDynamicArrayClass, &array))) {
      r_.prompt().Message("The Quen class library cannot make a dynamic array (" + std::string(kQuenDynamicArrayClass) +
                              " is not registered).",
                          "Ganth Quen", Buttons::kOk, Icon::kCritical);
      CloseFile(f);
      return false;
    }
    // One attribute per line, tabs as five spaces, trailing blank attributes dropped: the same
    // record the Vondrel write stores.
    std::string record = RecordFromLines(EditorLines(text), kAttributeMarkByte);
    int32_t a = 1;
    size_t start = 0;
    bool ok = true;
    for (;;) {
      size_t end = record.find(kAttributeMarkByte, start);
      std::string_view line =
          std::string_view(record).substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Empty lines are skipped but a still advances, so attributes keep their line positions:
      // "A", mark, mark, "B" puts A at 1 and B at 3. Because ok is tested last, each line is still
      // attempted after a failure.
      if (!line.empty()) ok = Call(array, u"brReplaceStr", Text(line), a).ok() && ok;
      if (end == std::string::npos) break;
      start = end + 1;
      ++a;
    }
    // The item is written only when every attribute was set; the array travels by reference in a
    // variant.
    if (ok) {
      au::Variant v(array.get());
      ok = Call(f, u"brWrite", au::ref(v), Text(program)).ok();
    }
    CloseFile(f);
    return ok;
  }

  bool ListFiles(std::vector<std::string>* files) override {
    files->clear();
    // MD is held open for the select list and closed after it is read.
    au::Auto md = Object(Call(c_, u"brOpenFile", u"MD"));
    if (!md) return false;
    // The select list is opened on the connection, not on the MD object.
    au::Auto list = Object(Call(c_, u"brOpenSelectList", Text(kQuenFileSelect)));
    bool ok = list && ReadAll(list, files);
    CloseFile(md);
    return ok;
  }

  bool ListPrograms(const std::string& file, std::vector<std::string>* programs) override {
    programs->clear();
    au::Auto f = Object(Call(c_, u"brOpenFile", Text(file)));
    if (!f) return false;
    au::Auto list = Object(Call(f, u"brSelect"));
    bool ok = list && ReadAll(list, programs);
    CloseFile(f);
    return ok;
  }

  // The file and record arguments are not used here.
  std::optional<std::string> Execute(const std::string& command, std::string_view, std::string_view) override {
    return Tcl(command);
  }

  std::optional<std::string> Compile(const std::string& file, const std::string& program,
                                     const CompileOptions& options) override {
    return Tcl(CompileCommand(DatabaseKind::kQuen, file, program, options));
  }

  bool Disconnect() override {
    // A session already disconnected counts as success.
    if (!c_) return true;
    au::Variant v(c_.get());
    au::CallResult r = Call(env_, u"brCloseConnection", au::ref(v));
    // The connection is dropped even when closing fails, so IsActive answers false afterwards.
    c_ = {};
    return r.ok();
  }

 private:
  // The mark as the library's text: the character of the same code.
  static constexpr char16_t kAttributeMark = static_cast<unsigned char>(zelrpc::kFieldMark);
  static constexpr char kAttributeMarkByte = zelrpc::kFieldMark;

  template <class... A>
  au::CallResult Call(const au::Auto& o, std::u16string_view member, A&&... args) {
    au::CallResult r = o.call(member, std::forward<A>(args)...);
    if (!r.ok()) ShowRaised(member, r);
    return r;
  }
  void ShowRaised(std::u16string_view member, const au::CallResult& r) {
    // The error number is noted before the message is shown.
    r_.NoteError(static_cast<int32_t>(r.error.scode));
    std::string text = cp::to_bytes(r.message());
    if (r.error.scode != 0) text += " (" + std::to_string(static_cast<int32_t>(r.error.scode)) + ")";
    // The title is the error's own source, or "Ganth Quen: " plus the member name when the source
    // is empty.
    std::string source = r.error.source.empty() ? "Ganth Quen: " + cp::to_bytes(member) : cp::to_bytes(r.error.source);
    r_.prompt().Message(text, source, Buttons::kOk, Icon::kCritical);
  }
  void CloseFile(const au::Auto& f) {
    au::Variant v(f.get());
    Call(c_, u"brCloseFile", au::ref(v));
  }
  // Item ids until brReadnext answers False or an empty id.
  bool ReadAll(const au::Auto& list, std::vector<std::string>* ids) {
    r_.WaitCursor(true);
    bool ok = true;
    for (;;) {
      au::Variant id;
      au::CallResult r = Call(list, u"brReadnext", au::ref(id));
      if (!r.ok()) {
        ok = false;
        break;
      }
      // A false answer from brReadnext, or an empty id, ends the list without failing it.
      if (!Flag(r)) break;
      std::u16string t;
      if (au::failed(au::to_text(id, &t)) || t.empty()) break;
      ids->push_back(cp::to_bytes(t));
    }
    // Every exit from the loop is a break, so the wait cursor is always restored.
    r_.WaitCursor(false);
    return ok;
  }
  // Runs a TCL command with its output captured: the command, then each captured attribute on
  // a line of its own.
  std::optional<std::string> Tcl(const std::string& command) {
    au::Auto tcl = Object(Call(c_, u"brOpenTclCommand", Text(command)));
    if (!tcl) return std::nullopt;
    std::string message = command;
    // Set with put rather than Call, so a failure is shown explicitly on the next line.
    au::CallResult results = tcl.put(u"brResults", int16_t{3});
    if (!results.ok()) ShowRaised(u"brResults", results);
    // The command executes only when the results property was accepted.
    if (results.ok() && Call(tcl, u"brExecute").ok()) {
      au::CallResult captured = tcl.get(u"brCapturing");
      au::Auto lines = Object(captured);
      if (lines) {
        int32_t n = Number(Call(lines, u"brDCount", std::u16string(1, kAttributeMark)));
        // Each captured attribute 1..n follows a CRLF, e.g. command "LISTU" with two captured
        // lines gives "LISTU\r\nl1\r\nl2".
        for (int32_t a = 1; a <= n; ++a) message += "\r\n" + Bytes(Call(lines, u"brExtractStr", a));
      }
    }
    // The command object is closed even when execution failed. The command text is still returned
    // in that case, so nullopt means only that the command could not be opened.
    au::Variant v(tcl.get());
    Call(c_, u"brCloseTclCommand", au::ref(v));
    return message;
  }

  au::Auto env_;
  au::Auto c_;
  DatabaseReporter& r_;
};

class QuenBackend final : public DatabaseBackend {
 public:
  explicit QuenBackend(DatabaseReporter& reporter) : r_(reporter) {}
  DatabaseKind kind() const override { return DatabaseKind::kQuen; }

  std::unique_ptr<DatabaseSession> Connect(const std::string& account, const std::string& address,
                                           const std::string& user, const std::string& password) override {
    // A new environment at each login, as the library's own programs make one.
    au::Auto env;
    if (au::failed(au::Auto::create(kQuenEnvironmentClass, &env))) {
      r_.prompt().Message("Ganth Quen data source " + address +
                              " cannot be reached: the Quen class library quenclodbc is not installed (" +
                              std::string(kQuenEnvironmentClass) + " is not registered).",
                          "Unable to connect to Ganth database", Buttons::kOk, Icon::kExclamation);
      return nullptr;
    }
    au::CallResult opened =
        env.call(u"brOpenConnection", u"ODBC", Text(QuenConnectionString(account, address, user, password)));
    // A failed call yields an empty object here, so the test below covers both a raised error and
    // a missing result.
    au::Auto connection = Object(opened);
    // The library's last error keeps the most recent failure on this thread even after a
    // success, so it only names the number of a call that failed.
    if (!opened.ok() || !connection) {
      // The library's own number comes first; when it is 0, the raised scode is shown instead.
      int32_t error = Number(env.call(u"brError"));
      if (error == 0) error = static_cast<int32_t>(opened.error.scode);
      // The library's description says why (a refused login, an unknown data source, ...).
      std::string why = opened.ok() ? std::string() : cp::to_bytes(opened.message());
      std::string text = "Unable to connect to Ganth database " + std::to_string(error);
      if (!why.empty()) text += "\r\n\r\n" + why;
      r_.prompt().Message(text, "", Buttons::kOk, Icon::kNone);
      return nullptr;
    }
    // The environment moves into the session, because Disconnect closes the connection through it.
    return std::make_unique<QuenSession>(std::move(env), std::move(connection), r_);
  }

 private:
  DatabaseReporter& r_;
};

}  // namespace

std::unique_ptr<DatabaseBackend> MakeQuenBackend(DatabaseReporter& reporter) {
  return std::make_unique<QuenBackend>(reporter);
}

}  // namespace penlow
