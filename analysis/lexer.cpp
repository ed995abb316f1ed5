#include "analysis/lexer.h"

#include <array>

#include "analysis/words.h"

namespace penlow::analysis {

namespace {

enum CharClass : uint8_t { kSpace = 1, kDigit = 2, kWordStart = 4, kWordChar = 8 };

// Bytes above 127 are letters of the code page, so they may be part of names.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = kSpace;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit | kWordChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = kWordStart | kWordChar;
  for (int c = 128; c < 256; ++c) t[c] = kWordStart | kWordChar;
  t['_'] = t['$'] = t['@'] = kWordStart | kWordChar;
  t['.'] = t['%'] = kWordChar;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

inline uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Statements whose lists may go on after a comma at the end of a line.
bool IsListStatement(Kw kw) {
  switch (kw) {
    case Kw::kCommon:
    case Kw::kDim:
    case Kw::kEquate:
    case Kw::kCall:
    case Kw::kDeffun:
    case Kw::kOn:
    case Kw::kSubroutine:
    case Kw::kFunction: return true;
    default: return false;
  }
}

}  // namespace

Lexer::Lexer(const Vocabulary& vocabulary) : vocabulary_(&vocabulary) {
  for (char c : vocabulary.delimiters()) delimiter_[static_cast<unsigned char>(c)] = true;
  for (const std::string& s : vocabulary.comment_starters()) {
    comment_first_[static_cast<unsigned char>(Upper(s[0]))] = true;
    comment_first_[static_cast<unsigned char>(s[0] >= 'A' && s[0] <= 'Z' ? s[0] + 32 : s[0])] = true;
  }
}

bool Lexer::CommentAt(std::string_view line, size_t i) const {
  if (!comment_first_[static_cast<unsigned char>(line[i])]) return false;
  for (const std::string& s : vocabulary_->comment_starters()) {
    if (line.size() - i < s.size()) continue;
    size_t k = 0;
    while (k < s.size() && Upper(line[i + k]) == Upper(s[k])) ++k;
    if (k != s.size()) continue;
    // "REM" starts a comment, "REMOVE" does not.
    if ((ClassOf(s.back()) & kWordChar) && i + k < line.size() && (ClassOf(line[i + k]) & kWordChar)) continue;
    return true;
  }
  return false;
}

void Lexer::Line(std::string_view line, LexState& state, std::vector<Token>& out) const {
  const size_t n = line.size();
  size_t i = 0;
  const bool continued = state.continued;
  int depth = continued ? state.depth : 0;
  bool list_statement = continued && state.list_statement;
  bool first = !continued;   // the next token is the first of a statement
  bool may_comment = first;  // a comment may start here: where a statement or a clause starts
  bool include_operands = false;
  const size_t line_start = out.size();

  auto push = [&](TokenKind kind, size_t from, size_t to, uint8_t flags = 0) {
    if (first) flags |= kStatementStart;
    out.push_back({kind, flags, static_cast<int>(from), static_cast<int>(to - from)});
    first = false;
  };

  if (!continued) {
    while (i < n && (ClassOf(line[i]) & kSpace)) ++i;
    size_t j = i;
    if (j < n && (ClassOf(line[j]) & kDigit)) {
      while (j < n && ((ClassOf(line[j]) & kDigit) || line[j] == '.')) ++j;
      if (j < n && line[j] == ':') {
        out.push_back({TokenKind::kLabel, kLabelColon, static_cast<int>(i), static_cast<int>(j - i)});
        i = j + 1;
      } else if (j == n || (ClassOf(line[j]) & kSpace) || line[j] == ';') {
        out.push_back({TokenKind::kLabel, 0, static_cast<int>(i), static_cast<int>(j - i)});
        i = j;
      }
    } else if (j < n && (ClassOf(line[j]) & kWordStart) && line[j] != '$' && line[j] != '@' && !CommentAt(line, j)) {
      while (j < n && (ClassOf(line[j]) & kWordChar)) ++j;
      if (j < n && line[j] == ':' && (j + 1 == n || line[j + 1] != '=')) {
        out.push_back({TokenKind::kLabel, kLabelColon, static_cast<int>(i), static_cast<int>(j - i)});
        i = j + 1;
      }
    }
  }

  while (i < n) {
    const char c = line[i];
    const uint8_t cls = ClassOf(c);
    if (cls & kSpace) {
      ++i;
      continue;
    }
    if (may_comment && CommentAt(line, i)) {
      push(TokenKind::kComment, i, n);
      break;
    }
    may_comment = false;
    if (c == ';' && depth == 0) {
      first = false;
      out.push_back({TokenKind::kSeparator, 0, static_cast<int>(i), 1});
      ++i;
      first = may_comment = true;
      list_statement = include_operands = false;
      continue;
    }
    if (include_operands) {
      if (c == ',') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && !(ClassOf(line[j]) & kSpace) && line[j] != ',' && line[j] != ';') ++j;
      push(TokenKind::kName, i, j);
      i = j;
      continue;
    }
    if (delimiter_[static_cast<unsigned char>(c)]) {
      // A delimiter other than the quotes ("\") is also an operator character: it opens a
      // string only where a value may follow.
      bool opens = c == '"' || c == '\'';
      if (!opens) {
        const Token* prev = out.size() > line_start ? &out.back() : nullptr;
        opens = !prev || prev->kind == TokenKind::kWord || prev->kind == TokenKind::kSeparator ||
                prev->kind == TokenKind::kLabel ||
                (prev->kind == TokenKind::kOperator && line[prev->column] != ')' && line[prev->column] != ']');
      }
      if (opens) {
        size_t close = line.find(c, i + 1);
        if (close == std::string_view::npos) {
          push(TokenKind::kString, i, n, kUnterminated);
          i = n;
        } else {
          push(TokenKind::kString, i, close + 1);
          i = close + 1;
        }
        continue;
      }
    }
    if ((cls & kDigit) || (c == '.' && i + 1 < n && (ClassOf(line[i + 1]) & kDigit))) {
      size_t j = i + 1;
      while (j < n && ((ClassOf(line[j]) & kDigit) || line[j] == '.')) ++j;
      push(TokenKind::kNumber, i, j);
      i = j;
      continue;
    }
    if (cls & kWordStart) {
      size_t j = i + 1;
      while (j < n && (ClassOf(line[j]) & kWordChar)) ++j;
      const bool statement_first = first;
      const Kw kw = Classify(line.substr(i, j - i));
      push(TokenKind::kWord, i, j);
      static_assert(static_cast<int>(Kw::kLike) < 256, "a token keeps its word in a byte");
      out.back().word = static_cast<uint8_t>(kw);
      i = j;
      if (statement_first) {
        if (IsListStatement(kw)) list_statement = true;
        if (kw == Kw::kDollarInclude) include_operands = true;
        // INCLUDE is also a name a program may assign: its operands follow as plain words.
        if (kw == Kw::kInclude) {
          size_t k = i;
          while (k < n && (ClassOf(line[k]) & kSpace)) ++k;
          include_operands = k > i && k < n && (ClassOf(line[k]) & kWordChar);
        }
        if (kw == Kw::kLoop) may_comment = true;
      }
      if (kw == Kw::kThen || kw == Kw::kElse || kw == Kw::kLocked || kw == Kw::kDo) may_comment = true;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    push(TokenKind::kOperator, i, i + 1);
    ++i;
  }

  state = {};
  for (size_t k = out.size(); k-- > line_start;) {
    const Token& t = out[k];
    if (t.kind == TokenKind::kComment) continue;
    if (t.kind == TokenKind::kOperator && line[t.column] == ',' && (depth > 0 || list_statement)) {
      state.continued = true;
      state.list_statement = list_statement;
      state.depth = depth;
    }
    break;
  }
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

bool IsNameChar(char c) { return (ClassOf(c) & kWordChar) != 0; }

std::optional<std::string_view> NthLine(std::string_view text, int n) {
  LineReader reader(text);
  std::string_view line;
  for (int i = 0; reader.Next(line); ++i)
    if (i == n) return line;
  return std::nullopt;
}

}  // namespace penlow::analysis
