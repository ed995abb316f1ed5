// penlow-lsp as a client meets it, over its standard input and output: a session through
// every method on a folder of local programs, the answers to bad input, and a run of
// incremental changes whose diagnostics must equal a fresh analysis of the final text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analysis.h"
#include "editor/core/formatter.h"
#include "editor/core/syntax.h"
#include "lsp/tests/lsp_process.h"
#include "lsp/text.h"
#include "lsp/uri.h"

namespace penlow::lsp {
namespace {

namespace fs = std::filesystem;
using testing::At;
using testing::json;
using testing::LspProcess;
using testing::TextDocument;

// Creates any missing folders, then writes the bytes in binary mode so a line end is stored
// exactly as given. The stream is a temporary, so it is flushed and closed at the end of the
// statement.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The edits applied as a client applies them: from the last to the first.
std::string ApplyEdits(const std::string& utf8, json edits) {
  // Sorting by start position, latest first, means each replacement lands on text that no earlier
  // replacement has shifted. The ranges the server computed against the unchanged text therefore
  // still hold.
  std::sort(edits.begin(), edits.end(), [](const json& a, const json& b) {
    auto key = [](const json& e) {
      // The pair compares line first, then character: a start of (4,0) sorts before (2,7).
      return std::make_pair(e["range"]["start"]["line"].get<int>(), e["range"]["start"]["character"].get<int>());
    };
    return key(a) > key(b);
  });
  DocumentText t(utf8);
  for (const json& e : edits) {
    // Positions are taken in UTF-16 units, the encoding the server announces when the client asks
    // for none.
    Range r{{e["range"]["start"]["line"], e["range"]["start"]["character"]},
            {e["range"]["end"]["line"], e["range"]["end"]["character"]}};
    // A false result means the server sent a range outside the text; the failure is recorded and
    // the remaining edits are still applied.
    EXPECT_TRUE(t.Replace(r, e["newText"].get<std::string>(), Encoding::kUtf16));
  }
  return t.utf8();
}

// Built once, on first use, from the syntax definition in the data folder. Its comment, delimiter
// and keyword lists are the vocabulary for the direct call to analysis::Analyze in the incremental
// test.
const analysis::Vocabulary& Vocabulary() {
  static const analysis::Vocabulary v = [] {
    SyntaxDefinition d = ReadSyntaxDefinition(fs::path(PENLOW_DATA_DIR) / kSyntaxFile);
    return analysis::Vocabulary(d.lists.comments, d.lists.delimiters, d.lists.keywords);
  }();
  return v;
}

// Each test gets a fresh temporary folder holding a workspace ws, with programs under BP and
// include items under INC. Beside ws lies a file OUTSIDE, which BP/LINKED links to, so resolution
// can be checked not to leave the workspace.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why the buffer is a writable std::string; if
    // it fails, ASSERT ends SetUp and the test body is not run.
    std::string templ = (fs::temp_directory_path() / "penlow-lsp-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    root = dir / "ws";
    // MAIN includes INC DEFS and calls SUBR, and SUBR.bas defines SUBR under a name with an
    // extension. OTHER calls SUBR without ever being opened, so references must read it from disk.
    WriteFile(root / "BP" / "MAIN", kMain);
    WriteFile(root / "BP" / "SUBR.bas", "SUBROUTINE SUBR(A)\nA = A + 1\nRETURN\n");
    WriteFile(root / "BP" / "OTHER", "X = 1\nCALL SUBR(Q)\nEND\n");
    WriteFile(root / "INC" / "DEFS", "EQU TRUE TO 1\n");
    WriteFile(dir / "OUTSIDE", "SECRET = 1\n");
    fs::create_symlink(dir / "OUTSIDE", root / "BP" / "LINKED");
    main_uri = FileUri(root / "BP" / "MAIN");
  }
  // The error_code overload keeps a failed cleanup from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Sends initialize with the workspace as rootUri, then initialized, and returns the whole
  // response so callers can read result.capabilities. options become initializationOptions
  // (margin, indent, extensions), and capabilities are the client's, empty unless a test needs
  // one.
  json Initialize(LspProcess& p, json options = json::object(), json capabilities = json::object()) {
    json r = p.Request("initialize", {{"processId", nullptr},
                                      {"rootUri", FileUri(root)},
                                      {"capabilities", capabilities},
                                      {"initializationOptions", options}});
    p.Notify("initialized", json::object());
    return r;
  }
  // didOpen is a notification with no reply; its diagnostics arrive later as publishDiagnostics,
  // which callers wait for when they need it.
  void Open(LspProcess& p, const std::string& uri, const std::string& utf8, int version = 1) {
    p.Notify("textDocument/didOpen",
             {{"textDocument", {{"uri", uri}, {"languageId", "penlow-basic"}, {"version", version}, {"text", utf8}}}});
  }

