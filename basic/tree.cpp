/*
 * Turns a parsed Tree back into its text, and into nested lists for reading. Unparse runs Emit
 * depth-first with one token cursor shared by reference. Each token is written with the bytes that
 * come before it, so when children nest in token order the text comes back up to its last token,
 * and Unparse then adds whatever follows it. Dump prints each top-level statement through DumpNode
 * and KindName.
 */
#include "basic/tree.h"

namespace penlow::basic {

namespace {

// Emits the node's tokens: its children's, and its own between and around them.
void Emit(const Tree& tree, const Node& node, uint32_t& at, std::string& out) {
  // Writes each token from the cursor up to end. When end is not past the cursor nothing is
  // written, so no token goes out twice; token 0 brings any text before it from offset 0.
  auto upto = [&](uint32_t end) {
    for (; at < end; ++at) {
      const Token& t = tree.token(at);
      // The blanks before a token are the text between it and the token before.
      const uint32_t from = at == 0 ? 0 : tree.token(at - 1).offset + tree.token(at - 1).length;
      // E.g. tokens at offset 0 length 2 and offset 4 length 3: the second appends bytes 2 up to
      // 7, which are its two blanks and itself.
      out.append(tree.text.substr(from, t.offset + t.length - from));
    }
  };
  // A node over tokens [0,5) with one child over [1,3) writes token 0 here, the child's tokens 1
  // and 2 by recursion, then tokens 3 and 4 after the loop.
  for (uint32_t c = node.child; c != kNil; c = tree.nodes[c].next) {
    const Node& child = tree.nodes[c];
    upto(child.first);
    Emit(tree, child, at, out);
  }
  upto(node.last);
}

// Prints (kind token flags children...), e.g. (assign = (...) (...)); of the flags, only unclosed,
// sets and file are shown.
void DumpNode(const Tree& tree, const Node& n, std::string& out) {
  out += '(';
  out += KindName(n.kind);
  if (n.token != kNil) {
    out += ' ';
    out += tree.TextOf(n.token);
  }
  if (n.is(kUnclosed)) out += " !unclosed";
  if (n.is(kSets)) out += " !sets";
  if (n.is(kFileVar)) out += " !file";
  for (uint32_t c = n.child; c != kNil; c = tree.nodes[c].next) {
    out += ' ';
    DumpNode(tree, tree.nodes[c], out);
  }
  out += ')';
}

}  // namespace

std::string Unparse(const Tree& tree) {
  std::string out;
  out.reserve(tree.text.size());
  uint32_t at = 0;
  if (tree.root != kNil) Emit(tree, tree.nodes[tree.root], at, out);
  // Blanks after the last token.
  const uint32_t tail =
      tree.lexed.tokens.empty() ? 0 : tree.lexed.tokens.back().offset + tree.lexed.tokens.back().length;
  // With no tokens, tail and at are both 0, so the whole text is copied. With tokens but no root,
  // at stays 0 and nothing is added.
  if (at == tree.lexed.tokens.size()) out.append(tree.text.substr(tail));
  return out;
}

std::string Dump(const Tree& tree) {
  std::string out;
  if (tree.root == kNil) return out;
  // Starts at the root's children, so the program node itself is not printed: each top-level
  // statement gets its own line.
  for (uint32_t c = tree.nodes[tree.root].child; c != kNil; c = tree.nodes[c].next) {
    DumpNode(tree, tree.nodes[c], out);
    out += '\n';
  }
  return out;
}

// There is no default case, so a switch warning can flag a NodeKind missing here; the final return
// covers a value outside the enumerators.
std::string_view KindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::kProgram: return "program";
    case NodeKind::kBlock: return "block";
    case NodeKind::kLabel: return "label";
    case NodeKind::kComment: return "comment";
    case NodeKind::kAssign: return "assign";
    case NodeKind::kIf: return "if";
    case NodeKind::kClause: return "clause";
    case NodeKind::kCase: return "case";
    case NodeKind::kCaseArm: return "arm";
    case NodeKind::kFor: return "for";
    case NodeKind::kNext: return "next";
    case NodeKind::kLoop: return "loop";
    case NodeKind::kLoopTest: return "test";
    case NodeKind::kTransaction: return "transaction";
    case NodeKind::kJump: return "jump";
    case NodeKind::kTarget: return "target";
    case NodeKind::kReturn: return "return";
    case NodeKind::kCall: return "call";
    case NodeKind::kCommand: return "command";
    case NodeKind::kHeader: return "header";
    case NodeKind::kLocal: return "local";
    case NodeKind::kParam: return "param";
    case NodeKind::kDeffun: return "deffun";
    case NodeKind::kDeclare: return "declare";
    case NodeKind::kDeclared: return "declared";
    case NodeKind::kEquate: return "equate";
    case NodeKind::kEquated: return "equated";
    case NodeKind::kInclude: return "include";
    case NodeKind::kDirective: return "directive";
    case NodeKind::kInactive: return "inactive";
    case NodeKind::kEnd: return "end";
    case NodeKind::kStatement: return "statement";
    case NodeKind::kBad: return "bad";
    case NodeKind::kNumber: return "number";
    case NodeKind::kString: return "string";
    case NodeKind::kName: return "name";
    case NodeKind::kApply: return "apply";
    case NodeKind::kExtract: return "extract";
    case NodeKind::kSubstring: return "substring";
    case NodeKind::kBinary: return "binary";
    case NodeKind::kUnary: return "unary";
    case NodeKind::kParen: return "paren";
    case NodeKind::kMatRef: return "mat";
    case NodeKind::kIfExpr: return "ifexpr";
    case NodeKind::kOperandWord: return "word";
  }
  return "?";
}

}  // namespace penlow::basic
