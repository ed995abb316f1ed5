// What the engine's tests share: the keyword data the editor ships, and programs written as
// lists of lines.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/vocabulary.h"
#include "basic/tests/support.h"
#include "editor/core/syntax.h"

namespace penlow::analysis::testing {

// The vocabulary of the shipped "Zelref.txt", read by the editor's own reader.
inline const Vocabulary& Shipped() {
  static const Vocabulary v = [] {
    SyntaxDefinition d = ReadSyntaxDefinition(std::filesystem::path(PENLOW_DATA_DIR) / kSyntaxFile);
    if (!d.usable()) throw std::runtime_error(d.problem);
    return Vocabulary(d.lists.comments, d.lists.delimiters, d.lists.keywords);
  }();
  return v;
}

using basic::testing::Lines;

// A problem as `penlow --check` reports it: line and column from 1.
inline std::string Reported(const Problem& p) {
  return std::to_string(p.where.line + 1) + ":" + std::to_string(p.where.column + 1) + ": " +
         (p.severity == Severity::kError ? "error: " : "warning: ") + p.message;
}

inline std::string AllReported(const Analysis& a) {
  std::string s;
  for (const Problem& p : a.problems) s += Reported(p) + "\n";
  return s;
}

}  // namespace penlow::analysis::testing