  static constexpr const char* kMain =
      "$INCLUDE INC DEFS\n"
      "X = TRUE\n"
      "GOSUB 100\n"
      "CALL SUBR(X)\n"
      "IF X THEN\n"
      "PRINT X\n"
      "END\n"
      "STOP\n"
      "100 PRINT \"HI\"\n"
      "RETURN\n"
      "NEXT J\n"
      "$INCLUDE ../../OUTSIDE\n"
      "CALL LINKED\n";
  // dir is the temporary folder removed in TearDown; root is the workspace within it.
  fs::path dir, root;
  std::string main_uri;
};

// An item another program of the workspace includes is read as an include item: the jump
// targets and block ends its includers provide are not reported; the same text in a program
// nobody includes is.
TEST_F(Session, AnIncludedItemIsCheckedAsAFragment) {
  LspProcess p;
  Initialize(p);
  // The same text is opened under two names. One is INC/DEFS, which MAIN includes on disk even
  // though MAIN is never opened here; the other is BP/OTHER, which no program includes. The opened
  // text, not the file's, is what gets analysed.
  const std::string text = "GOSUB 100\nEND ELSE\n   X = 1\nEND\n";
  const std::string item_uri = FileUri(root / "INC" / "DEFS");
  Open(p, item_uri, text);
  json item = p.WaitNotification("textDocument/publishDiagnostics")["params"];
  EXPECT_EQ(item["uri"], item_uri);
  // Nothing is reported for the item: label 100 and the block that END ELSE closes may both be in
  // the program that includes it.
  EXPECT_TRUE(item["diagnostics"].empty()) << item.dump();
  const std::string other_uri = FileUri(root / "BP" / "OTHER");
  Open(p, other_uri, text);
  json other = p.WaitNotification("textDocument/publishDiagnostics")["params"];
  EXPECT_EQ(other["uri"], other_uri);
  // As a program of its own, the same text gets two diagnostics, one for each of those.
  EXPECT_EQ(other["diagnostics"].size(), 2u) << other.dump();
}

// A program whose included items are all found is checked with their labels: a jump to a
// label an item defines is fine, one to a label nobody defines is reported.
TEST_F(Session, IncludedItemsLendTheirLabels) {
  // Written before the server starts, so the workspace holds the item when the program is opened.
  WriteFile(root / "INC" / "LABELS", "SHARED: RETURN\n");
  LspProcess p;
  Initialize(p);
  const std::string uri = FileUri(root / "BP" / "USES");
  Open(p, uri, "$INCLUDE INC LABELS\nGOSUB SHARED\nGOSUB MISSING\nSTOP\n");
  json d = p.WaitNotification("textDocument/publishDiagnostics")["params"];
  ASSERT_EQ(d["diagnostics"].size(), 1u) << d.dump();
  EXPECT_EQ(d["diagnostics"][0]["range"]["start"]["line"], 2);
  // An item that is not there leaves the program's jumps unjudged.
  const std::string other = FileUri(root / "BP" / "OTHERUSES");
  // With INC NOWHERE absent, the labels it might define are unknown, so GOSUB MISSING is not
  // reported.
  Open(p, other, "$INCLUDE INC NOWHERE\nGOSUB MISSING\n");
  EXPECT_TRUE(p.WaitNotification("textDocument/publishDiagnostics")["params"]["diagnostics"].empty());
}

TEST_F(Session, EveryMethodOnLocalPrograms) {
  LspProcess p;
  // Margin 2 and indent 4 arrive as initialization options; the formatting requests below check
  // that they win over the client's own options.
  json init = Initialize(p, {{"margin", 2}, {"indent", 4}});
  const json& caps = init["result"]["capabilities"];
  EXPECT_EQ(caps["positionEncoding"], "utf-16");
  // 2 is incremental sync in the protocol's TextDocumentSyncKind, so didChange carries ranges, as
  // the incremental test sends them.
  EXPECT_EQ(caps["textDocumentSync"]["change"], 2);
  for (const char* c : {"documentSymbolProvider", "definitionProvider", "referencesProvider", "hoverProvider",
                        "documentFormattingProvider", "documentRangeFormattingProvider", "foldingRangeProvider"})
    EXPECT_EQ(caps[c], true) << c;

  Open(p, main_uri, kMain);
  json diags = p.WaitNotification("textDocument/publishDiagnostics")["params"];
  ASSERT_EQ(diags["diagnostics"].size(), 1u) << diags.dump();
  EXPECT_EQ(diags["diagnostics"][0]["range"]["start"]["line"], 10);
  EXPECT_EQ(diags["diagnostics"][0]["severity"], 1);
  EXPECT_NE(diags["diagnostics"][0]["message"].get<std::string>().find("NEXT"), std::string::npos);

  json symbols = p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(main_uri)}})["result"];
  std::vector<std::string> names;
  for (const json& s : symbols) names.push_back(s["name"]);
  // Compared as an ordered list, so the includes, the label and the CALL targets must come in
  // exactly this order.
  EXPECT_EQ(names, (std::vector<std::string>{"INC DEFS", "100", "../../OUTSIDE", "SUBR", "LINKED"})) << symbols.dump();

  // A label, a CALL target beside the program, an include of another folder.
  json def = p.Request("textDocument/definition", At(main_uri, 2, 7))["result"];
  EXPECT_EQ(def["uri"], main_uri);
  EXPECT_EQ(def["range"]["start"], (json{{"line", 8}, {"character", 0}}));
  def = p.Request("textDocument/definition", At(main_uri, 3, 6))["result"];
  EXPECT_EQ(def["uri"], FileUri(root / "BP" / "SUBR.bas"));
  def = p.Request("textDocument/definition", At(main_uri, 0, 14))["result"];
  EXPECT_EQ(def["uri"], FileUri(root / "INC" / "DEFS"));
  // Nothing outside the workspace, not even through a link inside it.
  EXPECT_TRUE(p.Request("textDocument/definition", At(main_uri, 11, 12))["result"].is_null());
  EXPECT_TRUE(p.Request("textDocument/definition", At(main_uri, 12, 6))["result"].is_null());

  // The program's callers across the folder, open or not; a label's uses in its program.
  json refs = p.Request("textDocument/references", At(main_uri, 3, 6))["result"];
  std::vector<std::string> where;
  for (const json& r : refs)
    where.push_back(fs::path(r["uri"].get<std::string>()).filename().string() + ":" +
                    std::to_string(r["range"]["start"]["line"].get<int>()));
  // Sorted by file and line, so only the set of places is compared, not the order across files.
  std::sort(where.begin(), where.end());
  EXPECT_EQ(where, (std::vector<std::string>{"MAIN:3", "OTHER:1", "SUBR.bas:0"})) << refs.dump();
  json label_refs = p.Request("textDocument/references", {{"textDocument", TextDocument(main_uri)},
                                                          {"position", {{"line", 2}, {"character", 7}}},
                                                          {"context", {{"includeDeclaration", false}}}})["result"];
  ASSERT_EQ(label_refs.size(), 1u) << label_refs.dump();
  EXPECT_EQ(label_refs[0]["range"]["start"]["line"], 2);

  // After CALL the folder's programs; in code variables and keywords, replacing the prefix.
  json comp = p.Request("textDocument/completion", At(main_uri, 3, 6))["result"];
  ASSERT_FALSE(comp["items"].empty());
  EXPECT_EQ(comp["items"][0]["label"], "SUBR") << comp.dump();
  EXPECT_EQ(comp["items"][0]["textEdit"]["range"]["start"], (json{{"line", 3}, {"character", 5}}));
  comp = p.Request("textDocument/completion", At(main_uri, 5, 2))["result"];
  std::vector<std::string> labels;
  for (const json& i : comp["items"]) labels.push_back(i["label"]);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "PRINT"), labels.end());
  for (const std::string& l : labels) EXPECT_EQ(l.substr(0, 2), "PR");

  json hover = p.Request("textDocument/hover", At(main_uri, 5, 2))["result"];
  EXPECT_NE(hover["contents"]["value"].get<std::string>().find("PRINT"), std::string::npos);
  EXPECT_EQ(hover["range"]["end"], (json{{"line", 5}, {"character", 5}}));
  EXPECT_TRUE(p.Request("textDocument/hover", At(main_uri, 1, 0))["result"].is_null());

  // Formatting with the margin and indent of the settings, as the formatter does it.
  json edits = p.Request("textDocument/formatting", {{"textDocument", TextDocument(main_uri)},
                                                     {"options", {{"tabSize", 8}, {"insertSpaces", true}}}})["result"];
  EXPECT_EQ(ApplyEdits(kMain, edits), FormatText(kMain, {2, 4}, "\n"));
  edits = p.Request("textDocument/rangeFormatting",
                    {{"textDocument", TextDocument(main_uri)},
                     {"range", {{"start", {{"line", 4}, {"character", 0}}}, {"end", {{"line", 6}, {"character", 0}}}}},
                     {"options", json::object()}})["result"];
  ASSERT_EQ(edits.size(), 2u) << edits.dump();
  EXPECT_EQ(edits[0]["range"]["start"]["line"], 4);
  EXPECT_EQ(edits[1]["newText"], "      ");  // the block's inner line: margin and one indent

  json folds = p.Request("textDocument/foldingRange", {{"textDocument", TextDocument(main_uri)}})["result"];
  EXPECT_EQ(folds, (json::array({{{"startLine", 4}, {"endLine", 5}}})));

  // A save republishes the same single error. Closing clears the diagnostics with an empty list,
  // and the closed document is then unknown, so hover gets invalid params.
  p.Notify("textDocument/didSave", {{"textDocument", TextDocument(main_uri)}});
  EXPECT_EQ(p.WaitNotification("textDocument/publishDiagnostics")["params"]["diagnostics"].size(), 1u);
  p.Notify("textDocument/didClose", {{"textDocument", TextDocument(main_uri)}});
  EXPECT_TRUE(p.WaitNotification("textDocument/publishDiagnostics")["params"]["diagnostics"].empty());
  EXPECT_EQ(p.Request("textDocument/hover", At(main_uri, 5, 2))["error"]["code"], -32602);

  // Once shutdown has answered null, exit ends the process with status 0.
  EXPECT_TRUE(p.Request("shutdown", nullptr)["result"].is_null());
  p.Notify("exit", nullptr);
  EXPECT_EQ(p.Finish(), 0) << p.Log();
}

