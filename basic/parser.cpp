// The recursive-descent parser. It is lenient where the dialects differ: a statement it has no
// form for is read by the general form (keyword, operands, clauses) without a word, and only
// what no dialect accepts is a problem. Blocks are matched through a stack of the constructs
// open, so that a closer of an outer block ends the inner ones, each reported once where it
// opens.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "basic/tree.h"
#include "platform/text/ascii.h"

namespace penlow::basic {

namespace {

using platform::text::equal_no_case;
using platform::text::upper;

// Builds a Tree from the lexed tokens by recursive descent. Statements reads statements into a
// block until a closer; Statement sends the first token to a form or to the general keyword,
// operands and clauses form, and Expression climbs operator precedence. Each block construct is
// pushed on open_ while its body is read, and Match finds which open construct a closer ends, so
// the body loops return that index up the call chain. Nodes share one array linked by child and
// next; last_child_ gives each node's last child, and Save and Restore undo a tried form.
// kMaxDepth bounds statement and expression nesting, counted together in depth_.
constexpr int kMaxDepth = 200;

// Statements without operands: alone on a line they are statements, not labels.
constexpr std::string_view kBareStatements[] = {
    "ABORT",    "BREAK",    "CLEAR",  "CLEARCOMMON", "CLEARDATA",  "CLEARFILE", "CLEARSELECT", "COMMIT",
    "CONTINUE", "DATA",     "DEBUG",  "DISPLAY",     "ECHO",       "END",       "EXIT",        "FOOTING",
    "HEADING",  "LOOP",     "NEXT",   "NOBUF",       "NULL",       "PAGE",      "PRECISION",   "PRINT",
    "CRT",      "PRINTERR", "PROMPT", "RANDOMIZE",   "RELEASE",    "REPEAT",    "RETURN",      "ROLLBACK",
    "RQM",      "SLEEP",    "STOP",   "STOPE",       "STOPM",      "UNLOCK",    "WEOF",        "ABORTE",
    "ABORTM",   "QUIT",     "CHAIN",  "COMMON",      "TRANSACTION"};

// kLine marks a one-line clause: it sits on the stack so a closer inside can reach an enclosing
// construct, END passes over it, and Innermost takes it as "no second kind".
enum class OpenKind : uint8_t { kClause, kLine, kCase, kArm, kFor, kLoop, kTransaction, kLocal };

// One entry of open_, the stack of constructs whose bodies are being read; token to token_end is
// the span reported when the construct is left unclosed.
struct Open {
  OpenKind kind;
  uint32_t node;
  uint32_t token;           // where it opens, for the problem
  uint32_t token_end;       // the opener's last token (ON ERROR, BEGIN CASE)
  std::string_view opener;  // as a message names it: "THEN", "BEGIN CASE", "FOR" ...
  std::string_view name;    // what the message adds: FOR's variable, a local routine's name
};

// What the word at the reading position would close, before it is matched; kEnd is END with
// neither CASE, TRANSACTION nor a clause word after it.
enum class Closer : uint8_t { kNone, kEnd, kEndClause, kEndCase, kEndTransaction, kCase, kNext, kRepeat };

// Operand words: inside a statement they divide its operands.
bool IsOperandWord(W w) {
  switch (w) {
    case W::kFrom:
    case W::kTo:
    case W::kOn:
    case W::kSetting:
    case W::kIn:
    case W::kBy:
    case W::kBefore:
    case W::kUsing:
    case W::kCapturing:
    case W::kReturning:
    case W::kPasslist:
    case W::kCalling:
    case W::kLit:
    case W::kStep:
    case W::kWhile:
    case W::kUntil:
    case W::kEach: return true;
    default: return false;
  }
}

// Words that end an expression wherever they stand: the operand words (EACH aside, which only
// follows FOR), the clause words and the jumps.
bool Stops(W w) {
  switch (w) {
    case W::kThen:
    case W::kElse:
    case W::kLocked:
    case W::kDo:
    case W::kRepeat:
    case W::kGosub:
    case W::kGoto: return true;
    case W::kEach: return false;
    default: return IsOperandWord(w);
  }
}

// Statements whose first operand is a variable they set.
bool SetsFirstOperand(W w) {
  switch (w) {
    case W::kRead:
    case W::kMatRead:
    case W::kReadNext:
    case W::kReadSeq:
    case W::kInput:
    case W::kRemove: return true;
    default: return false;
  }
}

// Statements that may stand as a loop's WHILE or UNTIL condition: WHILE READNEXT ID DO.
bool IsConditionStatement(W w) {
  switch (w) {
    case W::kRead:
    case W::kMatRead:
    case W::kReadNext:
    case W::kReadSeq:
    case W::kLocate:
    case W::kFind:
    case W::kOpen:
    case W::kRemove: return true;
    default: return false;
  }
}

// Kinds that stand for a variable or part of one: operands of these kinds may be marked as set,
// and "[" may follow them.
bool NamesValue(NodeKind k) {
  return k == NodeKind::kName || k == NodeKind::kApply || k == NodeKind::kExtract || k == NodeKind::kSubstring;
}

// Reads t_.lexed from the position p_ and writes nodes, problems, labels and jumps into t_; one
// Parser serves one Run.
class Parser {
 public:
  // Takes the node and link arrays to reuse their room; both are cleared and reserved at half the
  // token count plus four.
  Parser(Tree& tree, const Options& options, std::vector<Node>&& nodes, std::vector<uint32_t>& links)
      : t_(tree), o_(options), profile_(*tree.profile), last_child_(links) {
    n_ = static_cast<uint32_t>(t_.lexed.tokens.size());
    t_.nodes = std::move(nodes);
    t_.nodes.clear();
    t_.nodes.reserve(n_ / 2 + 4);
    last_child_.clear();
    last_child_.reserve(n_ / 2 + 4);
  }

  void Run() {
    t_.root = Make(NodeKind::kProgram, 0);
    Skip();
    // At top level nothing is open, so Statements returns only at the text's end: each closer
    // there is read as a stray or, for END, as a statement.
    Statements(t_.root, false);
    Finish(t_.root);
    t_.nodes[t_.root].last = n_;
    // Labels are resolved once every node exists, so a jump may name a label later in the text.
    ResolveLabels();
    // A stable sort keeps problems at one offset in the order they were reported.
    std::stable_sort(t_.problems.begin(), t_.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.offset < b.offset; });
  }

 private:
  // ---- Tokens ----

  const Token& Tok(uint32_t i) const { return t_.lexed.tokens[i]; }
  std::string_view Text(uint32_t i) const { return t_.TextOf(i); }
  bool AtEnd() const { return p_ >= n_; }
  // Continued line ends (after a trailing comma) are invisible to the parser: every move steps
  // over them, so a statement reads on across them.
  void Skip() {
    while (p_ < n_ && Tok(p_).kind == TokenKind::kNewline && Tok(p_).is(kContinued)) ++p_;
  }
  void Advance() {
    ++p_;
    Skip();
  }
  uint32_t NextIndex(uint32_t i) const {
    ++i;
    while (i < n_ && Tok(i).kind == TokenKind::kNewline && Tok(i).is(kContinued)) ++i;
    return i;
  }
  uint32_t Ahead(int k) const {
    uint32_t i = p_;
    while (k-- > 0 && i < n_) i = NextIndex(i);
    return i;
  }
  bool KindAt(uint32_t i, TokenKind k) const { return i < n_ && Tok(i).kind == k; }
  bool WordAt(uint32_t i, W w) const { return i < n_ && Tok(i).kind == TokenKind::kWord && Tok(i).word == w; }
  bool OpAt(uint32_t i, char c) const {
    return i < n_ && Tok(i).kind == TokenKind::kOperator && t_.text[Tok(i).offset] == c;
  }
  bool IsWord(W w) const { return WordAt(p_, w); }
  bool IsOp(char c) const { return OpAt(p_, c); }
  // True when no blank lies between the tokens, which is how two one-character operators make
  // "<=", "**" or "+=".
  bool Adjacent(uint32_t a, uint32_t b) const {
    return a < n_ && b < n_ && Tok(a).offset + Tok(a).length == Tok(b).offset;
  }
  // ON ERROR at i.
  bool OnErrorAt(uint32_t i) const { return WordAt(i, W::kOn) && WordAt(NextIndex(i), W::kError); }
  bool ClauseAt(uint32_t i) const {
    return WordAt(i, W::kThen) || WordAt(i, W::kElse) || WordAt(i, W::kLocked) || OnErrorAt(i);
  }

  // "=" or "+=" and the like at i: the word before it is assigned, whatever it is.
  bool AssignmentAt(uint32_t i) const {
    // The two characters must touch: "X += 1" assigns, "X + = 1" does not.
    if (OpAt(i, '=')) return true;
    const uint32_t j = NextIndex(i);
    return i < n_ && Tok(i).kind == TokenKind::kOperator && Adjacent(i, j) && OpAt(j, '=') &&
           std::string_view("+-*/:").find(t_.text[Tok(i).offset]) != std::string_view::npos;
  }

