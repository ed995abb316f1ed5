#include "connections/tavrin_backend.h"

#include "connections/automation_values.h"
#include "connections/compile_text.h"

#include "platform/automation/automation.h"
#include "platform/codepage/codepage.h"
#include "zelrpc/marks.h"
#include "zelrpc/statuses.h"

#include <utility>

namespace penlow {

namespace au = platform::automation;
namespace cp = platform::codepage;
using automation_values::Bytes;
using automation_values::Flag;
using automation_values::Number;
using automation_values::Object;
using automation_values::Text;

namespace {

constexpr char kFieldMark = zelrpc::kFieldMark;
// ReadBlk's block: a whole program of up to this size comes in one call.
constexpr int32_t kReadBlock = 1000000;
// What the sequential file's Error holds for a file that is not a directory file.
constexpr int32_t kNotDirectoryFileSignal = 1;
// File types of directory files, where programs live as plain records.
constexpr int32_t kDirectoryFileTypes[] = {1, 19};
// An automation call that failed in itself: no status of the library to show.
constexpr int32_t kCallFailed = -1;

const char* KindName(DatabaseKind k) {
  switch (k) {
    case DatabaseKind::kOrvane: return "Orvane";
    case DatabaseKind::kVondrel: return "Vondrel";
    default: return "Ganth Quen";
  }
}

// An Orvane or Vondrel session: the object library's session control.
class TavrinSession : public DatabaseSession {
 public:
  TavrinSession(DatabaseKind kind, au::Auto session, DatabaseReporter& reporter)
      : kind_(kind), s_(std::move(session)), r_(reporter) {}

  DatabaseKind kind() const override { return kind_; }
  bool IsActive() override { return Flag(Call(s_, u"IsActive")); }

  bool Disconnect() override {
    Call(s_, u"Disconnect");
    int32_t e = ErrorOf(s_);
    if (e == 0) return true;
    if (e != kCallFailed) r_.ShowLoginFailure(e);
    return false;
  }

  std::optional<std::string> Execute(const std::string& command, std::string_view file,
                                     std::string_view record) override {
    au::Auto cmd = Object(Call(s_, u"Command"));
    if (!cmd) return std::nullopt;
    Put(cmd, u"Text", Text(command));
    Call(cmd, u"Exec");
    if (Failed(cmd, file, record)) return std::nullopt;
    au::CallResult response = cmd.get(u"Response");
    if (!response.ok()) {
      ReportCallFailure(u"Response", response);
      return std::nullopt;
    }
    return Bytes(response);
  }

  std::optional<std::string> Compile(const std::string& file, const std::string& program,
                                     const CompileOptions& options) override {
    if (kind_ == DatabaseKind::kVondrel) {
      std::string dialect = BasicTypeCommand(options);
      if (!dialect.empty()) {
        au::Auto cmd = Object(Call(s_, u"Command"));
        if (!cmd) return std::nullopt;
        Put(cmd, u"Text", Text(dialect));
        Call(cmd, u"Exec");
        ErrorOf(cmd);  // read to acknowledge it; the compile that follows says what matters
      }
    }
    return Execute(CompileCommand(kind_, file, program, options), file, program);
  }

  bool ListPrograms(const std::string& file, std::vector<std::string>* programs) override {
    programs->clear();
    au::Auto f = Object(Call(s_, u"OpenFile", Text(file)));
    if (Failed(s_, file, "") || !f) return false;
    bool ok = false;
    au::Auto list = Object(Call(s_, u"SelectList", int32_t{0}));
    if (list) {
      Call(list, u"Select", au::Variant(f.get()));
      ok = !Failed(list, file, "");
      r_.WaitCursor(true);
      ok = ok && EachId(list, file, [&](std::string name) {
             // Compiled forms carry the program's name behind a "_".
             if (name.empty() || name[0] != '_') programs->push_back(std::move(name));
             return true;
           });
      r_.WaitCursor(false);
    }
    Call(f, u"CloseFile");
    ErrorOf(f);
    return ok;
  }