// Program names hold dots: only the extensions of the settings are taken off a file's name.
TEST_F(Session, ProgramsWithDotsInTheirNames) {
  // Three programs whose names hold dots: CUST.UPDATE with no extension, CUST.LIST.b and
  // CUST.OLD.bp.
  WriteFile(root / "BP" / "CUST.UPDATE", "SUBROUTINE CUST.UPDATE(A)\nRETURN\n");
  WriteFile(root / "BP" / "CUST.LIST.b", "CALL CUST.UPDATE(L)\nEND\n");
  WriteFile(root / "BP" / "CUST.OLD.bp", "CALL CUST.UPDATE(O)\nEND\n");
  // The default settings drop .b but keep .bp. Listing both extensions drops both, so CUST.OLD.bp
  // becomes CUST.OLD.
  struct {
    json options;
    std::vector<std::string> programs;  // after CALL CUST
  } table[] = {
      {json::object(), {"CUST.LIST", "CUST.OLD.bp", "CUST.UPDATE"}},
      {{{"extensions", {".b", ".bp"}}}, {"CUST.LIST", "CUST.OLD", "CUST.UPDATE"}},
  };
  for (const auto& t : table) {
    // A fresh server for each row, since the extensions come from the initialization options.
    LspProcess p;
    Initialize(p, t.options);
    const std::string uri = FileUri(root / "BP" / "NEW");
    Open(p, uri, "CALL CUST.UPDATE(X)\nCALL CUST\n");
    json comp = p.Request("textDocument/completion", At(uri, 1, 9))["result"];
    std::vector<std::string> labels;
    for (const json& i : comp["items"]) labels.push_back(i["label"]);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, t.programs) << comp.dump();
    EXPECT_EQ(p.Request("textDocument/definition", At(uri, 0, 8))["result"]["uri"],
              FileUri(root / "BP" / "CUST.UPDATE"));
    json refs = p.Request("textDocument/references", At(uri, 0, 8))["result"];
    std::vector<std::string> where;
    for (const json& r : refs) where.push_back(fs::path(r["uri"].get<std::string>()).filename().string());
    std::sort(where.begin(), where.end());
    // The callers are the same under both settings: both files on disk, the open NEW, and the
    // declaration in CUST.UPDATE.
    EXPECT_EQ(where, (std::vector<std::string>{"CUST.LIST.b", "CUST.OLD.bp", "CUST.UPDATE", "NEW"})) << refs.dump();
  }
}

