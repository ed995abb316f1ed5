#include "basic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "devserver/text.h"
#include "basic/tree.h"
#include "zelrpc/marks.h"

namespace devserver::basic {
namespace {

enum class Tok { Word, Number, String, Punct };

struct Token {
  Tok kind;
  std::string text;  // upper-cased for words
};

struct Statement {
  std::vector<Token> tokens;
  bool comment = false;
};

// One line cut into its label and statements.
struct Line {
  std::string label;  // empty when none
  std::vector<Statement> statements;
  std::string error;  // a lexical fault of the line
};

bool word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '$'; }
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' || c == '%' || c == '@';
}

using text::upper;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_comment_start(std::string_view s) {
  s = trim(s);
  if (s.empty()) return false;
  if (s[0] == '*' || s[0] == '!') return true;
  return s.size() >= 3 && upper(s.substr(0, 3)) == "REM" && (s.size() == 3 || !word_char(s[3]));
}

// A value may follow these, so a quote after them opens a string; after a value it cannot.
bool expects_value(const std::vector<Token>& t) {
  if (t.empty()) return true;
  const Token& last = t.back();
  if (last.kind == Tok::Punct) return last.text != ")" && last.text != "]";
  return last.kind == Tok::Word;  // PRINT 'x', CRT \y\ ...
}

Line lex_line(std::string_view text) {
  Line line;
  size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
  };
  skip_space();
  // A label: a number, or a name followed by a colon, at the start of the line.
  if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    size_t j = i;
    while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    line.label = std::string(text.substr(i, j - i));
    i = j;
    if (i < text.size() && text[i] == ':') ++i;
  } else if (i < text.size() && word_start(text[i])) {
    size_t j = i;
    while (j < text.size() && word_char(text[j])) ++j;
    if (j < text.size() && text[j] == ':' && (j + 1 == text.size() || text[j + 1] != '=')) {
      line.label = upper(text.substr(i, j - i));
      i = j + 1;
    }
  }
  Statement cur;
  bool at_start = true;
  for (;;) {
    skip_space();
    if (i >= text.size()) break;
    if (at_start && is_comment_start(text.substr(i))) {
      cur.comment = true;
      break;
    }
    at_start = false;
    char c = text[i];
    if (c == ';') {
      ++i;
      line.statements.push_back(std::move(cur));
      cur = Statement{};
      at_start = true;
      continue;
    }
    if ((c == '"' || c == '\'' || c == '\\') && (c != '\\' || expects_value(cur.tokens))) {
      size_t end = text.find(c, i + 1);
      if (end == std::string_view::npos) {
        line.error = "Unterminated string";
        break;
      }
      cur.tokens.push_back({Tok::String, std::string(text.substr(i + 1, end - i - 1))});
      i = end + 1;
      continue;
    }
    if (word_start(c)) {
      size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      cur.tokens.push_back({Tok::Word, upper(text.substr(i, j - i))});
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t j = i;
      while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
      cur.tokens.push_back({Tok::Number, std::string(text.substr(i, j - i))});
      i = j;
      continue;
    }
    cur.tokens.push_back({Tok::Punct, std::string(1, c)});
    ++i;
  }
  if (!cur.tokens.empty() || cur.comment) line.statements.push_back(std::move(cur));
  return line;
}

enum class Block { Then, Case, Loop, For };

struct Open {
  Block kind;
  int line;
  std::string var;  // FOR
  bool seen_case = false;
};

const char* block_name(Block b) {
  switch (b) {
    case Block::Then: return "THEN/ELSE block";
    case Block::Case: return "BEGIN CASE";
    case Block::Loop: return "LOOP";
    case Block::For: return "FOR";
  }
  return "block";
}

// Walks the statements of a program keeping the block stack; both the check and the
// formatter use it, so they agree on what opens and closes a block.
class Walker {
 public:
  std::vector<Diagnostic> errors;
  std::vector<Open> stack;
  int statements = 0;

  void error(int line, std::string message) { errors.push_back({line, std::move(message)}); }

