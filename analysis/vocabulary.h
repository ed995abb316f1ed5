// The words the analysis knows from the syntax data the colouring reads: comment starters,
// string delimiters and keywords. The engine takes the lists as the editor parsed them, so
// there is one keyword list for colouring, checking, completion and hover.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace penlow::analysis {

// The servers whose BASIC a program is written for. The three compile the forms this engine
// recognises alike (keywords case-blind), so the kind selects no rule of its own yet; it is
// carried so that the fronts name it and a kind-specific rule needs no new plumbing.
enum class ServerKind { kOrvane, kVondrel, kQuen };

// "orvane", "vondrel" or "quen", any case.
std::optional<ServerKind> ParseServerKind(std::string_view name);
std::string_view ServerKindName(ServerKind kind);

class Vocabulary {
 public:
  Vocabulary() = default;
  // Each list holds its entries joined by line feeds, as the syntax data's reader gives them.
  // The double quote and the apostrophe always delimit strings: BASIC has them whatever the
  // colouring is told.
  Vocabulary(std::string_view comments, std::string_view delimiters, std::string_view keywords);

  // Case-blind, as the servers read keywords.
  bool IsKeyword(std::string_view word) const;
  // Upper case, sorted, without repeats.
  const std::vector<std::string>& keywords() const { return keywords_; }
  const std::vector<std::string>& comment_starters() const { return comments_; }
  // Characters that open a string closed by the same character.
  std::string_view delimiters() const { return delimiters_; }

 private:
  std::vector<std::string> keywords_;
  std::vector<std::string> comments_;
  std::string delimiters_ = "\"'";
};

// ASCII case, under the engine's names: it compares names and keywords through these.
inline char Upper(char c) { return platform::text::upper(c); }
inline std::string ToUpper(std::string_view s) { return platform::text::upper(s); }
inline bool EqualsNoCase(std::string_view a, std::string_view b) { return platform::text::equal_no_case(a, b); }

}  // namespace penlow::analysis
