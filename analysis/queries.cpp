/*
 * Answers editor queries over a program's text and its Analysis: the token, name and definition
 * under a position, references, an outline, included items, completions and fold levels. Most of
 * them re-lex a single line with the entry state Analysis.EntryState gives, so the Analysis must
 * come from the same text. FindReferences and IncludedItems instead lex or parse the whole text
 * again, after a cheap substring test that returns early when the name cannot occur.
 */
#include "analysis/queries.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "analysis/words.h"

namespace penlow::analysis {

namespace {

// The end is inclusive: a span at column 4 of length 3 holds columns 4 to 7, so a cursor just
// after a name still hits it.
bool In(const Span& s, Position p) {
  return s.line == p.line && s.column <= p.column && p.column <= s.column + s.length;
}

// Orders by line then column only; std::unique later uses Span's ==, which also compares length.
bool Before(const Span& a, const Span& b) { return a.line != b.line ? a.line < b.line : a.column < b.column; }

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool ContainsNoCase(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  // a is the upper-case first letter and b its lower case (a itself for a non-letter), so most
  // positions are rejected by one compare before the full case-blind match.
  const char a = Upper(name[0]), b = a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a;
  for (size_t i = 0; i + name.size() <= text.size(); ++i) {
    if (text[i] != a && text[i] != b) continue;
    if (EqualsNoCase(text.substr(i, name.size()), name)) return true;
  }
  return false;
}

// A new Lexer is built on each call.
std::vector<Token> LexLine(std::string_view line, const Analysis& analysis, const Vocabulary& vocabulary, int n) {
  LexState state = analysis.EntryState(n);
  std::vector<Token> tokens;
  Lexer(vocabulary).Line(line, state, tokens);
  return tokens;
}

std::string_view TextOf(std::string_view line, const Token& t) {
  return line.substr(static_cast<size_t>(t.column), static_cast<size_t>(t.length));
}

std::string_view CallWord(CallKind kind) {
  switch (kind) {
    case CallKind::kCall: return "CALL";
    case CallKind::kChain: return "CHAIN";
    case CallKind::kEnter: return "ENTER";
    case CallKind::kExecute: return "EXECUTE";
    case CallKind::kPerform: return "PERFORM";
  }
  // Reached only for a value outside the listed kinds.
  return "CALL";
}

}  // namespace

// A token holding the column wins; failing that, a word, number, label or name ending exactly at
// the column is taken, so in "X = FOO" column 7 finds FOO.
std::optional<TokenAtPosition> TokenAt(std::string_view text, const Analysis& analysis, const Vocabulary& vocabulary,
                                       Position position) {
  std::optional<std::string_view> line = NthLine(text, position.line);
  if (!line) return std::nullopt;
  std::vector<Token> tokens = LexLine(*line, analysis, vocabulary, position.line);
  const Token* after = nullptr;
  for (const Token& t : tokens) {
    if (t.column <= position.column && position.column < t.column + t.length) return TokenAtPosition{t, *line};
    if (t.column + t.length == position.column && (t.kind == TokenKind::kWord || t.kind == TokenKind::kNumber ||
                                                   t.kind == TokenKind::kLabel || t.kind == TokenKind::kName))
      after = &t;
  }
  if (after) return TokenAtPosition{*after, *line};
  return std::nullopt;
}

// Labels and includes are ordered by position; external calls follow in order of first appearance,
// one entry for each kind and name with a count.
std::vector<OutlineEntry> Outline(const Analysis& a) {
  std::vector<OutlineEntry> out;
  for (size_t n = 0; n < a.labels.size(); ++n) {
    const Label& l = a.labels[n];
    int last = std::max(l.where.line, a.line_count - 1);
    for (size_t k = n + 1; k < a.labels.size(); ++k)
      if (a.labels[k].where.line > l.where.line) {
        last = a.labels[k].where.line - 1;
        break;
      }
    out.push_back({l.gosubs > 0 ? OutlineKind::kSubroutine : OutlineKind::kLabel, l.name,
                   l.gosubs > 0 ? "GOSUB" : (l.gotos > 0 ? "GOTO" : ""), l.where, l.gosubs + l.gotos, last});
  }
  for (const Include& i : a.includes)
    out.push_back(
        {OutlineKind::kInclude, i.file.empty() ? i.item : i.file + " " + i.item, ToUpper(i.statement), i.where, 0});
  std::stable_sort(out.begin(), out.end(),
                   [](const OutlineEntry& x, const OutlineEntry& y) { return Before(x.where, y.where); });

  std::map<std::pair<CallKind, std::string>, size_t> seen;
  for (const ExternalCall& c : a.calls) {
    // A call through a variable is listed as @VAR.
    std::string name = c.target.empty() ? "@" + c.variable : c.target;
    // The stored index is out.size() before the push, which is where the new entry goes; out only
    // grows, so it stays valid.
    auto [it, fresh] = seen.emplace(std::make_pair(c.kind, name), out.size());
    if (fresh) {
      out.push_back({OutlineKind::kExternalCall, std::move(name), std::string(CallWord(c.kind)), c.where, 1});
    } else {
      ++out[it->second].calls;
    }
  }
  return out;
}

// Checks in a fixed order: jump targets, labels, calls, includes, program headers, and last the
// plain word under the cursor.
std::optional<NameRef> NameAt(std::string_view text, const Analysis& a, const Vocabulary& vocabulary, Position p) {
  for (const Jump& j : a.jumps)
    if (In(j.where, p)) return NameRef{NameKind::kLabel, j.target, {}};
  for (const Label& l : a.labels)
    if (In(l.where, p)) return NameRef{NameKind::kLabel, l.name, {}};
  for (const ExternalCall& c : a.calls) {
    if (!In(c.where, p)) continue;
    // EXECUTE and PERFORM strings are not program names, so such a call falls through to the next
    // one that holds the position.
    if (!c.target.empty() && (c.kind == CallKind::kCall || c.kind == CallKind::kEnter || c.kind == CallKind::kChain))
      return NameRef{NameKind::kProgram, c.target, {}, c.kind};
    if (!c.variable.empty()) return NameRef{NameKind::kVariable, c.variable, {}};
  }
  // Any position on an include's line names its item, not only the item's span.
  for (const Include& i : a.includes)
    if (i.where.line == p.line) return NameRef{NameKind::kInclude, i.item, i.file};
  for (const Symbol& s : a.symbols)
    if (s.kind == SymbolKind::kProgram && In(s.where, p)) return NameRef{NameKind::kProgram, s.name, {}};
  std::optional<TokenAtPosition> at = TokenAt(text, a, vocabulary, p);
  if (!at || at->token.kind != TokenKind::kWord) return std::nullopt;
  std::string_view word = at->text();
  // Keywords and words Classify knows are not variables.
  if (vocabulary.IsKeyword(word) || Classify(word) != Kw::kNone) return std::nullopt;
  return NameRef{NameKind::kVariable, std::string(word), {}};
}

// Labels go through FindLabel; variables take the first exact symbol in text order, else the first
// case-blind one, skipping program headers; any other kind has no definition here.
std::optional<Span> DefinitionOf(const Analysis& a, const NameRef& name) {
  if (name.kind == NameKind::kLabel) {
    const Label* l = a.FindLabel(name.name);
    if (l) return l->where;
    return std::nullopt;
  }
  if (name.kind != NameKind::kVariable) return std::nullopt;
  const Symbol* blind = nullptr;
  for (const Symbol& s : a.symbols) {
    if (s.kind == SymbolKind::kProgram) continue;
    if (s.name == name.name) return s.where;
    if (!blind && EqualsNoCase(s.name, name.name)) blind = &s;
  }
  if (blind) return blind->where;
  return std::nullopt;
}

namespace {

// A variable's uses, read token by token a line at a time: nothing is kept but the places found.
// The words after GOSUB, GOTO, GO TO and RETURN TO (and their lists) and after CALL or ENTER
// name labels and programs; CALL @VAR and ENTER @VAR name the variable VAR.
void VariableReferences(std::string_view text, const Vocabulary& vocabulary, const Options& options,
                        std::string_view name, std::vector<Span>& out) {
  const basic::Lexicon lexicon = LexiconOf(vocabulary);
  // Byte offset where the current line starts in text; it lives outside the callback so it
  // survives from one call to the next, and each column is a token's offset minus it.
  uint32_t line_start = 0;
  basic::LexLines(text, lexicon, ProfileFor(options), [&](int line, std::span<const basic::Token> tokens) {
    // kJump expects a label after GOSUB or GOTO, kTarget has just seen one, kGo and kReturn wait
    // for TO, and kCall follows CALL or ENTER.
    enum class After { kNothing, kJump, kTarget, kGo, kReturn, kCall } after = After::kNothing;
    for (const basic::Token& t : tokens) {
      const std::string_view w = text.substr(t.offset, t.length);
      if (t.kind == basic::TokenKind::kNewline) {
        line_start = t.offset + t.length;
        continue;
      }
      // A number after GOSUB or GOTO is a numeric label, not a use.
      if (t.kind == basic::TokenKind::kNumber && after == After::kJump) {
        after = After::kTarget;
        continue;
      }
      if (t.kind == basic::TokenKind::kOperator) {
        // In a list, a comma expects the next target and a label's colon is skipped: GOSUB A:, B
        // skips both A and B.
        if (after == After::kTarget && (w == "," || w == ":")) {
          if (w == ",") after = After::kJump;
          continue;
        }
        // The * ! or - of a catalogued name keeps the CALL state for the word after it.
        if (after == After::kCall && (w == "*" || w == "!" || w == "-")) continue;
        after = After::kNothing;
        continue;
      }
      if (t.kind != basic::TokenKind::kWord) {
        after = After::kNothing;
        continue;
      }
      const Span span{line, static_cast<int>(t.offset - line_start), static_cast<int>(t.length)};
      switch (after) {
        case After::kJump: after = After::kTarget; continue;
        case After::kGo:
        case After::kReturn:
          if (t.word == basic::W::kTo) {
            after = After::kJump;
            continue;
          }
          if (after == After::kGo) {
            after = After::kTarget;
            continue;
          }
          // RETURN followed by anything but TO: the word is checked as usual.
          break;
        case After::kCall:
          // CALL @VAR counts as a use of VAR; a plain name after CALL is a program and is skipped.
          if (w[0] == '@' && EqualsNoCase(w.substr(1), name)) out.push_back(span);
          after = After::kNothing;
          continue;
        default: break;
      }
      after = After::kNothing;
      // Any other word is compared case-blind, including a keyword that matches the name.
      if (EqualsNoCase(w, name)) out.push_back(span);
      switch (t.word) {
        case basic::W::kGosub:
        case basic::W::kGoto: after = After::kJump; break;
        case basic::W::kGo: after = After::kGo; break;
        case basic::W::kReturn: after = After::kReturn; break;
        case basic::W::kCall:
        case basic::W::kEnter: after = After::kCall; break;
        default: break;
      }
    }
  });
}

}  // namespace

// Gives, for each INCLUDE or $INCLUDE statement, its last operand: the item of FILE ITEM or of
// ITEM alone.
std::vector<std::string> IncludedItems(std::string_view text, const Vocabulary& vocabulary, const Options& options) {
  std::vector<std::string> out;
  if (!ContainsNoCase(text, "INCLUDE") && !ContainsNoCase(text, "INSERT")) return out;
  const basic::Lexicon lexicon = LexiconOf(vocabulary);
  basic::LexLines(text, lexicon, ProfileFor(options), [&](int, std::span<const basic::Token> tokens) {
    bool include = false;
    std::string_view item;
    for (const basic::Token& t : tokens) {
      // Any word token resets the flag, so only operands after an include word are taken.
      if (t.kind == basic::TokenKind::kWord)
        include = t.word == basic::W::kInclude || t.word == basic::W::kDollarInclude;
      else if (include && t.kind == basic::TokenKind::kName)
        item = text.substr(t.offset, t.length);  // the last operand: FILE ITEM or ITEM
      if (t.kind == basic::TokenKind::kSeparator || t.kind == basic::TokenKind::kNewline) {
        // A statement's item is recorded at its separator or newline, and any left at the end of a
        // line's tokens is recorded there.
        if (!item.empty()) out.emplace_back(item);
        item = {};
        include = false;
      }
    }
    if (!item.empty()) out.emplace_back(item);
  });
  return out;
}

std::vector<Span> FindReferences(std::string_view text, const Vocabulary& vocabulary, const NameRef& name,
                                 const Options& options) {
  std::vector<Span> out;
  // Program and include names are tested as written, labels and variables case-blind; a miss
  // returns with no lexing.
  if (name.kind == NameKind::kProgram || name.kind == NameKind::kInclude) {
    if (name.name.empty() || text.find(name.name) == std::string_view::npos) return out;
  } else if (!ContainsNoCase(text, name.name)) {
    return out;
  }
  if (name.kind == NameKind::kVariable) {
    // Variables need only a lexing pass; the other kinds parse the whole text with Analyze.
    VariableReferences(text, vocabulary, options, name.name, out);
    std::sort(out.begin(), out.end(), Before);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  const Analysis a = Analyze(text, vocabulary, options);
  switch (name.kind) {
    case NameKind::kLabel:
      for (const Label& l : a.labels)
        if (EqualsNoCase(l.name, name.name)) out.push_back(l.where);
      for (const Jump& j : a.jumps)
        if (EqualsNoCase(j.target, name.name)) out.push_back(j.where);
      break;
    case NameKind::kProgram:
      for (const ExternalCall& c : a.calls)
        if (c.target == name.name && c.kind != CallKind::kExecute && c.kind != CallKind::kPerform)
          out.push_back(c.where);
      for (const Symbol& s : a.symbols)
        if (s.kind == SymbolKind::kProgram && s.name == name.name) out.push_back(s.where);
      break;
    case NameKind::kInclude:
      for (const Include& i : a.includes)
        if (i.item == name.name && (name.file.empty() || i.file.empty() || i.file == name.file)) out.push_back(i.where);
      break;
    case NameKind::kVariable: break;
  }
  std::sort(out.begin(), out.end(), Before);
  // Drops spans equal in line, column and length.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Completion CompleteAt(std::string_view text, const Analysis& a, const Vocabulary& vocabulary, Position p,
                      const std::vector<std::string>& program_names) {
  Completion c;
  c.column = p.column;
  std::optional<std::string_view> found = NthLine(text, p.line);
  std::string_view line = found ? *found : std::string_view();
  // A position past the line's end is clamped to it; a missing line gives an empty line and column
  // 0.
  const int col = std::clamp(p.column, 0, static_cast<int>(line.size()));
  c.column = col;
  std::vector<Token> tokens = LexLine(line, a, vocabulary, p.line);
  for (const Token& t : tokens) {
    if (t.kind != TokenKind::kString && t.kind != TokenKind::kComment) continue;
    const bool open_end = t.kind == TokenKind::kComment || t.is(kUnterminated);
    // Inside a string or comment there is nothing to complete; at the very end of a comment or
    // unterminated string the cursor is still inside, while at an opening delimiter it is not.
    if (t.column < col && (col < t.column + t.length || (open_end && col == t.column + t.length))) return c;
  }
  int start = col;
  while (start > 0 && IsNameChar(line[static_cast<size_t>(start - 1)])) --start;
  c.column = start;
  c.prefix = std::string(line.substr(static_cast<size_t>(start), static_cast<size_t>(col - start)));

  // The tokens before the prefix, to tell what kind of name goes here.
  std::vector<const Token*> before;
  for (const Token& t : tokens)
    if (t.column + t.length <= start && t.kind != TokenKind::kComment) before.push_back(&t);
  auto word = [&](size_t i) {
    return before[i]->kind == TokenKind::kWord ? Classify(TextOf(line, *before[i])) : Kw::kNone;
  };
  auto is_op = [&](size_t i, char ch) {
    return before[i]->kind == TokenKind::kOperator && line[before[i]->column] == ch;
  };
  enum { kCode, kLabels, kPrograms } context = kCode;
  // Walks back from the token nearest the prefix; only the comma case continues, every other path
  // stops after one token.
  for (size_t i = before.size(); i-- > 0;) {
    const Kw w = word(i);
    // GOSUB, GOTO and GO, or TO after GO or RETURN, mean a label goes here.
    if (w == Kw::kGosub || w == Kw::kGoto || w == Kw::kGo ||
        (w == Kw::kTo && i > 0 && (word(i - 1) == Kw::kGo || word(i - 1) == Kw::kReturn))) {
      context = kLabels;
    } else if ((w == Kw::kCall || w == Kw::kEnter) && i + 1 == before.size()) {
      context = kPrograms;
    } else if (is_op(i, ',') && i > 0) {
      // ON X GOSUB A, B, ...: step back over the previous target.
      size_t j = i - 1;
      if (is_op(j, ':') && j > 0) --j;
      // In ON X GOSUB A, B the comma steps back to A, and the next step reaches GOSUB.
      if (before[j]->kind == TokenKind::kWord || before[j]->kind == TokenKind::kNumber) {
        i = j;
        continue;
      }
    }
    break;
  }

  auto add = [&](std::string_view name, CompletionKind kind) {
    // Prefixes match case-blind; the sets give each name once, in sorted order, and keywords
    // follow the variables in the vocabulary's order.
    if (StartsNoCase(name, c.prefix)) c.items.push_back({std::string(name), kind});
  };
  if (context == kLabels) {
    std::set<std::string> names;
    for (const Label& l : a.labels) names.insert(l.name);
    for (const std::string& n : names) add(n, CompletionKind::kLabel);
  } else if (context == kPrograms) {
    std::set<std::string> names(program_names.begin(), program_names.end());
    for (const std::string& n : names) add(n, CompletionKind::kProgram);
  } else {
    std::set<std::string> names;
    for (const Symbol& s : a.symbols)
      if (s.kind != SymbolKind::kProgram) names.insert(s.name);
    for (const std::string& n : names) add(n, CompletionKind::kVariable);
    for (const std::string& k : vocabulary.keywords()) add(k, CompletionKind::kKeyword);
  }
  return c;
}

// Counts each line's fold level with a difference array: a block adds one level to the lines
// strictly between its start and end.
std::vector<FoldLine> FoldLines(const Analysis& a) {
  std::vector<FoldLine> out(static_cast<size_t>(a.line_count));
  std::vector<int> delta(static_cast<size_t>(a.line_count) + 1, 0);
  for (const Block& b : a.blocks) {
    // Open blocks (end -1), blocks with no line between start and end, and ends past the text are
    // skipped.
    if (b.end_line <= b.start_line + 1 || b.end_line > a.line_count) continue;
    out[static_cast<size_t>(b.start_line)].header = true;
    ++delta[static_cast<size_t>(b.start_line + 1)];
    --delta[static_cast<size_t>(b.end_line)];
  }
  int level = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    level += delta[i];
    out[i].level = level;
  }
  return out;
}

}  // namespace penlow::analysis
