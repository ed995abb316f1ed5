// The problems an editor window lists (the compiler's verdicts kept while their line reads the
// same, joined with the live check) and where a name of another program leads.
#include "editor/core/code_navigation.h"
#include "editor/core/problems.h"

#include <gtest/gtest.h>

namespace penlow {
namespace {

// Output as devserver's BASIC gives it for a program with two errors.
constexpr std::string_view kOutput =
    "Compiling: Source = 'BP/BAD', Object = 'BP.O/BAD'\r\n"
    "\r\n"
    "0002       IF X THEN\r\n"
    "*** Error line 2: IF without END\r\n"
    "0004 \tNEXT I\r\n"
    "*** Error line 4: NEXT without FOR\r\n"
    "\r\n"
    "Compilation failed: 2 errors, no object written.\r\n";

// CompileProblems keeps each "*** Error line N" verdict with N made zero-based, and takes as its
// anchor the listing line numbered N just before it, dropping the four digits and one space. So
// "0002" plus seven spaces leaves six spaces before "IF X THEN".
TEST(CompileProblems, VerdictsWithTheLinesTheyQuote) {
  std::vector<CompileProblem> p = CompileProblems(kOutput);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].line, 1);
  EXPECT_EQ(p[0].message, "IF without END");
  EXPECT_EQ(p[0].anchor, "      IF X THEN");
  EXPECT_EQ(p[1].line, 3);
  EXPECT_EQ(p[1].message, "NEXT without FOR");
  // A tab is five spaces, as the record-form servers store it.
  EXPECT_EQ(p[1].anchor, "     NEXT I");
  // Output with no "*** Error line" verdict gives no problems at all, even though it has lines of
  // its own.
  EXPECT_TRUE(
      CompileProblems("Compiling: Source = 'BP/OK'\r\n3 lines, 2 statements.\r\nCompilation complete.\r\n").empty());
}

TEST(CompileProblems, AVerdictWithoutItsListingTakesTheEditorsLine) {
  std::vector<CompileProblem> p = CompileProblems("0007 OTHER\r\n*** Error line 2: bad\r\n*** Error line 9: gone\r\n");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].anchor, "");
  AnchorCompileProblems(p, "A = 1\r\nB =\r\nC = 3\r\n");
  EXPECT_EQ(p[0].anchor, "B =");
  EXPECT_EQ(p[1].anchor, "");  // past the text's end: nothing to hold on to
  EXPECT_EQ(CurrentCompileProblems(p, "A = 1\r\nB =\r\nC = 3\r\n").size(), 1u);
}

