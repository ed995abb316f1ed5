// penlow-lsp on programs of a real devserver, named penlow://CONNECTION/FILE/PROGRAM through a
// connection profile of the settings store: read, definition of a CALL target, references in
// the file, save with the check against changes on the server, and the compiler's listing as
// diagnostics after the save.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "connections/profiles.h"
#include "editor/tests/server_support.h"
#include "lsp/tests/lsp_process.h"

namespace penlow::lsp {
namespace {

using penlow::testing::ServerStore;
using testing::At;
using testing::json;
using testing::LspProcess;
using testing::TextDocument;

constexpr const char* kMainUri = "penlow://Dev%20Orvane/BP/LSPMAIN";
constexpr const char* kSubrUri = "penlow://Dev%20Orvane/BP/LSPSUBR";
constexpr const char* kMain = "X = 1\nCALL LSPSUBR(X)\nPRINT X\nEND\n";

class ServerPrograms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("PENLOW_USER");
    unsetenv("PENLOW_PASSWORD");
    store_ = std::make_unique<ServerStore>();
  }
  static void TearDownTestSuite() { store_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(store_->ok()) << store_->why;
    ASSERT_EQ(SaveProfile("Dev Orvane", "Orvane", server().host_spec(), "DEMO.ORVANE"), 0);
    WriteBehind("LSPMAIN", kMain);
    WriteBehind("LSPSUBR", "SUBROUTINE LSPSUBR(A)\nA = A + 1\nRETURN\n");
    WriteBehind("LSPOTHER", "CALL LSPSUBR(Y)\nEND\n");
    password_file = store_->dir / "password";
    std::ofstream(password_file) << server().password() << "\n";
  }
  // A program written by someone else, in a session of its own that keeps no lock on it (the
  // write releases it), so that the server under test finds the record free at once.
  void WriteBehind(const std::string& program, const std::string& text) {
    namespace au = platform::automation;
    au::Auto admin = penlow::testing::AdminSession(server(), "DEMO.ORVANE");
    au::CallResult o = admin.call(u"OpenFile", u"BP");
    ASSERT_EQ(o.value.type(), au::VT_DISPATCH);
    au::Auto f(au::ComPtr<au::IDispatch>(o.value.dispatch()));
    f.put(u"ReleaseStrategy", 1);
    f.put(u"RecordId", platform::codepage::to_text(program));
    // A record of a directory file is its lines; the last one's line end is the reader's.
    f.put(u"Record", platform::codepage::to_text(text.ends_with("\n") ? text.substr(0, text.size() - 1) : text));
    f.call(u"Write");
    EXPECT_EQ(f.get(u"Error").value.i4(), 0);
    admin.call(u"Disconnect");
  }
  const devserver::testing::DevServer& server() const { return *store_->server; }

  json Options() const {
    return {{"connections", {{"Dev Orvane", {{"user", server().user()}, {"passwordFile", password_file.string()}}}}}};
  }
  static json Initialize(LspProcess& p, json options) {
    json r = p.Request("initialize", {{"capabilities", json::object()}, {"initializationOptions", std::move(options)}});
    p.Notify("initialized", json::object());
    return r;
  }

  std::filesystem::path password_file;
  static std::unique_ptr<ServerStore> store_;
};
std::unique_ptr<ServerStore> ServerPrograms::store_;

