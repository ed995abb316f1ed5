// The queries the fronts ask: outline, names at positions with their definitions and
// references, completion, folding and hover. Positions are from 0.
#include "analysis/queries.h"

#include <gtest/gtest.h>

#include "analysis/hover.h"
#include "analysis/tests/support.h"

namespace penlow::analysis {
namespace {

using testing::Lines;
using testing::Shipped;

// Formats a span as "line:column", both from 0, and drops its length, so two spans at the same
// place compare equal.
std::string At(const Span& s) { return std::to_string(s.line) + ":" + std::to_string(s.column); }

// Each span becomes "line:column+length" followed by a space, so an empty list gives "" and every
// case compares the whole string, trailing space included.
std::string Spans(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& s : spans) out += At(s) + "+" + std::to_string(s.length) + " ";
  return out;
}

// The trailing comment on each entry gives its line number from 0, which every position and
// expected span below refers to.
const std::string kProgram = Lines({
    "SUBROUTINE POST(BATCH)",               // 0
    "$INCLUDE INC LEDGER.H",                // 1
    "TOTAL = 0",                            // 2
    "GOSUB READ.BATCH",                     // 3
    "IF TOTAL > 0 THEN GOSUB WRITE.TOTAL",  // 4
    "CALL LOG.LINE(TOTAL)",                 // 5
    "CALL LOG.LINE('done')",                // 6
    "CALL @HOOK",                           // 7
    "RETURN",                               // 8
    "READ.BATCH:",                          // 9
    "   FOR I = 1 TO 3",                    // 10
    "      TOTAL += I ;* running total",    // 11
    "   NEXT I",                            // 12
    "   GOTO DONE",                         // 13
    "WRITE.TOTAL:",                         // 14
    "   PRINT 'TOTAL ':TOTAL",              // 15
    "DONE: RETURN",                         // 16
});

TEST(Outline, LabelsWithTheirCallersIncludesThenCalledPrograms) {
  Analysis a = Analyze(kProgram, Shipped());
  std::string out;
  for (const OutlineEntry& e : Outline(a)) {
    // The kind's underlying value indexes this list, so the names must stay in the enum's order.
    const char* kinds[] = {"label", "subroutine", "include", "call"};
    out += std::string(kinds[static_cast<int>(e.kind)]) + " " + e.name + " (" + e.detail + ") " + At(e.where) + " x" +
           std::to_string(e.calls) + " to " + std::to_string(e.last_line) + "\n";
  }
  // A label's code runs up to the next label.
  EXPECT_EQ(out,
            "include INC LEDGER.H ($INCLUDE) 1:13 x0 to 1\n"
            "subroutine READ.BATCH (GOSUB) 9:0 x1 to 13\n"
            "subroutine WRITE.TOTAL (GOSUB) 14:0 x1 to 15\n"
            "label DONE (GOTO) 16:0 x1 to 16\n"
            "call LOG.LINE (CALL) 5:5 x2 to 5\n"
            "call @HOOK (CALL) 7:5 x1 to 7\n");
}

// The cases walk NameAt over the words of kProgram, then DefinitionOf over whatever it found.
TEST(Names, AtPositionsAndTheirDefinitions) {
  Analysis a = Analyze(kProgram, Shipped());
  struct Case {
    Position at;
    const char* name;        // kind:name, or "" for none
    const char* definition;  // line:column, or "" for none here
  };
  const Case cases[] = {
      {{3, 6}, "label:READ.BATCH", "9:0"},   // the jump's target
      {{3, 16}, "label:READ.BATCH", "9:0"},  // just after it, as a cursor ends a word
      {{9, 3}, "label:READ.BATCH", "9:0"},   // the label itself
      {{13, 9}, "label:DONE", "16:0"},
      {{4, 3}, "variable:TOTAL", "2:0"},  // the first assignment defines it
      {{15, 20}, "variable:TOTAL", "2:0"},
      {{10, 7}, "variable:I", "10:7"},
      {{0, 16}, "variable:BATCH", "0:16"},  // an argument
      {{5, 7}, "program:LOG.LINE", ""},     // a front opens the program
      {{0, 12}, "program:POST", ""},
      {{7, 6}, "variable:HOOK", ""},  // CALL @HOOK names a variable never assigned here
      {{1, 15}, "include:INC LEDGER.H", ""},
      {{1, 0}, "include:INC LEDGER.H", ""},
      {{3, 2}, "", ""},    // GOSUB is a keyword
      {{15, 10}, "", ""},  // inside a string
      {{11, 25}, "", ""},  // inside a comment
      {{40, 0}, "", ""},   // past the end
  };
  for (const Case& c : cases) {
    std::optional<NameRef> n = NameAt(kProgram, a, Shipped(), c.at);
    std::string got;
    if (n) {
      // As in the outline, the NameKind value indexes this list.
      const char* kinds[] = {"label", "variable", "program", "include"};
      // A non-empty file is written before the name with a space, so the include reads "INC
      // LEDGER.H": file "INC", name "LEDGER.H".
      got = std::string(kinds[static_cast<int>(n->kind)]) + ":" + (n->file.empty() ? "" : n->file + " ") + n->name;
    }
    EXPECT_EQ(got, c.name) << c.at.line << ":" << c.at.column;
    // A definition is asked for only when a name was found; programs, includes and the
    // never-assigned HOOK have none in this text.
    std::optional<Span> d = n ? DefinitionOf(a, *n) : std::nullopt;
    EXPECT_EQ(d ? At(*d) : "", c.definition) << c.at.line << ":" << c.at.column;
  }
}

// FindReferences works from the text and the vocabulary alone, with no Analysis, so it can scan
// programs that were never analysed.
TEST(References, InTheProgramAndInOtherPrograms) {
  struct Case {
    NameRef name;
    const char* spans;
  };
  const Case cases[] = {
      {{NameKind::kLabel, "read.batch"}, "3:6+10 9:0+10 "},
      {{NameKind::kLabel, "DONE"}, "13:8+4 16:0+4 "},
      // Every use in code, not the word in the string or the comment.
      {{NameKind::kVariable, "TOTAL"}, "2:0+5 4:3+5 5:14+5 11:6+5 15:18+5 "},
      {{NameKind::kVariable, "HOOK"}, "7:5+5 "},
      {{NameKind::kProgram, "LOG.LINE"}, "5:5+8 6:5+8 "},
      {{NameKind::kProgram, "log.line"}, ""},  // record ids are exact
      {{NameKind::kProgram, "POST"}, "0:11+4 "},
      {{NameKind::kInclude, "LEDGER.H", "INC"}, "1:13+8 "},
      {{NameKind::kVariable, "NOWHERE"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Spans(FindReferences(kProgram, Shipped(), c.name)), c.spans) << c.name.name;

  // Another program of the account calling the subroutine.
  std::string caller = Lines({"* uses POST", "CALL POST(B)", "X = 'POST'", "IF A THEN CALL POST(C)"});
  EXPECT_EQ(Spans(FindReferences(caller, Shipped(), {NameKind::kProgram, "POST"})), "1:5+4 3:15+4 ");
}

// The completion's start column and prefix are followed by each item as a letter and its text. The
// kind's value picks the letter from "klvp": keyword, label, variable, program.
std::string Items(const Completion& c) {
  std::string out = std::to_string(c.column) + " [" + c.prefix + "]";
  for (const CompletionItem& i : c.items)
    out += " " + std::string("klvp").substr(static_cast<size_t>(i.kind), 1) + ":" + i.text;
  return out;
}

TEST(Completion, ByWhatTheCursorFollows) {
  const std::string text = Lines({
      "TOTAL = 0 ; TOTAL.LINES = 1 ; TAX = 2",  // 0
      "GOSUB T",                                // 1
      "ON X GOSUB MAIN, T",                     // 2
      "CALL PO",                                // 3
      "X = TO",                                 // 4
      "PRINT 'TO",                              // 5
      "* TO",                                   // 6
      "GO TO ",                                 // 7
      "RETURN TO TA",                           // 8
      "TOP: RETURN",                            // 9
      "TAIL: RETURN",                           // 10
      "MAIN: RETURN",                           // 11
      "X = TRIMF",                              // 12
  });
  Analysis a = Analyze(text, Shipped());
  // POST appears twice, yet the cases show it once, so repeated program names are merged; the list
  // is also offered sorted.
  const std::vector<std::string> programs = {"POST", "PRINT.REPORT", "POST", "LEDGER"};
  struct Case {
    Position at;
    const char* items;
  };
  // After GOSUB or GO TO only labels are offered, sorted and filtered by prefix, so MAIN drops out
  // under "T". After CALL only programs are offered. After "X = " variables come before keywords.
  // Inside a string or comment nothing is offered and the column stays at the cursor.
  const Case cases[] = {
      {{1, 7}, "6 [T] l:TAIL l:TOP"},
      {{2, 18}, "17 [T] l:TAIL l:TOP"},
      {{3, 7}, "5 [PO] p:POST"},
      {{3, 5}, "5 [] p:LEDGER p:POST p:PRINT.REPORT"},
      {{4, 6}, "4 [TO] v:TOTAL v:TOTAL.LINES k:TO"},
      {{5, 9}, "9 []"},
      {{6, 4}, "4 []"},
      {{7, 6}, "6 [] l:MAIN l:TAIL l:TOP"},
      {{8, 12}, "10 [TA] l:TAIL"},
      {{12, 9}, "4 [TRIMF] k:TRIMF k:TRIMFS"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Items(CompleteAt(text, a, Shipped(), c.at, programs)), c.items) << c.at.line << ":" << c.at.column;

  // In code: the program's variables first, then the keywords, each in order, all with the prefix.
  Completion all = CompleteAt(text, a, Shipped(), {12, 5});
  // The variables that start with T are TAX, TOTAL and TOTAL.LINES, at indexes 0 to 2, so the
  // first keyword is at 3.
  ASSERT_GE(all.items.size(), 4u);
  EXPECT_EQ(all.items[0], (CompletionItem{"TAX", CompletionKind::kVariable}));
  EXPECT_EQ(all.items[2], (CompletionItem{"TOTAL.LINES", CompletionKind::kVariable}));
  EXPECT_EQ(all.items[3].kind, CompletionKind::kKeyword);
  for (size_t i = 0; i < all.items.size(); ++i) {
    EXPECT_EQ(all.items[i].text[0], 'T') << all.items[i].text;
    // From the second keyword on, each text must be strictly greater than the one before, so the
    // keywords are sorted with no repeats.
    if (i > 3) {
      EXPECT_LT(all.items[i - 1].text, all.items[i].text);
    }
  }
}

// A line's level is the number of closed blocks it lies inside. A header opens a fold that spans
// more than one line.
TEST(Folding, BlocksFoldTheirInnerLines) {
  Analysis a = Analyze(Lines({"IF X THEN",          // 0 header
                              "   A = 1",           // 1
                              "END ELSE",           // 2 header, back at the outer level
                              "   FOR I = 1 TO 3",  // 3 header
                              "      B = 1",        // 4
                              "   NEXT I",          // 5
                              "END",                // 6
                              "LOOP X = 1 REPEAT",  // 7 one line: no fold
                              "IF Y THEN",          // 8 never closed: no fold
                              "   C = 1"}),
                       Shipped());
  std::string levels;
  // Each line gives its level, with "h" added when a fold starts there.
  for (const FoldLine& f : FoldLines(a)) levels += std::to_string(f.level) + (f.header ? "h " : " ");
  // END ELSE is at level 0 yet opens a new fold. The one-line LOOP and the never-closed IF stay at
  // level 0, and so does the body of that IF.
  EXPECT_EQ(levels, "0h 1 0h 1h 2 1 0 0 0 0 ");
}

// The table takes one line per keyword: the word, spaces or a tab, then its text. A line starting
// with "#" and a blank line add nothing.
TEST(Hover, TheFileGivesOneLineAKeyword) {
  HoverTable table(
      "# notes\n"
      "READ    READ var FROM [file,] id THEN | ELSE\n"
      "\n"
      "oconv\tOCONV(string, conversion)\n"
      "READ    a second line for READ is ignored\n"
      "LONELY\n");
  // Only READ and OCONV count. The second READ line is dropped in favour of the first, and LONELY
  // has no text, so it gets no entry.
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.Find("read"), "READ var FROM [file,] id THEN | ELSE");
  EXPECT_EQ(table.Find("OCONV"), "OCONV(string, conversion)");
  EXPECT_EQ(table.Find("LONELY"), "");
  // Keywords are stored in upper case and sorted, so "oconv" is listed as OCONV, and lookups such
  // as "read" match case-blind.
  EXPECT_EQ(table.keywords(), (std::vector<std::string>{"OCONV", "READ"}));

  const std::string text = Lines({"read R from F, ID else R = OCONV(R, 'MCU')", "PRINT 'READ'"});
  Analysis a = Analyze(text, Shipped());
  EXPECT_EQ(HoverAt(text, a, Shipped(), table, {0, 2}), "READ var FROM [file,] id THEN | ELSE");
  EXPECT_EQ(HoverAt(text, a, Shipped(), table, {0, 30}), "OCONV(string, conversion)");
  EXPECT_EQ(HoverAt(text, a, Shipped(), table, {0, 5}), "");  // a variable
  EXPECT_EQ(HoverAt(text, a, Shipped(), table, {0, 9}), "");  // FROM: a keyword without a line
  EXPECT_EQ(HoverAt(text, a, Shipped(), table, {1, 8}), "");  // inside a string
}

}  // namespace
}  // namespace penlow::analysis
