#include "analysis/analysis.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/lexer.h"
#include "analysis/words.h"

namespace penlow::analysis {

namespace {

// A token of the statement being read, which may span lines.
struct Tok {
  TokenKind kind;
  uint8_t flags;
  Kw kw;
  int line;
  int column;
  int length;
  const char* text;
  std::string_view str() const { return {text, static_cast<size_t>(length)}; }
  Span span() const { return {line, column, length}; }
  bool op(char c) const { return kind == TokenKind::kOperator && *text == c; }
  bool word() const { return kind == TokenKind::kWord; }
  bool is(TokenFlag f) const { return (flags & f) != 0; }
};

bool Is(const Tok& t, Kw kw) { return t.kw == kw; }

std::string LineRef(int line) { return std::to_string(line + 1); }

// A numeric label or one with its colon; a name alone on its line may be meant otherwise.
bool Certain(const Label& l) { return l.colon || (l.name[0] >= '0' && l.name[0] <= '9'); }

struct Open {
  BlockKind kind;
  std::string opener;  // the words that opened it, as a message names them
  Span where;
  std::string_view variable;  // FOR's
  size_t block;
};

class Analyzer {
 public:
  Analyzer(const Vocabulary& vocabulary, Analysis& result) : vocabulary_(vocabulary), r_(result) {}

  void Run(std::string_view text) {
    Lexer lexer(vocabulary_);
    LexState state;
    std::vector<Token> tokens;
    int line = 0;
    ForEachLine(text, [&](std::string_view l) {
      if (state.continued) r_.continued_lines.push_back({line, state});
      tokens.clear();
      lexer.Line(l, state, tokens);
      Line(l, line, tokens);
      if (!state.continued) Finish();
      ++line;
    });
    Finish();
    r_.line_count = line;
    Conclude();
  }

 private:
  void Line(std::string_view text, int line, const std::vector<Token>& tokens) {
    const char* base = text.data();
    // A name alone on its line that is no keyword can only be a label written without colon.
    size_t code = 0;
    for (const Token& t : tokens) code += t.kind != TokenKind::kComment && t.kind != TokenKind::kSeparator;
    if (code == 1 && tokens[0].kind == TokenKind::kWord && tokens[0].is(kStatementStart)) {
      std::string_view w = text.substr(static_cast<size_t>(tokens[0].column), static_cast<size_t>(tokens[0].length));
      if (tokens[0].word == 0 && !vocabulary_.IsKeyword(w)) {
        r_.labels.push_back({std::string(w), {line, tokens[0].column, tokens[0].length}, false, 0, 0});
        return;
      }
    }
    for (const Token& t : tokens) {
      switch (t.kind) {
        case TokenKind::kLabel:
          r_.labels.push_back({std::string(text.substr(static_cast<size_t>(t.column), static_cast<size_t>(t.length))),
                               {line, t.column, t.length},
                               t.is(kLabelColon),
                               0,
                               0});
          break;
        case TokenKind::kSeparator: Finish(); break;
        case TokenKind::kComment: break;
        default:
          if (t.is(kUnterminated)) {
            const bool quote = base[t.column] == '"' || base[t.column] == '\'';
            r_.problems.push_back(
                {{line, t.column, 1}, quote ? Severity::kError : Severity::kWarning, "unterminated string"});
          }
          statement_.push_back({t.kind, t.flags, static_cast<Kw>(t.word), line, t.column, t.length, base + t.column});
      }
    }
  }

