// Programs to their symbols: labels, jumps, calls, includes, declared and assigned names and
// blocks. Positions are written "line:column" from 0, as the engine gives them.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "analysis/tests/support.h"

namespace penlow::analysis {
namespace {

using testing::Lines;
using testing::Shipped;

// Formats a span as "line:column", from 0, leaving out its length.
std::string At(const Span& s) { return std::to_string(s.line) + ":" + std::to_string(s.column); }

// A value outside the listed kinds gives "?".
std::string KindName(SymbolKind k) {
  switch (k) {
    case SymbolKind::kProgram: return "program";
    case SymbolKind::kArgument: return "argument";
    case SymbolKind::kFunction: return "function";
    case SymbolKind::kCommon: return "common";
    case SymbolKind::kArray: return "array";
    case SymbolKind::kEquate: return "equate";
    case SymbolKind::kFileVariable: return "file";
    case SymbolKind::kVariable: return "variable";
  }
  return "?";
}

// One line per symbol in the order a.symbols holds them, which is source order in every case
// below.
std::string Symbols(const Analysis& a) {
  std::string out;
  for (const Symbol& s : a.symbols) out += KindName(s.kind) + " " + s.name + " " + At(s.where) + "\n";
  return out;
}

TEST(Symbols, SourcesToDeclaredAndAssignedNames) {
  struct Case {
    const char* name;
    std::string source;
    const char* symbols;
  };
  const Case cases[] = {
      {"subroutine header", Lines({"SUBROUTINE POST.BATCH(BATCH.ID, MAT TOTALS, OUT)"}),
       "program POST.BATCH 0:11\nargument BATCH.ID 0:22\nargument TOTALS 0:36\nargument OUT 0:44\n"},
      {"function header over two lines", Lines({"FUNCTION NET(GROSS,", "   RATE)"}),
       "program NET 0:9\nargument GROSS 0:13\nargument RATE 1:3\n"},
      {"program header", Lines({"PROGRAM LEDGER.POST"}), "program LEDGER.POST 0:8\n"},
      {"deffun", Lines({"DEFFUN NET(A, B) CALLING 'NET.SUB'"}), "function NET 0:7\n"},
      {"common", Lines({"COMMON /LEDGER/ TOTAL, LINES(100),", "   LAST"}),
       "common TOTAL 0:16\ncommon LINES 0:23\ncommon LAST 1:3\n"},
      {"dim", Lines({"DIM A(10), B(2, 3)"}), "array A 0:4\narray B 0:11\n"},
      {"equates", Lines({"EQU AM TO CHAR(254), VM TO CHAR(253)", "EQUATE NAME LIT 'REC<1>'"}),
       "equate AM 0:4\nequate VM 0:21\nequate NAME 1:7\n"},
      {"file variables", Lines({"OPEN '', 'CUST' TO F.CUST ELSE STOP", "OPENSEQ 'P' TO S.OUT THEN NULL"}),
       "file F.CUST 0:19\nfile S.OUT 1:15\n"},
      {"assignments",
       Lines({"X = 1", "REC<1, 2> = 'A'", "ARR(3) = 0", "N += 1", "S := 'x'", "MAT M = ''",
              "IF X THEN Y = 2 ELSE Z = 3"}),
       "variable X 0:0\nvariable REC 1:0\nvariable ARR 2:0\nvariable N 3:0\nvariable S 4:0\nvariable M 5:4\n"
       "variable Y 6:10\nvariable Z 6:21\n"},
      {"read into, for, setting, input",
       Lines({"READ R FROM F, ID ELSE R = ''", "READNEXT ID ELSE EXIT", "FOR I = 1 TO 3",
              "LOCATE X IN L SETTING P ELSE NULL", "INPUT ANSWER", "MATREAD ITEMS FROM F, ID ELSE NULL", "NEXT I"}),
       "variable R 0:5\nvariable R 0:23\nvariable ID 1:9\nvariable I 2:4\nvariable P 3:22\nvariable ANSWER 4:6\n"
       "variable ITEMS 5:8\n"},
      {"not assignments", Lines({"PRINT X", "IF A = 1 THEN NULL", "CASE B = 2", "CALL SUB(C)", "CRT(Y)", "X = Y = 1"}),
       "variable X 5:0\n"},
  };
  // Each source is analysed on its own, so no symbol carries over between cases.
  for (const Case& c : cases) EXPECT_EQ(Symbols(Analyze(c.source, Shipped())), c.symbols) << c.name;
}

// "100 RETURN" is a label without a colon, followed by a statement, and "ALONE" on a line by
// itself is a label too, with no jumps to it. In the ON list, "MAIN:" keeps its colon yet still
// counts as a jump to MAIN at 16.
TEST(Symbols, LabelsAndTheJumpsToThem) {
  Analysis a = Analyze(Lines({"GOSUB 100", "ON X GOSUB 100, MAIN: , 200", "GOTO 200", "IF Y THEN GO TO MAIN",
                              "RETURN TO 200", "STOP", "100 RETURN", "MAIN: RETURN", "200:", "ALONE", "RETURN"}),
                       Shipped());
  std::string labels;
  // Each label gives its name, its place, whether it was written with a colon, and the number of
  // GOSUB and GOTO jumps to it.
  for (const Label& l : a.labels)
    labels += l.name + " " + At(l.where) + (l.colon ? " colon" : "") + " gosubs " + std::to_string(l.gosubs) +
              " gotos " + std::to_string(l.gotos) + "\n";
  EXPECT_EQ(labels,
            "100 6:0 gosubs 2 gotos 0\nMAIN 7:0 colon gosubs 1 gotos 1\n200 8:0 colon gosubs 1 gotos 2\n"
            "ALONE 9:0 gosubs 0 gotos 0\n");
  std::string jumps;
  for (const Jump& j : a.jumps)
    jumps += std::string(j.kind == JumpKind::kGosub  ? "gosub "
                         : j.kind == JumpKind::kGoto ? "goto "
                                                     : "return-to ") +
             j.target + " " + At(j.where) + "\n";
  EXPECT_EQ(jumps,
            "gosub 100 0:6\ngosub 100 1:11\ngosub MAIN 1:16\ngosub 200 1:24\ngoto 200 2:5\ngoto MAIN 3:16\n"
            "return-to 200 4:10\n");
  // A lowercase name finds MAIN, and the result points into a.labels itself.
  EXPECT_EQ(a.FindLabel("main"), &a.labels[1]);
  EXPECT_EQ(a.FindLabel("MISSING"), nullptr);
}

TEST(Symbols, CallsAndIncludes) {
  Analysis a =
      Analyze(Lines({"CALL POST.LINE(A, B)", "CALL @HANDLER(X)", "CALL *GLOBAL.LOG('x')", "IF X THEN CALL CLEAN.UP",
                     "CHAIN \"RUN BP NEXT.STEP\"", "ENTER MENU", "EXECUTE 'SELECT CUST' CAPTURING OUT", "PERFORM CMD",
                     "$INCLUDE EQUATES", "$INSERT INC LEDGER.H", "INCLUDE INC,COMMON.H"}),
              Shipped());
  std::string calls;
  // The ExternalCall kind's value indexes these words, so their order follows the enum.
  const char* words[] = {"CALL", "CHAIN", "ENTER", "EXECUTE", "PERFORM"};
  for (const ExternalCall& c : a.calls)
    calls +=
        std::string(words[static_cast<int>(c.kind)]) + " [" + c.target + "] [" + c.variable + "] " + At(c.where) + "\n";
  // Calls through @HANDLER or by PERFORM CMD fill the variable, not the target. The star in
  // *GLOBAL.LOG is kept. For a quoted target, CHAIN or EXECUTE, the place is the opening quote (6
  // and 8) and the target is the text inside the quotes.
  EXPECT_EQ(
      calls,
      "CALL [POST.LINE] [] 0:5\nCALL [] [HANDLER] 1:5\nCALL [*GLOBAL.LOG] [] 2:5\nCALL [CLEAN.UP] [] 3:15\n"
      "CHAIN [RUN BP NEXT.STEP] [] 4:6\nENTER [MENU] [] 5:6\nEXECUTE [SELECT CUST] [] 6:8\nPERFORM [] [CMD] 7:8\n");
  std::string includes;
  for (const Include& i : a.includes)
    includes += i.statement + " [" + i.file + "] [" + i.item + "] " + At(i.where) + "\n";
  // The place is the item's column, such as 12 for LEDGER.H. The file is empty when only an item
  // is given, and INCLUDE splits file and item at the comma as well as at a space.
  EXPECT_EQ(includes, "$INCLUDE [] [EQUATES] 8:9\n$INSERT [INC] [LEDGER.H] 9:12\nINCLUDE [INC] [COMMON.H] 10:12\n");
}

TEST(Symbols, BlocksFromOpeningToClosingLine) {
  Analysis a = Analyze(Lines({"IF X THEN",                                      // 0
                              "   A = 1",                                       // 1
                              "END ELSE",                                       // 2
                              "   FOR I = 1 TO 3", "      B = 1", "   NEXT I",  // 3-5
                              "END",                                            // 6
                              "LOOP X = 1 REPEAT",                              // 7
                              "BEGIN CASE", "   CASE 1", "END CASE",            // 8-10
                              "IF Y THEN"}),                                    // 11, never closed
                       Shipped());
  std::string blocks;
  // Each block is printed from its start line to its end line. A block that is never closed has
  // end line -1, which prints as "11--1".
  for (const Block& b : a.blocks) blocks += std::to_string(b.start_line) + "-" + std::to_string(b.end_line) + " ";
  EXPECT_EQ(blocks, "0-2 2-6 3-5 7-7 8-10 11--1 ");
  EXPECT_EQ(a.line_count, 12);
}

}  // namespace
}  // namespace penlow::analysis
