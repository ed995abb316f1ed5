/*
 * Turns the front end's parse tree into the flat Analysis record the editor queries. Analyze
 * copies the options and vocabulary into basic::Options, parses the text once and hands the tree
 * to Collector. Collector fills the result in one Run: labels and jumps first, then a walk over
 * every node for symbols, blocks, calls and includes, then sorting and copying problems and
 * continuations. Collector holds the tree and the result by reference only, so both must outlive
 * it. FindLabel and EntryState then read the finished record.
 */
#include "analysis/analysis.h"

#include <algorithm>

#include "basic/tree.h"

namespace penlow::analysis {

namespace {

namespace b = penlow::basic;

// Fills one Analysis from one Tree; construct it on an empty result and call Run once. header_
// lets only the first named header give the program and argument symbols.
class Collector {
 public:
  Collector(const b::Tree& tree, Analysis& r) : t_(tree), r_(r) {}

  // The steps must run in this order: Labels pushes labels before jumps index them, and the walk
  // pushes blocks and symbols in tree order before blocks are sorted.
  void Run() {
    r_.line_count = t_.LineCount();
    Labels();
    // Visit sees every node reached from the root; symbols therefore land in walk order, and any
    // kind Visit does not list adds nothing.
    t_.Walk(t_.nodes[t_.root], [&](const b::Node& n) { Visit(n); });
    // Stable, so blocks opening on the same line keep their walk order, as with END ELSE closing
    // one clause and opening the next.
    std::stable_sort(r_.blocks.begin(), r_.blocks.end(),
                     [](const Block& a, const Block& b) { return a.start_line < b.start_line; });
    // Any front-end severity other than kError becomes a warning here.
    for (const b::Problem& p : t_.problems) {
      r_.problems.push_back({SpanOf(p.offset, p.length),
                             p.severity == b::Severity::kError ? Severity::kError : Severity::kWarning, p.message});
    }
    // Orders by line, then column: (3,9) comes before (4,0), and (4,2) before (4,7); stable, so
    // problems at one place keep the tree's order.
    std::stable_sort(r_.problems.begin(), r_.problems.end(), [](const Problem& a, const Problem& b) {
      return a.where.line != b.where.line ? a.where.line < b.where.line : a.where.column < b.where.column;
    });
    // EntryState finds these by binary search, so it relies on the lexer's continuations coming in
    // ascending line order.
    for (const b::Continuation& c : t_.lexed.continued)
      r_.continued_lines.push_back({c.line, LexState{true, c.list_statement, c.depth}});
  }

 private:
  // Only the start becomes a line and column; the length stays a byte count from that start.
  Span SpanOf(uint32_t offset, uint32_t length) const {
    const b::Position at = t_.PositionOf(offset);
    return {at.line, at.column, static_cast<int>(length)};
  }
  Span SpanOfToken(uint32_t token) const { return SpanOf(t_.token(token).offset, t_.token(token).length); }
  std::string Text(uint32_t token) const { return std::string(t_.TextOf(token)); }

  // A jump's label index counts into the tree's labels, so r_.labels must hold exactly those, in
  // the same order, before any jump is counted.
  void Labels() {
    for (const b::LabelDef& l : t_.labels) r_.labels.push_back({Text(l.token), SpanOfToken(l.token), l.colon, 0, 0});
    for (const b::JumpRef& j : t_.jumps) {
      const uint32_t token = t_.nodes[j.node].token;
      // Any jump kind other than GOSUB or GOTO is recorded as RETURN TO.
      const JumpKind kind = j.kind == b::JumpKind::kGosub  ? JumpKind::kGosub
                            : j.kind == b::JumpKind::kGoto ? JumpKind::kGoto
                                                           : JumpKind::kReturnTo;
      r_.jumps.push_back({kind, Text(token), SpanOfToken(token)});
      // A negative label index means the jump names no known label: the jump is still listed but
      // counts against no label.
      if (j.label >= 0) {
        Label& l = r_.labels[static_cast<size_t>(j.label)];
        (kind == JumpKind::kGosub ? l.gosubs : l.gotos)++;
      }
    }
  }

  // The name a value expression stores into: X of X, X(1), X<1>, X[1], MAT X.
  static uint32_t RootToken(const b::Node& n) { return n.token; }

  // A nil token means the node has no name to list; the same name is listed again at each place,
  // with no merging.
  void AddSymbol(uint32_t token, SymbolKind kind) {
    if (token == b::kNil) return;
    r_.symbols.push_back({Text(token), kind, SpanOfToken(token)});
  }