  // One statement: its blocks at its start, its jumps anywhere, a clause opened at its end.
  void Finish() {
    if (statement_.empty()) return;
    const std::vector<Tok>& t = statement_;
    const size_t n = t.size();
    size_t k = 0;
    bool at_start = true, true_start = true;
    while (k < n) {
      if (at_start) {
        at_start = false;
        k = Start(k, true_start, at_start);
        true_start = false;
        continue;
      }
      const Tok& x = t[k];
      if (x.word()) {
        switch (x.kw) {
          case Kw::kThen:
          case Kw::kElse:
          case Kw::kLocked:
          case Kw::kDo: at_start = true; break;
          case Kw::kError: at_start = k > 0 && Is(t[k - 1], Kw::kOn); break;
          case Kw::kGosub: k = Targets(k + 1, JumpKind::kGosub); continue;
          case Kw::kGoto: k = Targets(k + 1, JumpKind::kGoto); continue;
          case Kw::kGo: {
            size_t a = k + 1;
            if (a < n && Is(t[a], Kw::kTo)) ++a;
            // GO alone may be a name: IF GO THEN ...
            if (a < n && ((t[a].word() && t[a].kw == Kw::kNone) || t[a].kind == TokenKind::kNumber)) {
              k = Targets(a, JumpKind::kGoto);
              continue;
            }
            break;
          }
          case Kw::kSetting:
            if (k + 1 < n && t[k + 1].word()) AddSymbol(t[k + 1], SymbolKind::kVariable);
            break;
          default: break;
        }
      }
      ++k;
    }

    const Tok& last = t[n - 1];
    if (last.word()) {
      const Kw kw = last.kw;
      if (kw == Kw::kThen || kw == Kw::kElse || kw == Kw::kLocked) {
        Push(BlockKind::kClause, ToUpper(last.str()), last.span());
      } else if (kw == Kw::kError && n >= 2 && Is(t[n - 2], Kw::kOn)) {
        Span s = t[n - 2].span();
        if (last.line == s.line) s.length = last.column + last.length - s.column;
        Push(BlockKind::kClause, "ON ERROR", s);
      } else if (kw == Kw::kRepeat) {
        CloseTo(BlockKind::kLoop, last, "REPEAT without LOOP");
      }
    }
    statement_.clear();
  }

  // The statement word at t[k]; returns where the scan goes on. Block ends count only where a
  // statement starts; block starts also after THEN, ELSE or LOOP on the same line.
  size_t Start(size_t k, bool true_start, bool& at_start) {
    const std::vector<Tok>& t = statement_;
    const size_t n = t.size();
    const Tok& x = t[k];
    if (!x.word()) return k + 1;
    // NAME = ..., NAME += ..., NAME(I) = ..., NAME<1,2> = ...
    if (k + 1 < n && t[k + 1].op('=')) {
      AddSymbol(x, SymbolKind::kVariable);
      return k + 2;
    }
    if (k + 2 < n && t[k + 2].op('=') && t[k + 1].kind == TokenKind::kOperator &&
        std::string_view("+-*/:").find(*t[k + 1].text) != std::string_view::npos) {
      AddSymbol(x, SymbolKind::kVariable);
      return k + 3;
    }
    const Kw kw = x.kw;
    if (kw == Kw::kNone) {
      if (k + 1 < n && (t[k + 1].op('(') || t[k + 1].op('<')) && !vocabulary_.IsKeyword(x.str()))
        AddSymbol(x, SymbolKind::kVariable);
      return k + 1;
    }
    auto next_is = [&](Kw w) { return k + 1 < n && Is(t[k + 1], w); };
    switch (kw) {
      case Kw::kGosub:
      case Kw::kGoto:
      case Kw::kGo:
      case Kw::kSetting: return k;  // the scan reads these wherever they stand
      case Kw::kThen:
      case Kw::kElse:
      case Kw::kLocked:
        // THEN or ELSE opening a line goes on with the statement of the line before.
        at_start = true;
        return k + 1;
      case Kw::kEnd:
        if (true_start) End(k);
        return k + 1;
      case Kw::kBegin:
        if (next_is(Kw::kCase)) {
          Push(BlockKind::kCase, "BEGIN CASE", Join(x, t[k + 1]));
          return k + 2;
        }
        if (next_is(Kw::kTransaction)) {
          Push(BlockKind::kTransaction, "BEGIN TRANSACTION", Join(x, t[k + 1]));
          return k + 2;
        }
        return k + 1;
      case Kw::kCase:
        if (true_start) CaseArm(x);
        return k + 1;
      case Kw::kFor: {
        std::string_view variable;
        if (k + 1 < n && t[k + 1].word()) {
          variable = t[k + 1].str();
          AddSymbol(t[k + 1], SymbolKind::kVariable);
        }
        Push(BlockKind::kFor, variable.empty() ? "FOR" : "FOR " + std::string(variable), x.span(), variable);
        return k + 1;
      }
      case Kw::kNext:
        if (true_start) Next(k);
        return k + 1;
      case Kw::kLoop:
        Push(BlockKind::kLoop, "LOOP", x.span());
        at_start = true;
        return k + 1;
      case Kw::kReturn:
        if (next_is(Kw::kTo) && k + 2 < n && (t[k + 2].word() || t[k + 2].kind == TokenKind::kNumber)) {
          AddJump(t[k + 2], JumpKind::kReturnTo);
          return k + 3;
        }
        return k + 1;
      case Kw::kCall: return Call(k + 1, CallKind::kCall);
      case Kw::kEnter: return Call(k + 1, CallKind::kEnter);
      case Kw::kChain: return Command(k + 1, CallKind::kChain);
      case Kw::kExecute: return Command(k + 1, CallKind::kExecute);
      case Kw::kPerform: return Command(k + 1, CallKind::kPerform);
      case Kw::kSubroutine:
      case Kw::kFunction:
      case Kw::kProgram:
        if (true_start && !header_ && k + 1 < n && t[k + 1].word()) {
          header_ = true;
          AddSymbol(t[k + 1], SymbolKind::kProgram);
          if (kw != Kw::kProgram && k + 2 < n && t[k + 2].op('(')) Names(k + 3, SymbolKind::kArgument);
        }
        return n;
      case Kw::kDeffun:
        if (k + 1 < n && t[k + 1].word()) AddSymbol(t[k + 1], SymbolKind::kFunction);
        return n;
      case Kw::kCommon: {
        size_t a = k + 1;
        // COMMON /NAME/ A, B
        if (a + 2 < n && t[a].op('/') && t[a + 2].op('/')) a += 3;
        Names(a, SymbolKind::kCommon);
        return n;
      }
      case Kw::kDim: Names(k + 1, SymbolKind::kArray); return n;
      case Kw::kEquate: Names(k + 1, SymbolKind::kEquate); return n;
      case Kw::kOpen: {
        int depth = 0;
        for (size_t a = k + 1; a + 1 < n; ++a) {
          if (t[a].op('(')) ++depth;
          if (t[a].op(')')) --depth;
          if (depth == 0 && Is(t[a], Kw::kTo) && t[a + 1].word()) {
            AddSymbol(t[a + 1], SymbolKind::kFileVariable);
            break;
          }
        }
        return k + 1;
      }
      case Kw::kRead:
      case Kw::kMatRead:
      case Kw::kInput:
        if (k + 1 < n && t[k + 1].word() && t[k + 1].text[0] != '@') AddSymbol(t[k + 1], SymbolKind::kVariable);
        return k + 1;
      case Kw::kMat:
        if (k + 2 < n && t[k + 1].word() && t[k + 2].op('=')) AddSymbol(t[k + 1], SymbolKind::kVariable);
        return k + 1;
      case Kw::kInclude:
      case Kw::kDollarInclude: {
        std::vector<const Tok*> names;
        for (size_t a = k + 1; a < n && t[a].kind == TokenKind::kName; ++a) names.push_back(&t[a]);
        if (!names.empty()) {
          const Tok& item = *names[names.size() >= 2 ? 1 : 0];
          r_.includes.push_back({std::string(x.str()), names.size() >= 2 ? std::string(names[0]->str()) : std::string(),
                                 std::string(item.str()), item.span()});
        }
        return n;
      }
      default: return k + 1;
    }
  }