  bool AtStatementEnd() const {
    if (AtEnd()) return true;
    const TokenKind k = Tok(p_).kind;
    return k == TokenKind::kNewline || k == TokenKind::kSeparator || k == TokenKind::kComment;
  }
  // Nothing but separators and a comment before the line's end.
  bool AtLineEnd() const {
    uint32_t i = p_;
    while (i < n_ && (Tok(i).kind == TokenKind::kSeparator || Tok(i).kind == TokenKind::kComment)) i = NextIndex(i);
    return i >= n_ || Tok(i).kind == TokenKind::kNewline;
  }
  // The token starts its line (after blanks).
  bool FirstOnLine(uint32_t i) const { return i == 0 || Tok(i - 1).kind == TokenKind::kNewline; }

  // ---- Nodes ----

  uint32_t Make(NodeKind kind, uint32_t first, uint32_t token = kNil) {
    // Each node gets a last_child_ entry at the same index, so both arrays stay the same length;
    // first and last start at the first token.
    Node n;
    n.kind = kind;
    n.first = n.last = first;
    n.token = token;
    t_.nodes.push_back(n);
    last_child_.push_back(kNil);
    return static_cast<uint32_t>(t_.nodes.size() - 1);
  }
  // Appends in constant time through last_child_; kNil adds nothing, so a failed Expression's
  // result may be passed as it is.
  void Add(uint32_t parent, uint32_t child) {
    if (child == kNil) return;
    if (last_child_[parent] == kNil) {
      t_.nodes[parent].child = child;
    } else {
      t_.nodes[last_child_[parent]].next = child;
    }
    last_child_[parent] = child;
  }
  // The node ends where the reading stands; it covers at least its children.
  void Finish(uint32_t node) {
    // last is one past the node's final token: a leaf at token 5 ends at 6, or later when Advance
    // stepped over continued line ends; it never falls below first.
    uint32_t last = p_;
    if (last_child_[node] != kNil) last = std::max(last, t_.nodes[last_child_[node]].last);
    t_.nodes[node].last = std::max(last, t_.nodes[node].first);
  }
  // A leaf of the token at the reading position, which it passes.
  uint32_t Leaf(NodeKind kind) {
    const uint32_t node = Make(kind, p_, p_);
    Advance();
    Finish(node);
    return node;
  }

  struct Mark {
    uint32_t p;
    size_t nodes;
    size_t problems;
  };
  Mark Save() const { return {p_, t_.nodes.size(), t_.problems.size()}; }
  // Truncates nodes, links and problems to the marked sizes and moves back; nodes made before the
  // mark are not changed.
  void Restore(const Mark& m) {
    p_ = m.p;
    t_.nodes.resize(m.nodes);
    last_child_.resize(m.nodes);
    t_.problems.resize(m.problems);
  }

  void Report(uint32_t token, std::string message, Severity severity = Severity::kError) {
    const Token& t = Tok(token);
    t_.problems.push_back({t.offset, t.length, severity, std::move(message)});
  }
  void ReportSpan(uint32_t from, uint32_t to, std::string message) {
    const Token& a = Tok(from);
    const Token& b = Tok(to);
    // The span runs from the first token's start to the last's end: ON at offset 40 and ERROR at
    // 43 with length 5 give offset 40, length 8.
    t_.problems.push_back({a.offset, b.offset + b.length - a.offset, Severity::kError, std::move(message)});
  }

  // ---- Statements ----

  // Statements into block until a closer of an open construct, the text's end or, for a
  // one-line clause, the line's end or the next clause word. Returns the index in open_ of
  // the construct the closer at the reading position closes, -1 for none.
  int Statements(uint32_t block, bool one_line) {
    while (true) {
      // DO ends a loop's WHILE or UNTIL test; what follows it is a statement of its own.
      while (!AtEnd() && (Tok(p_).kind == TokenKind::kSeparator || (Tok(p_).kind == TokenKind::kNewline && !one_line) ||
                          (IsWord(W::kDo) && !OpAt(NextIndex(p_), '=')))) {
        Advance();
      }
      if (AtEnd()) return -1;
      // A one-line clause ends at its line end or at the next THEN, ELSE, LOCKED or ON ERROR,
      // which the enclosing Clauses loop then reads.
      if (one_line && (Tok(p_).kind == TokenKind::kNewline || ClauseAt(p_))) return -1;
      const Closer c = CloserAt();
      if (c != Closer::kNone) {
        const int match = Match(c);
        // Every body loop between here and that construct returns the same index without taking
        // the closer, so closing an outer construct ends the inner ones.
        if (match >= 0) return match;
        // END that closes nothing open is read below as the END statement; other closers become
        // stray statements.
        if (c != Closer::kEnd) {
          // A closer that closes nothing open: reported, then read as a statement.
          Add(block, Stray());
          continue;
        }
      }
      // "THEN = 1" assigns a variable named THEN, so it is left to Statement.
      if (ClauseAt(p_) && !AssignmentAt(NextIndex(p_))) {
        // THEN or ELSE no statement before it takes.
        Add(block, StrayClause());
        continue;
      }
      const uint32_t s = Statement();
      Add(block, s);
      if (t_.nodes[s].kind == NodeKind::kLabel) continue;  // its statement follows on the line
      if (!AtStatementEnd() && !ClauseAt(p_) && CloserAt() == Closer::kNone && !IsWord(W::kDo)) {
        // Tokens the statement's form does not take: kept in the statement, said once.
        Leftover(s);
      }
    }
  }

  void Leftover(uint32_t s) {
    const Node& n = t_.nodes[s];
    // Only assignments and jumps report other leftover tokens; a stray ")" is reported for every
    // kind, and the tokens up to the statement's end join s.
    const bool strict = n.kind == NodeKind::kAssign || n.kind == NodeKind::kJump;
    if (IsOp(')')) {
      Report(p_, ") without (");
    } else if (strict) {
      Report(p_, "unexpected " + std::string(Text(p_)));
    }
    while (!AtStatementEnd()) Advance();
    Finish(s);
  }

  // A closer that closes nothing: reported and kept.
  uint32_t Stray() {
    const uint32_t at = p_;
    const Closer c = CloserAt();
    switch (c) {
      case Closer::kEndClause: {
        const uint32_t w = NextIndex(p_);
        // Names the clause word: END ELSE gives "END ELSE without a THEN/ELSE block to end".
        ReportSpan(at, at, "END " + upper(Text(w)) + " without a THEN/ELSE block to end");
        break;
      }
      case Closer::kEndCase: Report(at, "END CASE without BEGIN CASE"); break;
      case Closer::kEndTransaction: Report(at, "END TRANSACTION without BEGIN TRANSACTION"); break;
      case Closer::kCase: Report(at, "CASE outside BEGIN CASE"); break;
      case Closer::kNext: Report(at, "NEXT without FOR"); break;
      case Closer::kRepeat: Report(at, "REPEAT without LOOP"); break;
      default: break;
    }
    // An include item may close what its includer opened.
    if (fragment_ && c != Closer::kNone && c != Closer::kEnd) t_.problems.pop_back();
    // Read on: END ELSE opens its clause, CASE its condition.
    const uint32_t node = Make(NodeKind::kStatement, p_, p_);
    t_.nodes[node].word = Tok(p_).word;
    // After END ELSE the clause is read, so its block nests as usual; other closers pass their
    // word and read what follows as operands, such as NEXT's variable or CASE's condition.
    if (c == Closer::kEndClause) {
      Advance();
      Clauses(node, true);
    } else {
      Advance();
      Operands(node, Tok(at).word);
    }
    Finish(node);
    return node;
  }

  uint32_t StrayClause() {
    // Wraps THEN or ELSE with no statement before it, so its block is still read and its END
    // matched.
    const uint32_t node = Make(NodeKind::kStatement, p_, p_);
    Clauses(node, true);
    Finish(node);
    return node;
  }

  Closer CloserAt() const {
    if (AtEnd() || Tok(p_).kind != TokenKind::kWord) return Closer::kNone;
    // A closer word before an assignment is a variable: "NEXT = 1" closes nothing.
    if (AssignmentAt(NextIndex(p_))) return Closer::kNone;
    const uint32_t next = NextIndex(p_);
    switch (Tok(p_).word) {
      case W::kEnd:
        if (WordAt(next, W::kCase)) return Closer::kEndCase;
        if (WordAt(next, W::kTransaction)) return Closer::kEndTransaction;
        // END then THEN, ELSE, LOCKED or ON ERROR: one clause block ends and the next clause
        // follows.
        if (ClauseAt(next)) return Closer::kEndClause;
        return Closer::kEnd;
      case W::kCase: return Closer::kCase;
      case W::kNext: return Closer::kNext;
      case W::kRepeat: return Closer::kRepeat;
      default: return Closer::kNone;
    }
  }

