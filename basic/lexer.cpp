/*
 * Turns BASIC text into tokens one physical line at a time. Run finds each line end (LF, CR LF or
 * a lone CR), lexes the line with Line, then adds the line end as a newline token. That token is
 * flagged kContinued when the line ended on a comma inside parentheses or in a list statement. The
 * state carried across lines (continued_, list_, depth_) lets a continued line resume its
 * statement with no label and no statement start. Lex keeps all tokens and line starts, LexLines
 * hands each line's tokens to a sink and drops them, and LexLine reads one line from a saved
 * LineEntry.
 */
#include "basic/lexer.h"

#include <array>
#include <cstring>

#include "platform/text/ascii.h"

namespace penlow::basic {

namespace {

// Bits of one class byte per character: a digit is kDigit and kWordChar, a letter kWordStart and
// kWordChar, so a name may hold digits but not start with one.
enum CharClass : uint8_t { kSpace = 1, kDigit = 2, kWordStart = 4, kWordChar = 8 };

// Bytes above 127 are letters of the code page, so they may be part of names; the marks
// (0xFA-0xFF) are not, so a stray mark is a token of its own.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\f'] = t['\v'] = kSpace;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit | kWordChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = kWordStart | kWordChar;
  for (int c = 128; c < 0xFA; ++c) t[c] = kWordStart | kWordChar;
  // Label turns $ and @ away as the start of a name label, though they may start a word.
  t['_'] = t['$'] = t['@'] = kWordStart | kWordChar;
  t['.'] = t['%'] = kWordChar;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

inline uint8_t ClassOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Statements whose lists may go on after a comma at the end of a line.
bool IsListStatement(W w) {
  // Line consults this only for a statement's first word, so a DIM later in a line sets no list
  // mode.
  switch (w) {
    case W::kCommon:
    case W::kDim:
    case W::kEquate:
    case W::kCall:
    case W::kDeffun:
    case W::kOn:
    case W::kSubroutine:
    case W::kFunction:
    case W::kLocal: return true;
    default: return false;
  }
}

// After these a comment may start, as at a statement's start.
bool OpensStatement(W w) {
  return w == W::kThen || w == W::kElse || w == W::kLocked || w == W::kDo || w == W::kLoop || w == W::kRepeat;
}

class Lexer {
 public:
  using Sink = std::function<void(int line, std::span<const Token> tokens)>;

  Lexer(std::string_view text, const Lexicon& lexicon, const Profile& profile, Lexed& out, const Sink* sink = nullptr)
      : s_(text), lexicon_(lexicon), profile_(profile), out_(out), sink_(sink) {
    // delimiter_ holds the lexicon's delimiters plus both quotes; comment_first_ holds each
    // comment starter's first character in both cases, so CommentAt turns most bytes away with one
    // lookup.
    for (char c : lexicon.delimiters) delimiter_[static_cast<unsigned char>(c)] = true;
    delimiter_['"'] = delimiter_['\''] = true;
    for (const std::string& c : lexicon.comments) {
      if (c.empty()) continue;
      comment_first_[static_cast<unsigned char>(platform::text::upper(c[0]))] = true;
      comment_first_[static_cast<unsigned char>(platform::text::lower(c[0]))] = true;
    }
  }

  void Run() {
    const size_t n = s_.size();
    size_t start = 0;
    if (!sink_) out_.tokens.reserve(n / 4);
    int line = 0;
    while (start < n) {
      if (!sink_) out_.line_starts.push_back(static_cast<uint32_t>(start));
      const char* p = s_.data() + start;
      const char* end = s_.data() + n;
      // A line ends at the first LF or at a CR before it, so LF, CR LF and a lone CR all end
      // lines: "A\rB\nC" gives lines A, B and C.
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* limit = nl ? nl : end;
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(limit - p)));
      const size_t stop = static_cast<size_t>((cr ? cr : limit) - s_.data());
      Line(start, stop);
      // Text that ends without a line end: its last line gets no newline token.
      if (stop == n) {
        Flush(line);
        break;
      }
      const size_t next = s_[stop] == '\r' && stop + 1 < n && s_[stop + 1] == '\n' ? stop + 2 : stop + 1;
      Token t{static_cast<uint32_t>(stop), static_cast<uint32_t>(next - stop), TokenKind::kNewline};
      // continued_ was just left by Line for this line; the parser passes flagged line ends as if
      // the statement went on.
      if (continued_) t.flags |= kContinued;
      out_.tokens.push_back(t);
      // The entry names the next line, the one that goes on, with the list and depth state it
      // starts from.
      if (continued_ && next < n && !sink_) out_.continued.push_back({line + 1, list_, depth_});
      Flush(line);
      ++line;
      start = next;
    }
  }