  static Span Join(const Tok& a, const Tok& b) {
    Span s = a.span();
    if (a.line == b.line) s.length = b.column + b.length - a.column;
    return s;
  }

  // Names at the head of each comma-separated item: COMMON A, B(10); DIM X(5); EQU A TO 1, B TO 2.
  void Names(size_t from, SymbolKind kind) {
    const std::vector<Tok>& t = statement_;
    int depth = 0;
    bool expect = true;
    for (size_t a = from; a < t.size(); ++a) {
      const Tok& x = t[a];
      if (x.kind == TokenKind::kOperator) {
        if (x.op('(')) ++depth;
        if (x.op(')')) {
          if (--depth < 0) break;  // the end of an argument list
        }
        if (x.op(',') && depth == 0) expect = true;
        continue;
      }
      if (expect && depth == 0 && x.word() && x.kw != Kw::kMat) {
        AddSymbol(x, kind);
        expect = false;
      } else if (!(expect && Is(x, Kw::kMat))) {
        expect = false;
      }
    }
  }

  // GOSUB A, B, C: each target, with or without its colon.
  size_t Targets(size_t a, JumpKind kind) {
    const std::vector<Tok>& t = statement_;
    while (a < t.size() && ((t[a].word() && t[a].kw == Kw::kNone) || t[a].kind == TokenKind::kNumber)) {
      AddJump(t[a], kind);
      ++a;
      if (a < t.size() && t[a].op(':')) ++a;
      if (a + 1 < t.size() && t[a].op(',')) {
        ++a;
        continue;
      }
      break;
    }
    return a;
  }

