// BASIC's tokens one line at a time, as the front end reads them (basic/lexer.h), for an editor
// that re-reads only the lines it changed: a line is independent of the others except for the
// few statements that continue after a comma, whose state it carries across.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/vocabulary.h"
#include "basic/lexer.h"

namespace penlow::analysis {

enum class TokenKind : uint8_t {
  kWord,  // a name or keyword: letters, digits and . _ $ % @, not starting with a digit
  kNumber,
  kString,     // with its delimiters
  kOperator,   // one character; "=" of "+=" is a token of its own
  kSeparator,  // ";" between statements (not inside parentheses, as in LOCATE(X, L; P))
  kComment,    // from a comment starter where a statement starts, to the end of the line
  kLabel,      // at the start of a line: a number, or a name ended by a colon (not counted)
  kName,       // an operand of $INCLUDE, $INSERT or INCLUDE, as written
};

enum TokenFlag : uint8_t {
  kStatementStart = 1,  // the first token of a statement (line start, after a label or ";")
  kUnterminated = 2,    // a string the line ends before its closing delimiter
  kLabelColon = 4,      // a label written with its colon
};

// Columns count bytes from 0, as the editor control and the line's text index them.
struct Token {
  TokenKind kind;
  uint8_t flags = 0;
  int column = 0;
  int length = 0;
  uint8_t word = 0;  // a word the engine acts on (analysis/words.h), 0 for any other
  bool is(TokenFlag f) const { return (flags & f) != 0; }
};

// What one line leaves for the next: a statement that goes on after a trailing comma (an
// argument list still open, or COMMON, DIM, EQUATE, CALL, ON ... GOSUB lists).
struct LexState {
  bool continued = false;
  bool list_statement = false;
  int depth = 0;  // parentheses open at the comma
  bool operator==(const LexState&) const = default;
};

// The front end's lexer (basic/lexer.h) a line at a time, in the line's columns.
class Lexer {
 public:
  explicit Lexer(const Vocabulary& vocabulary);

  // Appends the tokens of one line, given without its line end; state is the previous line's
  // on entry and this line's on return.
  void Line(std::string_view line, LexState& state, std::vector<Token>& out) const;

 private:
  basic::Lexicon lexicon_;
};

// A character that may continue a name (letters, digits, . _ $ % @ and the code page's letters).
bool IsNameChar(char c);

// Lines end at LF, CR LF or CR; a line end closing the text starts no further line. These are
// the lines the editor control counts, so line numbers agree with it.
std::vector<std::string_view> SplitLines(std::string_view text);

// Reads the lines of a text one after another, as SplitLines cuts them.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  bool Next(std::string_view& line) {
    if (p_ >= end_) return false;
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
    const char* limit = nl ? nl : end_;
    const char* cr = static_cast<const char*>(std::memchr(p_, '\r', static_cast<size_t>(limit - p_)));
    const char* stop = cr ? cr : limit;
    line = std::string_view(p_, static_cast<size_t>(stop - p_));
    p_ = cr && cr + 1 == nl ? nl + 1 : stop + 1;
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  LineReader reader(text);
  std::string_view line;
  while (reader.Next(line)) f(line);
}

// Line n (from 0) of a text, or nothing past its last line.
std::optional<std::string_view> NthLine(std::string_view text, int n);

}  // namespace penlow::analysis