 protected:
  template <class... A>
  au::CallResult Call(const au::Auto& o, std::u16string_view member, A&&... args) {
    au::CallResult r = o.call(member, std::forward<A>(args)...);
    if (!r.ok()) ReportCallFailure(member, r);
    return r;
  }
  template <class A>
  au::CallResult Put(const au::Auto& o, std::u16string_view member, A&& value) {
    au::CallResult r = o.put(member, std::forward<A>(value));
    if (!r.ok()) ReportCallFailure(member, r);
    return r;
  }
  void ReportCallFailure(std::u16string_view member, const au::CallResult& r) {
    r_.prompt().Message("The object library failed in " + cp::to_bytes(member) + ": " + cp::to_bytes(r.message()),
                        kProgramTitle, Buttons::kOk, Icon::kCritical);
  }
  // The object's Error (reading it acknowledges it).
  int32_t ErrorOf(const au::Auto& o) {
    au::CallResult r = o.get(u"Error");
    if (!r.ok()) {
      ReportCallFailure(u"Error", r);
      return kCallFailed;
    }
    return Number(r);
  }
  // Reads the object's Error and shows a non-zero one; true when there was one.
  bool Failed(const au::Auto& o, std::string_view file, std::string_view record) {
    int32_t e = ErrorOf(o);
    if (e != 0 && e != kCallFailed) r_.ShowError(e, file, record);
    return e != 0;
  }
  bool AskOverwrite() {
    return r_.prompt().Message("Warning: This program already exists.\r\n\r\nDo you wish to overwrite?",
                               "Program already exists", Buttons::kYesNo, Icon::kExclamation) == Answer::kYes;
  }
  // Lists the names of the VOC select that the command leaves in list 0, through `take`
  // (false: skip the name). Quiet: a command the server refuses is not shown, and the listing
  // comes out empty.
  template <class Take>
  bool ListVoc(std::string_view command, bool stopOnEmptyName, Take take, bool quiet = false) {
    au::Auto voc = Object(Call(s_, u"OpenFile", u"VOC"));
    if (Failed(s_, "VOC", "")) return false;
    au::Auto cmd = Object(Call(s_, u"Command"));
    if (!cmd) return false;
    Put(cmd, u"Text", Text(command));
    Call(cmd, u"Exec");
    if (quiet ? ErrorOf(cmd) != 0 : Failed(cmd, "VOC", "")) {
      if (voc) Call(voc, u"CloseFile");
      return false;
    }
    au::Auto list = Object(Call(s_, u"SelectList", int32_t{0}));
    if (!list) return false;
    const bool ok = EachId(list, "VOC", [&](std::string name) {
      if (name.empty()) return !stopOnEmptyName;  // ends the listing, or is passed over
      take(std::move(name));
      return true;
    });
    if (voc) Call(voc, u"CloseFile");
    return ok;
  }

  // Every id left in the list, in the order a walk by Next gives them, up to where `each`
  // returns false. One request (ReadList) instead of one per id: a listing of thousands of
  // names otherwise waits for thousands of round trips.
  template <class Each>
  bool EachId(const au::Auto& list, std::string_view file, Each each) {
    au::Auto ids = Object(Call(list, u"ReadList"));
    if (Failed(list, file, "") || !ids) return false;
    const std::string all = Bytes(Call(ids, u"StringValue"));
    if (all.empty()) return true;  // an empty list, not one empty id
    for (size_t start = 0;;) {
      const size_t mark = all.find(kFieldMark, start);
      if (!each(all.substr(start, mark == std::string::npos ? std::string::npos : mark - start))) break;
      if (mark == std::string::npos) break;
      start = mark + 1;
    }
    return true;
  }

  DatabaseKind kind_;
  au::Auto s_;
  DatabaseReporter& r_;
};

class OrvaneSession final : public TavrinSession {
 public:
  using TavrinSession::TavrinSession;