  size_t Call(size_t a, CallKind kind) {
    const std::vector<Tok>& t = statement_;
    if (a >= t.size()) return a;
    const Tok& x = t[a];
    // CALL *NAME and CALL !NAME name catalogued subroutines.
    if ((x.op('*') || x.op('!') || x.op('-')) && a + 1 < t.size() && t[a + 1].word() && t[a + 1].line == x.line &&
        t[a + 1].column == x.column + 1) {
      Span s{x.line, x.column, t[a + 1].length + 1};
      r_.calls.push_back({kind, std::string(1, *x.text) + std::string(t[a + 1].str()), {}, s});
      return a + 2;
    }
    if (!x.word()) return a;
    if (x.text[0] == '@' && x.length > 1) {
      r_.calls.push_back({kind, {}, std::string(x.str().substr(1)), x.span()});
    } else {
      r_.calls.push_back({kind, std::string(x.str()), {}, x.span()});
    }
    return a + 1;
  }

  size_t Command(size_t a, CallKind kind) {
    const std::vector<Tok>& t = statement_;
    if (a >= t.size()) return a;
    const Tok& x = t[a];
    if (x.kind == TokenKind::kString) {
      std::string_view s = x.str().substr(1);
      if (!x.is(kUnterminated) && !s.empty()) s.remove_suffix(1);
      r_.calls.push_back({kind, std::string(s), {}, x.span()});
    } else if (x.word()) {
      r_.calls.push_back({kind, {}, std::string(x.str()), x.span()});
    }
    return a + 1;
  }

  void AddJump(const Tok& x, JumpKind kind) { r_.jumps.push_back({kind, std::string(x.str()), x.span()}); }

  void AddSymbol(const Tok& x, SymbolKind kind) { r_.symbols.push_back({std::string(x.str()), kind, x.span()}); }

  void Push(BlockKind kind, std::string opener, Span where, std::string_view variable = {}) {
    stack_.push_back({kind, std::move(opener), where, variable, r_.blocks.size()});
    r_.blocks.push_back({kind, where.line, -1});
  }

  void AddProblem(Span where, std::string message, Severity severity = Severity::kError) {
    r_.problems.push_back({where, severity, std::move(message)});
  }

  void ReportOpen(const Open& o) {
    std::string closer;
    switch (o.kind) {
      case BlockKind::kClause: closer = "END"; break;
      case BlockKind::kCase: closer = "END CASE"; break;
      case BlockKind::kFor: closer = "NEXT"; break;
      case BlockKind::kLoop: closer = "REPEAT"; break;
      case BlockKind::kTransaction: closer = "END TRANSACTION"; break;
    }
    AddProblem(o.where, o.opener + (o.kind == BlockKind::kClause ? " block has no " : " has no ") + closer);
  }

  // The blocks opened after stack_[keep] are left open by the statement that ends it: each is
  // reported at its own opening line, so one slip gives one problem where it was made.
  void PopAbove(size_t keep) {
    while (stack_.size() > keep + 1) {
      ReportOpen(stack_.back());
      stack_.pop_back();
    }
  }

  std::optional<size_t> Innermost(BlockKind kind) const {
    for (size_t i = stack_.size(); i-- > 0;)
      if (stack_[i].kind == kind) return i;
    return std::nullopt;
  }

  void Close(size_t index, int line) {
    PopAbove(index);
    r_.blocks[stack_.back().block].end_line = line;
    stack_.pop_back();
  }

  bool CloseTo(BlockKind kind, const Tok& closer, const std::string& without) {
    std::optional<size_t> i = Innermost(kind);
    if (!i) {
      AddProblem(closer.span(), without);
      return false;
    }
    Close(*i, closer.line);
    return true;
  }

  void End(size_t k) {
    const std::vector<Tok>& t = statement_;
    const Tok& x = t[k];
    if (k + 1 == t.size()) {
      // END alone ends the innermost THEN/ELSE block; with none open it ends the program.
      if (!stack_.empty() && stack_.back().kind == BlockKind::kClause) Close(stack_.size() - 1, x.line);
      return;
    }
    const Tok& y = t[k + 1];
    switch (y.kw) {
      case Kw::kCase: CloseTo(BlockKind::kCase, x, "END CASE without BEGIN CASE"); break;
      case Kw::kElse:
      case Kw::kThen:
        CloseTo(BlockKind::kClause, x, "END " + ToUpper(y.str()) + " without a THEN/ELSE block to end");
        break;
      case Kw::kTransaction: CloseTo(BlockKind::kTransaction, x, "END TRANSACTION without BEGIN TRANSACTION"); break;
      default: break;
    }
  }