// The nested form only to a client that says it takes it; a symbol's range is all of it, a
// label's lines up to the next label, and its selection range the name.
TEST_F(Session, DocumentSymbolsInTheFormTheClientTakes) {
  // The same text is served once to a client without hierarchicalDocumentSymbolSupport and once to
  // one with it.
  for (bool nested : {false, true}) {
    LspProcess p;
    Initialize(p, json::object(),
               {{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", nested}}}}}});
    Open(p, main_uri, "GOSUB 10\nSTOP\n10 PRINT 1\nRETURN\n20 X = 1\nRETURN\n");
    json symbols = p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(main_uri)}})["result"];
    ASSERT_EQ(symbols.size(), 2u) << symbols.dump();
    const json whole = {{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 3}, {"character", 6}}}};
    EXPECT_EQ(symbols[0]["name"], "10");
    if (nested) {
      EXPECT_EQ(symbols[0]["range"], whole) << symbols.dump();
      // The selection range covers only the name 10, two characters.
      EXPECT_EQ(symbols[0]["selectionRange"],
                (json{{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 2}}}}));
      EXPECT_EQ(symbols[1]["range"]["end"]["line"], 5);
    } else {
      // The flat form carries a location holding the same whole range, and no selection range.
      EXPECT_FALSE(symbols[0].contains("selectionRange")) << symbols.dump();
      EXPECT_EQ(symbols[0]["location"], (json{{"uri", main_uri}, {"range", whole}})) << symbols.dump();
    }
  }
}

