// Hover lines: one line of syntax for each keyword, from "Hover.txt", a data file shipped
// beside the syntax file. The front reads the file; this reads its content.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/queries.h"
#include "analysis/vocabulary.h"

namespace penlow::analysis {

inline constexpr std::string_view kHoverFile = "Hover.txt";

// The file: one keyword a line, the keyword, then spaces, then its syntax line. Blank lines
// and lines starting with "#" are notes. A keyword listed again keeps its first line.
class HoverTable {
 public:
  HoverTable() = default;
  explicit HoverTable(std::string_view content);

  // The syntax line of a keyword (case-blind), empty when the file has none.
  std::string_view Find(std::string_view keyword) const;
  size_t size() const { return entries_.size(); }
  // Upper case, sorted.
  std::vector<std::string> keywords() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // by keyword
};

// The syntax line of the keyword under a position; empty when there is no keyword there.
std::string_view HoverAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary,
                         const HoverTable& table, Position position);

}  // namespace penlow::analysis