  ProgramText ReadProgram(const std::string& file, const std::string& program) override {
    ProgramText out;
    au::Auto seq = Object(Call(s_, u"OpenSequential", Text(file), Text(program), false));
    if (Failed(s_, file, program) || !seq) return out;
    if (ErrorOf(seq) == kNotDirectoryFileSignal) {
      r_.prompt().Message("This is not a Type 1 File", program, Buttons::kOk, Icon::kCritical);
      return out;
    }
    r_.WaitCursor(true);
    out.ok = true;
    // Block after block until one comes back short: a program longer than one block is read
    // whole, so that saving it again cannot cut it.
    for (;;) {
      Put(seq, u"ReadSize", kReadBlock);
      if (!Flag(Call(seq, u"IsOpen"))) break;
      au::CallResult block = Call(seq, u"ReadBlk");
      int32_t e = ErrorOf(seq);
      if (e == zelrpc::kEndOfFile) break;
      if (e != 0) {
        if (e != kCallFailed) r_.ShowError(e, file, program);
        out.ok = false;
        break;
      }
      std::string bytes = Bytes(block);
      const bool last = bytes.size() < static_cast<size_t>(kReadBlock);
      if (out.text.empty())
        out.text = std::move(bytes);  // the usual one block: no copy
      else
        out.text += bytes;
      if (last) break;
    }
    Call(seq, u"CloseSeqFile");
    if (Failed(seq, file, program)) out.ok = false;
    r_.WaitCursor(false);
    if (!out.ok) out.text.clear();
    return out;
  }

  bool WriteProgram(const std::string& file, const std::string& program, const std::string& text, bool ask) override {
    au::Auto seq = Object(Call(s_, u"OpenSequential", Text(file), Text(program), true));
    if (Failed(s_, file, program) || !seq) return false;
    // The open tells a record it had to create (a non-zero status) from one that exists: a
    // new program needs neither the question nor the rewind.
    const bool newRecord = Number(Call(seq, u"Status")) != 0;
    if (ask && !newRecord && !AskOverwrite()) {
      Call(seq, u"CloseSeqFile");
      ErrorOf(seq);
      return false;
    }
    bool ok = true;
    if (!newRecord) {
      Call(seq, u"FileSeek", int32_t{0}, int32_t{0});
      ok = !Failed(seq, file, program);
    }
    // After a failed write the end-of-file mark would cut the stored program at the failure.
    if (ok) {
      Call(seq, u"WriteBlk", Text(text));
      ok = !Failed(seq, file, program);
    }
    if (ok) {
      Call(seq, u"WriteEOF");
      ok = !Failed(seq, file, program);
    }
    Call(seq, u"CloseSeqFile");
    if (Failed(seq, file, program)) ok = false;
    return ok;
  }

  bool ListFiles(std::vector<std::string>* files) override {
    files->clear();
    r_.WaitCursor(true);
    auto keep = [&](std::string name) {
      // "X.O" holds the object code of the programs in "X".
      if (name.size() < 2 || name.compare(name.size() - 2, 2, ".O") != 0) files->push_back(std::move(name));
    };
    bool ok = ListVoc(kOrvaneDirectoryFileSelect, true, keep, /*quiet=*/true);
    if (ok && !files->empty()) {
      r_.WaitCursor(false);
      return true;
    }
    // A server whose VOC cannot tell the types refuses the select or selects nothing (a command
    // that fails reports it in its output): each file is then opened to learn its type.
    files->clear();
    ok = ListVoc(kOrvaneFileSelect, true, [&](std::string name) {
      au::Auto f = Object(Call(s_, u"OpenFile", Text(name)));
      if (ErrorOf(s_) != 0 || !f) {
        r_.Beep();
        return;
      }
      int32_t type = Number(Call(f, u"FileType"));
      Call(f, u"CloseFile");
      ErrorOf(f);
      for (int32_t t : kDirectoryFileTypes)
        if (type == t) return keep(std::move(name));
    });
    r_.WaitCursor(false);
    return ok;
  }
};

class VondrelSession final : public TavrinSession {
 public:
  using TavrinSession::TavrinSession;

