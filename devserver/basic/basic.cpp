/*
 * Runs BASIC program text through the shared BASIC front end to produce the development server's
 * check results, error listings, object records and re-indented text. Each field mark is replaced
 * by a newline one character for one, so offsets of tokens and problems found in the copy are
 * offsets in the original program. object_code and format rely on this to copy or rewrite the
 * original bytes. The two profile functions pick a dialect's rules from an account's flavour or
 * BASICTYPE. No state is kept between calls.
 */
#include "basic.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <span>

#include "basic/format.h"
#include "basic/tree.h"
#include "devserver/text.h"
#include "zelrpc/marks.h"

namespace devserver::basic {

namespace {

namespace fe = penlow::basic;
using text::upper;

// The program as the front end reads it: a record's field marks end its lines. The copy keeps
// the text's length, so positions in it are positions in the program.
std::string as_lines(std::string_view program) {
  std::string text(program);
  // Replacing one character with one keeps every offset valid in both texts.
  std::replace(text.begin(), text.end(), zelrpc::kFieldMark, '\n');
  return text;
}

}  // namespace

// A CR is dropped only before an LF, not before a field mark. An unterminated last line is kept,
// but a terminator at the very end adds no empty line: "A\nB\n" gives two lines, "A\nB" gives two
// as well.
std::vector<std::string_view> split_lines(std::string_view program) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < program.size(); ++i) {
    char c = program[i];
    if (c == '\n' || c == zelrpc::kFieldMark) {
      size_t end = i;
      if (c == '\n' && end > start && program[end - 1] == '\r') --end;
      lines.push_back(program.substr(start, end - start));
      start = i + 1;
    }
  }
  if (start < program.size()) lines.push_back(program.substr(start));
  return lines;
}

const penlow::basic::Profile& orvane_profile(std::string_view flavour) {
  // The flavour is compared upper-cased, so "pick" and "GANTH" both take profile 'P'. An unknown
  // or empty flavour takes the dialect's default profile.
  const std::string f = upper(flavour);
  if (f == "GANTH" || f == "PICK") return fe::ProfileOf(fe::Dialect::kOrvane, 'P');
  if (f == "REALITY") return fe::ProfileOf(fe::Dialect::kOrvane, 'R');
  if (f == "INFORMATION" || f == "PIOPEN" || f == "IN2") return fe::ProfileOf(fe::Dialect::kOrvane, 'M');
  if (f == "IDEAL") return fe::ProfileOf(fe::Dialect::kOrvane, 'U');
  return fe::ProfileOf(fe::Dialect::kOrvane);
}

const penlow::basic::Profile& vondrel_profile(std::string_view basic_type) {
  // An empty BASICTYPE is read as 'U'; otherwise only its first character is used.
  return fe::ProfileOf(fe::Dialect::kVondrel, basic_type.empty() ? 'U' : basic_type[0]);
}

std::vector<std::string> error_listing(std::string_view program, const CheckResult& check) {
  std::vector<std::string> out;
  auto lines = split_lines(program);
  for (const auto& e : check.errors) {
    char num[32];
    std::snprintf(num, sizeof num, "%04d ", e.line);
    std::string_view src = e.line >= 1 && static_cast<size_t>(e.line) <= lines.size() ? lines[e.line - 1] : "";
    out.push_back(num + std::string(src));
    out.push_back("*** Error line " + std::to_string(e.line) + ": " + e.message);
  }
  return out;
}

CheckResult check(std::string_view program, const penlow::basic::Profile* profile) {
  const std::string text = as_lines(program);
  fe::Options options;
  options.profile = profile;
  const fe::Tree tree = fe::Parse(text, options);
  CheckResult result;
  result.lines = tree.LineCount();
  for (const fe::Node& n : tree.nodes) {
    // Only the node kinds listed here count as statements; any other kind adds nothing.
    switch (n.kind) {
      case fe::NodeKind::kAssign:
      case fe::NodeKind::kIf:
      case fe::NodeKind::kCase:
      case fe::NodeKind::kCaseArm:
      case fe::NodeKind::kFor:
      case fe::NodeKind::kNext:
      case fe::NodeKind::kLoop:
      case fe::NodeKind::kLoopTest:
      case fe::NodeKind::kTransaction:
      case fe::NodeKind::kJump:
      case fe::NodeKind::kReturn:
      case fe::NodeKind::kCall:
      case fe::NodeKind::kCommand:
      case fe::NodeKind::kHeader:
      case fe::NodeKind::kLocal:
      case fe::NodeKind::kDeffun:
      case fe::NodeKind::kDeclare:
      case fe::NodeKind::kEquate:
      case fe::NodeKind::kInclude:
      case fe::NodeKind::kEnd:
      case fe::NodeKind::kStatement: ++result.statements; break;
      default: break;
    }
  }
  for (const fe::Problem& p : tree.problems) {
    // Warnings and other lower severities are dropped. The +1 turns the position's line into the
    // 1-based line that Diagnostic holds.
    if (p.severity != fe::Severity::kError) continue;
    result.errors.push_back({tree.PositionOf(p.offset).line + 1, p.message});
  }
  // The set removes duplicate labels and sorts them, so "100" comes before "SHOW.ONE".
  std::set<std::string> labels;
  for (const fe::LabelDef& l : tree.labels) labels.insert(upper(tree.TextOf(l.token)));
  result.labels.assign(labels.begin(), labels.end());
  return result;
}

std::string object_code(std::string_view program, std::string_view name) {
  // The record is the header "PENLOW-OBJECT 1", then the name, then one field per statement line,
  // each separated by a field mark.
  std::string out = "PENLOW-OBJECT 1";
  out += zelrpc::kFieldMark;
  out += name;
  const std::string text = as_lines(program);
  // Each line that holds a statement, without its indentation; comments and blank lines go.
  fe::LexLines(text, {}, fe::ProfileOf(fe::Dialect::kOrvane), [&](int, std::span<const fe::Token> tokens) {
    const fe::Token* first = nullptr;
    const fe::Token* last = nullptr;
    for (const fe::Token& t : tokens) {
      if (t.kind == fe::TokenKind::kNewline || t.kind == fe::TokenKind::kComment) continue;
      if (!first) first = &t;
      last = &t;
    }
    // A line holding only newline and comment tokens adds no field. Otherwise the text from the
    // first kept token to the end of the last one is copied from the original, so "  CRT 1"
    // becomes "CRT 1".
    if (!first) return;
    out += zelrpc::kFieldMark;
    out.append(program.substr(first->offset, last->offset + last->length - first->offset));
  });
  return out;
}

FormatResult format(std::string_view program, int margin, int indent) {
  const std::string text = as_lines(program);
  fe::Tree tree = fe::Parse(text);
  // The same offsets in the program itself, so that its own line ends (marks included) come back.
  tree.text = program;
  fe::FormatStyle style;
  style.margin = margin;
  style.indent = indent;
  const fe::Formatted f = fe::Format(tree, style);
  return {f.text, f.lines, f.changed};
}

}  // namespace devserver::basic
