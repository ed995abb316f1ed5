// The checker: programs to the problems it reports, and the table of valid forms it must take
// without a word (every form the formatter's rules name, and the dialect's tricky ones).
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "analysis/tests/support.h"

namespace penlow::analysis {
namespace {

using testing::AllReported;
using testing::Lines;
using testing::Shipped;

// Pairs a valid program with a name; the name is streamed into each failed expectation so a
// failing form can be found in the table without counting entries.
struct Case {
  const char* name;
  // The whole program text, mostly joined by Lines; the "line ends" entry is a literal so its CRLF
  // and lone CR endings survive, and "empty program" checks that an empty text yields no problems.
  std::string source;
};

// Valid programs, each showing one form.
const Case kValidForms[] = {
    // Clause blocks of IF.
    {"if then block", Lines({"IF X THEN", "   A = 1", "END"})},
    {"end else", Lines({"IF X THEN", "   A = 1", "END ELSE", "   A = 2", "END"})},
    {"end then", Lines({"READ R FROM F, ID ELSE", "   R = ''", "END THEN", "   PRINT R", "END"})},
    {"comments after blocks",
     Lines({"IF X THEN ;* why", "   A = 1", "END ELSE ;* else", "   A = 2", "END ;* x", "FOR I = 1 TO 3 ;* loop",
            "NEXT I ;* i", "LOOP ;* l", "REPEAT ;* r", "BEGIN CASE ;* c", "   CASE 1 ;* one", "END CASE ;* done"})},
    {"comment right after THEN and ELSE",
     Lines({"IF X THEN * note", "   A = 1", "END ELSE ! other", "   A = 2", "END"})},
    {"then on the next line", Lines({"IF X", "THEN", "   A = 1", "END"})},
    {"then and else lines", Lines({"IF X", "   THEN A = 1", "   ELSE A = 2"})},
    {"else on the line after end", Lines({"IF X THEN", "   A = 1", "END", "ELSE", "   A = 2", "END"})},
    {"one-line ifs",
     Lines({"IF X THEN A = 1", "IF X THEN A = 1 ELSE A = 2", "IF X ELSE A = 1", "IF X THEN RETURN", "if x then stop",
            "IF X THEN END", "IF X THEN GOSUB 10 ELSE GOTO 20", "10 RETURN", "20 STOP"})},
    {"if after a semicolon", Lines({"X = 1 ; IF A THEN", "   B = 1", "END", "X = 1 ; IF A ELSE", "   B = 1", "END"})},
    {"names that are also statement words", Lines({"GO = 1", "IF GO THEN X = GO + 1", "X = GO", "DO = 1"})},
    {"one-line then, block else", Lines({"IF X THEN A = 1 ELSE", "   A = 2", "END"})},
    {"else if chain",
     Lines({"IF A THEN", "   X = 1", "END ELSE IF B THEN", "   X = 2", "END ELSE", "   X = 3", "END"})},
    {"nested ifs", Lines({"IF A THEN", "   IF B THEN", "      X = 1", "   END ELSE", "      X = 2", "   END", "END"})},
    // Clauses of the file statements, one-line and as blocks.
    {"read else one-line", Lines({"READ R FROM F, ID ELSE R = ''", "READV X FROM F, ID, 3 ELSE X = ''",
                                  "MATREAD A FROM F, ID ELSE MAT A = ''", "READSEQ L FROM S ELSE L = ''"})},
    {"read then else blocks", Lines({"READ R FROM F, ID THEN", "   PRINT R", "END ELSE", "   R = ''", "END"})},
    {"readu locked", Lines({"READU R FROM F, ID LOCKED", "   PRINT 'Locked'", "END ELSE", "   R = ''", "END"})},
    {"readu locked one-line", Lines({"READU R FROM F, ID LOCKED GOSUB 500 ELSE R = ''",
                                     "READVU X FROM F, ID, 1 LOCKED X = '' ELSE X = ''", "500 RETURN"})},
    {"readu locked then else",
     Lines({"READU R FROM F, ID LOCKED", "   CONTINUE", "END THEN", "   PRINT R", "END ELSE", "   CONTINUE", "END"})},
    {"read on error", Lines({"READ R FROM F, ID ON ERROR", "   STOP", "END ELSE", "   R = ''", "END",
                             "READ R FROM F, ID ON ERROR STOP ELSE R = ''"})},
    {"open forms", Lines({"OPEN 'CUST' TO F.CUST ELSE STOP 201, 'CUST'", "OPEN '', 'CUST' TO F.CUST THEN",
                          "   PRINT 'open'", "END ELSE", "   STOP", "END", "OPEN 'DICT', 'CUST' TO D.CUST ELSE",
                          "   STOP", "END", "OPENSEQ '/tmp/x' TO S ELSE", "   CREATE S ELSE STOP", "END"})},
    {"locate forms",
     Lines({"LOCATE X IN L<1> SETTING POS ELSE", "   L<1, -1> = X", "END", "LOCATE X IN L<1> BY 'AL' SETTING POS THEN",
            "   PRINT POS", "END ELSE", "   NULL", "END", "LOCATE(X, L, 1; POS; 'AL') THEN PRINT POS",
            "LOCATE(X, L; POS) ELSE", "   POS = 0", "END", "LOCATE X IN L SETTING POS ELSE NULL"})},
    {"write forms",
     Lines({"WRITE R ON F, ID", "WRITE R ON F, ID ON ERROR", "   STOP", "END", "WRITEU R ON F, ID ON ERROR STOP",
            "WRITEV X ON F, ID, 2", "WRITESEQ L ON S ELSE", "   STOP", "END", "WRITESEQ L ON S THEN NULL ELSE STOP"})},
    {"procread and openseq locked",
     Lines({"PROCREAD X ELSE", "   X = ''", "END", "OPENSEQ 'P' TO S LOCKED", "   STOP", "END ELSE", "   STOP", "END",
            "MATREADU A FROM F, ID LOCKED", "   NULL", "END ELSE", "   NULL", "END"})},
    {"locks", Lines({"LOCK 5 ELSE", "   PRINT 'busy'", "END", "FILELOCK F LOCKED", "   STOP", "END", "RELEASE F, ID"})},
    // Loops.
    {"for next", Lines({"FOR I = 1 TO 10 STEP 2", "   FOR J = 1 TO I", "      PRINT I, J", "   NEXT J", "NEXT I",
                        "FOR K = 1 TO 3", "NEXT", "FOR I = 1 TO 10 WHILE X", "NEXT I", "for i = 1 to 3", "next i"})},
    {"one-line for", Lines({"FOR I = 1 TO 3 ; PRINT I ; NEXT I", "FOR I=1 TO 3; NEXT I", "X = 1; FOR I = 1 TO 3",
                            "   Y = I", "   Z = 1; NEXT I"})},
    {"loop forms", Lines({"LOOP",
                          "   X = X + 1",
                          "UNTIL X > 5 DO",
                          "   PRINT X",
                          "REPEAT",
                          "LOOP",
                          "   X = 1",
                          "UNTIL X REPEAT",
                          "LOOP",
                          "   X = 1",
                          "WHILE X REPEAT",
                          "LOOP X = 1 REPEAT",
                          "LOOP WHILE I > 0 DO I = I - 1 REPEAT",
                          "LOOP",
                          "WHILE READNEXT ID DO",
                          "   PRINT ID",
                          "REPEAT",
                          "LOOP UNTIL X DO",
                          "   X = 1",
                          "REPEAT",
                          "LOOP READNEXT ID ELSE EXIT",
                          "   PRINT ID",
                          "REPEAT"})},
    {"loop with clause blocks", Lines({"LOOP", "   READNEXT ID ELSE EXIT", "   READ R FROM F, ID THEN",
                                       "      TOTAL += R<3>", "   END", "REPEAT"})},
    {"exits inside loops",
     Lines({"FOR I = 1 TO 3", "   IF I = 2 THEN CONTINUE", "   IF DONE THEN EXIT", "   IF X THEN END", "NEXT I"})},
    {"begin case",
     Lines({"BEGIN CASE", "   CASE X = 1", "      IF Y THEN", "         Z = 1", "      END", "   CASE X = 2",
            "      Z = 2", "   CASE 1", "      Z = 3", "END CASE", "BEGIN CASE", "END CASE"})},
    {"case blind keywords",
     Lines({"if x then", "   y = 1", "end else", "   y = 2", "end", "loop", "until x do", "repeat", "begin case",
            "   case x", "end case", "Begin Case", "Case 1", "End Case"})},
    {"transactions", Lines({"BEGIN TRANSACTION", "   WRITE R ON F, ID", "   COMMIT", "END TRANSACTION"})},
    {"if with for inside one line", Lines({"IF X THEN FOR I = 1 TO 3 ; PRINT I ; NEXT I"})},
    // Statements, strings and comments.
    {"multiplication and comments",
     Lines({"* comment", "! bang", "REM remark", "   * indented comment", "X = A * B", "X = A *B ; * note",
            "X = 2 * (3 * 4)", "X *= 2", "* don't mind the apostrophe", "X = 1 ;* it's fine",
            "REMOVE X FROM Y SETTING D"})},
    {"semicolons", Lines({"A = 1 ; B = 2 ; C = 3", "IF A THEN B = 1 ; C = 2", ";* alone", "A = 1;"})},
    {"strings",
     Lines({"PRINT 'it' : 's'", "PRINT \"say 'hi'\"", "PRINT 'say \"hi\"'", "PRINT \\a \"b\" 'c'\\", "X = \\ab;c\\",
            "CRT \"a;*b\"", "X = \"GOSUB 999\"", "PRINT \"END\"", "PRINT 'NEXT I'", "X = ''", "X = \"\""})},
    {"assignments",
     Lines({"A<1,2> = 'X'", "A(3) = 1", "X += 1", "X -= 1", "X := 'A'", "MAT A = ''", "NEXT.ONE = A + B", "FORMAT = 2",
            "Y = 1; FORMAT = 2", "ENDING = 1", "IFX = 1", "FOR.COUNT = 1", "INCLUDE = 1", "CASES = 1", "LOOPS = 1"})},
    {"print and its trailing comma",
     Lines({"PRINT 'A',", "FOR I = 1 TO 2", "NEXT I", "PRINT @(0, 0) : 'X'", "CRT @(-1)"})},
    // Labels and jumps.
    {"labels with and without colon",
     Lines({"GOSUB 100",     "GOSUB 200",   "GOSUB MAIN",  "GOSUB SECOND", "GOTO 300",
            "GO TO 300",     "GO 300",      "GOSUB MAIN:", "gosub main",   "GOSUB READ.RECORD",
            "STOP",          "100 PRINT 1", "RETURN",      "200: PRINT 2", "RETURN",
            "MAIN: PRINT 3", "RETURN",      "SECOND",      "RETURN",       "READ.RECORD:",
            "RETURN",        "300:",        "END"})},
    {"on gosub", Lines({"ON X GOSUB 10, 20, 30", "ON X GOTO A, B", "ON X GOSUB 10,", "   20, 30", "STOP", "10 RETURN",
                        "20 RETURN", "30 RETURN", "A: STOP", "B: STOP"})},
    {"return to", Lines({"GOSUB 10", "900: STOP", "10 RETURN TO 900"})},
    {"label alone then a comment", Lines({"GOSUB DONE", "DONE ;* the end", "RETURN"})},
    {"stray end ends the program", Lines({"GOSUB 10", "END", "10 PRINT 1", "RETURN", "END"})},
    // Declarations.
    {"includes",
     Lines({"$INCLUDE EQUATES", "$INCLUDE BP EQUATES", "$INSERT BP EQUATES", "INCLUDE EQUATES", "INCLUDE BP EQUATES",
            "$INCLUDE BP ODD'NAME", "$INCLUDE BP,EQUATES", "$OPTIONS EXTRA.DELIMITERS"})},
    {"equates", Lines({"EQU AM TO CHAR(254)", "EQUATE VM TO CHAR(253), SM TO CHAR(252)", "EQU CUST.NAME LIT 'REC<1>'",
                       "EQU TRUE TO 1, FALSE TO 0", "EQU A TO 1,", "   B TO 2"})},
    {"calls", Lines({"CALL @SUBNAME(A, B)", "CALL SUB.X(A, B)", "CALL *GLOBAL.SUB", "CALL !GET.PATH(X)", "CALL SUB.Y",
                     "CALL SUB.Z(A,", "   1, B)", "CHAIN 'RUN BP OTHER'", "ENTER OTHER.PROG", "ENTER @PROG",
                     "EXECUTE 'SELECT CUST' CAPTURING OUT", "PERFORM \"LIST CUST\"", "EXECUTE CMD"})},
    {"deffun", Lines({"DEFFUN MYFUNC(A, B) CALLING \"MYFUNC.SUB\"", "X = MYFUNC(1, 2)"})},
    {"common and dim", Lines({"COMMON /GLOBALS/ A, B, C(10)", "COM X, Y", "COMMON P,", "   Q, R", "DIM A(10), B(5, 5)",
                              "DIMENSION C(3)"})},
    {"subroutine header", Lines({"SUBROUTINE MY.SUB(A, B, MAT C)", "   A = B", "RETURN"})},
    {"subroutine header continued", Lines({"SUBROUTINE MY.SUB(A,", "   B)", "RETURN"})},
    {"function header", Lines({"FUNCTION MY.FUNC(X)", "   RETURN(X * 2)", "END"})},
    {"program header", Lines({"PROGRAM MAIN", "PRINT 1", "END"})},
    {"input and misc",
     Lines({"INPUT X", "INPUT @(10, 5):X", "PRINT X", "CLEARSELECT", "NULL", "PAGE", "DEBUG", "SLEEP 1", "HUSH ON"})},
    {"line ends", "IF X THEN\r\n   A = 1\r\nEND\r\nFOR I = 1 TO 2\rNEXT I\r"},
    {"empty program", ""},
};

// Each valid form must leave AllReported empty, which means no warnings either, since AllReported
// also lists warnings (as the unterminated backslash string case shows).
TEST(Checker, ValidFormsHaveNoProblems) {
  for (const Case& c : kValidForms) {
    // Every form runs under all three server kinds, and a failure names the kind, so a form
    // accepted by one server's rules but reported under another's shows which one.
    for (ServerKind kind : {ServerKind::kOrvane, ServerKind::kVondrel, ServerKind::kQuen}) {
      // The options are built from the kind alone, with every other option at its default, so only
      // the server kind differs between the three runs.
      Analysis a = Analyze(c.source, Shipped(), {kind});
      EXPECT_EQ(AllReported(a), "") << c.name << " on " << ServerKindName(kind);
    }
  }
}

// Every block the valid forms open is closed where it should be, and there are many of them.
TEST(Checker, ValidFormsCloseEveryBlockTheyOpen) {
  // Counts blocks over the whole table; this test uses default options rather than looping over
  // server kinds.
  size_t blocks = 0;
  for (const Case& c : kValidForms) {
    Analysis a = Analyze(c.source, Shipped());
    for (const Block& b : a.blocks) {
      // A block's closing line may not come before its opening line; equality is allowed, so a
      // block that opens and closes on one line still passes.
      EXPECT_GE(b.end_line, b.start_line) << c.name << " block at " << b.start_line;
      ++blocks;
    }
  }
  // Without this floor, analysis that recorded no blocks at all would pass the loop above
  // vacuously; more than 50 across the table shows the forms really open and close blocks.
  EXPECT_GT(blocks, 50u);
}

TEST(Checker, ProgramsToProblems) {
  // A program and the exact report expected from it under default options.
  struct Problems {
    const char* name;
    std::string source;
    const char* reported;  // line:column from 1, one a line
  };
  // Columns count from 1 and point at the keyword that opens or closes the block, not the
  // statement start: in "IF X THEN" the T of THEN is the sixth character, hence "1:6", and in
  // "READU R FROM F, ID LOCKED" the L of LOCKED is the twentieth, hence "1:20".
  const Problems cases[] = {
      // Block ends without their start.
      {"end else alone", Lines({"A = 1", "END ELSE", "   A = 2", "END"}),
       "2:1: error: END ELSE without a THEN/ELSE block to end\n"},
      {"next without for", Lines({"X = 1", "  NEXT I"}), "2:3: error: NEXT without FOR\n"},
      {"repeat without loop", Lines({"REPEAT", "UNTIL X REPEAT"}),
       "1:1: error: REPEAT without LOOP\n2:1: error: UNTIL outside LOOP\n2:9: error: REPEAT without LOOP\n"},
      {"case outside begin case", Lines({"CASE X = 1", "END CASE"}),
       "1:1: error: CASE outside BEGIN CASE\n2:1: error: END CASE without BEGIN CASE\n"},
      {"end transaction alone", Lines({"END TRANSACTION"}), "1:1: error: END TRANSACTION without BEGIN TRANSACTION\n"},
      // Blocks open at the end, reported where they open.
      {"then open", Lines({"IF X THEN", "   A = 1"}), "1:6: error: THEN block has no END\n"},
      {"else open after end else", Lines({"IF X THEN", "END ELSE", "   A = 1"}), "2:5: error: ELSE block has no END\n"},
      {"locked open", Lines({"READU R FROM F, ID LOCKED", "   X = 1"}), "1:20: error: LOCKED block has no END\n"},
      {"on error open", Lines({"WRITE R ON F, ID ON ERROR", "   X = 1"}), "1:18: error: ON ERROR block has no END\n"},
      {"for open", Lines({"FOR I = 1 TO 3", "   X = 1"}), "1:1: error: FOR I has no NEXT\n"},
      {"loop open", Lines({"X = 1", "  LOOP", "   X = 1"}), "2:3: error: LOOP has no REPEAT\n"},
      {"case open", Lines({"BEGIN CASE", "   CASE 1"}), "1:1: error: BEGIN CASE has no END CASE\n"},
      {"transaction open", Lines({"BEGIN TRANSACTION"}), "1:1: error: BEGIN TRANSACTION has no END TRANSACTION\n"},
      // A block left open inside another is reported at its own line, once.
      {"missing end inside for", Lines({"FOR I = 1 TO 3", "   IF X THEN", "      A = 1", "NEXT I"}),
       "2:9: error: THEN block has no END\n"},
      {"missing end inside case", Lines({"BEGIN CASE", "   CASE 1", "      IF X THEN", "   CASE 2", "END CASE"}),
       "3:12: error: THEN block has no END\n"},
      {"missing repeat inside if", Lines({"IF X THEN", "   LOOP", "END"}),
       "1:6: error: THEN block has no END\n2:4: error: LOOP has no REPEAT\n"},
      // NEXT variables.
      {"next of another variable", Lines({"FOR I = 1 TO 3", "NEXT J"}),
       "2:6: error: NEXT J does not match FOR I at line 1\n"},
      {"next skips an inner for", Lines({"FOR I = 1 TO 3", "   FOR J = 1 TO 3", "NEXT I"}),
       "2:4: error: FOR J has no NEXT\n"},
      // Labels.
      {"gosub to nothing", Lines({"GOSUB 999", "GOTO MISSING", "ON X GOSUB 10, 20", "RETURN TO GONE", "10 RETURN"}),
       "1:7: error: label 999 is not defined\n2:6: error: label MISSING is not defined\n"
       "3:16: error: label 20 is not defined\n4:11: error: label GONE is not defined\n"},
      {"duplicate labels", Lines({"100 X = 1", "100: Y = 2", "MAIN: Z = 1", "MAIN:", "Main: W = 1"}),
       "2:1: error: label 100 is already defined at line 1\n4:1: error: label MAIN is already defined at line 3\n"},
      // Strings.
      {"unterminated strings", Lines({"PRINT \"abc", "X = 'abc", "PRINT \\abc", "Y = 1"}),
       "1:7: error: unterminated string\n2:5: error: unterminated string\n3:7: warning: unterminated string\n"},
  };
  // The whole report is compared as one string, so wording, severity, order and the trailing
  // newline of each line must all match; "UNTIL X REPEAT" yields two problems on one line, at
  // columns 1 and 9, because each keyword is judged on its own.
  for (const Problems& c : cases) EXPECT_EQ(AllReported(Analyze(c.source, Shipped())), c.reported) << c.name;
}

// With an $INCLUDE present, a jump to a label the program does not define draws no report, while
// jumps to a label it does define are still checked as usual.
TEST(Checker, AnIncludedProgramMayHoldTheLabels) {
  // GOSUB 100 appears twice on purpose: two jumps to one defined label are not a problem, in
  // either analysis.
  std::string source =
      Lines({"$INCLUDE BP COMMON.ROUTINES", "GOSUB SHARED.ROUTINE", "GOSUB 100", "GOSUB 100", "100 RETURN"});
  Analysis a = Analyze(source, Shipped());
  EXPECT_EQ(AllReported(a), "");
  // Without the include the same jump is reported.
  Analysis b = Analyze(source.substr(source.find('\n') + 1), Shipped());
  EXPECT_EQ(AllReported(b), "1:7: error: label SHARED.ROUTINE is not defined\n");
}

// Checks which file and item pairs LooksLikeIncludeItem treats as naming an include item, with the
// expected answer given for each pair.
TEST(Checker, NamesThatMarkAnIncludeItem) {
  struct Case {
    const char* file;
    const char* item;
    bool include;
  };
  // INC and inc.bp count while INCOME does not, so a name that merely begins with INC is not
  // enough, and case does not matter; in BP, LEDGER.H and common_inc count while LEDGER, H and
  // PRINCE.HX do not; an empty file and item give false.
  const Case cases[] = {
      {"INCLUDE", "CUST.EQU", true}, {"BP.INCLUDE", "X", true},  {"INC", "X", true},      {"inc.bp", "x", true},
      {"BP", "LEDGER.H", true},      {"BP", "common_inc", true}, {"BP", "LEDGER", false}, {"BP", "H", false},
      {"INCOME", "TAX", false},      {"BP", "PRINCE.HX", false}, {"EQUATES", "A", true},  {"", "", false},
  };
  // Prints the file and item on failure, since the table entries have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(LooksLikeIncludeItem(c.file, c.item), c.include) << c.file << " " << c.item;
}

TEST(Checker, ProblemsComeInLineAndColumnOrder) {
  Analysis a = Analyze(Lines({"FOR I = 1 TO 3", "GOSUB 9 ; X = 'open", "NEXT J"}), Shipped());
  EXPECT_EQ(AllReported(a),
            "2:7: error: label 9 is not defined\n2:15: error: unterminated string\n"
            "3:6: error: NEXT J does not match FOR I at line 1\n");
}

}  // namespace
}  // namespace penlow::analysis