// The formatter's settings from the client's configuration, asked for after initialized.
TEST_F(Session, SettingsFromWorkspaceConfiguration) {
  LspProcess p;
  // The client's settings are set before Initialize because the server asks for them once
  // initialized arrives.
  p.configuration = {{"margin", 0}, {"indent", 2}};
  Initialize(p, json::object(), {{"workspace", {{"configuration", true}}}});
  // The server's request comes in like any other incoming message and must ask for the section
  // penlow.
  json asked = p.WaitNotification("workspace/configuration");
  EXPECT_EQ(asked["params"]["items"][0]["section"], "penlow");
  Open(p, main_uri, kMain);
  json edits = p.Request("textDocument/formatting",
                         {{"textDocument", TextDocument(main_uri)}, {"options", json::object()}})["result"];
  // Margin 0 and indent 2 come from the configuration, not from initialization options.
  EXPECT_EQ(ApplyEdits(kMain, edits), FormatText(kMain, {0, 2}, "\n"));
  // A change pushed by the client.
  p.Notify("workspace/didChangeConfiguration", {{"settings", {{"penlow", {{"margin", 5}}}}}});
  edits = p.Request("textDocument/formatting",
                    {{"textDocument", TextDocument(main_uri)}, {"options", json::object()}})["result"];
  EXPECT_EQ(ApplyEdits(kMain, edits), FormatText(kMain, {5, 2}, "\n"));
}

