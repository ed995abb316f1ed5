// The problems an editor window lists: the live check of its text joined with what the server's
// compiler said about the stored program. The compiler speaks of the program as stored, so an
// entry of its output stays only while the line it quoted still reads the same.
#pragma once

#include "analysis/analysis.h"

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

// "*** Error line N: message" of a compile, with the listing line the compiler quoted before it
// ("0012 text"), or with the editor's line at the time of the compile when it quoted none.
struct CompileProblem {
  int line = 0;  // from 0, as the editor counts
  std::string message;
  std::string anchor;  // the line's text the entry belongs to
};

// The compiler's verdicts in its output, in order.
std::vector<CompileProblem> CompileProblems(std::string_view output);

// Gives each problem without a quoted line the text's line as its anchor.
void AnchorCompileProblems(std::vector<CompileProblem>& problems, std::string_view text);

// The problems whose anchored line is still in the text: at their line, else at the nearest line
// reading the same (lines added or removed above it moved it); the others are gone.
std::vector<CompileProblem> CurrentCompileProblems(const std::vector<CompileProblem>& problems, std::string_view text);

enum class ProblemSource { kCheck, kCompile };

struct ProblemEntry {
  int line = 0;
  int column = 0;
  int length = 0;  // 0: the whole line
  analysis::Severity severity = analysis::Severity::kError;
  std::string message;
  ProblemSource source = ProblemSource::kCheck;
  bool operator==(const ProblemEntry&) const = default;
};

// The check's problems and the compiler's current ones, by line, then column (a verdict of the
// compiler is about its whole line: column 0), the check's first where both say the same place.
std::vector<ProblemEntry> MergeProblems(const std::vector<analysis::Problem>& check,
                                        const std::vector<CompileProblem>& compile);

}  // namespace penlow