  int Innermost(OpenKind a, OpenKind b = OpenKind::kLine) const {
    // The topmost entry of kind a or b, or -1; kLine stands for "no second kind", as no closer
    // looks for a one-line clause.
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i].kind == a || (b != OpenKind::kLine && open_[i].kind == b)) return static_cast<int>(i);
    }
    return -1;
  }

  // The open construct the closer at the reading position closes, or -1.
  int Match(Closer c) const {
    switch (c) {
      case Closer::kEnd: {
        // END alone ends the innermost clause block or local routine; with neither on top it
        // ends the program.
        for (size_t i = open_.size(); i-- > 0;) {
          // One-line clauses are looked through; any other construct on top stops the search, so
          // END inside a FOR or LOOP body is read as the END statement, not as closing a clause
          // outside it.
          if (open_[i].kind == OpenKind::kLine) continue;
          if (open_[i].kind == OpenKind::kClause || open_[i].kind == OpenKind::kLocal) return static_cast<int>(i);
          return -1;
        }
        return -1;
      }
      case Closer::kEndClause: return Innermost(OpenKind::kClause);
      case Closer::kEndCase: return Innermost(OpenKind::kCase);
      case Closer::kEndTransaction: return Innermost(OpenKind::kTransaction);
      // CASE ends the arm above it, or the block before the first CASE when no arm is open yet;
      // Case matches it again after the arm is popped.
      case Closer::kCase: return Innermost(OpenKind::kCase, OpenKind::kArm);
      case Closer::kRepeat: return Innermost(OpenKind::kLoop);
      case Closer::kNext: {
        const int inner = Innermost(OpenKind::kFor);
        if (inner < 0) return -1;
        const uint32_t v = NextIndex(p_);
        // NEXT with no name, a FOR with no variable, or a name equal case-blind closes the
        // innermost FOR.
        if (!KindAt(v, TokenKind::kWord) || open_[inner].name.empty() || equal_no_case(Text(v), open_[inner].name)) {
          return inner;
        }
        // NEXT I that skips an inner FOR J closes FOR I and leaves FOR J without its NEXT.
        for (int j = inner; j-- > 0;) {
          if (open_[j].kind == OpenKind::kFor && equal_no_case(open_[j].name, Text(v))) return j;
        }
        // A name no open FOR has still closes the innermost one; For then reports the mismatch.
        return inner;
      }
      case Closer::kNone: return -1;
    }
    return -1;
  }

  // Pushes a construct; the guard pops it.
  struct Scope {
    Parser* p;
    int index;
    // Pops the top entry, so scopes must end in the reverse order they began, which block scope
    // gives; index is the construct's place while it is open.
    ~Scope() { p->open_.pop_back(); }
  };
  Scope Push(OpenKind kind, uint32_t node, uint32_t token, uint32_t token_end, std::string_view opener,
             std::string_view name = {}) {
    open_.push_back({kind, node, token, token_end, opener, name});
    // Returned as a prvalue, so C++17 builds it in the caller and its destructor pops once.
    return Scope{this, static_cast<int>(open_.size() - 1)};
  }

  // The statements of a block construct, up to the closer that ends it. True when that closer
  // stands at the reading position (the caller takes it and marks the end); else the construct
  // is left open and reported once, where it opens.
  bool Body(uint32_t node, OpenKind kind, uint32_t token, uint32_t token_end, std::string_view opener,
            const char* closer, std::string_view name = {}) {
    Scope scope = Push(kind, node, token, token_end, opener, name);
    const uint32_t block = Make(NodeKind::kBlock, p_);
    const int match = Statements(block, false);
    Finish(block);
    Add(node, block);
    // Only this construct's index means the closer is its own; an outer index or -1 means the
    // closer, or the text's end, belongs further out.
    if (match == scope.index) {
      // end is the closer's first token; the caller passes the closer itself.
      t_.nodes[node].end = p_;
      return true;
    }
    t_.nodes[node].flags |= kUnclosed;
    ReportOpen(open_[scope.index], closer);
    return false;
  }

  void ReportOpen(const Open& o, const char* closer) {
    if (fragment_ && AtEnd()) return;  // the includer may close it
    const bool clause = o.kind == OpenKind::kClause;
    std::string what(o.opener);
    if (!o.name.empty()) what += " " + std::string(o.name);
    ReportSpan(o.token, o.token_end, what + (clause ? " block has no " : " has no ") + closer);
  }

  uint32_t Statement() {
    // depth_ is shared with Expression, so nested statements and nested expressions count against
    // one limit.
    if (++depth_ > kMaxDepth) {
      --depth_;
      return TooDeep();
    }
    const uint32_t s = StatementBody();
    --depth_;
    return s;
  }

  uint32_t TooDeep() {
    const uint32_t node = Make(NodeKind::kBad, p_);
    // Only the first overflow in a parse is reported; the rest of the line joins the bad node.
    if (!too_deep_reported_) Report(p_, "statements nested too deeply");
    too_deep_reported_ = true;
    while (!AtEnd() && Tok(p_).kind != TokenKind::kNewline) Advance();
    Finish(node);
    return node;
  }

  uint32_t StatementBody() {
    const Token& t = Tok(p_);
    switch (t.kind) {
      case TokenKind::kComment: return Leaf(NodeKind::kComment);
      case TokenKind::kLabel: {
        const uint32_t node = Make(NodeKind::kLabel, p_, p_);
        Advance();
        // The colon joins the label only when the lexer flagged it as a label's colon.
        if (IsOp(':') && Tok(p_).is(kLabelColon)) {
          t_.nodes[node].flags |= kColon;
          Advance();
        }
        Finish(node);
        return node;
      }
      case TokenKind::kDirective: return Directive();
      case TokenKind::kWord: return WordStatement();
      default: {
        // Tokens no statement starts with: taken to the statement's end.
        const uint32_t node = Make(NodeKind::kBad, p_);
        // A ")" with nothing open is reported, and the rest of the statement joins the bad node.
        if (IsOp(')')) Report(p_, ") without (");
        while (!AtStatementEnd()) Advance();
        Finish(node);
        return node;
      }
    }
  }

  uint32_t WordStatement() {
    const W w = Tok(p_).word;
    switch (w) {
      case W::kDollarDirective:
      case W::kDollarOptions: return Directive();
      case W::kDollarInclude: return Include();
      case W::kInclude:
        // INCLUDE is an include only when the lexer read its operand as a name; else it is an
        // ordinary word, such as a variable being assigned.
        if (KindAt(NextIndex(p_), TokenKind::kName)) return Include();
        break;
      default: break;
    }
    // Assignment is tried before the keyword forms, so "FOR = 1" or "PRINT(1) = 2" assign a
    // variable; IF, CASE, WHILE and UNTIL stay out, as "IF (A) = B THEN" would read as an
    // assignment.
    if (w != W::kIf && w != W::kCase && w != W::kWhile && w != W::kUntil && MayAssign()) {
      if (uint32_t a = TryAssign(); a != kNil) return a;
    }
    if (LabelWithoutColon()) {
      const uint32_t node = Make(NodeKind::kLabel, p_, p_);
      Advance();
      Finish(node);
      return node;
    }
    switch (w) {
      case W::kIf: return If();
      case W::kBegin:
        if (WordAt(NextIndex(p_), W::kCase)) return Case();
        if (WordAt(NextIndex(p_), W::kTransaction)) return Transaction();
        break;
      case W::kFor: return For();
      case W::kLoop: return Loop();
      case W::kWhile:
      case W::kUntil: return LoopTest();
      case W::kGosub:
      case W::kGoto: return Jump(w == W::kGosub ? JumpKind::kGosub : JumpKind::kGoto, 1);
      case W::kGo: {
        const uint32_t a = NextIndex(p_);
        // GO TO skips two words and GO one; GO with no name or number after it is read
        // generically.
        const int skip = WordAt(a, W::kTo) ? 2 : 1;
        const uint32_t target = Ahead(skip);
        if (KindAt(target, TokenKind::kWord) || KindAt(target, TokenKind::kNumber)) return Jump(JumpKind::kGoto, skip);
        break;
      }
      case W::kOn: return On();
      case W::kReturn: return Return();
      case W::kCall:
      case W::kEnter: return Call();
      case W::kChain:
      case W::kExecute:
      case W::kPerform: return Generic(NodeKind::kCommand);
      case W::kSubroutine:
      case W::kFunction:
      case W::kProgram: return Header(NodeKind::kHeader);
      case W::kDeffun: return Header(NodeKind::kDeffun);
      case W::kLocal:
        // LOCAL before anything but SUBROUTINE or FUNCTION is a general statement.
        if (WordAt(NextIndex(p_), W::kSubroutine) || WordAt(NextIndex(p_), W::kFunction)) return Local();
        break;
      case W::kCommon:
      case W::kDim: return Declare();
      case W::kEquate: return Equate();
      case W::kEnd: return Leaf(NodeKind::kEnd);
      default: break;
    }
    return Generic(NodeKind::kStatement);
  }

  // A name alone on its line that is no statement: a label its colon was left off.
  bool LabelWithoutColon() const {
    if (profile_.name_label_without_colon == Rule::kRefused) return false;
    const Token& t = Tok(p_);
    // A word the lexer classified, or one not first on its line, is never a label.
    if (t.word != W::kNone || !FirstOnLine(p_)) return false;
    uint32_t i = NextIndex(p_);
    while (i < n_ && (Tok(i).kind == TokenKind::kSeparator || Tok(i).kind == TokenKind::kComment)) i = NextIndex(i);
    // Only separators and comments may stand between the name and the line end.
    if (i < n_ && Tok(i).kind != TokenKind::kNewline) return false;
    const std::string word = upper(Text(p_));
    // The keyword list, when given, is searched with binary_search, so it must hold upper-case
    // words in sorted order; without it the built-in bare statements decide, so "PRINT" alone
    // stays a statement.
    if (o_.keywords) return !std::binary_search(o_.keywords->begin(), o_.keywords->end(), word);
    return std::find(std::begin(kBareStatements), std::end(kBareStatements), word) == std::end(kBareStatements);
  }

  // What may follow an assignment's target: most statements are turned away without a try.
  bool MayAssign() const {
    // MAT always gets a try; otherwise the token after the name must be =, (, <, [ or a compound
    // operator, so "PRINT X" skips the save and restore.
    if (IsWord(W::kMat)) return true;
    const uint32_t n = NextIndex(p_);
    if (!KindAt(n, TokenKind::kOperator)) return false;
    const char c = t_.text[Tok(n).offset];
    return c == '=' || c == '(' || c == '<' || c == '[' || AssignmentAt(n);
  }

  // NAME = ..., NAME(I) = ..., NAME<1,2> = ..., NAME[1,2] = ..., NAME += ..., MAT NAME = ...
  uint32_t TryAssign() {
    const Mark m = Save();
    const uint32_t start = p_;
    uint32_t target;
    if (IsWord(W::kMat) && KindAt(NextIndex(p_), TokenKind::kWord)) {
      target = Make(NodeKind::kMatRef, p_);
      Advance();
      t_.nodes[target].token = p_;
      Add(target, Leaf(NodeKind::kName));
      Finish(target);
    } else {
      target = Postfix(Leaf(NodeKind::kName));
    }
    uint32_t op = kNil;
    if (IsOp('=')) {
      op = p_;
    } else if (!AtEnd() && Tok(p_).kind == TokenKind::kOperator && Adjacent(p_, NextIndex(p_)) &&
               OpAt(NextIndex(p_), '=') &&
               std::string_view("+-*/:").find(t_.text[Tok(p_).offset]) != std::string_view::npos) {
      op = p_;
    }
    // No assignment operator after the target: all of it is undone and the caller reads the
    // statement another way, as "PRINT(X)" is read as PRINT.
    if (op == kNil) {
      Restore(m);
      return kNil;
    }
    const uint32_t node = Make(NodeKind::kAssign, start, op);
    t_.nodes[node].flags |= kSets;
    Add(node, target);
    if (!IsOp('=')) Advance();
    Advance();
    // The name checked for a reserved word is the array after MAT, else the target's first token.
    const uint32_t name = t_.nodes[target].kind == NodeKind::kMatRef ? NextIndex(start) : start;
    if (IsReserved(profile_, Text(name))) Report(name, upper(Text(name)) + " is a reserved word");
    const uint32_t value = Expression(0);
    if (value == kNil) {
      // "X =" with nothing after it gives "a value is missing after =".
      Report(op, "a value is missing after " + std::string(Text(op)));
    }
    Add(node, value);
    Finish(node);
    return node;
  }

  uint32_t If() {
    const uint32_t node = Make(NodeKind::kIf, p_, p_);
    const uint32_t if_token = p_;
    Advance();
    const uint32_t cond = Expression(0);
    // Reported when neither a condition nor a clause word follows IF.
    if (cond == kNil && !ClauseAt(p_)) Report(if_token, "IF has no condition");
    Add(node, cond);
    // A form the grammar does not know before THEN: taken as part of the condition.
    while (!AtStatementEnd() && !ClauseAt(p_)) Advance();
    // IF needs at least one clause, on its line or as a THEN or ELSE opening the next line.
    if (!Clauses(node, false)) Report(if_token, "IF without THEN or ELSE");
    Finish(node);
    return node;
  }

  // THEN, ELSE, LOCKED and ON ERROR clauses after a statement, on its line or (THEN or ELSE)
  // opening the next one. Returns whether there was one.
  bool Clauses(uint32_t stmt, bool any) {
    // any lets a statement with no clause yet take THEN or ELSE from the next line, as a stray
    // clause or END ELSE does.
    bool found = false;
    while (true) {
      if (ClauseAt(p_)) {
        Add(stmt, Clause());
        found = true;
        continue;
      }
      // THEN or ELSE opening the next line goes on with this statement.
      if (!AtEnd() && Tok(p_).kind == TokenKind::kNewline && profile_.then_on_next_line != Rule::kRefused) {
        // The line end is passed only when THEN or ELSE is the very next token and the statement
        // may take clauses: one was read, any is set, it is an IF, or EndsClauses accepts its
        // word.
        const uint32_t next = p_ + 1;
        if ((found || any || t_.nodes[stmt].kind == NodeKind::kIf || EndsClauses(t_.nodes[stmt].word)) &&
            (WordAt(next, W::kThen) || WordAt(next, W::kElse))) {
          Advance();
          continue;
        }
      }
      return found;
    }
  }

  uint32_t Clause() {
    const uint32_t node = Make(NodeKind::kClause, p_, p_);
    const uint32_t first = p_;
    const W w = Tok(p_).word;
    std::string_view opener = w == W::kThen ? "THEN" : w == W::kElse ? "ELSE" : "LOCKED";
    t_.nodes[node].word = w;
    // ON ERROR takes two tokens, and last is its final word, the end of the span an unclosed block
    // is reported on; a refused LOCKED or ON ERROR is reported but read all the same.
    if (OnErrorAt(p_)) {
      Advance();
      opener = "ON ERROR";
      if (profile_.on_error_clause == Rule::kRefused) Report(first, "ON ERROR is not a clause of this dialect");
    } else if (IsWord(W::kLocked) && profile_.locked_clause == Rule::kRefused) {
      Report(first, "LOCKED is not a clause of this dialect");
    }
    const uint32_t last = p_;
    Advance();
    // Nothing after the clause word on its line means a block up to END; otherwise the rest of the
    // line holds the clause's statements.
    if (AtLineEnd()) {
      // END, or END before the next clause word, which the clause loop reads.
      if (Body(node, OpenKind::kClause, first, last, opener, "END")) Advance();
    } else {
      t_.nodes[node].flags |= kOneLine;
      // The kLine entry lets a closer inside the one-line clause reach an enclosing construct; the
      // enclosing Statements loop sees that closer again and matches it.
      Scope scope = Push(OpenKind::kLine, node, first, last, opener);
      const uint32_t block = Make(NodeKind::kBlock, p_);
      Statements(block, true);
      Finish(block);
      Add(node, block);
    }
    Finish(node);
    return node;
  }

  uint32_t Case() {
    const uint32_t node = Make(NodeKind::kCase, p_, p_);
    const uint32_t begin = p_;
    Advance();
    const uint32_t case_token = p_;
    Advance();
    Scope scope = Push(OpenKind::kCase, node, begin, case_token, "BEGIN CASE");
    const uint32_t before = Make(NodeKind::kBlock, p_);  // statements before the first CASE
    int match = Statements(before, false);
    Finish(before);
    Add(node, before);
    // Each CASE the block before stopped at starts an arm; its condition is one expression, and
    // the rest of its line is passed over.
    while (match == scope.index && IsWord(W::kCase)) {
      const uint32_t arm = Make(NodeKind::kCaseArm, p_, p_);
      Advance();
      Add(arm, Expression(0));
      while (!AtStatementEnd()) Advance();
      {
        // The arm's entry is popped before Match runs again below, so the next CASE matches the
        // BEGIN CASE, not this arm.
        Scope arm_scope = Push(OpenKind::kArm, arm, arm, arm, "CASE");
        const uint32_t block = Make(NodeKind::kBlock, p_);
        Statements(block, false);
        Finish(block);
        Add(arm, block);
      }
      Finish(arm);
      Add(node, arm);
      match = AtEnd() ? -1 : Match(CloserAt());
    }
    // END CASE is two tokens, both passed; end records the END.
    if (match == scope.index && IsWord(W::kEnd)) {
      t_.nodes[node].end = p_;
      Advance();
      Advance();
    } else {
      t_.nodes[node].flags |= kUnclosed;
      ReportOpen(open_[scope.index], "END CASE");
    }
    Finish(node);
    return node;
  }

  uint32_t Transaction() {
    const uint32_t node = Make(NodeKind::kTransaction, p_, p_);
    const uint32_t begin = p_;
    Advance();
    const uint32_t last = p_;
    Advance();
    if (profile_.transactions == Rule::kRefused) Report(begin, "BEGIN TRANSACTION is not in this dialect");
    // The rest of the BEGIN TRANSACTION line is read as operands before the body.
    Operands(node, W::kTransaction);
    if (Body(node, OpenKind::kTransaction, begin, last, "BEGIN TRANSACTION", "END TRANSACTION")) {
      Advance();
      Advance();
    }
    Finish(node);
    return node;
  }

  uint32_t For() {
    const uint32_t node = Make(NodeKind::kFor, p_);
    const uint32_t for_token = p_;
    Advance();
    // In FOR EACH X IN L, EACH stays as an operand-word child and the node's word becomes kEach.
    if (IsWord(W::kEach) && KindAt(NextIndex(p_), TokenKind::kWord)) {
      if (profile_.for_each == Rule::kRefused) Report(p_, "FOR EACH is not in this dialect");
      t_.nodes[node].word = W::kEach;
      Add(node, Leaf(NodeKind::kOperandWord));
    }
    std::string_view variable;
    // The variable is the next word that does not stop an expression; it is marked as set, and its
    // text names the FOR for NEXT matching and messages.
    if (!AtEnd() && Tok(p_).kind == TokenKind::kWord && !Stops(Tok(p_).word)) {
      variable = Text(p_);
      t_.nodes[node].token = p_;
      const uint32_t v = Postfix(Leaf(NodeKind::kName));
      t_.nodes[v].flags |= kSets;
      Add(node, v);
    }
    // An = before the start value is passed; start, TO, STEP, WHILE and UNTIL are read as
    // operands.
    if (IsOp('=')) Advance();
    Operands(node, W::kFor);
    if (Body(node, OpenKind::kFor, for_token, for_token, "FOR", "NEXT", variable)) {
      const uint32_t next = Make(NodeKind::kNext, p_);
      Advance();
      // NEXT's name, when present, becomes the NEXT node's token and is checked against the FOR's
      // variable.
      if (!AtStatementEnd() && Tok(p_).kind == TokenKind::kWord) {
        t_.nodes[next].token = p_;
        if (!variable.empty() && !equal_no_case(Text(p_), variable)) {
          Report(p_, "NEXT " + std::string(Text(p_)) + " does not match FOR " + std::string(variable) + " at line " +
                         std::to_string(t_.PositionOf(Tok(for_token).offset).line + 1));
        }
        Advance();
      }
      Finish(next);
      Add(node, next);
    }
    Finish(node);
    return node;
  }

  uint32_t Loop() {
    const uint32_t node = Make(NodeKind::kLoop, p_, p_);
    const uint32_t loop_token = p_;
    Advance();
    // REPEAT is the closer; WHILE and UNTIL inside are statements of the body.
    if (Body(node, OpenKind::kLoop, loop_token, loop_token, "LOOP", "REPEAT")) Advance();
    Finish(node);
    return node;
  }

  // WHILE or UNTIL in a loop: a condition, or a statement whose ELSE ends the loop.
  uint32_t LoopTest() {
    const uint32_t node = Make(NodeKind::kLoopTest, p_, p_);
    t_.nodes[node].word = Tok(p_).word;
    // A FOR loop may hold WHILE and UNTIL tests of its own.
    if (Innermost(OpenKind::kLoop, OpenKind::kFor) < 0 && !fragment_) Report(p_, upper(Text(p_)) + " outside LOOP");
    Advance();
    // "WHILE READNEXT ID DO" reads a condition statement whole with its clauses, else an
    // expression; tokens up to DO, REPEAT or the statement's end are then passed, and Statements
    // skips the DO.
    if (!AtEnd() && Tok(p_).kind == TokenKind::kWord && IsConditionStatement(Tok(p_).word)) {
      Add(node, Generic(NodeKind::kStatement));
    } else {
      Add(node, Expression(0));
    }
    while (!AtStatementEnd() && !IsWord(W::kDo) && !IsWord(W::kRepeat)) Advance();
    Finish(node);
    return node;
  }

  // GOSUB, GOTO, GO TO: the targets after `skip` words.
  uint32_t Jump(JumpKind kind, int skip) {
    const uint32_t node = Make(NodeKind::kJump, p_, p_);
    t_.nodes[node].word = Tok(p_).word;
    while (skip-- > 0) Advance();
    Targets(node, kind);
    Finish(node);
    return node;
  }

  void Targets(uint32_t node, JumpKind kind) {
    // Any word may be a label's name: GOTO LOCKED.
    while (!AtEnd() && (Tok(p_).kind == TokenKind::kWord || Tok(p_).kind == TokenKind::kNumber)) {
      // Any word or number is a target, so "GOTO LOCKED" names a label.
      const uint32_t target = Make(NodeKind::kTarget, p_, p_);
      Advance();
      // A colon right after a target joins it and is flagged kColon.
      if (IsOp(':') && !AtStatementEnd()) {
        t_.nodes[target].flags |= kColon;
        Advance();
      }
      // GOSUB NAME(A, B): a local routine's arguments.
      if (IsOp('(')) Arguments(target, '(', ')');
      Finish(target);
      Add(node, target);
      // Every target is recorded with label -1 until ResolveLabels finds it.
      t_.jumps.push_back({target, kind, -1});
      // Targets run on after commas: "ON X GOSUB 10, 20, 30" gives three.
      if (IsOp(',')) {
        Advance();
        continue;
      }
      break;
    }
  }

  uint32_t On() {
    // ON X GOSUB, GOTO or GO TO is a computed jump; any other ON statement is undone back to the
    // mark and read generically.
    const Mark m = Save();
    const uint32_t node = Make(NodeKind::kJump, p_, p_);
    t_.nodes[node].word = W::kOn;
    Advance();
    Add(node, Expression(0));
    JumpKind kind;
    if (IsWord(W::kGosub)) {
      kind = JumpKind::kGosub;
      Advance();
    } else if (IsWord(W::kGoto)) {
      kind = JumpKind::kGoto;
      Advance();
    } else if (IsWord(W::kGo)) {
      kind = JumpKind::kGoto;
      Advance();
      if (IsWord(W::kTo)) Advance();
    } else {
      Restore(m);
      return Generic(NodeKind::kStatement);
    }
    Targets(node, kind);
    Finish(node);
    return node;
  }

  uint32_t Return() {
    // RETURN TO is a jump to its targets; plain RETURN may carry a value expression when anything
    // but a clause follows.
    if (WordAt(NextIndex(p_), W::kTo)) {
      const uint32_t node = Make(NodeKind::kJump, p_, p_);
      t_.nodes[node].word = W::kReturn;
      Advance();
      Advance();
      Targets(node, JumpKind::kReturnTo);
      Finish(node);
      return node;
    }
    const uint32_t node = Make(NodeKind::kReturn, p_, p_);
    Advance();
    if (!AtStatementEnd() && !ClauseAt(p_)) Add(node, Expression(0));
    Finish(node);
    return node;
  }

  // CALL NAME(args), CALL @VAR(args), CALL *NAME, CALL !NAME; ENTER NAME, ENTER @VAR.
  uint32_t Call() {
    const uint32_t node = Make(NodeKind::kCall, p_);
    t_.nodes[node].word = Tok(p_).word;
    Advance();
    // A prefix character touching the name, as in CALL *NAME or CALL !NAME, is passed, leaving the
    // name.
    if ((IsOp('*') || IsOp('!') || IsOp('-')) && Adjacent(p_, NextIndex(p_)) &&
        KindAt(NextIndex(p_), TokenKind::kWord)) {
      Advance();
    }
    if (!AtEnd() && Tok(p_).kind == TokenKind::kWord) {
      t_.nodes[node].token = p_;
      // "@" with more characters after it marks a call through a variable.
      if (Text(p_).size() > 1 && Text(p_)[0] == '@') t_.nodes[node].flags |= kAtVariable;
      Advance();
      if (IsOp('(')) Arguments(node, '(', ')');
    }
    Finish(node);
    // CALL may carry clauses; the node is finished again after them so it covers them.
    Clauses(node, false);
    Finish(node);
    return node;
  }

  // PROGRAM NAME, SUBROUTINE NAME(A, MAT B), FUNCTION NAME(X), DEFFUN NAME(A) CALLING "X".
  uint32_t Header(NodeKind kind) {
    const uint32_t node = Make(kind, p_);
    t_.nodes[node].word = Tok(p_).word;
    Advance();
    if (!AtStatementEnd() && Tok(p_).kind == TokenKind::kWord) {
      t_.nodes[node].token = p_;
      Advance();
    }
    // Parameters in parentheses become kParam children; what follows, such as DEFFUN's CALLING, is
    // read as operands.
    if (IsOp('(')) Params(node);
    Operands(node, t_.nodes[node].word);
    Finish(node);
    return node;
  }

  void Params(uint32_t node) {
    Advance();  // (
    while (!AtStatementEnd() && !IsOp(')')) {
      if (IsWord(W::kMat) && KindAt(NextIndex(p_), TokenKind::kWord)) Advance();
      if (!AtEnd() && Tok(p_).kind == TokenKind::kWord) {
        Add(node, Leaf(NodeKind::kParam));
      } else if (!IsOp(',')) {
        Advance();
        continue;
      }
      if (IsOp(',')) Advance();
    }
    if (IsOp(')')) Advance();
  }

  uint32_t Local() {
    const uint32_t node = Make(NodeKind::kLocal, p_);
    const uint32_t local = p_;
    Advance();
    const uint32_t kind_token = p_;
    t_.nodes[node].word = Tok(p_).word;
    Advance();
    if (profile_.local_routines == Rule::kRefused) {
      ReportSpan(local, kind_token, "LOCAL " + upper(Text(kind_token)) + " is not in this dialect");
    }
    const std::string_view opener = Tok(kind_token).word == W::kFunction ? "LOCAL FUNCTION" : "LOCAL SUBROUTINE";
    std::string_view name;
    if (!AtStatementEnd() && Tok(p_).kind == TokenKind::kWord) {
      t_.nodes[node].token = p_;
      name = Text(p_);
      Advance();
    }
    if (IsOp('(')) Params(node);
    while (!AtStatementEnd()) Advance();
    // The routine ends at END, with the rest of its header line already passed; ResolveLabels adds
    // a named routine as a certain label so a jump can reach it.
    if (Body(node, OpenKind::kLocal, local, kind_token, opener, "END", name)) Advance();
    Finish(node);
    return node;
  }

  // COMMON /NAME/ A, B(10); DIM A(10), B(2, 3).
  uint32_t Declare() {
    const uint32_t node = Make(NodeKind::kDeclare, p_, p_);
    t_.nodes[node].word = Tok(p_).word;
    Advance();
    // In COMMON /NAME/ the slashes and the block's name, three tokens, are passed.
    if (IsOp('/') && KindAt(NextIndex(p_), TokenKind::kWord) && OpAt(Ahead(2), '/')) {
      Advance();
      Advance();
      Advance();
    }
    while (!AtStatementEnd() && !ClauseAt(p_)) {
      // Each declared name may have MAT before it and bounds in parentheses; other tokens are
      // passed one at a time.
      if (IsWord(W::kMat) && KindAt(NextIndex(p_), TokenKind::kWord)) Advance();
      if (Tok(p_).kind == TokenKind::kWord) {
        const uint32_t item = Make(NodeKind::kDeclared, p_, p_);
        Advance();
        if (IsOp('(')) Arguments(item, '(', ')');
        Finish(item);
        Add(node, item);
      } else {
        Advance();
      }
      if (IsOp(',')) Advance();
    }
    Finish(node);
    return node;
  }

  // EQU A TO 1, B LIT 'X'.
  uint32_t Equate() {
    const uint32_t node = Make(NodeKind::kEquate, p_, p_);
    t_.nodes[node].word = W::kEquate;
    Advance();
    while (!AtStatementEnd() && !ClauseAt(p_)) {
      if (Tok(p_).kind != TokenKind::kWord) {
        Advance();
        continue;
      }
      const uint32_t item = Make(NodeKind::kEquated, p_, p_);
      Advance();
      // The separator word TO or LIT is passed and the value becomes the item's child; the rest up
      // to the next comma is passed.
      if (IsWord(W::kTo) || IsWord(W::kLit)) Advance();
      Add(item, Expression(0));
      Finish(item);
      Add(node, item);
      while (!AtStatementEnd() && !IsOp(',')) Advance();
      if (IsOp(',')) Advance();
    }
    Finish(node);
    return node;
  }

  uint32_t Include() {
    const uint32_t node = Make(NodeKind::kInclude, p_, p_);
    t_.nodes[node].word = Tok(p_).word;
    Advance();
    while (!AtStatementEnd()) Advance();
    Finish(node);
    // has_includes makes ResolveLabels hold back "not defined" reports when the caller gave no
    // list of included labels.
    t_.has_includes = true;
    return node;
  }

  // $OPTIONS, $DEFINE, #IFDEF ...; #ELSE and $ELSE skip their branch to the matching ENDIF.
  uint32_t Directive() {
    const uint32_t node = Make(NodeKind::kDirective, p_, p_);
    if (profile_.directives == Rule::kRefused && Tok(p_).kind == TokenKind::kDirective)
      Report(p_, std::string(Text(p_)) + " is not a directive of this dialect");
    std::string word = upper(Text(p_));
    // The # or $ is dropped so #ELSE and $ELSE compare the same.
    if (!word.empty() && (word[0] == '#' || word[0] == '$')) word.erase(0, 1);
    Advance();
    while (!AtStatementEnd()) Advance();
    Finish(node);
    if (word == "ELSE") {
      // The other branch is kept as written: only one of the two is the program.
      const uint32_t inactive = Make(NodeKind::kInactive, p_);
      // depth counts nested IF, IFDEF and IFNDEF directives, so only the ENDIF or END matching
      // this ELSE stops the skip; that directive is left for the next statement.
      int depth = 0;
      while (!AtEnd()) {
        const Token& t = Tok(p_);
        // Both # directives and words the lexer classified as $ directives count; substr(1) drops
        // the sign.
        if (t.kind == TokenKind::kDirective || (t.kind == TokenKind::kWord && t.word == W::kDollarDirective)) {
          std::string w = upper(Text(p_).substr(1));
          if (w == "IFDEF" || w == "IFNDEF" || w == "IF") ++depth;
          if (w == "ENDIF" || w == "END") {
            if (depth == 0) break;
            --depth;
          }
        }
        // A raw step, so continued line ends are taken with the rest; Skip then steps over any at
        // the stop.
        ++p_;
      }
      Skip();
      Finish(inactive);
      // The inactive range becomes the directive's child, and Format keeps its lines as written.
      Add(node, inactive);
      Finish(node);
    }
    return node;
  }

  // Any other statement: its keyword, operands and clauses.
  uint32_t Generic(NodeKind kind) {
    const uint32_t node = Make(kind, p_, p_);
    const W w = Tok(p_).word;
    t_.nodes[node].word = w;
    Advance();
    // "READ X FROM F ELSE STOP" gives the operands X, FROM and F, then an ELSE clause.
    Operands(node, w);
    Clauses(node, false);
    Finish(node);
    return node;
  }

  void Operands(uint32_t node, W statement) {
    bool first = true;
    W after = W::kNone;  // the operand word before this operand
    // Operands stop at the statement's end, a clause word, DO or REPEAT, so "WHILE X DO" and "READ
    // X FROM F THEN ..." leave those words to their callers.
    while (!AtStatementEnd() && !ClauseAt(p_) && !IsWord(W::kDo) && !IsWord(W::kRepeat)) {
      const Token& t = Tok(p_);
      // ON before ERROR starts a clause, not the operand word ON.
      if (t.kind == TokenKind::kWord && IsOperandWord(t.word) && !(t.word == W::kOn && OnErrorAt(p_))) {
        after = t.word;
        Add(node, Leaf(NodeKind::kOperandWord));
        // Leaf sets no word, so the operand word's W is written on the new child through
        // last_child_.
        t_.nodes[last_child_[node]].word = after;
        continue;
      }
      if (t.kind == TokenKind::kOperator && std::string_view(",;:").find(t_.text[t.offset]) != std::string_view::npos) {
        Advance();
        continue;
      }
      const uint32_t e = Expression(0);
      if (e == kNil) {
        // No expression here: a stray ")" is reported, and one token is passed so the loop always
        // advances.
        if (IsOp(')')) Report(p_, ") without (");
        Advance();
        continue;
      }
      Node& x = t_.nodes[e];
      if (NamesValue(x.kind)) {
        // A name, call, extraction or substring is marked as set when it is the first operand of
        // READ, INPUT and the like, or after SETTING, CAPTURING or RETURNING: in "LOCATE X IN L
        // SETTING POS", POS is set.
        if ((first && SetsFirstOperand(statement)) || after == W::kSetting || after == W::kCapturing ||
            after == W::kReturning) {
          x.flags |= kSets;
        }
        // OPEN ... TO F marks F as a file variable.
        if (after == W::kTo && statement == W::kOpen) x.flags |= kFileVar;
      }
      Add(node, e);
      first = false;
      after = W::kNone;
    }
  }

  // ( ... ) or [ ... ] after a name: expressions between commas or semicolons.
  void Arguments(uint32_t node, char open, char close) {
    const uint32_t at = p_;
    Advance();
    const bool saved = no_gt_;
    // ">" is an operator again inside brackets, even inside an extraction, so "X<A(B>1)>" compares
    // within the parentheses.
    no_gt_ = false;
    while (!AtEnd() && !IsOp(close)) {
      // A line end or comment stops the list but a separator does not: the lexer counts no depth
      // for "[", so a ";" inside "[ ]" arrives as one and is passed like a comma.
      if (AtStatementEnd() && !(Tok(p_).kind == TokenKind::kSeparator)) break;
      if (IsOp(',') || IsOp(';') || Tok(p_).kind == TokenKind::kSeparator) {
        Advance();
        continue;
      }
      uint32_t e = kNil;
      if (IsWord(W::kMat) && KindAt(NextIndex(p_), TokenKind::kWord)) {
        e = Make(NodeKind::kMatRef, p_);
        Advance();
        t_.nodes[e].token = p_;
        Add(e, Leaf(NodeKind::kName));
        Finish(e);
      } else {
        e = Expression(0);
      }
      if (e == kNil) {
        // Something an argument cannot be: passed over to the closing bracket.
        if (IsOp(close)) break;
        Advance();
        continue;
      }
      Add(node, e);
    }
    no_gt_ = saved;
    if (IsOp(close)) {
      Advance();
    } else {
      // The problem is put on the opening bracket, as "( has no )".
      Report(at, std::string(1, open) + " has no " + std::string(1, close));
    }
  }

  // ---- Expressions ----

  struct BinaryOp {
    Op op = Op::kNone;
    int prec = -1;
    // How many tokens the operator takes: 2 for "<=" or "**", and 0 for a format string, which is
    // itself the right operand.
    int tokens = 1;
  };

  // The operator at the reading position, if one is there.
  BinaryOp OperatorAt() const {
    // Precedences: AND and OR 1, comparisons 2, concatenation 3, format 4, + and - 5, * and / 6,
    // powers 7.
    if (AtEnd()) return {};
    const Token& t = Tok(p_);
    if (t.kind == TokenKind::kWord) {
      switch (t.word) {
        case W::kAnd: return {Op::kAnd, 1};
        case W::kOr: return {Op::kOr, 1};
        case W::kEq: return {Op::kEq, 2};
        case W::kNe: return {Op::kNe, 2};
        case W::kLt: return {Op::kLt, 2};
        case W::kGt: return {Op::kGt, 2};
        case W::kLe: return {Op::kLe, 2};
        case W::kGe: return {Op::kGe, 2};
        case W::kMatch: return {Op::kMatch, 2};
        case W::kLike: return {Op::kLike, 2};
        case W::kCat: return {Op::kCat, 3};
        default: return {};
      }
    }
    // A string after a value formats it; it takes no token here and becomes the right operand.
    if (t.kind == TokenKind::kString) return {Op::kFormat, 4, 0};
    if (t.kind != TokenKind::kOperator) return {};
    const char c = t_.text[t.offset];
    const uint32_t next = p_ + 1;
    // d is the next operator character only when it touches this one, so "<" and "=" written apart
    // stay two operators.
    const char d =
        next < n_ && Adjacent(p_, next) && Tok(next).kind == TokenKind::kOperator ? t_.text[Tok(next).offset] : 0;
    switch (c) {
      case '&': return {Op::kAnd, 1};
      case '!': return {Op::kOr, 1};
      case '=':
        // "=<" and "=>" read as LE and GE.
        if (d == '<') return {Op::kLe, 2, 2};
        if (d == '>') return {Op::kGe, 2, 2};
        return {Op::kEq, 2};
      case '#':
        // "#" is not-equal, so "#<" is not-less (GE) and "#>" not-greater (LE).
        if (d == '<') return {Op::kGe, 2, 2};
        if (d == '>') return {Op::kLe, 2, 2};
        return {Op::kNe, 2};
      case '<':
        if (d == '=') return {Op::kLe, 2, 2};
        if (d == '>') return {Op::kNe, 2, 2};
        return {Op::kLt, 2};
      case '>':
        // Inside an extraction a ">" ends it and is no operator.
        if (no_gt_) return {};
        if (d == '=') return {Op::kGe, 2, 2};
        if (d == '<') return {Op::kNe, 2, 2};
        return {Op::kGt, 2};
      case ':': return {Op::kCat, 3};
      case '+': return {Op::kAdd, 5};
      case '-': return {Op::kSub, 5};
      case '*':
        if (d == '*') return {Op::kPow, 7, 2};
        return {Op::kMul, 6};
      case '/': return {Op::kDiv, 6};
      case '^': return {Op::kPow, 7};
      default: return {};
    }
  }

  uint32_t Expression(int min_prec) {
    if (++depth_ > kMaxDepth) {
      --depth_;
      if (!too_deep_reported_ && !AtEnd()) Report(p_, "expression nested too deeply");
      too_deep_reported_ = true;
      return kNil;
    }
    // Each round takes an operator of at least min_prec and reads its right side one level higher,
    // so "1-2-3" is (1-2)-3; a power reads its right side at its own level, so "2^3^2" is 2^(3^2).
    uint32_t left = Unary();
    while (left != kNil) {
      const BinaryOp op = OperatorAt();
      if (op.prec < min_prec || op.op == Op::kNone) break;
      const uint32_t op_token = p_;
      // The mark lets a missing right operand give the operator back.
      const Mark m = Save();
      for (int k = 0; k < op.tokens; ++k) Advance();
      // Powers group to the right, the rest to the left.
      const uint32_t right =
          op.op == Op::kFormat ? Leaf(NodeKind::kString) : Expression(op.op == Op::kPow ? op.prec : op.prec + 1);
      if (right == kNil) {
        if (op.op == Op::kCat && AtStatementEnd()) break;  // PRINT X: keeps the line open
        // Otherwise the operator and anything read after it are undone, leaving them to the
        // caller.
        Restore(m);
        break;
      }
      const uint32_t bin = Make(NodeKind::kBinary, t_.nodes[left].first, op_token);
      t_.nodes[bin].op = op.op;
      Add(bin, left);
      Add(bin, right);
      Finish(bin);
      left = bin;
    }
    --depth_;
    return left;
  }

  uint32_t Unary() {
    if (IsOp('-') || IsOp('+')) {
      const Mark m = Save();
      const uint32_t node = Make(NodeKind::kUnary, p_, p_);
      t_.nodes[node].op = IsOp('-') ? Op::kNeg : Op::kPos;
      Advance();
      // The operand takes only *, / and powers: "-2*3" is -(2*3), "-2+3" is (-2)+3.
      const uint32_t operand = Expression(6);
      // A sign with no value after it is undone and left to the caller.
      if (operand == kNil) {
        Restore(m);
        return kNil;
      }
      Add(node, operand);
      Finish(node);
      return node;
    }
    const uint32_t p = Primary();
    return p == kNil ? kNil : Postfix(p);
  }

  uint32_t Primary() {
    if (AtEnd()) return kNil;
    const Token& t = Tok(p_);
    switch (t.kind) {
      case TokenKind::kNumber: return Leaf(NodeKind::kNumber);
      case TokenKind::kString: return Leaf(NodeKind::kString);
      case TokenKind::kWord: {
        // Words that end expressions, operator words and clause words are no values.
        if (Stops(t.word) || IsOperatorWord(t.word) || ClauseAt(p_)) return kNil;
        if (t.word == W::kIf) return IfExpression();
        if (t.word == W::kMat && KindAt(NextIndex(p_), TokenKind::kWord)) {
          const uint32_t node = Make(NodeKind::kMatRef, p_);
          Advance();
          t_.nodes[node].token = p_;
          Add(node, Leaf(NodeKind::kName));
          Finish(node);
          return node;
        }
        return Leaf(NodeKind::kName);
      }
      case TokenKind::kOperator:
        // A bracket starts a list read by Arguments, so "(A, B)" keeps both values.
        if (IsOp('(')) {
          const uint32_t node = Make(NodeKind::kParen, p_);
          Arguments(node, '(', ')');
          Finish(node);
          return node;
        }
        return kNil;
      default: return kNil;
    }
  }

  static bool IsOperatorWord(W w) {
    switch (w) {
      case W::kAnd:
      case W::kOr:
      case W::kEq:
      case W::kNe:
      case W::kLt:
      case W::kGt:
      case W::kLe:
      case W::kGe:
      case W::kMatch:
      case W::kCat:
      case W::kLike: return true;
      default: return false;
    }
  }

  uint32_t IfExpression() {
    // IF cond THEN a ELSE b as a value; any missing part undoes all of it and gives no value.
    const Mark m = Save();
    const uint32_t node = Make(NodeKind::kIfExpr, p_, p_);
    Advance();
    const uint32_t cond = Expression(0);
    if (cond == kNil || !IsWord(W::kThen)) {
      Restore(m);
      return kNil;
    }
    Add(node, cond);
    Advance();
    const uint32_t a = Expression(0);
    if (a == kNil || !IsWord(W::kElse)) {
      Restore(m);
      return kNil;
    }
    Add(node, a);
    Advance();
    const uint32_t b = Expression(0);
    if (b == kNil) {
      Restore(m);
      return kNil;
    }
    Add(node, b);
    Finish(node);
    return node;
  }

  // NAME(args), X<1,2,3>, X[1,3], in any chain. X<1>=2 is an extraction compared with (or, as a
  // statement, assigned) 2: ">=" is two tokens, and the extraction takes the ">".
  uint32_t Postfix(uint32_t node) {
    while (!AtEnd()) {
      const NodeKind k = t_.nodes[node].kind;
      // Only a plain name takes arguments, so "A(1)(2)" does not chain a second call.
      if (IsOp('(') && k == NodeKind::kName) {
        const uint32_t apply = Make(NodeKind::kApply, t_.nodes[node].first, t_.nodes[node].token);
        Add(apply, node);
        Arguments(apply, '(', ')');
        Finish(apply);
        node = apply;
        continue;
      }
      // "[" follows any node naming a value, so "A(1)[2,3]" and "X<1>[1,2]" chain.
      if (IsOp('[') && NamesValue(k)) {
        const uint32_t sub = Make(NodeKind::kSubstring, t_.nodes[node].first, t_.nodes[node].token);
        Add(sub, node);
        Arguments(sub, '[', ']');
        Finish(sub);
        node = sub;
        continue;
      }
      // "<" after a name or MAT reference is tried as an extraction; when that fails it is left to
      // Expression as a comparison.
      if (IsOp('<') && (NamesValue(k) || k == NodeKind::kMatRef)) {
        const uint32_t x = TryExtract(node);
        if (x == kNil) break;
        node = x;
        continue;
      }
      break;
    }
    return node;
  }

  uint32_t TryExtract(uint32_t node) {
    const Mark m = Save();
    const uint32_t x = Make(NodeKind::kExtract, t_.nodes[node].first, t_.nodes[node].token);
    Add(x, node);
    Advance();  // <
    const bool saved = no_gt_;
    no_gt_ = true;
    bool ok = false;
    // At most three comma-separated indexes, each read at concatenation's level and above, so
    // comparisons and AND or OR do not join them.
    for (int i = 0; i < 3; ++i) {
      const uint32_t e = Expression(3);
      if (e == kNil) break;
      Add(x, e);
      if (IsOp(',')) {
        Advance();
        continue;
      }
      // Only a ">" right after an index makes an extraction; a fourth comma or anything else
      // undoes it.
      ok = IsOp('>');
      break;
    }
    no_gt_ = saved;
    if (!ok) {
      Restore(m);
      // The link to the target was made on a node the restore dropped; the target keeps none.
      t_.nodes[node].next = kNil;
      return kNil;
    }
    Advance();  // >
    Finish(x);
    return x;
  }

  // ---- Labels ----

  void ResolveLabels() {
    // Label statements and named local routines define labels; the last value, read below as
    // certain, holds for a label with a colon, a numeric label and every local routine.
    for (uint32_t i = 0; i < t_.nodes.size(); ++i) {
      const Node& n = t_.nodes[i];
      if (n.kind == NodeKind::kLabel) {
        const std::string_view name = t_.TextOf(n.token);
        const bool numeric = !name.empty() && name[0] >= '0' && name[0] <= '9';
        t_.labels.push_back({i, n.token, n.is(kColon), n.is(kColon) || numeric});
      } else if (n.kind == NodeKind::kLocal && n.token != kNil) {
        t_.labels.push_back({i, n.token, true, true});
      }
    }
    // Labels and jumps are sorted by token, so both run in text order.
    std::sort(t_.labels.begin(), t_.labels.end(),
              [&](const LabelDef& a, const LabelDef& b) { return a.token < b.token; });
    std::sort(t_.jumps.begin(), t_.jumps.end(),
              [&](const JumpRef& a, const JumpRef& b) { return t_.nodes[a.node].token < t_.nodes[b.node].token; });
    // Duplicates are the same name written twice (a server may tell MAIN from Main); a jump
    // finds its label case-blind, so that no spelling the server accepts is called missing.
    std::unordered_map<std::string_view, size_t> exact;
    std::unordered_map<std::string, size_t> blind;
    for (size_t i = 0; i < t_.labels.size(); ++i) {
      const LabelDef& l = t_.labels[i];
      const std::string_view name = t_.TextOf(l.token);
      auto [it, fresh] = exact.emplace(name, i);
      // A second definition is reported only when both are certain, so a colonless name label is
      // never reported as a duplicate; emplace keeps the first of each spelling.
      if (!fresh && l.certain && t_.labels[it->second].certain) {
        Report(l.token, "label " + std::string(name) + " is already defined at line " +
                            std::to_string(t_.PositionOf(Tok(t_.labels[it->second].token).offset).line + 1));
      }
      blind.emplace(upper(name), i);
    }
    for (JumpRef& j : t_.jumps) {
      const uint32_t token = t_.nodes[j.node].token;
      const std::string_view name = t_.TextOf(token);
      // An exact spelling wins, then any case, then a name in the caller's list of included
      // labels.
      if (auto it = exact.find(name); it != exact.end()) {
        j.label = static_cast<int32_t>(it->second);
      } else if (auto b = blind.find(upper(name)); b != blind.end()) {
        j.label = static_cast<int32_t>(b->second);
      } else if (o_.included_labels && std::any_of(o_.included_labels->begin(), o_.included_labels->end(),
                                                   [&](const std::string& l) { return equal_no_case(l, name); })) {
        // Defined in an included item.
      } else if ((!t_.has_includes || o_.included_labels) && !fragment_) {
        // A label may come from an included program, which this text does not show.
        Report(token, "label " + std::string(name) + " is not defined");
      }
    }
  }

  Tree& t_;
  const Options& o_;
  const Profile& profile_;
  uint32_t n_ = 0;
  uint32_t p_ = 0;
  std::vector<uint32_t>& last_child_;  // each node's last child, while the tree is built
  std::vector<Open> open_;
  int depth_ = 0;
  // Set while an extraction's indexes are read, so ">" closes it; Arguments clears it inside
  // brackets.
  bool no_gt_ = false;
  bool too_deep_reported_ = false;
  // Members start in declaration order and o_ is declared earlier, so o_ is bound when this runs.
  bool fragment_ = o_.fragment;
};

}  // namespace

