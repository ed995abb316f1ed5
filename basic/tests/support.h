// What the front end's tests share: programs written as lists of lines, problems as a person
// reads them, and a check that a tree's nodes nest and cover the text in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "basic/tree.h"

namespace penlow::basic::testing {

inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

// "line:column: error: message" from 1, one a line.
inline std::string Reported(const Tree& tree) {
  std::string s;
  for (const Problem& p : tree.problems) {
    const Position at = tree.PositionOf(p.offset);
    s += std::to_string(at.line + 1) + ":" + std::to_string(at.column + 1) + ": " +
         (p.severity == Severity::kError ? "error: " : "warning: ") + p.message + "\n";
  }
  return s;
}

// "" when every node's children lie in order inside it and the root covers every token; else
// what is wrong where.
inline std::string Misnested(const Tree& tree) {
  std::string why;
  auto check = [&](auto&& self, uint32_t index) -> void {
    const Node& n = tree.nodes[index];
    if (n.first > n.last) why += std::string(KindName(n.kind)) + " ends before it starts\n";
    if (n.token != kNil && (n.token < n.first || n.token >= n.last) && n.kind != NodeKind::kApply &&
        n.kind != NodeKind::kExtract && n.kind != NodeKind::kSubstring)
      why += std::string(KindName(n.kind)) + " names a token outside it\n";
    uint32_t at = n.first;
    for (uint32_t c = n.child; c != kNil; c = tree.nodes[c].next) {
      const Node& child = tree.nodes[c];
      if (child.first < at || child.last > n.last)
        why += std::string(KindName(child.kind)) + " at token " + std::to_string(child.first) + " lies outside its " +
               std::string(KindName(n.kind)) + "\n";
      at = child.last;
      self(self, c);
    }
  };
  if (tree.root == kNil) return "no root\n";
  check(check, tree.root);
  if (tree.nodes[tree.root].first != 0 || tree.nodes[tree.root].last != tree.lexed.tokens.size())
    why += "the program does not cover every token\n";
  return why;
}

}  // namespace penlow::basic::testing
