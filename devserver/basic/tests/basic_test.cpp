/*
 * Tests the development server's BASIC functions on literal programs. A well-formed program must
 * pass with fixed line, statement and label counts. A table of faulty programs pins the first
 * error's line and a message fragment. Other tests cover mixed quoting, comments and line-end
 * forms, re-indentation and its idempotence, the object record, and odd inputs that must not break
 * anything. Each test builds its input inline and calls check, format or object_code directly,
 * with no state shared between tests.
 */
#include "devserver/basic/basic.h"

#include <gtest/gtest.h>

#include <string>

using namespace devserver::basic;

namespace {

// Covers each block form, three quote styles, a star comment after ";", a numeric label and a
// named label. Its 28 lines run from the first comment to END; the final newline adds no 29th
// line.
const char* kGood = R"(* Prints a table of squares
      PROMPT ""
      OPEN "CUSTOMERS" TO F.CUST ELSE STOP "no file"
      FOR I = 1 TO 10
         IF I > 5 THEN
            CRT I : " squared is " : I * I
         END ELSE
            CRT "small"; * comment after a statement
         END
      NEXT I
      LOOP
         READNEXT ID ELSE EXIT
      WHILE ID # "" DO
         GOSUB SHOW.ONE
      REPEAT
      BEGIN CASE
         CASE X = 1
            CRT 'one'
         CASE 1
            CRT \other\
      END CASE
      ON X GOSUB 100, SHOW.ONE
      STOP
SHOW.ONE:
      CRT ID
      RETURN
100   RETURN
      END
)";

TEST(Basic, ACorrectProgramPasses) {
  CheckResult r = check(kGood);
  // The first error's line and message are printed only when there is an error to print.
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : std::to_string(r.errors[0].line) + " " + r.errors[0].message);
  EXPECT_EQ(r.lines, 28);
  EXPECT_GT(r.statements, 20);
  // Labels come back upper-cased and sorted, so "100" comes before "SHOW.ONE".
  EXPECT_EQ(r.labels, (std::vector<std::string>{"100", "SHOW.ONE"}));
}

TEST(Basic, FaultyProgramsReportTheRightLine) {
  struct Case {
    const char* what;
    const char* program;
    int line;
    const char* message;  // a part of it
  } cases[] = {
      {"unclosed IF", "X = 1\nIF X THEN\n  CRT X\nCRT 2\n", 2, "has no END"},
      {"NEXT without FOR", "X = 1\nNEXT X\n", 2, "NEXT without FOR"},
      {"missing END CASE", "BEGIN CASE\n  CASE 1\n    CRT 1\nCRT 2\n", 1, "BEGIN CASE has no END CASE"},
      {"unknown GOSUB label", "GOSUB MISSING\nSTOP\nTHERE: RETURN\n", 1, "label MISSING is not defined"},
      {"unterminated string", "CRT 'fine'\nCRT \"broken\nCRT 3\n", 2, "unterminated string"},
      {"unbalanced parentheses", "X = (1 + 2\n", 1, "( has no )"},
      {"closing before opening", "X = 1)\n", 1, ") without ("},
      {"IF with neither THEN nor ELSE", "IF X CRT 1\n", 1, "IF without THEN or ELSE"},
      {"LOOP without REPEAT", "LOOP\n  X += 1\nWHILE X < 3 DO\n", 1, "LOOP has no REPEAT"},
      {"REPEAT without LOOP", "CRT 1\nREPEAT\n", 2, "REPEAT without LOOP"},
      {"WHILE outside LOOP", "WHILE X DO\n", 1, "WHILE outside LOOP"},
      {"FOR without NEXT", "FOR I = 1 TO 3\n  CRT I\n", 1, "FOR I has no NEXT"},
      {"NEXT of another variable", "FOR I = 1 TO 3\nNEXT J\n", 2, "does not match FOR I"},
      {"CASE outside BEGIN CASE", "CASE 1\n", 1, "CASE outside BEGIN CASE"},
      {"END CASE while an IF is open", "BEGIN CASE\nCASE 1\nIF X THEN\nEND CASE\n", 3, "THEN block has no END"},
      {"REPEAT while a FOR is open", "LOOP\nFOR I = 1 TO 2\nREPEAT\n", 2, "FOR I has no NEXT"},
      {"label defined twice", "A: CRT 1\nA: CRT 2\n", 2, "already defined"},
      {"GOTO a number that is not a label", "GOTO 10\n20 STOP\n", 1, "label 10 is not defined"},
  };
  // Only the first error's line is pinned. The message fragment may appear in any of the reported
  // errors.
  for (const auto& c : cases) {
    CheckResult r = check(c.program);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.errors[0].line, c.line) << c.what << ": " << r.errors[0].message;
    bool found = false;
    for (const auto& e : r.errors) found = found || e.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << r.errors[0].message;
  }
}

