/*
 * Re-indents BASIC text from its syntax tree. Placer walks the blocks from the root and records,
 * per line, the depth of the first statement, clause word or closer that begins it; -1 means the
 * line is unplaced, and the first depth written for a line wins. Format then marks lines to keep
 * as written (an inactive #ELSE branch, and label or comment lines as the style asks). It rebuilds
 * the text, replacing only the leading blanks of each placed, non-blank line and counting the
 * lines that changed.
 */
#include "basic/format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace penlow::basic {

namespace {

// Holds the tree and the caller's depth vector by reference; the vector needs one entry per line
// of the tree, each -1 before the first Block call.
class Placer {
 public:
  Placer(const Tree& tree, std::vector<int>& depth) : t_(tree), depth_(depth) {}

  void Block(const Node& block, int d) {
    t_.ForEachChild(block, [&](const Node& s) { Statement(s, d); });
  }

 private:
  // A line takes the depth of the first statement or block end that starts it.
  void Place(uint32_t token, int d) {
    // An absent token (kNil) or an index past the tokens places nothing.
    if (token == kNil || token >= t_.lexed.tokens.size()) return;
    // Only a token that begins its line places it: a statement after a separator, or a one-line
    // clause's statements, leave the line to whatever starts it.
    if (token != 0 && t_.token(token - 1).kind != TokenKind::kNewline) return;
    // The line after a continued line end (a trailing comma) still belongs to the statement above,
    // so it is never placed and keeps its own blanks.
    if (token != 0 && t_.token(token - 1).is(kContinued)) return;
    const int line = t_.PositionOf(t_.token(token).offset).line;
    if (depth_[static_cast<size_t>(line)] < 0) depth_[static_cast<size_t>(line)] = d;
  }

  // The first child of the kind.
  const Node* Child(const Node& n, NodeKind kind) const {
    for (uint32_t c = n.child; c != kNil; c = t_.nodes[c].next)
      if (t_.nodes[c].kind == kind) return &t_.nodes[c];
    return nullptr;
  }

  // Block constructs indent their body one level and put the closing line back at d: a FOR at
  // depth 1 has its body at 2 and its NEXT line at 1, since end is the closer's token.
  void Statement(const Node& s, int d) {
    Place(s.first, d);
    switch (s.kind) {
      case NodeKind::kFor:
      case NodeKind::kLoop:
      case NodeKind::kTransaction:
      case NodeKind::kLocal:
        if (const Node* body = Child(s, NodeKind::kBlock)) Block(*body, d + 1);
        Place(s.end, d);
        return;
      // BEGIN CASE at depth d puts statements before the first CASE and each CASE line at d+1, an
      // arm's body at d+2 and END CASE at d; at d 0 that is 0, 1, 2, 0.
      case NodeKind::kCase:
        t_.ForEachChild(s, [&](const Node& c) {
          if (c.kind == NodeKind::kBlock) Block(c, d + 1);
          if (c.kind == NodeKind::kCaseArm) {
            Place(c.first, d + 1);
            if (const Node* body = Child(c, NodeKind::kBlock)) Block(*body, d + 2);
          }
        });
        Place(s.end, d);
        return;
      // A loop test keeps its condition statement (WHILE READNEXT ID ELSE ...) as a child, so
      // clauses are looked for one level down, at the test's own depth.
      case NodeKind::kLoopTest: t_.ForEachChild(s, [&](const Node& c) { Clauses(c, d); }); return;
      // Every other statement, IF included, may carry clauses; one with none places only its first
      // line.
      default: Clauses(s, d); return;
    }
  }

  // THEN, ELSE, LOCKED and ON ERROR blocks one deeper, their END back at the statement's depth.
  void Clauses(const Node& s, int d) {
    t_.ForEachChild(s, [&](const Node& c) {
      if (c.kind != NodeKind::kClause) return;
      Place(c.token, d);
      const Node* body = Child(c, NodeKind::kBlock);
      if (!body) return;
      if (c.is(kOneLine)) {
        Block(*body, d);  // statements on the clause's line; a block they open goes deeper
      } else {
        Block(*body, d + 1);
        Place(c.end, d);
      }
    });
  }

  const Tree& t_;
  std::vector<int>& depth_;
};

}  // namespace

Formatted Format(const Tree& tree, const FormatStyle& style) {
  Formatted out;
  const size_t lines = tree.lexed.line_starts.size();
  out.lines = static_cast<int>(lines);
  std::vector<int> depth(lines, -1);
  if (tree.root != kNil) Placer(tree, depth).Block(tree.nodes[tree.root], 0);
  // Lines kept as written whatever their place: labels, comments (by style), a #ELSE branch.
  std::vector<bool> keep(lines, false);
  for (const Node& n : tree.nodes) {
    if (n.kind == NodeKind::kInactive && n.first < n.last) {
      const int a = tree.PositionOf(tree.token(n.first).offset).line;
      const int b = tree.PositionOf(tree.token(n.last - 1).offset).line;
      for (int l = a; l <= b; ++l) keep[static_cast<size_t>(l)] = true;
    }
  }
  for (size_t i = 0; i < tree.lexed.tokens.size(); ++i) {
    const Token& t = tree.token(static_cast<uint32_t>(i));
    // Only a line's first token decides: a label or comment later on the line leaves the line to
    // the placer.
    const bool first = i == 0 || tree.token(static_cast<uint32_t>(i - 1)).kind == TokenKind::kNewline;
    if (!first) continue;
    const bool label = t.kind == TokenKind::kLabel && style.keep_labels;
    const bool comment = t.kind == TokenKind::kComment && style.keep_comments;
    if (label || comment) keep[static_cast<size_t>(tree.PositionOf(t.offset).line)] = true;
  }

  const std::string_view text = tree.text;
  out.text.reserve(text.size() + text.size() / 8);
  for (size_t l = 0; l < lines; ++l) {
    const size_t start = tree.lexed.line_starts[l];
    const size_t next = l + 1 < lines ? tree.lexed.line_starts[l + 1] : text.size();
    // The line's own text ends at its line end, which is kept as it is.
    size_t stop = next;
    while (stop > start && (text[stop - 1] == '\n' || text[stop - 1] == '\r') && l + 1 < lines) --stop;
    // For the last line, stop is its first CR or LF, or the text's end when it has neither, so any
    // line end there is copied after the new blanks.
    if (l + 1 == lines) {
      const void* cr = std::memchr(text.data() + start, '\r', next - start);
      const void* lf = std::memchr(text.data() + start, '\n', next - start);
      const char* e = text.data() + next;
      if (cr) e = std::min(e, static_cast<const char*>(cr));
      if (lf) e = std::min(e, static_cast<const char*>(lf));
      stop = static_cast<size_t>(e - text.data());
    }
    const std::string_view line = text.substr(start, stop - start);
    const size_t lead = line.find_first_not_of(" \t");
    if (depth[l] < 0 || keep[l] || lead == std::string_view::npos) {
      out.text.append(text.substr(start, next - start));
      continue;
    }
    // Margin plus depth times indent, never below zero: margin 0, indent 3 and depth 2 give 6
    // spaces.
    const size_t want = static_cast<size_t>(std::max(0, style.margin + depth[l] * style.indent));
    // A line counts as changed when its blank count differs or its blanks hold a tab, since placed
    // lines get spaces only, even at the same width.
    if (lead != want || line.substr(0, lead).find('\t') != std::string_view::npos) ++out.changed;
    out.text.append(want, ' ');
    out.text.append(line.substr(lead));
    out.text.append(text.substr(stop, next - stop));
  }
  return out;
}

}  // namespace penlow::basic
