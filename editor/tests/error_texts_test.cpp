/*
 * Tests the chain that turns an error number into the text a user sees. Val reads a number from
 * the front of a string. ReadInputFields splits the file into fields, ParseErrorEntry turns one
 * field into a number and a text, and ErrorTexts::Parse files the entries and records numbers seen
 * twice. ErrorTitle and ErrorMessage are then checked alone. The modGeneral tests join them:
 * LoadErrorTexts reads Ovoaif.txt and reports problems through the scripted prompt, and ShowError
 * builds the message box from the table, the number's range title and the file and record names.
 */
#include "client/include/ovclnt32.h"
#include "connections/error_texts.h"
#include "connections/tests/test_support.h"
#include "connections/val.h"
#include "editor/core/general.h"
#include "rpc/include/zelrpc32.h"

#ifdef PENLOW_TEST_DEVSERVER
#include "devserver/engine/status.h"
#endif

#include <fstream>

namespace penlow {
namespace {

using testing::ScriptedPrompt;

// Val skips leading blanks and tabs and reads the longest number it can, ignoring what follows.
// For example, "1.2.3" stops at the second dot and gives 1.2, and "1e" drops the unfinished
// exponent and gives 1. Text that does not start with a number gives 0.
TEST(EditorVal, NumericPrefix) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {
      {"7", 7},   {"  10", 10}, {"\t3", 3},     {"3x", 3},    {"abc", 0},         {"", 0},
      {"-4", -4}, {"+5", 5},    {"2.5", 2.5},   {".5", 0.5},  {"1e3", 1000},      {"1e", 1},
      {"1 0", 1}, {"-", 0},     {"1.2.3", 1.2}, {"0010", 10}, {"81001 '", 81001},
  };
  // The case's text is streamed into the failure message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.v) << c.text;
}

// LF, CR LF and commas all end a field, and blanks around a field are trimmed. A quoted field
// keeps its comma, and text after the closing quote is dropped up to the next separator. An
// unclosed quote runs to the end. An empty line or a trailing comma still yields an empty field.
TEST(EditorErrorTextFile, FieldsOfACommaSeparatedInputList) {
  struct Case {
    std::string content;
    std::vector<std::string> fields;
  } cases[] = {
      {"a\nb\r\nc", {"a", "b", "c"}},
      {"  a ,  b  \n", {"a", "b"}},
      {"\"x, y\" ,z", {"x, y", "z"}},
      {"\"quoted\" trailing, next", {"quoted", "next"}},
      {"a,", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"\"open", {"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInputFields(c.content), c.fields) << c.content;
}

// An entry needs the OVE_ prefix in either case, optionally after "Public Const". Its number is
// Val of at most seven characters after the first "=". For example, "    123456" is four blanks
// plus "123", so it gives 123. A zero or missing number means no entry. The text is everything
// after the first apostrophe, keeping its leading space and any later apostrophes. Without an
// apostrophe, the text is the whole field.
TEST(EditorErrorTextFile, EntryRules) {
  struct Case {
    const char* field;
    bool entry;
    int32_t number;
    const char* text;
  } cases[] = {
      // The comment text is filed with its leading space.
      {"Public Const OVE_RECORD_NOT_FOUND = 30001 ' Record not found", true, 30001, " Record not found"},
      {"ove_lower = 81001 'lower case name", true, 81001, "lower case name"},
      {"OVE_X = 40003 'it's the second apostrophe's text", true, 40003, "it's the second apostrophe's text"},
      {"OVE_NO_TEXT = 14012", true, 14012, "OVE_NO_TEXT = 14012"},  // the whole field
      {"OVE_ZERO = 0 'zero is no entry", false, 0, ""},
      {"OVE_NO_NUMBER 'no equals sign", false, 0, ""},
      {"OVE_WORD = abc 'not a number", false, 0, ""},
      {"RECORD_NOT_FOUND = 30001 'no prefix", false, 0, ""},
      {"OVE_SEVEN =    123456 'only seven characters after =", true, 123, "only seven characters after ="},
      {"OVE_NEG = -39000 'negative", true, -39000, "negative"},
      {"OVE_A = 1 = 2 'first equals sign", true, 1, "first equals sign"},
      {"OVE_LONG =9999999 'seven digits", true, 9999999, "seven digits"},
  };
  for (const Case& c : cases) {
    int32_t n = 0;
    std::string text;
    EXPECT_EQ(ParseErrorEntry(c.field, &n, &text), c.entry) << c.field;
    // When no entry is found, the outputs are not checked, because the table gives no values for
    // them.
    if (!c.entry) continue;
    EXPECT_EQ(n, c.number) << c.field;
    EXPECT_EQ(text, c.text) << c.field;
  }
}

TEST(EditorErrorTextFile, ACommaEndsTheTextAndDuplicatesKeepTheFirst) {
  ErrorTexts t;
  // The header line has no OVE_ prefix, so neither field its comma makes is an entry. Entry 30001
  // is cut at its comma, and " try again" becomes a separate field that is not an entry. Quoting
  // keeps the comma in 30003's text.
  t.Parse(
      "' header line, with a comma\r\n"
      "OVE_A = 30001 ' Record not found, try again\r\n"
      "OVE_B = 30002 'first\r\n"
      "OVE_C = 30002 'second\r\n"
      "\"OVE_D = 30003 'quoted, with comma\"\r\n");
  ASSERT_NE(t.Find(30001), nullptr);
  EXPECT_EQ(*t.Find(30001), " Record not found");
  EXPECT_EQ(*t.Find(30002), "first");
  EXPECT_EQ(*t.Find(30003), "quoted, with comma");
  EXPECT_EQ(t.Find(30004), nullptr);
  // The size counts distinct numbers, so 30002 filed twice counts once, keeps its first text and
  // is listed once in duplicates().
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.duplicates(), std::vector<int32_t>{30002});
}

// Titles come from number ranges. Below 10000 there is no title. 31100 alone is CLEARFILE inside
// the File OPEN range 31000 to 31199, and everything from 80000 up is ZELRPC.
TEST(EditorErrorCategories, Titles) {
  struct Case {
    int32_t n;
    const char* title;
  } cases[] = {
      {-5, ""},
      {0, ""},
      {9999, ""},
      {10000, "INFORMATION Error"},
      {10999, "INFORMATION Error"},
      {11000, "Error in library routine call"},
      {13999, "Error in library routine call"},
      {14000, "Error in C library on PC"},
      {14559, "Error in C library on PC"},
      {14560, "Error in virtual socket libraries"},
      {29999, "Error in virtual socket libraries"},
      {30000, "Generic and Visible File System Error"},
      {30999, "Generic and Visible File System Error"},
      {31000, "File OPEN Error"},
      {31099, "File OPEN Error"},
      {31100, "CLEARFILE Error"},
      {31101, "File OPEN Error"},
      {31199, "File OPEN Error"},
      {31200, "Error in client library, VTI"},
      {38999, "Error in client library, VTI"},
      {39000, "vantor Server Error"},
      {39099, "vantor Server Error"},
      {39100, "Client/Server Interface Error"},
      {39999, "Client/Server Interface Error"},
      {40000, "OLE Automation Error"},
      {79999, "OLE Automation Error"},
      {80000, "ZELRPC Error"},
      {81001, "ZELRPC Error"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorTitle(c.n), c.title) << c.n;
}

TEST(EditorErrorCategories, MessageNamesFileAndRecord) {
  // The file and record are appended only when the file name is non-empty, so a record without a
  // file is dropped.
  EXPECT_EQ(ErrorMessage("T", "BP", "MAIN"), "T -->File: BP -->Record: MAIN");
  EXPECT_EQ(ErrorMessage("T", "BP", ""), "T -->File: BP");
  EXPECT_EQ(ErrorMessage("T", "", "MAIN"), "T");
  EXPECT_EQ(ErrorMessage("T", "", ""), "T");
}

class EditorLoadErrorTexts : public testing::TempStore {};

TEST_F(EditorLoadErrorTexts, ShowErrorUsesTheTableAndTheTitle) {
  std::ofstream(dir_ / "Ovoaif.txt") << "OVE_RECORD_NOT_FOUND = 30001 'The record does not exist\n";
  ScriptedPrompt prompt;
  modGeneral g(prompt, dir_);
  g.LoadErrorTexts();
  EXPECT_TRUE(prompt.messages.empty());
  g.ShowError(30001, "BP", "MAIN");
  // The title still comes from the number's range, even when the table has no text for that
  // number.
  g.ShowError(30002, "BP", "MAIN");  // no text: the number with a generic one, never nothing
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_EQ(prompt.messages[0].text, "The record does not exist -->File: BP -->Record: MAIN");
  EXPECT_EQ(prompt.messages[0].title, "Generic and Visible File System Error");
  EXPECT_EQ(prompt.messages[0].icon, Icon::kCritical);
  EXPECT_EQ(prompt.messages[1].text, "Error 30002: no description of this error is known -->File: BP -->Record: MAIN");
  EXPECT_EQ(prompt.messages[1].title, "Generic and Visible File System Error");

  // A login failure without a text is no silent success either.
  g.ShowLoginFailure(30001);
  // A login failure uses the fixed title "Login Failure" and adds no file or record, for numbers
  // with and without a text.
  g.ShowLoginFailure(77);
  ASSERT_EQ(prompt.messages.size(), 4u);
  EXPECT_EQ(prompt.messages[2].text, "The record does not exist");
  EXPECT_EQ(prompt.messages[2].title, "Login Failure");
  EXPECT_EQ(prompt.messages[3].text, "Error 77: no description of this error is known");
  EXPECT_EQ(prompt.messages[3].title, "Login Failure");
}

// The category edges as the error box shows them, for numbers with and without a text.
TEST_F(EditorLoadErrorTexts, ShowErrorTitlesTheCategoryEdges) {
  ScriptedPrompt prompt;
  // These tests use the shipped data folder, so the titles are checked against the real table.
  modGeneral g(prompt, PENLOW_DATA_DIR);
  g.LoadErrorTexts();
  const std::pair<int32_t, const char*> cases[] = {
      {31100, "CLEARFILE Error"},
      {31000, "File OPEN Error"},
      {31099, "File OPEN Error"},
      {31101, "File OPEN Error"},
      {31199, "File OPEN Error"},
      {31200, "Error in client library, VTI"},
      {9999, ""},
      {1, ""},
      {10000, "INFORMATION Error"},
      {79999, "OLE Automation Error"},
      {80000, "ZELRPC Error"},
      {81016, "ZELRPC Error"},
  };
  for (const auto& [n, title] : cases) {
    // The messages are cleared each round, so each ShowError must add exactly one message, with
    // text that is never empty even when the title is empty (1 and 9999).
    prompt.messages.clear();
    g.ShowError(n, "", "");
    ASSERT_EQ(prompt.messages.size(), 1u) << n;
    EXPECT_EQ(prompt.messages[0].title, title) << n;
    EXPECT_NE(prompt.messages[0].text, "") << n;
  }
}

// An installed program finds its data files in share/penlow beside its bin/; files beside the
// program (a build tree) come first.
TEST_F(EditorLoadErrorTexts, InstalledDataFilesAreFoundBesideTheProgramsFolder) {
  std::filesystem::create_directories(dir_ / "bin");
  std::filesystem::create_directories(dir_ / "share" / "penlow");
  std::ofstream(dir_ / "share" / "penlow" / "Ovoaif.txt") << "OVE_A = 30001 'installed\n";
  ScriptedPrompt prompt;
  modGeneral installed(prompt, dir_ / "bin");
  // bin holds no Ovoaif.txt yet, so the lookup falls through to share/penlow beside bin's parent.
  EXPECT_EQ(installed.programDir(), dir_ / "share" / "penlow");
  installed.LoadErrorTexts();
  EXPECT_TRUE(prompt.messages.empty());
  ASSERT_NE(installed.errorTexts().Find(30001), nullptr);
  EXPECT_EQ(*installed.errorTexts().Find(30001), "installed");

  std::ofstream(dir_ / "bin" / "Ovoaif.txt") << "OVE_A = 30001 'beside\n";
  // A second modGeneral on the same bin folder now resolves to bin itself, because the file now
  // sits there.
  modGeneral built(prompt, dir_ / "bin");
  EXPECT_EQ(built.programDir(), dir_ / "bin");
  built.LoadErrorTexts();
  ASSERT_NE(built.errorTexts().Find(30001), nullptr);
  EXPECT_EQ(*built.errorTexts().Find(30001), "beside");
}

TEST_F(EditorLoadErrorTexts, AMissingFileOrANumberFiledTwiceIsReported) {
  ScriptedPrompt prompt;
  // A folder that does not exist gives one message naming the file and leaves the table empty.
  modGeneral missing(prompt, dir_ / "nowhere");
  missing.LoadErrorTexts();
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_NE(prompt.messages[0].text.find("Ovoaif.txt"), std::string::npos);
  EXPECT_TRUE(missing.errorTexts().empty());

  std::ofstream(dir_ / "Ovoaif.txt") << "OVE_A = 30001 'one\nOVE_B = 30001 'two\n";
  // The same prompt is reused, so the duplicate report is the second message. It names the number,
  // and the table keeps the first text.
  modGeneral twice(prompt, dir_);
  twice.LoadErrorTexts();
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_NE(prompt.messages[1].text.find("30001"), std::string::npos);
  ASSERT_NE(twice.errorTexts().Find(30001), nullptr);
  EXPECT_EQ(*twice.errorTexts().Find(30001), "one");
}

TEST_F(EditorLoadErrorTexts, AnEmptyOrGarbledFileIsReportedLikeAMissingOne) {
  // The cases are an empty file, bytes plus a comment line, and an entry whose number is 0. None
  // yields an entry, and each is reported as unreadable with an empty table.
  for (const char* content : {"", "\x01\x02 binary \xff garbage\n' only a comment\n", "OVE_X = 0 'no number\n"}) {
    // trunc and binary rewrite the file byte for byte in each round, so no earlier content
    // survives.
    std::ofstream(dir_ / "Ovoaif.txt", std::ios::trunc | std::ios::binary) << content;
    ScriptedPrompt prompt;
    modGeneral g(prompt, dir_);
    g.LoadErrorTexts();
    ASSERT_EQ(prompt.messages.size(), 1u) << content;
    EXPECT_NE(prompt.messages[0].text.find("could not be read"), std::string::npos);
    EXPECT_TRUE(g.errorTexts().empty());
  }
}

// Every status the libraries and the development server report has a text in the shipped file.
TEST_F(EditorLoadErrorTexts, TheShippedFileCoversEveryStatus) {
  ScriptedPrompt prompt;
  modGeneral g(prompt, PENLOW_DATA_DIR);
  g.LoadErrorTexts();
  EXPECT_TRUE(prompt.messages.empty());  // readable, no number twice

  // These are numbers the libraries and the object library can report. Each must have a text in
  // the shipped file.
  std::vector<int32_t> statuses = {
      // RPC library
      OVRPC_BAD_CONNECTION,
      OVRPC_NO_CONNECTION,
      OVRPC_NOT_INITIALISED,
      OVRPC_BAD_ARG_TYPE,
      OVRPC_BAD_HEADER,
      OVRPC_NO_MORE_CONNECTIONS,
      OVRPC_BAD_ARGS,
      OVRPC_NO_MEMORY,
      OVRPC_BAD_ARG_COUNT,
      OVRPC_NO_HOST,
      OVRPC_TIMEOUT,
      OVRPC_REFUSED,
      OVRPC_BAD_TRANSPORT,
      OVRPC_PIPE_WRITE_FAILED,
      OVRPC_PIPE_READ_FAILED,
      OVRPC_BAD_ENCRYPTION,
      OVRPC_BAD_COMPRESSION,
      // client library
      VT_NO_MEMORY,
      VT_NO_COMPUTER_NAME,
      VT_BAD_MARK_KEY,
      VT_EMPTY_ID,
      VT_WRONG_SESSION,
      VT_COMMAND_IN_PROGRESS,
      VT_NO_COMMAND,
      VT_BAD_BLOCK_SIZE,
      VT_BAD_CONTROL_CODE,
      VT_UNKNOWN_COMMAND_STATUS,
      VT_BAD_INFO_KEY,
      VT_NO_SESSION,
      // object library's own codes, and the connection-loss codes it acts on
      40001,
      40003,
      40005,
      40006,
      40007,
      40008,
      40009,
      40100,
      14551,
      39115,
      39117,
      22005,
  };
#ifdef PENLOW_TEST_DEVSERVER
  // The number of server statuses added is counted, so that an empty status list cannot pass
  // silently.
  size_t server = 0;
  for (const devserver::StatusInfo& s : devserver::all_statuses()) {
    if (s.status == 0) continue;  // success has no text, and number 0 is no entry
    statuses.push_back(s.status);
    ++server;
  }
  EXPECT_GT(server, 30u);
#endif
  // Each text must exist, be longer than ten characters and contain no comma. A comma in the file
  // would end the field and cut the text short, as the comma test above shows.
  for (int32_t n : statuses) {
    const std::string* text = g.errorTexts().Find(n);
    ASSERT_NE(text, nullptr) << "no text for " << n;
    EXPECT_GT(text->size(), 10u) << n;
    EXPECT_EQ(text->find(','), std::string::npos) << n;
  }
}

}  // namespace
}  // namespace penlow
