/*
 * Builds the engine's word lists from the line-feed-joined lists of the syntax data and answers
 * case-blind keyword questions. At construction, keywords are upper-cased, sorted and stripped of
 * repeats, which lets IsKeyword upper-case a word into a stack buffer and binary-search it.
 * Delimiters gain the first character of each entry after the two built-in quotes, with no
 * repeats. Server kinds map to and from their lowercase names.
 */
#include "analysis/vocabulary.h"

#include <algorithm>

namespace penlow::analysis {

namespace {

// Splits only at line feeds and drops empty entries, so "A\n\nB\n" gives A and B.
std::vector<std::string> Entries(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < list.size()) {
    size_t lf = list.find('\n', start);
    std::string_view entry = list.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!entry.empty()) out.emplace_back(entry);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

}  // namespace

std::optional<ServerKind> ParseServerKind(std::string_view name) {
  if (EqualsNoCase(name, "orvane")) return ServerKind::kOrvane;
  if (EqualsNoCase(name, "vondrel")) return ServerKind::kVondrel;
  if (EqualsNoCase(name, "quen")) return ServerKind::kQuen;
  return std::nullopt;
}

// A value outside the three enumerators falls through to "orvane".
std::string_view ServerKindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kOrvane: return "orvane";
    case ServerKind::kVondrel: return "vondrel";
    case ServerKind::kQuen: return "quen";
  }
  return "orvane";
}

Vocabulary::Vocabulary(std::string_view comments, std::string_view delimiters, std::string_view keywords) {
  for (std::string& k : Entries(keywords)) keywords_.push_back(ToUpper(k));
  std::sort(keywords_.begin(), keywords_.end());
  keywords_.erase(std::unique(keywords_.begin(), keywords_.end()), keywords_.end());
  comments_ = Entries(comments);
  // Only each entry's first character counts, and a character already present, including either
  // built-in quote, is not added again. d[0] exists because Entries drops empty entries.
  for (const std::string& d : Entries(delimiters))
    if (delimiters_.find(d[0]) == std::string::npos) delimiters_ += d[0];
}

bool Vocabulary::IsKeyword(std::string_view word) const {
  char buf[32];
  // A word over 32 characters is never a keyword, whatever the list holds.
  if (word.empty() || word.size() > sizeof buf) return false;
  for (size_t i = 0; i < word.size(); ++i) buf[i] = Upper(word[i]);
  std::string_view key(buf, word.size());
  // The comparison takes a string_view on its right, so the upper-cased key is searched without
  // building a std::string.
  auto it = std::lower_bound(keywords_.begin(), keywords_.end(), key,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  return it != keywords_.end() && *it == key;
}

}  // namespace penlow::analysis