namespace {

// Arrays a finished tree left for the next parse on the same thread.
struct Spare {
  std::vector<Token> tokens;
  std::vector<Node> nodes;
  std::vector<uint32_t> links;
};
// One per thread, so parses on different threads share no arrays; Parse takes the arrays out and
// ~Tree hands larger ones back.
thread_local Spare t_spare;

template <typename T>
void Keep(std::vector<T>& spare, std::vector<T>& done) {
  // The larger array is kept: done, cleared, takes the spare's place only when it has more room,
  // and the smaller one leaves with the tree.
  if (done.capacity() > spare.capacity()) {
    done.clear();
    spare.swap(done);
  }
}

}  // namespace

// Gives the tree's token and node arrays to the thread's spare store when larger; links never
// leave it, as Parser borrows them by reference.
Tree::~Tree() {
  Keep(t_spare.tokens, lexed.tokens);
  Keep(t_spare.nodes, nodes);
}

Position Tree::PositionOf(uint32_t offset) const {
  const auto& starts = lexed.line_starts;
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  if (it == starts.begin()) return {0, static_cast<int>(offset)};
  const int line = static_cast<int>(it - starts.begin()) - 1;
  return {line, static_cast<int>(offset - starts[static_cast<size_t>(line)])};
}

Tree Parse(std::string_view text, const Options& options) {
  Tree tree;
  tree.text = text;
  // Without a profile the default dialect's profile is used.
  tree.profile = options.profile ? options.profile : &ProfileOf(Dialect::kOrvane);
  // The thread's spare token array is taken, leaving it empty until a tree is destroyed.
  std::vector<Token> tokens = std::move(t_spare.tokens);
  t_spare.tokens = {};
  tree.lexed = Lex(text, options.lexicon, *tree.profile, std::move(tokens));
  for (const Token& t : tree.lexed.tokens) {
    if (!t.is(kUnterminated)) continue;
    // A quote left open is an error everywhere; a backslash may be an operator the lexer could
    // not tell from a string.
    const char c = text[t.offset];
    // Each unterminated string is reported with length 1 at its opening delimiter.
    tree.problems.push_back(
        {t.offset, 1, c == '"' || c == '\'' ? Severity::kError : Severity::kWarning, "unterminated string"});
  }
  std::vector<Node> nodes = std::move(t_spare.nodes);
  t_spare.nodes = {};
  Parser(tree, options, std::move(nodes), t_spare.links).Run();
  return tree;
}

}  // namespace penlow::basic
