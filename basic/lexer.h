// The tokens of a BASIC program: every byte of the text is in one token, except the blanks
// between them, so the tokens give the text back exactly. Line ends are tokens, because a line
// ends a statement in BASIC.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/profile.h"
#include "basic/words.h"

namespace penlow::basic {

enum class TokenKind : uint8_t {
  kWord,       // a name or keyword: letters, digits and . _ $ % @, not starting with a digit
  kNumber,     // digits with at most one point
  kString,     // with its delimiters
  kOperator,   // one character; "<=" is two tokens, side by side
  kSeparator,  // ";" between statements
  kComment,    // from a comment starter to the line's end
  kNewline,    // LF, CR LF or CR
  kLabel,      // at a line's start: a number, or a name its colon follows
  kName,       // an operand of $INCLUDE, $INSERT, INCLUDE, $OPTIONS and the directives, as written
  kDirective,  // #IFDEF, #ELSE, #ENDIF, #DEFINE ...: the word with its #
  kOther,      // a byte no token takes (a control character, a stray mark)
};

enum TokenFlag : uint8_t {
  kStatementStart = 1,  // where a statement starts, as far as the lexer can tell
  kUnterminated = 2,    // a string the line ends before its closing delimiter
  kLabelColon = 4,      // the ":" that ends a label
  kContinued = 8,       // a line end inside a statement that goes on (after a trailing comma)
  kGlued = 16,          // a label or jump word with no blank before the statement or number after it
};

struct Token {
  uint32_t offset = 0;
  uint32_t length = 0;
  TokenKind kind = TokenKind::kOther;
  uint8_t flags = 0;
  W word = W::kNone;  // a word the parser acts on
  bool is(TokenFlag f) const { return (flags & f) != 0; }
};

// What the lexer reads as comments and strings: the syntax data's lists (the colouring reads the
// same ones). The double quote and the apostrophe always delimit strings.
struct Lexicon {
  std::vector<std::string> comments = {"*", "!", "REM"};
  std::string delimiters = "\"'\\";
};

// A line that goes on with the statement of the line before it, and why (an editor re-reading
// one line needs this state on entry).
struct Continuation {
  int line = 0;
  bool list_statement = false;  // COMMON, DIM, EQUATE, CALL, ON ... GOSUB, a header's arguments
  int depth = 0;                // parentheses open at the comma
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<uint32_t> line_starts;  // byte offset of each line; a text ending in a line end
                                      // starts no further line
  std::vector<Continuation> continued;
};

// storage: an array whose room the tokens may take (its contents are dropped).
Lexed Lex(std::string_view text, const Lexicon& lexicon, const Profile& profile, std::vector<Token> storage = {});

// The same tokens a line at a time (its line end last), kept no longer than the call: a reader
// that only looks at tokens needs no memory in proportion to the text.
void LexLines(std::string_view text, const Lexicon& lexicon, const Profile& profile,
              const std::function<void(int line, std::span<const Token> tokens)>& each);

// What a line leaves for the next: a statement that goes on after a trailing comma.
struct LineEntry {
  bool continued = false;
  bool list_statement = false;
  int depth = 0;
};

// One line (without its line end) read as Lex reads it inside a text, for an editor that reads
// a line at a time: state is what the line before left on entry, this line's on return.
// Offsets count from the line's start.
void LexLine(std::string_view line, LineEntry& state, const Lexicon& lexicon, const Profile& profile,
             std::vector<Token>& out);

// A character that may continue a name (letters, digits, . _ $ % @ and the code page's letters).
bool IsNameChar(char c);

}  // namespace penlow::basic
