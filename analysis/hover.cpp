/*
 * Loads the hover data file into a keyword-to-syntax table and answers lookups in it. The
 * constructor splits each line at its first blank, upper-cases the keyword, sorts stably and keeps
 * one entry for each keyword. Find upper-cases its key and binary-searches. HoverAt looks up the
 * token under a position only when it is a word the vocabulary calls a keyword.
 */
#include "analysis/hover.h"

#include <algorithm>

namespace penlow::analysis {

namespace {

// Trims only spaces and tabs.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

HoverTable::HoverTable(std::string_view content) {
  ForEachLine(content, [&](std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#') return;
    size_t space = line.find_first_of(" \t");
    // A line with a keyword and no text after it is skipped.
    if (space == std::string_view::npos) return;
    std::string_view text = Trim(line.substr(space));
    if (!text.empty()) entries_.emplace_back(ToUpper(line.substr(0, space)), std::string(text));
  });
  // Stable, so that of a keyword listed twice the first line is found.
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // unique keeps the first entry of each run of equal keys, which the stable sort left as the
  // first listed.
  entries_.erase(
      std::unique(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      entries_.end());
}

// The view points into entries_, so it stays valid only while the table lives unchanged.
std::string_view HoverTable::Find(std::string_view keyword) const {
  const std::string key = ToUpper(keyword);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const auto& e, const std::string& k) { return e.first < k; });
  return it != entries_.end() && it->first == key ? std::string_view(it->second) : std::string_view();
}

std::vector<std::string> HoverTable::keywords() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

std::string_view HoverAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary,
                         const HoverTable& table, Position position) {
  std::optional<TokenAtPosition> at = TokenAt(text, analysis, vocabulary, position);
  if (!at || at->token.kind != TokenKind::kWord || !vocabulary.IsKeyword(at->text())) return {};
  return table.Find(at->text());
}

}  // namespace penlow::analysis
