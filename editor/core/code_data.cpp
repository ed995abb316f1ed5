/*
 * Maps a connection's database kind to the analysis engine's server kind, wraps the colouring's
 * keyword lists as an engine vocabulary, and reads a hover file whole into a hover table.
 */
#include "editor/core/code_data.h"

#include <fstream>
#include <sstream>

namespace penlow {

analysis::ServerKind AnalysisKind(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::kVondrel: return analysis::ServerKind::kVondrel;
    case DatabaseKind::kQuen: return analysis::ServerKind::kQuen;
    default: return analysis::ServerKind::kOrvane;
  }
}

analysis::Vocabulary MakeVocabulary(const SyntaxLists& lists) {
  return analysis::Vocabulary(lists.comments, lists.delimiters, lists.keywords);
}

analysis::HoverTable ReadHoverTable(const std::filesystem::path& file, std::string* problem) {
  std::error_code ec;
  std::ifstream in;
  // The error_code overload keeps a missing path from throwing, and anything but a regular file
  // leaves in unopened and takes the failure branch. problem must not be null, and it is left
  // untouched on success.
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) {
    *problem = "The keyword lines could not be read from " + file.string();
    return {};
  }
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    *problem = "The keyword lines could not be read from " + file.string();
    return {};
  }
  analysis::HoverTable table(content.str());
  if (table.size() == 0) *problem = file.string() + " holds no keyword lines";
  return table;
}

}  // namespace penlow