  // Depth change of one statement: how far it moves out before it is printed (`out`) and how
  // far in after it (`in`).
  void statement(const Statement& s, int line, int& out, int& in) {
    if (s.comment || s.tokens.empty()) return;
    ++statements;
    const auto& t = s.tokens;
    const std::string& first = t[0].kind == Tok::Word ? t[0].text : std::string();
    check_parens(t, line);
    collect_jumps(t, line);
    const std::string last = t.back().kind == Tok::Word ? t.back().text : std::string();
    bool opens = last == "THEN" || last == "ELSE" || last == "LOCKED";

    if (first == "END" && t.size() == 1) {
      if (!stack.empty() && stack.back().kind == Block::Then) {
        pop(out);
      }
      return;  // END with nothing open ends the program
    }
    if (first == "END" && t.size() >= 2 && t[1].kind == Tok::Word) {
      const std::string& second = t[1].text;
      if (second == "CASE") {
        if (!close(Block::Case, line, "END CASE without BEGIN CASE", out)) return;
        out += stack.back().seen_case ? 2 : 1;
        stack.pop_back();
        return;
      }
      if (second == "ELSE" || second == "THEN") {
        if (!close(Block::Then, line, "END " + second + " without a THEN/ELSE block to end", out)) return;
        // The block ends and the next one begins on the same line.
        stack.back().line = line;
        out += 1;
        in += 1;
        return;
      }
    }
    if (first == "BEGIN" && t.size() >= 2 && t[1].text == "CASE") {
      stack.push_back({Block::Case, line, {}});
      in += 1;
      return;
    }
    if (first == "CASE") {
      if (!close(Block::Case, line, "CASE outside BEGIN CASE", out)) return;
      if (stack.back().seen_case) {
        out += 1;
        in += 1;
      } else {
        stack.back().seen_case = true;
        in += 1;
      }
      return;
    }
    if (first == "LOOP") {
      stack.push_back({Block::Loop, line, {}});
      in += 1;
      return;
    }
    if (first == "WHILE" || first == "UNTIL") {
      if (stack.empty() || stack.back().kind != Block::Loop) error(line, first + " outside LOOP");
      return;
    }
    if (first == "REPEAT") {
      if (!close(Block::Loop, line, "REPEAT without LOOP", out)) return;
      stack.pop_back();
      out += 1;
      return;
    }
    if (first == "FOR") {
      bool has_to =
          std::any_of(t.begin(), t.end(), [](const Token& x) { return x.kind == Tok::Word && x.text == "TO"; });
      bool has_eq = t.size() > 2 && t[2].text == "=";
      if (t.size() < 2 || t[1].kind != Tok::Word || !has_eq || !has_to) error(line, "FOR needs a variable, = and TO");
      stack.push_back({Block::For, line, t.size() > 1 ? t[1].text : std::string()});
      in += 1;
      return;
    }
    if (first == "NEXT") {
      if (!close(Block::For, line, "NEXT without FOR", out)) return;
      if (t.size() > 1 && t[1].kind == Tok::Word && !stack.back().var.empty() && t[1].text != stack.back().var) {
        error(line, "NEXT " + t[1].text + " does not match FOR " + stack.back().var + " at line " +
                        std::to_string(stack.back().line));
      }
      stack.pop_back();
      out += 1;
      return;
    }
    if (first == "IF") {
      bool then_or_else = std::any_of(t.begin(), t.end(), [](const Token& x) {
        return x.kind == Tok::Word && (x.text == "THEN" || x.text == "ELSE");
      });
      if (!then_or_else) {
        error(line, "IF without THEN or ELSE");
        return;
      }
    }
    if (opens) {
      stack.push_back({Block::Then, line, {}});
      in += 1;
    }
  }

  // Jumps and labels, checked once the whole program is read.
  std::vector<std::pair<std::string, int>> jumps;
  std::map<std::string, int> labels;

  void label(const std::string& name, int line) {
    auto [it, fresh] = labels.emplace(name, line);
    if (!fresh) error(line, "Label " + name + " is already defined at line " + std::to_string(it->second));
  }