// A client counting UTF-8 bytes gets its columns in bytes of UTF-8.
TEST_F(Session, Utf8PositionsWhenTheClientAsks) {
  LspProcess p;
  // The client lists utf-8 first, and the server must choose it.
  json init = Initialize(p, json::object(), {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}}});
  EXPECT_EQ(init["result"]["capabilities"]["positionEncoding"], "utf-8");
  const std::string text = "X = \"\xC3\xA9\xC3\xBE\" ; GOTO 7\n";  // "éþ": the mark 0xFE is þ
  Open(p, main_uri, text);
  // The GOTO 7 target is undefined. Counted in UTF-8 bytes the 7 is at column 18, since each
  // accented letter takes two bytes; in UTF-16 units it would be at 16.
  json d = p.WaitNotification("textDocument/publishDiagnostics")["params"]["diagnostics"];
  ASSERT_EQ(d.size(), 1u) << d.dump();
  EXPECT_EQ(d[0]["range"]["start"]["character"], 18);
  EXPECT_EQ(d[0]["range"]["end"]["character"], 19);
  // Column 14 in bytes falls in GOTO, which starts at byte 13.
  json def = p.Request("textDocument/hover", At(main_uri, 0, 14));
  EXPECT_NE(def["result"]["contents"]["value"].get<std::string>().find("GOTO"), std::string::npos) << def.dump();
}

TEST_F(Session, IncrementalChangesEndAsAFreshAnalysis) {
  LspProcess p;
  Initialize(p);
  std::string text = kMain;
  Open(p, main_uri, text);
  // A local mirror applies each change by the same rules, giving the text the server should end up
  // holding.
  DocumentText mirror(text);
  struct {
    Range range;
    std::string text;
  } changes[] = {
      {{{4, 0}, {4, 0}}, "FOR I = 1 TO 10\n"},             // a loop left open
      {{{6, 7}, {6, 7}}, " ; * é 😀 note"},                 // characters of every width
      {{{6, 14}, {6, 16}}, "Ω"},                           // replaces the emoji
      {{{10, 0}, {12, 0}}, "GOTO 100\nREM gone\n"},        // lines joined and cut
      {{{0, 0}, {1, 0}}, ""},                              // the first line removed
      {{{2, 0}, {2, 0}}, "LOOP\r\nREPEAT\r\nNEXT K\r\n"},  // CR LF line ends too
      {{{20, 0}, {20, 0}}, "X = \"unterminated\n"},        // past the end: refused below
  };
  int version = 1;
  for (const auto& c : changes) {
    const bool fits = mirror.Replace(c.range, c.text, Encoding::kUtf16);
    // Versions run from 2 upward, one per change, the refused one included.
    p.Notify("textDocument/didChange",
             {{"textDocument", {{"uri", main_uri}, {"version", ++version}}},
              {"contentChanges",
               json::array({{{"range",
                              {{"start", {{"line", c.range.start.line}, {"character", c.range.start.character}}},
                               {"end", {{"line", c.range.end.line}, {"character", c.range.end.character}}}}},
                             {"text", c.text}}})}});
    if (!fits) {
      EXPECT_EQ(p.WaitNotification("window/showMessage")["params"]["type"], 1);
    }
  }
  // Synchronised: every change was taken before this answer.
  ASSERT_FALSE(
      p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(main_uri)}})["result"].is_null());
  // The published diagnostics carry the version of the last accepted change, one below the refused
  // one.
  json changed = p.Diagnostics(main_uri);
  EXPECT_EQ(changed["version"], version - 1);

  // The same text opened afresh under another name gives the same diagnostics, and the engine
  // on the bytes finds as many problems.
  const std::string fresh_uri = FileUri(root / "BP" / "FRESH");
  // The final text, opened as a new program, must give identical diagnostics; the documentSymbol
  // request that follows makes sure the open was handled first.
  Open(p, fresh_uri, mirror.utf8());
  p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(fresh_uri)}});
  json fresh = p.Diagnostics(fresh_uri);
  EXPECT_EQ(changed["diagnostics"], fresh["diagnostics"]);
  // Analyze runs on the code-page bytes of the text. Problems and diagnostics must line up one for
  // one by line and message, with at least two problems so the comparison is not empty.
  analysis::Analysis a = analysis::Analyze(mirror.bytes(), Vocabulary());
  ASSERT_EQ(changed["diagnostics"].size(), a.problems.size());
  EXPECT_GE(a.problems.size(), 2u);
  for (size_t i = 0; i < a.problems.size(); ++i) {
    EXPECT_EQ(changed["diagnostics"][i]["range"]["start"]["line"], a.problems[i].where.line);
    EXPECT_EQ(changed["diagnostics"][i]["message"], Utf8FromBytes(a.problems[i].message));
  }
}