  // A block's end is -1 when the node is marked unclosed or has no end token; FoldLines then gives
  // it no fold.
  void AddBlock(BlockKind kind, uint32_t open_token, const b::Node& n) {
    const int start = t_.PositionOf(t_.token(open_token).offset).line;
    const int end = n.is(b::kUnclosed) || n.end == b::kNil ? -1 : t_.PositionOf(t_.token(n.end).offset).line;
    r_.blocks.push_back({kind, start, end});
  }

  // Each case turns one node kind into symbols, blocks, calls or includes.
  void Visit(const b::Node& n) {
    switch (n.kind) {
      case b::NodeKind::kHeader:
        // Only the first header that has a name counts; its kParam children become arguments.
        if (!header_ && n.token != b::kNil) {
          header_ = true;
          AddSymbol(n.token, SymbolKind::kProgram);
          t_.ForEachChild(n, [&](const b::Node& c) {
            if (c.kind == b::NodeKind::kParam) AddSymbol(c.token, SymbolKind::kArgument);
          });
        }
        break;
      case b::NodeKind::kDeffun: AddSymbol(n.token, SymbolKind::kFunction); break;
      case b::NodeKind::kDeclare:
        t_.ForEachChild(n, [&](const b::Node& c) {
          if (c.kind == b::NodeKind::kDeclared)
            AddSymbol(c.token, n.word == b::W::kDim ? SymbolKind::kArray : SymbolKind::kCommon);
        });
        break;
      case b::NodeKind::kEquate:
        t_.ForEachChild(n, [&](const b::Node& c) {
          if (c.kind == b::NodeKind::kEquated) AddSymbol(c.token, SymbolKind::kEquate);
        });
        break;
      case b::NodeKind::kAssign:
        // The assignment's first child is its target.
        if (n.child != b::kNil) AddSymbol(RootToken(t_.nodes[n.child]), SymbolKind::kVariable);
        break;
      case b::NodeKind::kName:
      case b::NodeKind::kApply:
      case b::NodeKind::kExtract:
      case b::NodeKind::kSubstring:
        if (n.is(b::kFileVar)) {
          AddSymbol(RootToken(n), SymbolKind::kFileVariable);
        } else if (n.is(b::kSets) && n.token != b::kNil && t_.TextOf(n.token)[0] != '@') {
          AddSymbol(RootToken(n), SymbolKind::kVariable);
        }
        break;
      case b::NodeKind::kClause:
        // A clause kept on one line opens no block.
        if (!n.is(b::kOneLine)) AddBlock(BlockKind::kClause, n.token, n);
        break;
      case b::NodeKind::kCase: AddBlock(BlockKind::kCase, n.first, n); break;
      case b::NodeKind::kFor: AddBlock(BlockKind::kFor, n.first, n); break;
      case b::NodeKind::kLoop: AddBlock(BlockKind::kLoop, n.first, n); break;
      case b::NodeKind::kTransaction: AddBlock(BlockKind::kTransaction, n.first, n); break;
      case b::NodeKind::kCall: Call(n); break;
      case b::NodeKind::kCommand: Command(n); break;
      case b::NodeKind::kInclude: Include(n); break;
      default: break;
    }
  }

  // Records a CALL or ENTER; any word other than ENTER counts as CALL.
  void Call(const b::Node& n) {
    if (n.token == b::kNil) return;
    const CallKind kind = n.word == b::W::kEnter ? CallKind::kEnter : CallKind::kCall;
    const std::string_view name = t_.TextOf(n.token);
    if (n.is(b::kAtVariable)) {
      // CALL @VAR: the leading @ is dropped, so variable holds VAR.
      r_.calls.push_back({kind, {}, std::string(name.substr(1)), SpanOfToken(n.token)});
      return;
    }
    // CALL *NAME and CALL !NAME name catalogued subroutines: the mark is part of the name.
    uint32_t from = n.token;
    // The previous token joins the name only when it lies inside the statement and touches the
    // name: in CALL *SUB, * at offset 5 and SUB at 6 give length 6+3-5 = 4 and target *SUB; CALL *
    // SUB keeps SUB.
    if (from > n.first && t_.token(from - 1).kind == b::TokenKind::kOperator &&
        t_.token(from - 1).offset + 1 == t_.token(from).offset)
      --from;
    const b::Token& f = t_.token(from);
    const b::Token& l = t_.token(n.token);
    const uint32_t length = l.offset + l.length - f.offset;
    r_.calls.push_back({kind, std::string(t_.text.substr(f.offset, length)), {}, SpanOf(f.offset, length)});
  }

