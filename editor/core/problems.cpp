/*
 * Turns compiler output into line problems, keeps them tied to the text they were reported
 * against, and merges them with the live check's problems. A compile result goes through
 * CompileProblems, then through AnchorCompileProblems for entries with no quoted line. After each
 * edit, CurrentCompileProblems filters the list against the current text before MergeProblems
 * sorts it in with the check.
 */
#include "editor/core/problems.h"

#include "analysis/lexer.h"
#include "connections/compile_text.h"

#include <algorithm>

namespace penlow {

namespace {

// A line as the servers store it: Vondrel and Quen keep a tab as five spaces, and trailing
// blanks mean nothing to a listing.
std::string Normal(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      out += "     ";
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

std::vector<CompileProblem> CompileProblems(std::string_view output) {
  std::vector<CompileProblem> out;
  int quoted_line = 0;
  std::string_view quoted;
  for (const CompilerLineRef& ref : CompilerLineRefs(output)) {
    std::string_view text = output.substr(ref.start, ref.length);
    if (!text.starts_with(kCompilerErrorPrefix)) {
      // "0012 text": the listing of the line the verdict that follows is about.
      quoted_line = ref.line;
      // A line without a space keeps all its text, since npos + 1 wraps to 0.
      quoted = text.substr(std::min(text.size(), text.find(' ') + 1));
      continue;
    }
    CompileProblem p;
    // The compiler's line numbers start at 1; the editor's start at 0.
    p.line = ref.line - 1;
    size_t colon = text.find(": ");
    p.message = std::string(colon == std::string_view::npos ? text.substr(kCompilerErrorPrefix.size())
                                                            : text.substr(colon + 2));
    // The quoted listing anchors the verdict only when it carried the same line number.
    if (quoted_line == ref.line) p.anchor = Normal(quoted);
    out.push_back(std::move(p));
  }
  return out;
}

void AnchorCompileProblems(std::vector<CompileProblem>& problems, std::string_view text) {
  const std::vector<std::string_view> lines = analysis::SplitLines(text);
  for (CompileProblem& p : problems) {
    // Problems already anchored, or pointing outside the text, are left as they are.
    if (!p.anchor.empty() || p.line < 0 || static_cast<size_t>(p.line) >= lines.size()) continue;
    p.anchor = Normal(lines[static_cast<size_t>(p.line)]);
  }
}

std::vector<CompileProblem> CurrentCompileProblems(const std::vector<CompileProblem>& problems, std::string_view text) {
  std::vector<CompileProblem> out;
  if (problems.empty()) return out;
  const std::vector<std::string_view> lines = analysis::SplitLines(text);
  const int count = static_cast<int>(lines.size());
  for (const CompileProblem& p : problems) {
    auto same = [&](int n) { return n >= 0 && n < count && Normal(lines[static_cast<size_t>(n)]) == p.anchor; };
    if (same(p.line)) {
      out.push_back(p);
      continue;
    }
    // A blank line would be found anywhere: it stays only where it was.
    if (p.anchor.find_first_not_of(' ') == std::string::npos) continue;
    for (int d = 1; p.line - d >= 0 || p.line + d < count; ++d) {
      int at = same(p.line - d) ? p.line - d : same(p.line + d) ? p.line + d : -1;
      if (at < 0) continue;
      out.push_back(p);
      out.back().line = at;
      break;
    }
  }
  return out;
}

std::vector<ProblemEntry> MergeProblems(const std::vector<analysis::Problem>& check,
                                        const std::vector<CompileProblem>& compile) {
  std::vector<ProblemEntry> out;
  out.reserve(check.size() + compile.size());
  for (const analysis::Problem& p : check)
    out.push_back({p.where.line, p.where.column, p.where.length, p.severity, p.message, ProblemSource::kCheck});
  for (const CompileProblem& p : compile)
    out.push_back({p.line, 0, 0, analysis::Severity::kError, p.message, ProblemSource::kCompile});
  std::stable_sort(out.begin(), out.end(), [](const ProblemEntry& a, const ProblemEntry& b) {
    // stable_sort keeps the check's entries ahead of the compiler's at the same line and column.
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return out;
}

}  // namespace penlow