TEST_F(ServerPrograms, ReadNavigateSaveAndCompile) {
  LspProcess p;
  Initialize(p, Options());
  json read = p.Request("penlow/read", {{"uri", kMainUri}});
  ASSERT_TRUE(read.contains("result")) << read.dump() << p.Log();
  EXPECT_EQ(read["result"]["text"], kMain);
  p.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", kMainUri}, {"languageId", "penlow-basic"}, {"version", 1}, {"text", kMain}}}});

  // The CALL target in the same file on the server, and the file's programs after CALL.
  json def = p.Request("textDocument/definition", At(kMainUri, 1, 7))["result"];
  EXPECT_EQ(def["uri"], kSubrUri) << def.dump() << p.Log();
  json comp = p.Request("textDocument/completion", At(kMainUri, 1, 9))["result"];
  ASSERT_EQ(comp["items"].size(), 1u) << comp.dump();
  EXPECT_EQ(comp["items"][0]["label"], "LSPSUBR");
  json refs = p.Request("textDocument/references", At(kMainUri, 1, 7))["result"];
  std::set<std::string> where;
  for (const json& r : refs)
    where.insert(r["uri"].get<std::string>() + ":" + std::to_string(r["range"]["start"]["line"].get<int>()));
  EXPECT_EQ(where, (std::set<std::string>{std::string(kMainUri) + ":1", std::string(kSubrUri) + ":0",
                                          "penlow://Dev%20Orvane/BP/LSPOTHER:0"}))
      << refs.dump();

  // An edit the checker does not object to, saved, and compiled by the server: its verdict
  // on line 2 is a diagnostic there.
  const std::string edited = "X = 1\nIF X\nY = 2\nEND\n";
  p.Notify("textDocument/didChange", {{"textDocument", {{"uri", kMainUri}, {"version", 2}}},
                                      {"contentChanges", json::array({{{"text", edited}}})}});
  json wrote = p.Request("penlow/write", {{"uri", kMainUri}, {"text", edited}});
  ASSERT_TRUE(wrote.contains("result")) << wrote.dump() << p.Log();
  EXPECT_EQ(p.Request("penlow/read", {{"uri", kMainUri}})["result"]["text"], edited);
  p.Notify("textDocument/didSave", {{"textDocument", TextDocument(kMainUri)}});
  // The checker's diagnostics at once (of the open, the change, the save), the compiler's when
  // its server has answered.
  json diags, compiler;
  for (int i = 0; i < 6 && compiler.empty(); ++i) {
    diags = p.WaitNotification("textDocument/publishDiagnostics")["params"]["diagnostics"];
    for (const json& d : diags)
      if (d["source"] == "compiler") compiler.push_back(d);
  }
  ASSERT_EQ(compiler.size(), 1u) << diags.dump() << p.Log();
  EXPECT_EQ(compiler[0]["range"]["start"]["line"], 1);
  EXPECT_NE(compiler[0]["message"].get<std::string>().find("Error line 2"), std::string::npos) << compiler.dump();
  // The compiler's output is in the log of the client too.
  bool logged = false;
  for (const json& n : p.notifications)
    if (n["method"] == "window/logMessage" &&
        n["params"]["message"].get<std::string>().find("Compil") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
  // The next change drops the compiler's view of an older text.
  p.Notify("textDocument/didChange", {{"textDocument", {{"uri", kMainUri}, {"version", 3}}},
                                      {"contentChanges", json::array({{{"text", kMain}}})}});
  p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(kMainUri)}});
  EXPECT_TRUE(p.Diagnostics(kMainUri)["diagnostics"].empty());

  // Changed on the server behind its back: refused, unless forced.
  WriteBehind("LSPMAIN", "* someone else\nEND\n");
  json refused = p.Request("penlow/write", {{"uri", kMainUri}, {"text", kMain}});
  EXPECT_EQ(refused["error"]["code"], -32803) << refused.dump();
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("changed on the server"), std::string::npos)
      << refused.dump() << p.Log();
  EXPECT_EQ(p.Request("penlow/read", {{"uri", kMainUri}})["result"]["text"], "* someone else\nEND\n");
  EXPECT_TRUE(p.Request("penlow/write", {{"uri", kMainUri}, {"text", kMain}, {"force", true}}).contains("result"));
  EXPECT_EQ(p.Request("penlow/read", {{"uri", kMainUri}})["result"]["text"], kMain);

  EXPECT_TRUE(p.Request("shutdown", nullptr).contains("result"));
  p.Notify("exit", nullptr);
  EXPECT_EQ(p.Finish(), 0);
  EXPECT_EQ(p.Log().find(server().password()), std::string::npos) << "the password reached the log";
}

// A client that opens a program again after a restart never read it from this server: its
// save is refused rather than checked against nothing, until it reads the program again.
TEST_F(ServerPrograms, AWriteWithoutARead) {
  LspProcess p;
  Initialize(p, Options());
  p.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", kMainUri}, {"languageId", "penlow-basic"}, {"version", 1}, {"text", kMain}}}});
  WriteBehind("LSPMAIN", "* someone else\nEND\n");
  json refused = p.Request("penlow/write", {{"uri", kMainUri}, {"text", "* mine\n"}});
  EXPECT_EQ(refused["error"]["code"], -32803) << refused.dump();
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("not read"), std::string::npos) << refused.dump();
  EXPECT_EQ(p.Request("penlow/read", {{"uri", kMainUri}})["result"]["text"], "* someone else\nEND\n");
  // The read is the document's base now.
  json wrote = p.Request("penlow/write", {{"uri", kMainUri}, {"text", "* mine\n"}});
  EXPECT_TRUE(wrote.contains("result")) << wrote.dump() << p.Log();
  EXPECT_EQ(p.Request("penlow/read", {{"uri", kMainUri}})["result"]["text"], "* mine\n");
}

