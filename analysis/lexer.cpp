/*
 * Adapts the front end's one-line lexer to the editor's token shape. Lexer copies the vocabulary's
 * comment starters and delimiters once. Line passes LexState in and out through basic::LineEntry,
 * always with the Orvane profile, maps token kinds, keeps the editor's flags and merges label
 * colons and include commas into the token before them. The line helpers build on LineReader.
 */
#include "analysis/lexer.h"

#include "analysis/words.h"

namespace penlow::analysis {

Lexer::Lexer(const Vocabulary& vocabulary) {
  for (const std::string& c : vocabulary.comment_starters()) lexicon_.comments.push_back(c);
  lexicon_.delimiters = std::string(vocabulary.delimiters());
}

void Lexer::Line(std::string_view line, LexState& state, std::vector<Token>& out) const {
  basic::LineEntry entry{state.continued, state.list_statement, state.depth};
  std::vector<basic::Token> tokens;
  // The profile here is always Orvane, whatever server kind produced the analysis.
  basic::LexLine(line, entry, lexicon_, basic::ProfileOf(basic::Dialect::kOrvane), tokens);
  // The state is written back at once, so the caller can feed it straight into the next line.
  state = {entry.continued, entry.list_statement, entry.depth};
  const size_t first = out.size();
  for (const basic::Token& t : tokens) {
    // Only the bits the editor's TokenFlag defines are kept.
    const uint8_t flags = t.flags & (kStatementStart | kUnterminated | kLabelColon);
    TokenKind kind;
    switch (t.kind) {
      case basic::TokenKind::kWord: kind = TokenKind::kWord; break;
      case basic::TokenKind::kNumber: kind = TokenKind::kNumber; break;
      case basic::TokenKind::kString: kind = TokenKind::kString; break;
      case basic::TokenKind::kSeparator: kind = TokenKind::kSeparator; break;
      case basic::TokenKind::kComment: kind = TokenKind::kComment; break;
      case basic::TokenKind::kLabel: kind = TokenKind::kLabel; break;
      case basic::TokenKind::kName:
      case basic::TokenKind::kDirective: kind = TokenKind::kName; break;
      case basic::TokenKind::kNewline: continue;
      // Any front-end kind not listed above becomes a one-character operator; newlines are
      // dropped.
      default: kind = TokenKind::kOperator; break;
    }
    // out.size() > first limits merging to tokens of this line, not ones appended to out by
    // earlier calls.
    if (kind == TokenKind::kOperator && out.size() > first) {
      // A label's colon is its label's mark, and commas between include operands are theirs.
      Token& prev = out.back();
      // The colon is not kept as a token of its own: its label token carries kLabelColon instead.
      if ((flags & kLabelColon) && prev.kind == TokenKind::kLabel) {
        prev.flags |= kLabelColon;
        continue;
      }
      // A comma right after an include operand is dropped; line[t.offset] indexes the line because
      // the line was lexed on its own.
      if (prev.kind == TokenKind::kName && line[t.offset] == ',') continue;
    }
    static_assert(static_cast<int>(Kw::kLike) < 256, "a token keeps its word in a byte");
    out.push_back({kind, flags, static_cast<int>(t.offset), static_cast<int>(t.length), static_cast<uint8_t>(t.word)});
  }
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

bool IsNameChar(char c) { return basic::IsNameChar(c); }

// Walks the lines from the start each call; a negative n, like one past the last line, gives
// nothing.
std::optional<std::string_view> NthLine(std::string_view text, int n) {
  LineReader reader(text);
  std::string_view line;
  for (int i = 0; reader.Next(line); ++i)
    if (i == n) return line;
  return std::nullopt;
}

}  // namespace penlow::analysis
