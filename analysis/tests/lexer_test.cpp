// The tokenizer: lines to tokens, the state one line leaves for the next, and line ends.
#include "analysis/lexer.h"

#include <gtest/gtest.h>

#include "analysis/tests/support.h"

namespace penlow::analysis {
namespace {

using testing::Shipped;

// One token a word: kind letter, "^" when it starts a statement, "!" when unterminated, and
// its text in brackets (l label, w word, n number, s string, o operator, ; separator,
// c comment, f include operand).
std::string Describe(std::string_view line, LexState& state) {
  std::vector<Token> tokens;
  Lexer(Shipped()).Line(line, state, tokens);
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += "wnso;clf"[static_cast<int>(t.kind)];
    if (t.is(kStatementStart)) out += '^';
    if (t.is(kUnterminated)) out += '!';
    if (t.is(kLabelColon)) out += ':';
    out += '[';
    out += line.substr(static_cast<size_t>(t.column), static_cast<size_t>(t.length));
    out += ']';
  }
  return out;
}

std::string Describe(std::string_view line) {
  LexState state;
  return Describe(line, state);
}

TEST(Lexer, LinesToTokens) {
  struct Case {
    const char* line;
    const char* tokens;
  };
  const Case cases[] = {
      {"PRINT X", "w^[PRINT] w[X]"},
      {"  * a comment", "c^[* a comment]"},
      {"! bang", "c^[! bang]"},
      {"REM note", "c^[REM note]"},
      {"rem note", "c^[rem note]"},
      {"REM: not a label", "c^[REM: not a label]"},
      {"REMOVE X FROM Y SETTING D", "w^[REMOVE] w[X] w[FROM] w[Y] w[SETTING] w[D]"},
      // "*" multiplies inside a statement and comments where one starts.
      {"X = A * B", "w^[X] o[=] w[A] o[*] w[B]"},
      {"X = A*2 ;* why", "w^[X] o[=] w[A] o[*] n[2] ;[;] c^[* why]"},
      {"IF X THEN * note", "w^[IF] w[X] w[THEN] c[* note]"},
      {"LOOP ! spin", "w^[LOOP] c[! spin]"},
      {"A = 1 ; B = 2", "w^[A] o[=] n[1] ;[;] w^[B] o[=] n[2]"},
      // Strings in all three delimiters; the backslash only where a value may follow.
      {"PRINT 'it' : \"say 'hi'\"", "w^[PRINT] s['it'] o[:] s[\"say 'hi'\"]"},
      {"CRT \\a;b\\", "w^[CRT] s[\\a;b\\]"},
      {"X = Y \\ Z", "w^[X] o[=] w[Y] s![\\ Z]"},
      {"X = (Y) \\ Z", "w^[X] o[=] o[(] w[Y] o[)] o[\\] w[Z]"},
      {"PRINT \"open", "w^[PRINT] s![\"open]"},
      {"* it's a comment", "c^[* it's a comment]"},
      // Labels: numeric with or without colon, names with one.
      {"100 PRINT 1", "l[100] w^[PRINT] n[1]"},
      {"100: PRINT 1", "l:[100] w^[PRINT] n[1]"},
      {"10.5 * note", "l[10.5] c^[* note]"},
      {"MAIN.LOOP: X = 1", "l:[MAIN.LOOP] w^[X] o[=] n[1]"},
      {"900:", "l:[900]"},
      {"X:= 'A'", "w^[X] o[:] o[=] s['A']"},
      {"@ID: X", "w^[@ID] o[:] w[X]"},
      // Separators only outside parentheses.
      {"LOCATE(X, L; P) ELSE", "w^[LOCATE] o[(] w[X] o[,] w[L] o[;] w[P] o[)] w[ELSE]"},
      // Include operands as written.
      {"$INCLUDE BP ODD'NAME.H", "w^[$INCLUDE] f[BP] f[ODD'NAME.H]"},
      {"$INSERT EQUATES ;* c", "w^[$INSERT] f[EQUATES] ;[;] c^[* c]"},
      {"INCLUDE BP,EQUATES", "w^[INCLUDE] f[BP] f[EQUATES]"},
      {"INCLUDE = 1", "w^[INCLUDE] o[=] n[1]"},
      {"NEXT.ONE = A + .5", "w^[NEXT.ONE] o[=] w[A] o[+] n[.5]"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.line), c.tokens) << c.line;
}

TEST(Lexer, ATrailingCommaContinuesListsAndOpenArgumentsOnly) {
  struct Case {
    const char* first;
    const char* second;
    bool continued;
    const char* second_tokens;
  };
  const Case cases[] = {
      // The next line goes on with the statement: no label, no statement start.
      {"CALL SUB(A,", "1, B)", true, "n[1] o[,] w[B] o[)]"},
      {"COMMON A, B,", "C", true, "w[C]"},
      {"ON X GOSUB 10,", "20, 30", true, "n[20] o[,] n[30]"},
      {"EQU A TO 1,", "B TO 2", true, "w[B] w[TO] n[2]"},
      // PRINT's trailing comma is a tab stop, not a continuation.
      {"PRINT 'A',", "100 X = 1", false, "l[100] w^[X] o[=] n[1]"},
      {"X = 1 ;* a, b,", "Y", false, "w^[Y]"},
  };
  for (const Case& c : cases) {
    LexState state;
    Describe(c.first, state);
    EXPECT_EQ(state.continued, c.continued) << c.first;
    EXPECT_EQ(Describe(c.second, state), c.second_tokens) << c.first;
  }
}

TEST(Lexer, LineEndsAsTheEditorControlCountsThem) {
  EXPECT_EQ(SplitLines("A\r\nB\rC\nD"), (std::vector<std::string_view>{"A", "B", "C", "D"}));
  EXPECT_EQ(SplitLines("A\n\nB\n"), (std::vector<std::string_view>{"A", "", "B"}));
  EXPECT_EQ(SplitLines("\r\n"), (std::vector<std::string_view>{""}));
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(NthLine("A\nB\r\nC", 2), std::optional<std::string_view>("C"));
  EXPECT_EQ(NthLine("A\nB", 2), std::nullopt);
}

}  // namespace
}  // namespace penlow::analysis
