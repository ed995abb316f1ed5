// The syntax tree of a BASIC program. Nodes live in one array and cover runs of tokens: a
// node's tokens are its children's and the ones between them (keywords, commas, comments), so
// walking the tree gives every token back in order, and the tokens give the text back exactly.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "basic/lexer.h"
#include "basic/profile.h"

namespace penlow::basic {

enum class NodeKind : uint8_t {
  kProgram,  // the statements of the text
  kBlock,    // the statements of a clause, a loop, a case arm ...
  // Statements.
  kLabel,  // token: the label's name or number
  kComment,
  kAssign,       // target, value; token: the operator ("=", "+" of "+=" ...)
  kIf,           // condition, clauses
  kClause,       // THEN, ELSE, LOCKED, ON ERROR: a block; token: the keyword; end: the closing END
  kCase,         // BEGIN CASE: arms; end: END of END CASE
  kCaseArm,      // CASE condition, block
  kFor,          // variable, from, to, step, condition, block, NEXT; token: the variable
  kNext,         // token: the variable, if any
  kLoop,         // block (with tests), REPEAT
  kLoopTest,     // WHILE or UNTIL: condition (an expression or a statement), DO
  kTransaction,  // BEGIN TRANSACTION ... END TRANSACTION
  kJump,         // GOSUB, GOTO, GO TO, RETURN TO, ON ... GOSUB/GOTO: targets (kTarget)
  kTarget,       // token: the label named; children: GOSUB NAME(A, B)'s arguments
  kReturn,       // RETURN, RETURN expr
  kCall,         // CALL and ENTER: token: the name (after * ! or -, or @var); children: arguments
  kCommand,      // CHAIN, EXECUTE, PERFORM: command, then operands
  kHeader,       // PROGRAM, SUBROUTINE, FUNCTION: token: the name; children: arguments (kParam)
  kLocal,        // LOCAL SUBROUTINE / LOCAL FUNCTION NAME(A, B) ... END: params, block
  kParam,        // token: the name (MAT A: the A)
  kDeffun,       // token: the name; children: params
  kDeclare,      // COMMON, DIM: children kDeclared; COMMON /NAME/ keeps the name as a token
  kDeclared,     // token: the name; children: dimensions
  kEquate,       // EQU: children kEquated
  kEquated,      // token: the name; child: the value
  kInclude,      // $INCLUDE, $INSERT, INCLUDE: the operands as name tokens
  kDirective,    // $OPTIONS, #IFDEF, $ENDIF ...
  kInactive,     // the lines of a #ELSE branch, kept as written
  kEnd,          // END ending the program
  kStatement,    // any other statement: keyword, operands, clauses
  kBad,          // tokens no statement form takes
  // Expressions.
  kNumber,
  kString,
  kName,       // a variable or a function's name; token: the name
  kApply,      // NAME(args): an array element or a function call; token: the name
  kExtract,    // X<f[,v[,s]]>: target, indexes
  kSubstring,  // X[start[,length]]: target, indexes
  kBinary,     // token: the operator's first token; op: its code
  kUnary,
  kParen,
  kMatRef,       // MAT X as an operand
  kIfExpr,       // IF c THEN a ELSE b as a value
  kOperandWord,  // FROM, TO, SETTING ... inside a statement: token: the word
};

// What a binary or unary operator does.
enum class Op : uint8_t {
  kNone,
  kOr,
  kAnd,
  kEq,
  kNe,
  kLt,
  kGt,
  kLe,
  kGe,
  kMatch,
  kLike,
  kCat,
  kFormat,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kPow,
  kNeg,
  kPos,
  kNot,
};

enum NodeFlag : uint8_t {
  kUnclosed = 1,     // a block whose end is missing (reported once, where it opens)
  kSets = 2,         // an operand the statement stores into (READ R, SETTING P, CAPTURING X ...)
  kFileVar = 4,      // OPEN ... TO F
  kOneLine = 8,      // a clause whose statements end with its line
  kColon = 16,       // a label or target written with its colon
  kAtVariable = 32,  // CALL @X, ENTER @X
};

inline constexpr uint32_t kNil = std::numeric_limits<uint32_t>::max();

struct Node {
  NodeKind kind = NodeKind::kBad;
  uint8_t flags = 0;
  Op op = Op::kNone;
  W word = W::kNone;   // the statement's or operand's keyword
  uint32_t first = 0;  // tokens [first, last)
  uint32_t last = 0;
  uint32_t token = kNil;  // the token that names the node (see NodeKind)
  uint32_t end = kNil;    // a block's closing token (END, NEXT, REPEAT), if any
  uint32_t child = kNil;
  uint32_t next = kNil;
  bool is(NodeFlag f) const { return (flags & f) != 0; }
};

enum class Severity : uint8_t { kError, kWarning };

struct Problem {
  uint32_t offset = 0;
  uint32_t length = 0;
  Severity severity = Severity::kError;
  std::string message;
};

struct Position {
  int line = 0;    // from 0
  int column = 0;  // bytes from the line's start, from 0
};

struct Options {
  const Profile* profile = nullptr;  // null: the lenient Orvane profile
  Lexicon lexicon;
  // Upper-case words that are statements, not labels, when alone on a line (the syntax data's
  // keywords); empty: the front end's own short list.
  const std::vector<std::string>* keywords = nullptr;
  // An include item read on its own: jump targets and block ends may be its includers'.
  bool fragment = false;
  // The labels of the program's included items, when every one was found: a jump to a name
  // neither the program nor these define is then reported. Null: the includes are unknown, and
  // a program that has any may jump to labels they hold.
  const std::vector<std::string>* included_labels = nullptr;
};

// A label and the jumps naming it, resolved once for every user of the tree.
struct LabelDef {
  uint32_t node = kNil;   // the kLabel, or the kLocal routine it names
  uint32_t token = kNil;  // its name or number
  bool colon = false;
  bool certain = false;  // numeric or with its colon: a name alone on its line may be meant otherwise
};

enum class JumpKind : uint8_t { kGosub, kGoto, kReturnTo };

struct JumpRef {
  uint32_t node = kNil;  // the kTarget
  JumpKind kind = JumpKind::kGosub;
  int32_t label = -1;  // index in Tree::labels, -1 when none has the name
};

class Tree {
 public:
  Tree() = default;
  Tree(Tree&&) = default;
  Tree& operator=(Tree&&) = default;
  Tree(const Tree&) = default;
  Tree& operator=(const Tree&) = default;
  // Hands its token and node arrays to the next parse on this thread: an editor parses again on
  // every change, and fresh arrays of a few megabytes would cost their pages every time.
  ~Tree();