  // CHAIN and EXECUTE keep their kind; any other word becomes PERFORM.
  void Command(const b::Node& n) {
    const CallKind kind = n.word == b::W::kChain     ? CallKind::kChain
                          : n.word == b::W::kExecute ? CallKind::kExecute
                                                     : CallKind::kPerform;
    if (n.child == b::kNil) return;
    const b::Node& c = t_.nodes[n.child];
    if (c.kind == b::NodeKind::kString) {
      const b::Token& s = t_.token(c.token);
      // The opening delimiter is always dropped, the closing one only when the string has one:
      // "LIST VOC" gives LIST VOC, an unterminated "LIST gives LIST, and "" gives an empty target.
      std::string_view text = t_.TextOf(s).substr(1);
      if (!s.is(b::kUnterminated) && !text.empty()) text.remove_suffix(1);
      r_.calls.push_back({kind, std::string(text), {}, SpanOfToken(c.token)});
    } else if (c.kind == b::NodeKind::kName) {
      r_.calls.push_back({kind, {}, Text(c.token), SpanOfToken(c.token)});
    }
  }

  // Name tokens from first up to, not including, last: two or more give FILE ITEM with any further
  // ones ignored, one gives an item with an empty file; none records nothing.
  void Include(const b::Node& n) {
    std::vector<uint32_t> names;
    for (uint32_t i = n.first; i < n.last; ++i)
      if (t_.token(i).kind == b::TokenKind::kName) names.push_back(i);
    if (names.empty()) return;
    const uint32_t item = names[names.size() >= 2 ? 1 : 0];
    r_.includes.push_back(
        {Text(n.token), names.size() >= 2 ? Text(names[0]) : std::string(), Text(item), SpanOfToken(item)});
  }

  const b::Tree& t_;
  Analysis& r_;
  bool header_ = false;
};

}  // namespace

// An explicit profile wins; kOrvane, like any kind not listed, falls through to the Orvane
// profile.
const basic::Profile& ProfileFor(const Options& options) {
  if (options.profile) return *options.profile;
  switch (options.kind) {
    case ServerKind::kVondrel: return basic::ProfileOf(basic::Dialect::kVondrel);
    case ServerKind::kQuen: return basic::ProfileOf(basic::Dialect::kQuen);
    case ServerKind::kOrvane: break;
  }
  return basic::ProfileOf(basic::Dialect::kOrvane);
}

// Both names are upper-cased first, so every test is case-blind.
bool LooksLikeIncludeItem(std::string_view file, std::string_view item) {
  const std::string f = ToUpper(file), i = ToUpper(item);
  for (std::string_view word : {"INCLUDE", "INSERT", "EQUATES", "COPYBOOK"}) {
    // A word anywhere in the file name counts, so INCLUDES and INCLUDE.BP match INCLUDE.
    if (f.find(word) != std::string::npos) return true;
  }
  // INC, INCS, COPY as the file's whole name or its first part (INC.BP, COPY.SRC).
  const std::string head = f.substr(0, f.find_first_of("._-"));
  if (head == "INC" || head == "INCS" || head == "COPY" || head == "EQU") return true;
  for (std::string_view end :
       {".H", ".INC", ".INCL", ".INCLUDE", ".INS", ".EQU", ".EQUATES", "_INC", "_H", ".COMMON"}) {
    // The item must be longer than the ending, so an item named just .H does not match.
    if (i.size() > end.size() && i.compare(i.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

basic::Lexicon LexiconOf(const Vocabulary& vocabulary) {
  basic::Lexicon l;
  l.comments = vocabulary.comment_starters();
  l.delimiters = std::string(vocabulary.delimiters());
  return l;
}

// An exact match wins even after a case-blind one: with labels Top then TOP, "TOP" finds the
// second; otherwise the first case-blind match in text order.
const Label* Analysis::FindLabel(std::string_view name) const {
  const Label* blind = nullptr;
  for (const Label& l : labels) {
    if (l.name == name) return &l;
    if (!blind && EqualsNoCase(l.name, name)) blind = &l;
  }
  return blind;
}

LexState Analysis::EntryState(int line) const {
  // Lines not listed start in the default state: not continued, depth 0.
  auto it = std::lower_bound(continued_lines.begin(), continued_lines.end(), line,
                             [](const std::pair<int, LexState>& e, int l) { return e.first < l; });
  return it != continued_lines.end() && it->first == line ? it->second : LexState{};
}

Analysis Analyze(std::string_view text, const Vocabulary& vocabulary, const Options& options) {
  Analysis result;
  result.kind = options.kind;
  basic::Options o;
  o.profile = &ProfileFor(options);
  o.lexicon = LexiconOf(vocabulary);
  // With no keywords in the vocabulary the pointer is left unset in o.
  if (!vocabulary.keywords().empty()) o.keywords = &vocabulary.keywords();
  o.fragment = options.fragment;
  // The pointers into options and vocabulary stay valid for the parse, since both outlive this
  // call.
  if (options.included_labels) o.included_labels = &*options.included_labels;
  const basic::Tree tree = basic::Parse(text, o);
  Collector(tree, result).Run();
  return result;
}

}  // namespace penlow::analysis