// "CRT X" ends with a field mark and the IF line with CR LF. Together with the LF lines, that
// gives 8 lines counted.
TEST(Basic, StringsCommentsAndMarks) {
  // Quotes inside another kind of quote, comments in every form, field marks as line ends.
  const char* program =
      "CRT \"it's\" : 'say \"hi\"'\n* star\n! bang\nREM remark\nX = 1 ; * trailing\n"
      "CRT X\xFE"
      "IF X THEN CRT 1\r\nEND\n";
  CheckResult r = check(program);
  EXPECT_TRUE(r.ok()) << r.errors[0].message;
  EXPECT_EQ(r.lines, 8);
  // A parenthesis inside a string or a comment does not count.
  EXPECT_TRUE(check("CRT '(('\n* )\n").ok());
}

// With margin 2 and indent 3, depth 0 gets 2 spaces, depth 1 gets 5 and depth 2 gets 8. CASE arms
// sit one level inside BEGIN CASE, and UNTIL sits at the loop body's depth. The label line and the
// blank line stay unchanged, which is why 18 of the 20 lines change.
TEST(Basic, FormatIndentsByBlockDepth) {
  const char* program =
      "FOR I = 1 TO 3\n"
      "IF I > 1 THEN\n"
      "CRT I\n"
      "END ELSE\n"
      "CRT 0\n"
      "END\n"
      "NEXT I\n"
      "BEGIN CASE\n"
      "CASE I = 1\n"
      "CRT 1\n"
      "CASE 1\n"
      "CRT 2\n"
      "END CASE\n"
      "LOOP\n"
      "X += 1\n"
      "UNTIL X > 3 DO\n"
      "REPEAT\n"
      "HERE: CRT 'label lines stay'\n"
      "\n"
      "END\n";
  const char* expected =
      "  FOR I = 1 TO 3\n"
      "     IF I > 1 THEN\n"
      "        CRT I\n"
      "     END ELSE\n"
      "        CRT 0\n"
      "     END\n"
      "  NEXT I\n"
      "  BEGIN CASE\n"
      "     CASE I = 1\n"
      "        CRT 1\n"
      "     CASE 1\n"
      "        CRT 2\n"
      "  END CASE\n"
      "  LOOP\n"
      "     X += 1\n"
      "     UNTIL X > 3 DO\n"
      "  REPEAT\n"
      "HERE: CRT 'label lines stay'\n"
      "\n"
      "  END\n";
  FormatResult f = format(program, 2, 3);
  EXPECT_EQ(f.text, expected);
  EXPECT_EQ(f.lines, 20);
  EXPECT_EQ(f.changed, 18);
  // Formatting what is formatted changes nothing; CR LF line ends stay.
  FormatResult again = format(f.text, 2, 3);
  EXPECT_EQ(again.text, f.text);
  EXPECT_EQ(again.changed, 0);
  // CR LF ends are kept, and a last line without an ending gains none.
  EXPECT_EQ(format("IF X THEN\r\nCRT 1\r\nEND", 0, 3).text, "IF X THEN\r\n   CRT 1\r\nEND");
}

TEST(Basic, ObjectCodeKeepsStatementsWithoutComments) {
  std::string obj = object_code("* hello\n  CRT 1\n\n  END\n", "HELLO");
  // The expected literal is split after each \xFE because C and E are hex digits and would
  // otherwise extend the escape. The comment line and blank line are gone, and indentation is
  // stripped.
  EXPECT_EQ(obj,
            "PENLOW-OBJECT 1\xFEHELLO\xFE"
            "CRT 1\xFE"
            "END");
}

TEST(Basic, NoInputBreaksIt) {
  // The last string is built with an explicit length of 3 so that its leading NUL byte is kept
  // instead of ending the literal.
  const std::string odd[] = {"",
                             "\n\n\n",
                             "(((((",
                             "'",
                             "\\",
                             "END CASE\nEND CASE",
                             "NEXT\nNEXT",
                             ":::",
                             "GOSUB\n",
                             "ON X GOSUB ,,,\n",
                             std::string(1000, ')'),
                             std::string("\0\xFF\xFE", 3)};
  // Results are ignored. The test only requires that check and format return for each input.
  for (const auto& p : odd) {
    check(p);
    format(p);
  }
}

}  // namespace
