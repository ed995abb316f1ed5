// The checker and devserver's compiler read BASIC through the same front end: on every program
// of the table they find the same errors on the same lines, and accept the same programs.
#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "analysis/tests/support.h"
#include "devserver/basic/basic.h"

namespace penlow::analysis {
namespace {

using testing::Lines;
using testing::Shipped;

TEST(Agreement, CompilerAndCheckerFindTheSameErrors) {
  const std::string programs[] = {
      Lines({"IF X THEN", "   A = 1", "END ELSE", "   A = 2", "END"}),
      Lines({"GOSUB12300", "STOP", "12300 RETURN"}),
      Lines({"100PRINT \"HI\"", "200* note", "GOTO 100"}),
      Lines({"GOTO LOCKED", "LOCKED: STOP"}),
      Lines({"READL R FROM F, ID ON ERROR", "   STOP", "END LOCKED", "   STOP", "END ELSE", "   R = ''", "END"}),
      Lines({"#ifdef A", "IF X THEN", "#else", "IF Y THEN", "#endif", "Z = 1", "END"}),
      Lines({"FOR EACH V IN S", "NEXT V"}),
      Lines({"IF X THEN", "   A = 1"}),
      Lines({"FOR I = 1 TO 3", "NEXT J", "NEXT K"}),
      Lines({"X = (1 + 2", "Y = 1)", "PRINT 'open"}),
      Lines({"GOSUB NOWHERE", "LOOP", "WHILE X", "CASE 1", "END CASE"}),
      Lines({"IF X = 1", "ELSE = 2", "X = "}),
  };
  for (const std::string& p : programs) {
    std::string checker;
    for (const Problem& e : Analyze(p, Shipped()).problems)
      if (e.severity == Severity::kError) checker += std::to_string(e.where.line + 1) + ": " + e.message + "\n";
    std::string compiler;
    for (const devserver::basic::Diagnostic& d : devserver::basic::check(p).errors)
      compiler += std::to_string(d.line) + ": " + d.message + "\n";
    EXPECT_EQ(compiler, checker) << p;
  }
}

}  // namespace
}  // namespace penlow::analysis