// One malformed message and the error code expected in reply to it.
struct BadInput {
  const char* name;
  std::string bytes;
  int code;  // 0: a notification, answered by nothing but a log line
  // Set where the message yields no usable id, so the error reply carries a null id.
  bool null_id = false;
};

// Adds the Content-Length header a message needs; the length is the body's size in bytes.
std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(Session, BadInputGetsAnErrorAndALogLine) {
  // hover and doc are prefixes: a hover request with id 7, and the start of params naming MAIN,
  // which each row completes.
  const std::string hover = R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":)";
  const std::string doc = R"({"textDocument":{"uri":")" + main_uri + R"("},)";
  // The codes are -32700 parse error, -32600 invalid request, -32601 method not found and -32602
  // invalid params; rows with 0 are notifications, which get no reply.
  const BadInput table[] = {
      {"malformed JSON", Framed("{oops"), -32700, true},
      {"not an object", Framed("[1,2]"), -32600, true},
      {"an id of no type", Framed(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})"), -32600, true},
      {"no framing", "Content-Type: x\r\n\r\n", -32700, true},
      {"unknown method", Framed(R"({"jsonrpc":"2.0","id":7,"method":"penlow/nothing"})"), -32601},
      {"no params", Framed(hover + "null}"), -32602},
      {"never opened",
       Framed(hover + R"({"textDocument":{"uri":"file:///nowhere/X"},"position":{"line":0,"character":0}}})"), -32602},
      {"line past the end", Framed(hover + doc + R"("position":{"line":13000,"character":0}}})"), -32602},
      {"negative", Framed(hover + doc + R"("position":{"line":0,"character":-4}}})"), -32602},
      {"huge", Framed(hover + doc + R"("position":{"line":0,"character":99999999999999}}})"), -32602},
      {"position of text", Framed(hover + doc + R"("position":{"line":"one","character":0}}})"), -32602},
      {"range backwards",
       Framed(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/rangeFormatting","params":)" + doc +
              R"("range":{"start":{"line":5,"character":0},"end":{"line":2,"character":0}}}})"),
       -32602},
      {"read of a file",
       Framed(R"({"jsonrpc":"2.0","id":7,"method":"penlow/read","params":{"uri":")" + main_uri + R"("}})"), -32602},
      {"read outside a file",
       Framed(R"({"jsonrpc":"2.0","id":7,"method":"penlow/read","params":{"uri":"penlow://C/BP/..%2F..%2Fetc"}})"),
       -32602},
      {"change of an unopened document",
       Framed(
           R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///nowhere/X","version":2},"contentChanges":[]}})"),
       0},
      {"open of an unnamed scheme",
       Framed(
           R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"ftp://h/x","version":1,"text":""}}})"),
       0},
      {"unknown notification", Framed(R"({"jsonrpc":"2.0","method":"penlow/whatever","params":{}})"), 0},
  };
  LspProcess p;
  // Before initialize, requests are refused too.
  EXPECT_EQ(p.Request("textDocument/hover", At(main_uri, 0, 0))["error"]["code"], -32002);
  Initialize(p);
  Open(p, main_uri, kMain);
  size_t log_lines = 0;
  for (const BadInput& t : table) {
    // The bytes go onto the server's input as they are, framed or not.
    p.SendRaw(t.bytes);
    if (t.code != 0) {
      // Replies are matched by id: 7 for rows whose id can be read, null for the rest.
      json r = p.ResponseTo(t.null_id ? json(nullptr) : json(7));
      EXPECT_EQ(r["error"]["code"], t.code) << t.name << ": " << r.dump();
      EXPECT_FALSE(r["error"]["message"].get<std::string>().empty()) << t.name;
    }
    // Still serving, and the refusal was logged.
    EXPECT_TRUE(p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(main_uri)}}).contains("result"))
        << t.name;
    // The log must grow by at least one line per row, so every refusal, notifications included,
    // leaves a line.
    const std::string log = p.Log();
    const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    EXPECT_GT(lines, log_lines) << t.name << " left no log line";
    log_lines = lines;
  }
  EXPECT_TRUE(p.Request("shutdown", nullptr)["result"].is_null());
  // After shutdown, this request is refused as invalid, -32600.
  EXPECT_EQ(p.Request("textDocument/hover", At(main_uri, 0, 0))["error"]["code"], -32600);
  p.Notify("exit", nullptr);
  EXPECT_EQ(p.Finish(), 0);
}