// A frozen server holds up only the requests that need it: a local document is answered while a
// read waits, the read fails after the time-out, and a cancelled request is answered at once.
TEST_F(ServerPrograms, AFrozenServerHoldsUpOnlyItsOwnRequests) {
  LspProcess p;
  json options = Options();
  options["serverTimeout"] = 3;
  Initialize(p, options);
  ASSERT_TRUE(p.Request("penlow/read", {{"uri", kMainUri}}).contains("result")) << p.Log();
  p.Notify("textDocument/didOpen",
           {{"textDocument", {{"uri", kMainUri}, {"languageId", "penlow-basic"}, {"version", 1}, {"text", kMain}}}});
  ASSERT_EQ(kill(server().pid(), SIGSTOP), 0);
  p.Send({{"jsonrpc", "2.0"}, {"id", 100}, {"method", "penlow/read"}, {"params", {{"uri", kSubrUri}}}});
  p.Send({{"jsonrpc", "2.0"}, {"id", 101}, {"method", "textDocument/references"}, {"params", At(kMainUri, 1, 7)}});
  const std::string local = "file:///tmp/penlow-local/BP/MAIN";
  p.Notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", local}, {"languageId", "penlow-basic"}, {"version", 1}, {"text", "GOSUB 10\n10 RETURN\n"}}}});
  p.Send({{"jsonrpc", "2.0"},
          {"id", 102},
          {"method", "textDocument/documentSymbol"},
          {"params", {{"textDocument", TextDocument(local)}}}});
  p.Notify("$/cancelRequest", {{"id", 101}});
  // In the order they can be answered: the local request, the cancelled one, the read's time-out.
  json symbols = p.NextResponse();
  EXPECT_EQ(symbols["id"], 102) << symbols.dump();
  EXPECT_EQ(symbols["result"].size(), 1u) << symbols.dump();
  json cancelled = p.NextResponse();
  EXPECT_EQ(cancelled["id"], 101) << cancelled.dump();
  EXPECT_EQ(cancelled["error"]["code"], -32800) << cancelled.dump();
  json late = p.NextResponse();
  EXPECT_EQ(late["id"], 100) << late.dump();
  EXPECT_EQ(late["error"]["code"], -32803) << late.dump();
  EXPECT_NE(late["error"]["message"].get<std::string>().find("serverTimeout"), std::string::npos) << late.dump();
  ASSERT_EQ(kill(server().pid(), SIGCONT), 0);
  EXPECT_TRUE(p.Request("shutdown", nullptr).contains("result"));
  p.Notify("exit", nullptr);
  EXPECT_EQ(p.Finish(), 0) << p.Log();
}

// Every way a login can fail is told to the user, and the request fails with it.
TEST_F(ServerPrograms, LoginProblemsAreTold) {
  struct {
    const char* name;
    json options;
    std::vector<std::pair<std::string, std::string>> env;
    const char* uri;
    const char* told;
  } table[] = {
      {"password from the environment",
       json::object(),
       {{"PENLOW_USER", "demo"}, {"PENLOW_PASSWORD", "demo-test-password"}},
       kMainUri,
       nullptr},
      {"wrong password",
       json::object(),
       {{"PENLOW_USER", "demo"}, {"PENLOW_PASSWORD", "not-it"}},
       kMainUri,
       "Login Failure"},
      {"no password", json::object(), {{"PENLOW_USER", "demo"}}, kMainUri, "No password for connection Dev Orvane"},
      {"no user", json::object(), {{"PENLOW_PASSWORD", "x"}}, kMainUri, "No user name for connection Dev Orvane"},
      {"unreadable password file",
       {{"connections", {{"Dev Orvane", {{"user", "demo"}, {"passwordFile", "/nonexistent/pw"}}}}}},
       {},
       kMainUri,
       "password file of connection Dev Orvane"},
      {"no such profile",
       json::object(),
       {{"PENLOW_USER", "demo"}, {"PENLOW_PASSWORD", "x"}},
       "penlow://Nobody/BP/X",
       "no connection profile named \"Nobody\""},
      {"no such program",
       json::object(),
       {{"PENLOW_USER", "demo"}, {"PENLOW_PASSWORD", "demo-test-password"}},
       "penlow://Dev%20Orvane/BP/NOT.THERE",
       "NOT.THERE"},
  };
  for (const auto& t : table) {
    LspProcess p({}, t.env);
    Initialize(p, t.options);
    json r = p.Request("penlow/read", {{"uri", t.uri}});
    if (!t.told) {
      EXPECT_EQ(r["result"]["text"], kMain) << t.name << r.dump() << p.Log();
      continue;
    }
    EXPECT_EQ(r["error"]["code"], -32803) << t.name << r.dump();
    EXPECT_NE(r["error"]["message"].get<std::string>().find(t.told), std::string::npos) << t.name << ": " << r.dump();
    json shown = p.WaitNotification("window/showMessage");
    EXPECT_EQ(shown["params"]["type"], 1) << t.name;
    EXPECT_EQ(p.Log().find("demo-test-password"), std::string::npos) << t.name;
  }
}

}  // namespace
}  // namespace penlow::lsp