  void finish() {
    for (const auto& [name, line] : jumps) {
      if (!labels.count(name)) error(line, "Label " + name + " is not defined");
    }
    for (const Open& o : stack) {
      switch (o.kind) {
        case Block::Then: error(o.line, "THEN/ELSE block has no END"); break;
        case Block::Case: error(o.line, "BEGIN CASE has no END CASE"); break;
        case Block::Loop: error(o.line, "LOOP has no REPEAT"); break;
        case Block::For: error(o.line, "FOR has no NEXT"); break;
      }
    }
    std::stable_sort(errors.begin(), errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
  }

 private:
  void pop(int& out) {
    stack.pop_back();
    out += 1;
  }

  // A closing statement for `kind`: true when such a block is open. Blocks still open inside it
  // are reported at this line and closed with it, so one slip gives one error, not a cascade.
  bool close(Block kind, int line, const std::string& what, int& out) {
    auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Open& o) { return o.kind == kind; });
    if (it == stack.rend()) {
      error(line, what);
      return false;
    }
    size_t keep = size_t(stack.rend() - it) - 1;  // index of the matching block
    for (size_t k = stack.size(); k-- > keep + 1;) {
      error(line,
            std::string(block_name(stack[k].kind)) + " of line " + std::to_string(stack[k].line) + " is still open");
      out += stack[k].kind == Block::Case && stack[k].seen_case ? 2 : 1;
      stack.pop_back();
    }
    return true;
  }

  void check_parens(const std::vector<Token>& t, int line) {
    int round = 0, square = 0;
    bool bad = false;
    for (const Token& x : t) {
      if (x.kind != Tok::Punct) continue;
      if (x.text == "(") ++round;
      if (x.text == ")") bad = bad || --round < 0;
      if (x.text == "[") ++square;
      if (x.text == "]") bad = bad || --square < 0;
    }
    if (bad || round != 0 || square != 0) error(line, "Unbalanced parentheses");
  }

  void collect_jumps(const std::vector<Token>& t, int line) {
    for (size_t k = 0; k < t.size(); ++k) {
      if (t[k].kind != Tok::Word) continue;
      size_t at = k + 1;
      if (t[k].text == "GO" && at < t.size() && t[at].text == "TO")
        ++at;
      else if (t[k].text != "GOTO" && t[k].text != "GOSUB")
        continue;
      // ON X GOSUB A, B, C names several targets.
      while (at < t.size()) {
        if (t[at].kind == Tok::Word || t[at].kind == Tok::Number) jumps.push_back({t[at].text, line});
        size_t next = at + 1;
        if (next < t.size() && t[next].text == ":") ++next;  // GOSUB NAME: is allowed
        if (next >= t.size() || t[next].text != ",") {
          at = next - 1;  // the last token of the jump
          break;
        }
        at = next + 1;
      }
      k = at;
    }
  }
};

}  // namespace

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
  namespace fe = penlow::basic;
  const std::string f = upper(flavour);
  if (f == "GANTH" || f == "PICK") return fe::ProfileOf(fe::Dialect::kOrvane, 'P');
  if (f == "REALITY") return fe::ProfileOf(fe::Dialect::kOrvane, 'R');
  if (f == "INFORMATION" || f == "PIOPEN" || f == "IN2") return fe::ProfileOf(fe::Dialect::kOrvane, 'M');
  if (f == "IDEAL") return fe::ProfileOf(fe::Dialect::kOrvane, 'U');
  return fe::ProfileOf(fe::Dialect::kOrvane);
}

const penlow::basic::Profile& vondrel_profile(std::string_view basic_type) {
  namespace fe = penlow::basic;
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
  namespace fe = penlow::basic;
  // A record's field marks end its lines; the front end reads line ends, and the text keeps its
  // length so that positions stay the record's.
  std::string text(program);
  std::replace(text.begin(), text.end(), zelrpc::kFieldMark, '\n');
  fe::Options options;
  options.profile = profile;
  const fe::Tree tree = fe::Parse(text, options);
  CheckResult result;
  result.lines = tree.LineCount();
  for (const fe::Node& n : tree.nodes) {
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
    if (p.severity != fe::Severity::kError) continue;
    result.errors.push_back({tree.PositionOf(p.offset).line + 1, p.message});
  }
  std::set<std::string> labels;
  for (const fe::LabelDef& l : tree.labels) labels.insert(upper(tree.TextOf(l.token)));
  result.labels.assign(labels.begin(), labels.end());
  return result;
}

std::string object_code(std::string_view program, std::string_view name) {
  std::string out = "PENLOW-OBJECT 1";
  out += zelrpc::kFieldMark;
  out += name;
  for (std::string_view raw : split_lines(program)) {
    std::string_view line = trim(raw);
    if (line.empty() || is_comment_start(line)) continue;
    out += zelrpc::kFieldMark;
    out += line;
  }
  return out;
}

FormatResult format(std::string_view program, int margin, int indent) {
  FormatResult result;
  Walker w;
  std::string out;
  out.reserve(program.size() + program.size() / 8);
  int depth = 0;
  // Keep the program's own line breaks: find each line's end in the original text.
  auto lines = split_lines(program);
  result.lines = int(lines.size());
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view raw = lines[n];
    size_t start = size_t(raw.data() - program.data());
    size_t after = start + raw.size();
    std::string_view ending;
    if (after < program.size()) {
      size_t e = after;
      if (program[e] == '\r') ++e;
      if (e < program.size()) ++e;
      ending = program.substr(after, e - after);
    }

    Line line = lex_line(raw);
    int out_total = 0, in_total = 0;
    for (const Statement& s : line.statements) {
      int o = 0, i = 0;
      w.statement(s, int(n) + 1, o, i);
      // Only the first statement's move outwards decides where the line starts.
      if (&s == &line.statements.front())
        out_total = o;
      else
        in_total -= o;
      in_total += i;
    }
    int printed = std::max(0, depth - out_total);
    std::string_view body = trim(raw);
    std::string fresh;
    if (body.empty() || !line.label.empty()) {
      fresh = std::string(raw);
      while (!fresh.empty() && (fresh.back() == ' ' || fresh.back() == '\t')) fresh.pop_back();
    } else {
      fresh.assign(size_t(std::max(0, margin)) + size_t(std::max(0, indent)) * size_t(printed), ' ');
      fresh += body;
    }
    if (fresh != raw) ++result.changed;
    out += fresh;
    out += ending;
    depth = std::max(0, printed + in_total);
  }
  result.text = std::move(out);
  return result;
}

}  // namespace devserver::basic