  // Reads the text as one line, from the state the line before left.
  void OneLine(LineEntry& state) {
    // Resumes from the previous line's state, reads the whole text as one line with offsets from
    // 0, then stores this line's state; list and depth come back cleared when the line does not go
    // on.
    continued_ = state.continued;
    list_ = state.list_statement;
    depth_ = state.depth;
    Line(0, s_.size());
    state = {continued_, continued_ && list_, continued_ ? depth_ : 0};
  }

 private:
  bool CommentAt(size_t i, size_t stop) const {
    // Case-blind match of each starter at i; a starter longer than what is left of the line is
    // skipped.
    if (!comment_first_[static_cast<unsigned char>(s_[i])]) return false;
    for (const std::string& c : lexicon_.comments) {
      if (c.empty() || stop - i < c.size()) continue;
      size_t k = 0;
      while (k < c.size() && platform::text::upper(s_[i + k]) == platform::text::upper(c[k])) ++k;
      if (k != c.size()) continue;
      // "REM" starts a comment, "REMOVE" does not.
      if ((ClassOf(c.back()) & kWordChar) && i + k < stop && (ClassOf(s_[i + k]) & kWordChar)) continue;
      return true;
    }
    return false;
  }

  void Push(TokenKind kind, size_t from, size_t to, uint8_t flags = 0, W word = W::kNone) {
    if (first_) flags |= kStatementStart;
    out_.tokens.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), kind, flags, word});
    first_ = false;
  }

  // A label at the line's start; returns where the statement starts.
  // A label's tokens: the statement after them is where the statement starts.
  void PushLabel(TokenKind kind, size_t from, size_t to, uint8_t flags = 0) {
    // first_ is cleared for the label token and set again after it, so the statement after a label
    // is the one marked as a start.
    first_ = false;
    Push(kind, from, to, flags);
    first_ = true;
  }

  // Returns i unchanged when no label is there. "100: X" gives a label and its colon, "100 X" a
  // label alone, "100X" a glued label where the dialect allows it; a name label needs its colon,
  // as in "MAIN:".
  size_t Label(size_t i, size_t stop) {
    size_t j = i;
    if (ClassOf(s_[j]) & kDigit) {
      while (j < stop && ((ClassOf(s_[j]) & kDigit) || s_[j] == '.')) ++j;
      if (j < stop && s_[j] == ':' && (j + 1 == stop || s_[j + 1] != '=')) {
        PushLabel(TokenKind::kLabel, i, j);
        PushLabel(TokenKind::kOperator, j, j + 1, kLabelColon);
        return j + 1;
      }
      // A number before a blank, a separator or the line end is a label without a colon, as in
      // "100 PRINT X".
      if (j == stop || (ClassOf(s_[j]) & kSpace) || s_[j] == ';') {
        PushLabel(TokenKind::kLabel, i, j);
        return j;
      }
      // 100PRINT "X", 200* note: the number is the label where the dialect may glue them.
      const bool statement = (ClassOf(s_[j]) & kWordStart) || CommentAt(j, stop);
      if (statement && profile_.glued_numeric_label != Rule::kRefused) {
        PushLabel(TokenKind::kLabel, i, j, kGlued);
        return j;
      }
      return i;
    }
    // A comment starter is not a label: in "REM: X" the colon is no name character, so CommentAt
    // matches REM.
    if ((ClassOf(s_[j]) & kWordStart) && s_[j] != '$' && s_[j] != '@' && !CommentAt(j, stop)) {
      while (j < stop && (ClassOf(s_[j]) & kWordChar)) ++j;
      if (j < stop && s_[j] == ':' && (j + 1 == stop || s_[j + 1] != '=')) {
        PushLabel(TokenKind::kLabel, i, j);
        PushLabel(TokenKind::kOperator, j, j + 1, kLabelColon);
        return j + 1;
      }
    }
    return i;
  }

  void Line(size_t i, const size_t stop) {
    // Read before it is cleared: a line that goes on keeps depth_ and list_, starts no statement
    // and takes no label.
    const bool continued = continued_;
    if (!continued) {
      depth_ = 0;
      list_ = false;
    }
    first_ = !continued;
    bool may_comment = first_;
    bool operands = false;  // the rest are names: $INCLUDE BP X, #IFDEF NAME
    const size_t line_first = out_.tokens.size();

    if (!continued) {
      while (i < stop && (ClassOf(s_[i]) & kSpace)) ++i;
      if (i < stop) i = Label(i, stop);
    }

    while (i < stop) {
      const char c = s_[i];
      const uint8_t cls = ClassOf(c);
      if (cls & kSpace) {
        ++i;
        continue;
      }
      // Comments start only where a statement may: at the line's start, after a separator, or
      // after a word that opens one; elsewhere "*" and "!" are operators.
      if (may_comment && CommentAt(i, stop)) {
        Push(TokenKind::kComment, i, stop);
        break;
      }
      may_comment = false;
      // A semicolon outside parentheses ends a statement and resets the statement, list and
      // operand state; inside them it falls through to a one-character operator.
      if (c == ';' && depth_ == 0) {
        first_ = false;
        Push(TokenKind::kSeparator, i, i + 1);
        ++i;
        first_ = may_comment = true;
        list_ = operands = false;
        continue;
      }
      // In operand mode every run of bytes up to a blank, comma or semicolon is one name token, so
      // a path keeps its spelling.
      if (operands) {
        if (c == ',') {
          Push(TokenKind::kOperator, i, i + 1);
          ++i;
          continue;
        }
        size_t j = i;
        while (j < stop && !(ClassOf(s_[j]) & kSpace) && s_[j] != ',' && s_[j] != ';') ++j;
        Push(TokenKind::kName, i, j);
        i = j;
        continue;
      }
      // # starts a directive only as a statement's first token with a name start after it;
      // elsewhere it is an operator.
      if (c == '#' && first_ && i + 1 < stop && (ClassOf(s_[i + 1]) & kWordStart)) {
        size_t j = i + 1;
        while (j < stop && (ClassOf(s_[j]) & kWordChar)) ++j;
        Push(TokenKind::kDirective, i, j);
        i = j;
        operands = true;
        continue;
      }
      if (delimiter_[static_cast<unsigned char>(c)]) {
        // A delimiter other than the quotes ("\") is also an operator character: it opens a
        // string only where a value may follow.
        bool opens = c == '"' || c == '\'';
        // A backslash opens a string at the line's start or after a word, separator, label or
        // operator other than a closing bracket; after a number, a string, ")" or "]" it is an
        // operator.
        if (!opens) {
          const Token* prev = out_.tokens.size() > line_first ? &out_.tokens.back() : nullptr;
          opens = !prev || prev->kind == TokenKind::kWord || prev->kind == TokenKind::kSeparator ||
                  prev->kind == TokenKind::kLabel ||
                  (prev->kind == TokenKind::kOperator && s_[prev->offset] != ')' && s_[prev->offset] != ']');
        }
        if (opens) {
          // The string ends at the next same delimiter on the line; without one it runs to the
          // line's end, flagged kUnterminated, so strings never span lines.
          const void* close = std::memchr(s_.data() + i + 1, c, stop - i - 1);
          if (!close) {
            Push(TokenKind::kString, i, stop, kUnterminated);
            i = stop;
          } else {
            const size_t e = static_cast<size_t>(static_cast<const char*>(close) - s_.data());
            Push(TokenKind::kString, i, e + 1);
            i = e + 1;
          }
          continue;
        }
      }
      // A number starts at a digit or at a point before a digit and takes every digit and point
      // after it.
      if ((cls & kDigit) || (c == '.' && i + 1 < stop && (ClassOf(s_[i + 1]) & kDigit))) {
        size_t j = i + 1;
        while (j < stop && ((ClassOf(s_[j]) & kDigit) || s_[j] == '.')) ++j;
        Push(TokenKind::kNumber, i, j);
        i = j;
        continue;
      }
      if (cls & kWordStart) {
        size_t j = i + 1;
        while (j < stop && (ClassOf(s_[j]) & kWordChar)) ++j;
        const bool statement_first = first_;
        std::string_view text = s_.substr(i, j - i);
        // Only GOSUB or GOTO followed by digits alone splits: "GOSUB100" gives the word GOSUB,
        // flagged kGlued, then the number 100.
        if (size_t glued = GluedJump(text)) {
          // GOSUB12300: the jump and its number, as the dialects that glue them read it.
          Push(TokenKind::kWord, i, i + glued, kGlued, Classify(text.substr(0, glued)));
          Push(TokenKind::kNumber, i + glued, j);
          i = j;
          continue;
        }
        const W w = Classify(text);
        const Token* prev = out_.tokens.size() > line_first ? &out_.tokens.back() : nullptr;
        Push(TokenKind::kWord, i, j, 0, w);
        i = j;
        // Only a statement's first word sets list or operand mode.
        if (statement_first) {
          if (IsListStatement(w)) list_ = true;
          if (w == W::kDollarInclude || w == W::kDollarOptions || w == W::kDollarDirective) operands = true;
          // INCLUDE is also a name a program may assign: its operands follow as plain words.
          if (w == W::kInclude) {
            size_t k = i;
            while (k < stop && (ClassOf(s_[k]) & kSpace)) ++k;
            // INCLUDE takes name operands only when blanks and then a name character follow it, so
            // "INCLUDE = 1" and "INCLUDE(1)" lex as ordinary tokens.
            operands = k > i && k < stop && (ClassOf(s_[k]) & kWordChar);
          }
        }
        // In "IF X THEN * NOTE" the * starts a comment; LOOP allows one only as a statement's
        // first word, and may_comment lasts only to the next token.
        if ((OpensStatement(w) && (w != W::kLoop || statement_first)) ||
            (w == W::kError && prev && prev->word == W::kOn)) {
          may_comment = true;
        }
        continue;
      }
      // depth_ counts open parentheses across continued lines and never drops below zero on a
      // stray ")".
      if (c == '(') ++depth_;
      if (c == ')' && depth_ > 0) --depth_;
      // Bytes below 0x20 and DEL become kOther; any other byte left here is a one-character
      // operator.
      const bool printable = static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      Push(printable ? TokenKind::kOperator : TokenKind::kOther, i, i + 1);
      ++i;
    }

    // The line goes on when its last token other than a comment is a comma inside parentheses or
    // in a list statement: "DIM A(10)," goes on, "X = 1," does not.
    continued_ = false;
    for (size_t k = out_.tokens.size(); k-- > line_first;) {
      const Token& t = out_.tokens[k];
      if (t.kind == TokenKind::kComment) continue;
      if (t.kind == TokenKind::kOperator && s_[t.offset] == ',' && (depth_ > 0 || list_)) continued_ = true;
      break;
    }
  }

  // The length of GOSUB or GOTO in GOSUB100, or 0.
  size_t GluedJump(std::string_view w) const {
    // Zero unless the word is GOSUB or GOTO followed by digits alone: "GOTO" and "GOTOX" give 0,
    // "GOTO9" gives 4.
    if (profile_.glued_jump == Rule::kRefused || w.size() < 5) return 0;
    size_t n = 0;
    if (platform::text::equal_no_case(w.substr(0, 5), "GOSUB")) {
      n = 5;
    } else if (platform::text::equal_no_case(w.substr(0, 4), "GOTO")) {
      n = 4;
    } else {
      return 0;
    }
    if (n == w.size()) return 0;
    for (size_t k = n; k < w.size(); ++k)
      if (!(ClassOf(w[k]) & kDigit)) return 0;
    return n;
  }

  // Hands a line's tokens to the sink, if there is one, and forgets them.
  void Flush(int line) {
    if (!sink_) return;
    (*sink_)(line, out_.tokens);
    out_.tokens.clear();
  }

  std::string_view s_;
  const Lexicon& lexicon_;
  const Profile& profile_;
  Lexed& out_;
  const Sink* sink_;
  std::array<bool, 256> delimiter_{};
  std::array<bool, 256> comment_first_{};
  bool first_ = true;
  bool continued_ = false;
  bool list_ = false;
  int depth_ = 0;
};

}  // namespace

Lexed Lex(std::string_view text, const Lexicon& lexicon, const Profile& profile, std::vector<Token> storage) {
  Lexed out;
  // The storage's room is reused: moved in, then cleared before lexing.
  out.tokens = std::move(storage);
  out.tokens.clear();
  Lexer(text, lexicon, profile, out).Run();
  return out;
}

void LexLines(std::string_view text, const Lexicon& lexicon, const Profile& profile,
              const std::function<void(int line, std::span<const Token> tokens)>& each) {
  Lexed out;
  Lexer(text, lexicon, profile, out, &each).Run();
}

void LexLine(std::string_view line, LineEntry& state, const Lexicon& lexicon, const Profile& profile,
             std::vector<Token>& out) {
  Lexed lexed;
  // The caller's vector is moved in and back out, so its room is reused; Line appends, so tokens
  // already in out stay in front of this line's.
  lexed.tokens = std::move(out);
  Lexer(line, lexicon, profile, lexed).OneLine(state);
  out = std::move(lexed.tokens);
}

bool IsNameChar(char c) { return (ClassOf(c) & kWordChar) != 0; }

}  // namespace penlow::basic