  std::string_view text;  // the text parsed; not owned
  const Profile* profile = nullptr;
  Lexed lexed;
  std::vector<Node> nodes;
  uint32_t root = kNil;
  std::vector<Problem> problems;  // in text order
  std::vector<LabelDef> labels;   // in text order
  std::vector<JumpRef> jumps;     // in text order
  bool has_includes = false;      // labels may then live in an included item

  const Token& token(uint32_t i) const { return lexed.tokens[i]; }
  std::string_view TextOf(const Token& t) const { return text.substr(t.offset, t.length); }
  std::string_view TextOf(uint32_t token_index) const { return TextOf(token(token_index)); }
  // The node's naming token's text, or "".
  std::string_view NameOf(const Node& n) const { return n.token == kNil ? std::string_view() : TextOf(n.token); }
  Position PositionOf(uint32_t offset) const;
  int LineCount() const { return static_cast<int>(lexed.line_starts.size()); }

  // Children in order.
  template <typename F>
  void ForEachChild(const Node& n, F&& f) const {
    for (uint32_t c = n.child; c != kNil; c = nodes[c].next) f(nodes[c]);
  }
  // Every node under n (n included), parents before children, in text order.
  template <typename F>
  void Walk(const Node& n, F&& f) const {
    f(n);
    for (uint32_t c = n.child; c != kNil; c = nodes[c].next) Walk(nodes[c], f);
  }
};

Tree Parse(std::string_view text, const Options& options = {});

// The text the tree was made from, from its nodes and tokens: the same bytes.
std::string Unparse(const Tree& tree);

// The tree as nested lists, for tests and for a person reading it: (kind token children...).
std::string Dump(const Tree& tree);
std::string_view KindName(NodeKind kind);

}  // namespace penlow::basic