// A didOpen whose length counts characters (one short for "é") is one parse error; what
// follows, shutdown included, is answered.
TEST_F(Session, AMiscountedMessageCostsOnlyItself) {
  LspProcess p;
  Initialize(p);
  // The text holds é, two bytes in UTF-8, so the body's byte count exceeds its character count by
  // one.
  const std::string body =
      json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params",
            {{"textDocument",
              {{"uri", main_uri}, {"languageId", "penlow-basic"}, {"version", 1}, {"text", "X = \"\xC3\xA9\"\n"}}}}}}
          .dump();
  // The header claims one byte less, so the server reads the body short and cannot parse it; the
  // leftover byte comes before the next message.
  p.SendRaw("Content-Length: " + std::to_string(body.size() - 1) + "\r\n\r\n" + body);
  Open(p, main_uri, kMain);
  json symbols = p.Request("textDocument/documentSymbol", {{"textDocument", TextDocument(main_uri)}});
  EXPECT_TRUE(symbols.contains("result")) << symbols.dump();
  EXPECT_TRUE(p.Request("shutdown", nullptr).contains("result"));
  p.Notify("exit", nullptr);
  EXPECT_EQ(p.Finish(), 0) << p.Log();
  const std::string log = p.Log();
  size_t errors = 0;
  // Counts every refused: entry in the log; exactly one means the didOpen and requests that
  // followed were read normally.
  for (size_t at = log.find("refused: "); at != std::string::npos; at = log.find("refused: ", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << log;
}

TEST(Program, ArgumentsAndExitStatus) {
  // --help exits with 0; an unknown option, or --data without its folder, exits with 2.
  EXPECT_EQ(LspProcess({"--help"}).Finish(), 0);
  EXPECT_EQ(LspProcess({"--what"}).Finish(), 2);
  EXPECT_EQ(LspProcess({"--data"}).Finish(), 2);
  {
    // Input ending without shutdown and exit: 1.
    LspProcess p({"--stdio"});
    // Input that closes without shutdown and exit ends the server with status 1 and a log line
    // saying so.
    EXPECT_EQ(p.Finish(), 1);
    EXPECT_NE(p.Log().find("input ended before exit"), std::string::npos);
  }
  {
    // Without its data files every request is refused, saying why.
    LspProcess p({"--data", "/nonexistent"});
    // With a missing data folder even initialize is refused with -32603, an internal error whose
    // message names the missing file; exit without shutdown then gives status 1.
    json r = p.Request("initialize", {{"capabilities", json::object()}});
    EXPECT_EQ(r["error"]["code"], -32603);
    EXPECT_NE(r["error"]["message"].get<std::string>().find("Zelref.txt"), std::string::npos) << r.dump();
    p.Notify("exit", nullptr);
    EXPECT_EQ(p.Finish(), 1);
  }
}

}  // namespace
}  // namespace penlow::lsp
