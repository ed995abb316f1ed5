// Compiling on the server through the database layer: the command texts of each kind, the
// compiler's listing lines that name program lines, and real compiles on devserver.
#include "editor/core/compile.h"
#include "editor/core/general.h"
#include "editor/tests/server_support.h"

#include <memory>
#include <string>

namespace penlow {
namespace {

using testing::ScriptedPrompt;
using testing::ServerStore;

// Each row gives a database kind, the three compile options, the command expected for program
// HELLO in file BP, and the dialect command expected for Vondrel rows. Orvane appends the first
// option after "+$" as typed, Vondrel leaves it out of the command, and Quen adds " (o" only when
// the third option is "1".
TEST(CompileCommands, ByKindAndOptions) {
  struct {
    DatabaseKind kind;
    CompileOptions o;
    const char* command;
    const char* dialect;
  } table[] = {
      {DatabaseKind::kOrvane, {}, "BASIC BP HELLO", ""},
      {DatabaseKind::kOrvane, {"MV fast", "", ""}, "BASIC BP HELLO +$MV fast", ""},  // free text as typed
      {DatabaseKind::kVondrel, {"X", "U", ""}, "BASIC BP HELLO", ""},
      {DatabaseKind::kVondrel, {"", "M", ""}, "BASIC BP HELLO", "BASICTYPE \"M\""},
      {DatabaseKind::kVondrel, {"", "P", ""}, "BASIC BP HELLO", "BASICTYPE \"P\""},
      {DatabaseKind::kQuen, {"", "", "1"}, "BASIC BP HELLO (o", ""},
      {DatabaseKind::kQuen, {"", "", "0"}, "BASIC BP HELLO", ""},
      {DatabaseKind::kQuen, {}, "BASIC BP HELLO", ""},
  };
  // The dialect is checked only for Vondrel rows, because the other kinds send no separate dialect
  // command.
  for (const auto& t : table) {
    EXPECT_EQ(CompileCommand(t.kind, "BP", "HELLO", t.o), t.command);
    if (t.kind == DatabaseKind::kVondrel) {
      // The second option is the ECL type: "M" and "P" become a quoted BASICTYPE command, while
      // "U" and empty give the empty string, meaning no command is sent.
      EXPECT_EQ(BasicTypeCommand(t.o), t.dialect) << t.o.EclType;
    }
  }
  EXPECT_EQ(FormatCommand("BP", "HELLO"), "FORMAT BP HELLO");
}

// The sample mixes a header, blank lines, four-digit listing lines, error lines and decoys. "123
// not a listing", "0000 none" and "20 lines." must give no reference, so only four lines count.
TEST(CompileCommands, ListingLinesNameProgramLines) {
  const std::string out =
      "Compiling: Source = 'BP/X'\r\n\r\n0003 IF A\r\n*** Error line 3: IF without THEN or ELSE\r\n"
      "0012 NEXT J\r\n*** Error line 12: NEXT J does not match\r\n123 not a listing\r\n0000 none\r\n20 lines.";
  auto refs = CompilerLineRefs(out);
  ASSERT_EQ(refs.size(), 4u);
  EXPECT_EQ(refs[0].line, 3);
  // start and length pick out the whole line within the output without its CRLF, so the editor can
  // mark that span.
  EXPECT_EQ(out.substr(refs[0].start, refs[0].length), "0003 IF A");
  // The error lines name their program line too.
  EXPECT_EQ(refs[1].line, 3);
  EXPECT_EQ(out.substr(refs[1].start, refs[1].length), "*** Error line 3: IF without THEN or ELSE");
  EXPECT_EQ(refs[2].line, 12);
  EXPECT_EQ(out.substr(refs[2].start, refs[2].length), "0012 NEXT J");
  EXPECT_EQ(refs[3].line, 12);
  EXPECT_TRUE(CompilerLineRefs("").empty());
  EXPECT_TRUE(CompilerLineRefs("*** Error line : x\r\n*** Error line 0: x\r\n** Error line 4: x").empty());
}

// One server store is shared by the whole suite. Each test gets a fresh modGeneral with its own
// scripted prompt, so settings, sessions and recorded messages do not carry over between tests.
class Compile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_ = std::make_unique<ServerStore>(); }
  static void TearDownTestSuite() { store_.reset(); }
  void SetUp() override {
    // A server that failed to start stops the test here and prints its reason.
    ASSERT_TRUE(store_->ok()) << store_->why;
    general = std::make_unique<modGeneral>(prompt, PENLOW_DATA_DIR);
    general->LoadErrorTexts();
  }
  // Sessions are closed while general still exists, before it is destroyed.
  void TearDown() override {
    general->DisconnectAll();
    general.reset();
  }
  // Logs in, stores the text as BP program under the given name without asking before replacing
  // it, and returns a named, in-use document pointing at that stored program. The checks are
  // non-fatal, so a failed login still returns a document.
  DocumentInfo Document(const char* profile, const char* type, const char* account, const std::string& program,
                        const std::string& text) {
    EXPECT_TRUE(testing::Login(*general, *store_->server, profile, type, account, store_->server->password()));
    EXPECT_TRUE(general->WriteProgram(profile, "BP", program, text, false));
    DocumentInfo d;
    d.Named = d.InUse = true;
    d.ConnectionName = profile;
    d.DatabaseType = type;
    d.FileName = "BP";
    d.ProgramName = program;
    return d;
  }
  ScriptedPrompt prompt;
  std::unique_ptr<modGeneral> general;
  static std::unique_ptr<ServerStore> store_;
};
// The suite's static store is defined out of line, as a static data member must be.
std::unique_ptr<ServerStore> Compile::store_;

