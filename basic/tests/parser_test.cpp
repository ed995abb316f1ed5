// The front end: sources to trees and to problems, the dialect profiles, and the round trip of
// every fixture back to its bytes.
#include <gtest/gtest.h>

#include "basic/tests/support.h"
#include "basic/tree.h"

namespace penlow::basic {
namespace {

using testing::Lines;
using testing::Misnested;
using testing::Reported;

// Looks the profile up by name, with the lenient "orvane" as default. fragment marks the text as
// an include item.
Tree ParseAs(std::string_view text, std::string_view profile = "orvane", bool fragment = false) {
  Options o;
  o.profile = FindProfile(profile);
  o.fragment = fragment;
  return Parse(text, o);
}

// Forms of several dialects that a checker reading lines used to warn about; each must parse
// without a word on the lenient profile, and give the tree shown.
TEST(Parser, DialectFormsParseWithoutProblems) {
  // tree is searched as a substring of the dump, so an empty string only checks that the form
  // parses silently.
  struct Case {
    const char* name;
    std::string source;
    const char* tree;  // the dump's lines that must be there
  };
  const Case cases[] = {
      {"numeric label glued to its statement", Lines({"GOSUB 100", "STOP", "100PRINT \"HI\"", "RETURN"}),
       "(label 100)\n(statement PRINT (string \"HI\"))\n"},
      {"numeric label glued to a comment", Lines({"GOTO 200", "200* note", "300REM note", "GOTO 300"}),
       "(label 200)\n(comment * note)\n(label 300)\n(comment REM note)\n"},
      {"jump glued to its number", Lines({"GOSUB12300", "GOTO20", "12300 RETURN", "20 STOP"}),
       "(jump GOSUB (target 12300))\n(jump GOTO (target 20))\n"},
      {"#ifdef branches", Lines({"#ifdef WIN", "IF A THEN", "#else", "IF B THEN", "#endif", "   C = 1", "END"}),
       "(directive #ifdef)\n"},
      {"$ifdef branches", Lines({"$IFDEF WIN", "FOR I = 1 TO 3", "$ELSE", "FOR I = 1 TO 4", "$ENDIF", "NEXT I"}),
       "(directive $IFDEF)\n"},
      {"keyword as a label", Lines({"GOTO LOCKED", "LOCKED: STOP"}), "(jump GOTO (target LOCKED))\n(label LOCKED)\n"},
      {"END LOCKED after ON ERROR",
       Lines({"READL R FROM F, ID ON ERROR", "   STOP", "END LOCKED", "   GOSUB WAIT", "END ELSE", "   R = ''", "END",
              "WAIT: RETURN"}),
       ""},
      {"FOR EACH", Lines({"FOR EACH V IN S", "   PRINT V", "NEXT V"}), "(for V (word EACH) (name V !sets)"},
      {"local subroutine", Lines({"GOSUB SHOW(A, B)", "STOP", "LOCAL SUBROUTINE SHOW(X, Y)", "   PRINT X, Y", "END"}),
       "(jump GOSUB (target SHOW (name A) (name B)))\n"},
      {"then on the next line", Lines({"IF X", "THEN", "   A = 1", "END"}), ""},
      {"label without colon", Lines({"GOSUB MAIN", "STOP", "MAIN", "RETURN"}), "(label MAIN)\n"},
      {"if as a value", Lines({"X = IF A THEN 1 ELSE 2"}), "(assign = !sets (name X) (ifexpr IF"},
      {"loop forms", Lines({"LOOP WHILE READNEXT ID DO", "   PRINT ID", "REPEAT", "LOOP X = 1 REPEAT"}), ""},
      {"tests inside FOR", Lines({"FOR I = 1 TO 9", "   UNTIL I > N", "   WHILE OK", "NEXT I"}), "(test UNTIL"},
  };
  // Each case must give no problems, contain its dump lines, unparse to its exact bytes, and nest
  // properly.
  for (const Case& c : cases) {
    const Tree t = ParseAs(c.source);
    EXPECT_EQ(Reported(t), "") << c.name;
    EXPECT_NE(Dump(t).find(c.tree), std::string::npos) << c.name << "\n" << Dump(t);
    EXPECT_EQ(Unparse(t), c.source) << c.name;
    EXPECT_EQ(Misnested(t), "") << c.name;
  }
}

TEST(Parser, ExpressionsKeepBasicPrecedence) {
  struct Case {
    const char* source;
    const char* tree;
  };
  // The trees pin the groupings. Multiply binds tighter than add, and add tighter than colon. A =
  // inside an expression is a comparison. The power case groups to the right, 2 ** (3 ** 2). A
  // format string binds tighter than the colon that follows it.
  const Case cases[] = {
      {"X = A + B * C : D",
       "(assign = !sets (name X) (binary : (binary + (name A) (binary * (name B) (name C))) (name D)))\n"},
      {"X = A < B AND C > D",
       "(assign = !sets (name X) (binary AND (binary < (name A) (name B)) (binary > (name C) "
       "(name D))))\n"},
      {"X = R<1,2> = 'Y'",
       "(assign = !sets (name X) (binary = (extract R (name R) (number 1) (number 2)) (string 'Y')))\n"},
      {"R<1,-1> = V", "(assign = !sets (extract R (name R) (number 1) (unary - (number 1))) (name V))\n"},
      {"X = R<1>[2,3]",
       "(assign = !sets (name X) (substring R (extract R (name R) (number 1)) (number 2) (number 3)))\n"},
      {"X = 2 ** 3 ** 2", "(assign = !sets (name X) (binary * (number 2) (binary * (number 3) (number 2))))\n"},
      {"X = Y \"R#10\" : Z",
       "(assign = !sets (name X) (binary : (binary \"R#10\" (name Y) (string \"R#10\")) (name Z)))\n"},
      {"X = -A + F(B, C)<1>",
       "(assign = !sets (name X) (binary + (unary - (name A)) (extract F (apply F (name F) "
       "(name B) (name C)) (number 1))))\n"},
      {"IF A<1> >= 2 THEN NULL",
       "(if IF (binary > (extract A (name A) (number 1)) (number 2)) (clause THEN (block "
       "(statement NULL))))\n"},
      {"X += 1", "(assign + !sets (name X) (number 1))\n"},
  };
  // The whole dump must match exactly, not just contain the lines as in the dialect test.
  for (const Case& c : cases) {
    const Tree t = ParseAs(c.source);
    EXPECT_EQ(Dump(t), c.tree) << c.source;
    EXPECT_EQ(Reported(t), "") << c.source;
  }
}

TEST(Parser, ProblemsAreReportedOnceWhereTheyAre) {
  struct Case {
    const char* name;
    std::string source;
    const char* reported;
  };
  // Positions are line:column from 1. A missing END is pinned to its THEN word, so "   IF X THEN"
  // reports column 9. In the first case only the IF is reported, though FOR, IF and CASE are all
  // nested.
  const Case cases[] = {
      {"one missing END in nested blocks",
       Lines({"FOR I = 1 TO 3", "   IF X THEN", "      BEGIN CASE", "         CASE 1", "      END CASE", "NEXT I",
              "STOP"}),
       "2:9: error: THEN block has no END\n"},
      {"missing END at the end", Lines({"IF X THEN", "   LOOP", "   REPEAT", "A = 1"}),
       "1:6: error: THEN block has no END\n"},
      {"value missing", Lines({"X = "}), "1:3: error: a value is missing after =\n"},
      {"unclosed parenthesis", Lines({"X = F(1, 2", "Y = 1"}), "1:6: error: ( has no )\n"},
      {"stray parenthesis", Lines({"PRINT 1)"}), "1:8: error: ) without (\n"},
      {"IF without a clause", Lines({"IF X = 1", "A = 1"}), "1:1: error: IF without THEN or ELSE\n"},
      {"reserved word assigned", Lines({"ELSE = 1"}), "1:1: error: ELSE is a reserved word\n"},
      {"glued jump to nothing", Lines({"GOSUB12300"}), "1:6: error: label 12300 is not defined\n"},
      {"local routine left open", Lines({"LOCAL SUBROUTINE SHOW(X)", "   PRINT X"}),
       "1:1: error: LOCAL SUBROUTINE SHOW has no END\n"},
  };
  for (const Case& c : cases) {
    // Parsed as quen. Even with errors the text must round trip and nest.
    const Tree t = ParseAs(c.source, "quen");
    EXPECT_EQ(Reported(t), c.reported) << c.name << "\n" << Dump(t);
    EXPECT_EQ(Unparse(t), c.source) << c.name;
    EXPECT_EQ(Misnested(t), "") << c.name;
  }
}

// The profiles really change rules: a form one dialect has is an error in one that lacks it,
// and silent where the profile cannot tell.
TEST(Parser, ProfilesChangeTheRules) {
  const std::string each = Lines({"FOR EACH V IN S", "NEXT V"});
  const std::string local = Lines({"LOCAL FUNCTION TWICE(X)", "   RETURN X * 2", "END"});
  const std::string glued = Lines({"GOSUB100", "100 RETURN"});
  // FOR EACH is allowed on quen, left kUnknown and silent on orvane, and kRefused on vondrel.
  EXPECT_EQ(Reported(ParseAs(each, "quen")), "");
  EXPECT_EQ(Reported(ParseAs(each, "orvane")), "");
  EXPECT_EQ(Reported(ParseAs(each, "vondrel")), "1:5: error: FOR EACH is not in this dialect\n");
  // orvane-u refuses local routines, and quen allows them.
  EXPECT_EQ(Reported(ParseAs(local, "orvane-u")), "1:1: error: LOCAL FUNCTION is not in this dialect\n");
  EXPECT_EQ(Reported(ParseAs(local, "quen")), "");
  EXPECT_EQ(Reported(ParseAs(Lines({"LOCKED = 1"}), "vondrel")), "1:1: error: LOCKED is a reserved word\n");
  EXPECT_EQ(Reported(ParseAs(Lines({"LOCKED = 1"}), "orvane")), "");
  // orvane-p keeps glued jumps at their default kAllowed.
  EXPECT_EQ(Reported(ParseAs(glued, "orvane-p")), "");
  ASSERT_NE(FindProfile("ORVANE-P"), nullptr);
  // The addresses are compared, so ProfileOf and FindProfile must hand out the same static table.
  EXPECT_EQ(&ProfileOf(Dialect::kOrvane, 'p'), FindProfile("orvane-p"));
  EXPECT_EQ(FindProfile("orvane-x"), nullptr);
}

// An include item read on its own: what its includers provide is not missing.
TEST(Parser, FragmentsLeaveTheirIncludersPartsAlone) {
  // The item ends blocks it never opened, jumps to a label it never defines and leaves an IF open.
  // As a fragment all of that is silent, but as a whole program each gives an error.
  const std::string item = Lines({"   X = 1", "END ELSE", "   GOSUB SHARED", "NEXT I", "IF Y THEN"});
  EXPECT_EQ(Reported(ParseAs(item, "orvane", true)), "");
  EXPECT_EQ(Reported(ParseAs(item)),
            "2:1: error: END ELSE without a THEN/ELSE block to end\n2:5: error: ELSE block has no END\n"
            "3:10: error: label SHARED is not defined\n"
            "4:1: error: NEXT without FOR\n5:6: error: THEN block has no END\n");
}

TEST(Parser, TextsComeBackByteForByte) {
  // Covers empty text, blanks only, CR LF, bare CR, an unclosed string, a continued call and bytes
  // outside ASCII. The length 13 takes in the literal's terminating NUL, so that text ends with a
  // zero byte after its line end.
  const std::string texts[] = {
      "",
      "   ",
      "X = 1",
      "X = 1\r\nY = 2\r\n",
      "A = 1\rB = 2\r",
      "\n\n\n",
      "PRINT \"open\n",
      "CALL SUB(A,\n   B)\n  \t",
      std::string("X = \xFE\x01\x7F 'a'\n", 13),
      "IF X THEN ;* c\n   Y = 1 ; Z = 2\nEND ELSE Y = 3\n",
  };
  for (const std::string& text : texts) {
    const Tree t = ParseAs(text);
    EXPECT_EQ(Unparse(t), text);
    EXPECT_EQ(Misnested(t), "") << text;
  }
}

// 100000 parentheses and 5000 nested IF blocks must give a "nested too deeply" report and not
// exhaust the stack. The text must still unparse to its bytes.
TEST(Parser, DeepNestingIsReportedNotOverflowed) {
  std::string deep = "X = " + std::string(100000, '(') + "1";
  const Tree t = ParseAs(deep);
  EXPECT_NE(Reported(t).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(Unparse(t), deep);
  std::string ifs;
  for (int i = 0; i < 5000; ++i) ifs += "IF X THEN\n";
  const Tree u = ParseAs(ifs);
  EXPECT_NE(Reported(u).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(Unparse(u), ifs);
}

}  // namespace
}  // namespace penlow::basic