  ProgramText ReadProgram(const std::string& file, const std::string& program) override {
    ProgramText out;
    au::Auto f = Object(Call(s_, u"OpenFile", Text(file)));
    if (Failed(s_, file, "") || !f) return out;
    Put(f, u"RecordId", Text(program));
    Call(f, u"Read");
    out.ok = !Failed(f, file, program);
    if (out.ok) {
      au::Auto record = Object(Call(f, u"Record"));
      if (record) out.text = TextFromRecord(Bytes(Call(record, u"StringValue")), kFieldMark);
    }
    Call(f, u"CloseFile");
    ErrorOf(f);
    return out;
  }

  bool WriteProgram(const std::string& file, const std::string& program, const std::string& text, bool ask) override {
    au::Auto f = Object(Call(s_, u"OpenFile", Text(file)));
    if (Failed(s_, file, "") || !f) return false;
    if (ask) {
      Put(f, u"RecordId", Text(program));
      Call(f, u"Read");
      int32_t e = ErrorOf(f);
      if (e == 0) {
        if (!AskOverwrite()) return Close(f, false);
      } else if (e != zelrpc::kRecordNotFound) {
        if (e != kCallFailed) r_.ShowError(e, file, program);
        return Close(f, false);
      }
    }
    Put(f, u"Record", Text(RecordFromLines(EditorLines(text), kFieldMark)));
    Put(f, u"RecordId", Text(program));
    Call(f, u"Write");
    bool ok = !Failed(f, file, program);
    return Close(f, ok);
  }

  bool ListFiles(std::vector<std::string>* files) override {
    files->clear();
    r_.WaitCursor(true);
    bool ok = ListVoc(kVondrelFileSelect, false, [&](std::string name) { files->push_back(std::move(name)); });
    r_.WaitCursor(false);
    return ok;
  }

 private:
  bool Close(const au::Auto& f, bool result) {
    Call(f, u"CloseFile");
    ErrorOf(f);
    return result;
  }
};

class TavrinBackend final : public DatabaseBackend {
 public:
  TavrinBackend(DatabaseKind kind, DatabaseReporter& reporter) : kind_(kind), r_(reporter) {}
  DatabaseKind kind() const override { return kind_; }

  std::unique_ptr<DatabaseSession> Connect(const std::string& account, const std::string& address,
                                           const std::string& user, const std::string& password) override {
    au::Auto s;
    au::HRESULT hr = au::Auto::create(kSessionClass, &s);
    if (au::failed(hr)) {
      r_.prompt().Message(std::string("The object library tavrin is not installed (its class ") +
                              std::string(kSessionClass) + " cannot be created: " + au::describe(hr) + "), so no " +
                              KindName(kind_) + " account can be reached.",
                          "Login Failure", Buttons::kOk, Icon::kCritical);
      return nullptr;
    }
    s.put(u"AccountPath", Text(account));
    s.put(u"HostName", Text(address));
    s.put(u"UserName", Text(user));
    s.put(u"Password", Text(password));
    au::CallResult connected = s.call(u"Connect");
    // The control keeps what it was given; the password is not needed once logged in.
    s.put(u"Password", u"");
    int32_t e = Number(s.get(u"Error"));
    if (e != 0) {
      r_.ShowLoginFailure(e);
      return nullptr;
    }
    if (!Flag(connected) || !Flag(s.call(u"IsActive"))) {
      // Connect gives up without an error when there is nothing to connect to and no connect
      // dialog to ask for it.
      std::string why =
          connected.ok() ? "the server address or the account is empty" : cp::to_bytes(connected.message());
      r_.prompt().Message("The login did not take place: " + why + ".", "Login Failure", Buttons::kOk, Icon::kNone);
      return nullptr;
    }
    if (kind_ == DatabaseKind::kOrvane) return std::make_unique<OrvaneSession>(kind_, std::move(s), r_);
    return std::make_unique<VondrelSession>(kind_, std::move(s), r_);
  }

 private:
  DatabaseKind kind_;
  DatabaseReporter& r_;
};

}  // namespace

std::unique_ptr<DatabaseBackend> MakeTavrinBackend(DatabaseKind kind, DatabaseReporter& reporter) {
  return std::make_unique<TavrinBackend>(kind, reporter);
}

}  // namespace penlow