// Each case gives the zero-based lines where the problems now stand. Both the old and new text are
// compared after dropping trailing blanks and CR, and with a tab read as five spaces. A problem
// follows its anchor when lines are added or removed above it. It disappears once its line's text
// changes.
TEST(CompileProblems, KeptWhileTheirLineReadsTheSame) {
  const std::vector<CompileProblem> p = CompileProblems(kOutput);
  struct Case {
    const char* what;
    const char* text;
    std::vector<int> lines;  // where the kept problems are now
  } cases[] = {
      {"unchanged", "* BAD\n      IF X THEN\n   PRINT\n\tNEXT I\nEND\n", {1, 3}},
      {"trailing blanks and CR LF mean nothing", "* BAD\r\n      IF X THEN  \r\nP\r\n     NEXT I\r\n", {1, 3}},
      {"a line added above moves both", "* BAD\nNEW LINE\n      IF X THEN\nP\n\tNEXT I\n", {2, 4}},
      {"a line removed above moves both", "      IF X THEN\nP\n\tNEXT I\n", {0, 2}},
      {"the first line mended", "* BAD\n      IF X THEN END\nP\n\tNEXT I\n", {3}},
      {"both mended", "* BAD\n      IF X THEN END\nP\nX = 1\n", {}},
      {"everything gone", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> now;
    for (const CompileProblem& q : CurrentCompileProblems(p, c.text)) now.push_back(q.line);
    EXPECT_EQ(now, c.lines) << c.what;
  }
}

// An empty anchor matches only a blank line at the same index. In the second text, index 2 reads
// "X", so the problem goes even though a blank line sits just below.
TEST(CompileProblems, ABlankLineStaysOnlyWhereItWas) {
  std::vector<CompileProblem> p = {{2, "empty statement", ""}};
  EXPECT_EQ(CurrentCompileProblems(p, "A\nB\n\nC\n").size(), 1u);
  EXPECT_TRUE(CurrentCompileProblems(p, "A\nB\nX\n\nC\n").empty());
}

// Entries sort by line and then column. On a tie the live check's entry comes first. A compile
// verdict has column 0, length 0 and is always an error.
TEST(MergeProblems, ByLineThenColumnTheCheckFirst) {
  std::vector<analysis::Problem> check = {
      {{4, 6, 3}, analysis::Severity::kWarning, "string without its end"},
      {{1, 0, 2}, analysis::Severity::kError, "IF without END"},
  };
  std::vector<CompileProblem> compile = {{1, "IF without END", "IF X THEN"}, {0, "bad", "X"}};
  std::vector<ProblemEntry> all = MergeProblems(check, compile);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (ProblemEntry{0, 0, 0, analysis::Severity::kError, "bad", ProblemSource::kCompile}));
  EXPECT_EQ(all[1].source, ProblemSource::kCheck);
  EXPECT_EQ(all[1].line, 1);
  EXPECT_EQ(all[2].source, ProblemSource::kCompile);
  EXPECT_EQ(all[3],
            (ProblemEntry{4, 6, 3, analysis::Severity::kWarning, "string without its end", ProblemSource::kCheck}));
}

// Program names lose a leading "*" or "!" and get no file. A chain may start with RUN in any case
// and with any spacing. After RUN comes the file and then the program, and any later words are
// arguments. Without RUN the first word is the program. An include with no file of its own takes
// the default file. Blank names, labels and variables lead nowhere.
TEST(ProgramTargetOf, WhereEachStatementLeads) {
  using analysis::CallKind;
  using analysis::NameKind;
  struct Case {
    analysis::NameRef name;
    std::optional<ProgramTarget> target;
  } cases[] = {
      {{NameKind::kProgram, "SUB.ONE", {}, CallKind::kCall}, ProgramTarget{"", "SUB.ONE"}},
      {{NameKind::kProgram, "*GLOBAL.SUB", {}, CallKind::kCall}, ProgramTarget{"", "GLOBAL.SUB"}},
      {{NameKind::kProgram, "!LOCAL", {}, CallKind::kEnter}, ProgramTarget{"", "LOCAL"}},
      {{NameKind::kProgram, "RUN BP NEXT.STEP", {}, CallKind::kChain}, ProgramTarget{"BP", "NEXT.STEP"}},
      {{NameKind::kProgram, "run  TOOLS  FIX ARG", {}, CallKind::kChain}, ProgramTarget{"TOOLS", "FIX"}},
      {{NameKind::kProgram, "REPORT.ALL X", {}, CallKind::kChain}, ProgramTarget{"", "REPORT.ALL"}},
      {{NameKind::kProgram, "  ", {}, CallKind::kChain}, std::nullopt},
      {{NameKind::kInclude, "COMMON.VARS", "", CallKind::kCall}, ProgramTarget{"BP", "COMMON.VARS"}},
      {{NameKind::kInclude, "EQUATES", "INCLUDES", CallKind::kCall}, ProgramTarget{"INCLUDES", "EQUATES"}},
      {{NameKind::kLabel, "100", {}, CallKind::kCall}, std::nullopt},
      {{NameKind::kVariable, "X", {}, CallKind::kCall}, std::nullopt},
  };
  // "BP" is the default file, which only the include without its own file takes up.
  for (const Case& c : cases) EXPECT_EQ(ProgramTargetOf(c.name, "BP"), c.target) << c.name.name;
}

}  // namespace
}  // namespace penlow