  void CaseArm(const Tok& x) {
    std::optional<size_t> i = Innermost(BlockKind::kCase);
    if (!i) {
      AddProblem(x.span(), "CASE outside BEGIN CASE");
      return;
    }
    PopAbove(*i);
  }

  void Next(size_t k) {
    const std::vector<Tok>& t = statement_;
    const Tok& x = t[k];
    std::optional<size_t> i = Innermost(BlockKind::kFor);
    if (!i) {
      AddProblem(x.span(), "NEXT without FOR");
      return;
    }
    if (k + 1 < t.size() && t[k + 1].word() && !stack_[*i].variable.empty() &&
        !EqualsNoCase(t[k + 1].str(), stack_[*i].variable)) {
      const Tok& v = t[k + 1];
      // NEXT I that skips an inner FOR J closes FOR I and leaves FOR J without its NEXT.
      std::optional<size_t> outer;
      for (size_t j = *i; j-- > 0;) {
        if (stack_[j].kind == BlockKind::kFor && EqualsNoCase(stack_[j].variable, v.str())) {
          outer = j;
          break;
        }
      }
      if (outer) {
        i = outer;
      } else {
        AddProblem(v.span(), "NEXT " + std::string(v.str()) + " does not match FOR " +
                                 std::string(stack_[*i].variable) + " at line " + LineRef(stack_[*i].where.line));
      }
    }
    Close(*i, x.line);
  }

  // The program's end: blocks still open, then labels and the jumps to them.
  void Conclude() {
    while (!stack_.empty()) {
      ReportOpen(stack_.back());
      stack_.pop_back();
    }
    // Duplicates are the same name written twice (a server may tell MAIN from Main); a jump
    // finds its label case-blind, so that no spelling the server accepts is called missing.
    std::unordered_map<std::string, size_t> exact, blind;
    for (size_t i = 0; i < r_.labels.size(); ++i) {
      const Label& l = r_.labels[i];
      auto [it, fresh] = exact.emplace(l.name, i);
      if (!fresh && Certain(l) && Certain(r_.labels[it->second]))
        AddProblem(l.where,
                   "label " + l.name + " is already defined at line " + LineRef(r_.labels[it->second].where.line));
      blind.emplace(ToUpper(l.name), i);
    }
    for (const Jump& j : r_.jumps) {
      std::optional<size_t> found;
      if (auto it = exact.find(j.target); it != exact.end()) {
        found = it->second;
      } else if (auto b = blind.find(ToUpper(j.target)); b != blind.end()) {
        found = b->second;
      }
      if (!found) {
        // A label may come from an included program, which this text does not show.
        if (r_.includes.empty()) AddProblem(j.where, "label " + j.target + " is not defined");
        continue;
      }
      Label& l = r_.labels[*found];
      (j.kind == JumpKind::kGosub ? l.gosubs : l.gotos)++;
    }
    std::stable_sort(r_.problems.begin(), r_.problems.end(), [](const Problem& a, const Problem& b) {
      return a.where.line != b.where.line ? a.where.line < b.where.line : a.where.column < b.where.column;
    });
  }

  const Vocabulary& vocabulary_;
  Analysis& r_;
  std::vector<Tok> statement_;
  std::vector<Open> stack_;
  bool header_ = false;
};

}  // namespace

const Label* Analysis::FindLabel(std::string_view name) const {
  const Label* blind = nullptr;
  for (const Label& l : labels) {
    if (l.name == name) return &l;
    if (!blind && EqualsNoCase(l.name, name)) blind = &l;
  }
  return blind;
}

LexState Analysis::EntryState(int line) const {
  auto it = std::lower_bound(continued_lines.begin(), continued_lines.end(), line,
                             [](const std::pair<int, LexState>& e, int l) { return e.first < l; });
  return it != continued_lines.end() && it->first == line ? it->second : LexState{};
}

Analysis Analyze(std::string_view text, const Vocabulary& vocabulary, const Options& options) {
  Analysis result;
  result.kind = options.kind;
  Analyzer(vocabulary, result).Run(text);
  return result;
}

}  // namespace penlow::analysis