TEST_F(Compile, OrvaneCleanAndFailingProgramsWithFlavour) {
  DocumentInfo d = Document("Dev Orvane", "ORVANE", "DEMO.ORVANE", "CLEAN", "X = 1\nPRINT X\nEND\n");
  std::optional<std::string> out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("Compilation complete."), std::string::npos) << *out;

  // The saved flavour applies to the next compile and shows up in its output.
  ASSERT_TRUE(general->SaveSetting("Options", "Orvane-Flavor", "PICK"));
  d = Document("Dev Orvane", "ORVANE", "DEMO.ORVANE", "TWOERR", "X = 1\nIF X\nY = 2\nNEXT J\nEND\n");
  out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("Flavour: PICK"), std::string::npos) << *out;
  EXPECT_NE(out->find("Compilation failed"), std::string::npos) << *out;
  auto refs = CompilerLineRefs(*out);
  // Each listing line and the error line under it.
  ASSERT_EQ(refs.size(), 4u) << *out;
  EXPECT_EQ(refs[0].line, 2);
  EXPECT_EQ(refs[1].line, 2);
  EXPECT_EQ(refs[2].line, 4);
  EXPECT_EQ(refs[3].line, 4);
  // A failed compile is reported only in the output and opens no message box.
  EXPECT_TRUE(prompt.messages.empty());
}

// The stored text is compiled, whatever the window holds; a missing program is the server's
// message in the output, not an error box.
TEST_F(Compile, AMissingProgramIsReportedInTheOutput) {
  DocumentInfo d = Document("Dev Orvane", "ORVANE", "DEMO.ORVANE", "THERE", "END\n");
  // The stored record is THERE, but the document now names NOT.THERE, so the compile asks for a
  // record that does not exist.
  d.ProgramName = "NOT.THERE";
  std::optional<std::string> out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("is not in file"), std::string::npos) << *out;
}

TEST_F(Compile, VondrelSendsTheDialectUnlessTypeU) {
  DocumentInfo d = Document("Dev Vondrel", "VONDREL", "DEMO.VONDREL", "V1", "X = 1\r\nEND\r\n");
  ASSERT_TRUE(general->SaveSetting("Options", "ECL-Type", "M"));
  std::optional<std::string> out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("BASICTYPE: M"), std::string::npos) << *out;
  EXPECT_NE(out->find("Compilation complete."), std::string::npos) << *out;

  // "U" sends no BASICTYPE: the session keeps the dialect it had.
  ASSERT_TRUE(general->SaveSetting("Options", "ECL-Type", "U"));
  out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("BASICTYPE: M"), std::string::npos) << *out;
  ASSERT_TRUE(general->SaveSetting("Options", "ECL-Type", "P"));
  out = CompileDocument(*general, d);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("BASICTYPE: P"), std::string::npos) << *out;
}

// Named stays false here, so the first call has no program to compile. The second call names a
// JBASE document, a kind with no backend. Neither call may open a message box.
TEST_F(Compile, UnnamedDocumentsAndOtherKindsDoNothing) {
  DocumentInfo d;
  d.InUse = true;
  d.DatabaseType = "ORVANE";
  d.ConnectionName = "Dev Orvane";
  EXPECT_FALSE(CompileDocument(*general, d).has_value());
  d.Named = true;
  d.DatabaseType = "JBASE";
  EXPECT_FALSE(CompileDocument(*general, d).has_value());
  EXPECT_TRUE(prompt.messages.empty());
}

TEST_F(Compile, ServerFormatOnOrvaneReindentsTheStoredProgram) {
  DocumentInfo d = Document("Dev Orvane", "ORVANE", "DEMO.ORVANE", "FMT", "IF X THEN\nY = 1\nEND\n");
  // The format command runs directly on the session; it does not go through CompileDocument.
  std::optional<std::string> out =
      general->Session(d.ConnectionName)->Execute(FormatCommand(d.FileName, d.ProgramName), d.FileName, d.ProgramName);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("Formatted BP FMT"), std::string::npos) << *out;
  // The stored record is read back to show that the server rewrote it, indenting the line inside
  // IF.
  std::string text = general->ReadProgramOrvane(d.ConnectionName, "BP", "FMT");
  EXPECT_NE(text, "IF X THEN\nY = 1\nEND\n");
  EXPECT_NE(text.find("   Y = 1"), std::string::npos) << text;
}

}  // namespace
}  // namespace penlow
