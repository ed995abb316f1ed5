/*
 * Turns an I-type expression into tokens with lex, then evaluates it in one pass with the
 * recursive-descent Parser, which yields each sub-result as a string instead of building a tree.
 * Names are resolved through RecordView::value, which reads the dictionary item, caching it in the
 * caller's DictItems when one is given. An I-type item's value comes from evaluate again, so
 * evaluate, the parser and value call each other, and the depth grows by one at every name, up to
 * kMaxDepth. Errors travel back as false plus a reason, which becomes kITypeError at the public
 * entry points.
 */
#include "devserver/text.h"
#include "devserver/engine/itype.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "devserver/engine/conv.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

// Both evaluate and RecordView::value refuse a depth above this, so an item that names itself
// stops after nine levels instead of recursing without end.
constexpr int kMaxDepth = 8;         // I-types that name I-types
constexpr size_t kMaxLength = 4096;  // of an expression

using text::upper;

struct Tok {
  enum Kind { End, Number, String, Name, Op } kind = End;
  std::string text;
};

bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '@' || c == '_'; }
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '$' || c == '%' || c == '@';
}

// Ends the token list with an End token, which peek relies on so it never reads past the vector. A
// number token takes every digit and dot, so "1.2.3" becomes one token, which primary then
// rejects. Strings end at the next copy of their opening quote and have no escapes. Names are
// upper-cased, so keywords and function names match in any case.
bool lex(std::string_view s, std::vector<Tok>& out, std::string& why) {
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Tok::Number, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == '"' || c == '\'' || c == '\\') {
      size_t e = s.find(c, i + 1);
      if (e == std::string_view::npos) {
        why = "unterminated string";
        return false;
      }
      out.push_back({Tok::String, std::string(s.substr(i + 1, e - i - 1))});
      i = e + 1;
    } else if (name_start(c)) {
      size_t j = i;
      while (j < s.size() && name_char(s[j])) ++j;
      out.push_back({Tok::Name, upper(s.substr(i, j - i))});
      i = j;
    } else {
      // Two-character operators are tried first, so "<=" is one token rather than "<" then "=".
      std::string two(s.substr(i, 2));
      if (two == "<=" || two == ">=" || two == "<>") {
        out.push_back({Tok::Op, two});
        i += 2;
      } else if (std::string_view("+-*/:=#<>(),[]").find(c) != std::string_view::npos) {
        out.push_back({Tok::Op, std::string(1, c)});
        ++i;
      } else {
        why = std::string("unexpected character '") + c + "'";
        return false;
      }
    }
  }
  out.push_back({Tok::End, {}});
  return true;
}

// Empty text counts as 0, so "" + 1 gives 1 and an absent field acts as zero in arithmetic.
bool to_number(const std::string& s, double& v) {
  if (s.empty()) {
    v = 0;
    return true;
  }
  if (!is_number(s)) return false;
  v = std::strtod(s.c_str(), nullptr);
  return true;
}

// Precedence from loosest to tightest: IF, AND/OR (equal, left to right), one comparison, ":"
// concatenation, + -, * /, unary sign, then substring and extraction suffixes. Truth is numeric
// non-zero for numbers and non-empty for other text, so "0" is false and "abc" is true.
class Parser {
 public:
  Parser(std::vector<Tok> toks, RecordView& view, int depth) : t_(std::move(toks)), view_(view), depth_(depth) {}

  // Trailing tokens are an error, e.g. "A = B = C": comparison takes only one operator, so "= C"
  // is left over.
  bool run(std::string& out, std::string& why) {
    if (!expr(out)) {
      why = why_;
      return false;
    }
    if (peek().kind != Tok::End) {
      why = "unexpected \"" + peek().text + "\"";
      return false;
    }
    return true;
  }

 private:
  const Tok& peek() const { return t_[p_]; }
  bool is(const char* op) const { return (peek().kind == Tok::Op || peek().kind == Tok::Name) && peek().text == op; }
  // Keeps only the first reason, so the deepest failure is reported rather than the messages of
  // the callers that unwind after it.
  bool fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return false;
  }
  bool expect(const char* op) {
    if (!is(op)) return fail(std::string("expected \"") + op + "\"");
    ++p_;
    return true;
  }

  // IF is recognised only at the start of an expression or argument; both branches are always
  // evaluated, so an error in the unchosen branch still fails the whole expression.
  bool expr(std::string& v) {
    if (is("IF")) {
      ++p_;
      std::string c, a, b;
      if (!expr(c) || !expect("THEN") || !expr(a) || !expect("ELSE") || !expr(b)) return false;
      double n = 0;
      bool truth = to_number(c, n) ? n != 0 : !c.empty();
      v = truth ? a : b;
      return true;
    }
    return logical(v);
  }

  bool logical(std::string& v) {
    if (!comparison(v)) return false;
    while (is("AND") || is("OR")) {
      bool is_and = peek().text == "AND";
      ++p_;
      std::string r;
      if (!comparison(r)) return false;
      double a = 0, b = 0;
      bool x = to_number(v, a) ? a != 0 : !v.empty();
      bool y = to_number(r, b) ? b != 0 : !r.empty();
      v.assign(1, (is_and ? (x && y) : (x || y)) ? '1' : '0');
    }
    return true;
  }

  // Returns after one operator, so comparisons do not chain. The comparison is numeric only when
  // both sides are numbers, otherwise it is by bytes: "10" < "9" is false, but "10" < "9X" is true
  // because '1' sorts before '9'.
  bool comparison(std::string& v) {
    if (!concat(v)) return false;
    static const char* const kOps[] = {"=", "#", "<>", "<", ">", "<=", ">=", "EQ", "NE", "LT", "GT", "LE", "GE"};
    for (const char* op : kOps) {
      if (!is(op)) continue;
      std::string o = op;
      ++p_;
      std::string r;
      if (!concat(r)) return false;
      double a = 0, b = 0;
      int c;
      if (is_number(v) && is_number(r) && to_number(v, a) && to_number(r, b))
        c = a < b ? -1 : a > b ? 1 : 0;
      else
        c = v < r ? -1 : v > r ? 1 : 0;
      bool res = (o == "=" || o == "EQ")                ? c == 0
                 : (o == "#" || o == "<>" || o == "NE") ? c != 0
                 : (o == "<" || o == "LT")              ? c < 0
                 : (o == ">" || o == "GT")              ? c > 0
                 : (o == "<=" || o == "LE")             ? c <= 0
                                                        : c >= 0;
      v.assign(1, res ? '1' : '0');
      return true;
    }
    return true;
  }

  bool concat(std::string& v) {
    if (!additive(v)) return false;
    while (is(":")) {
      ++p_;
      std::string r;
      if (!additive(r)) return false;
      v += r;
      // Caps a concatenated result at 1,048,576 bytes.
      if (v.size() > (1u << 20)) return fail("result too long");
    }
    return true;
  }

  static std::string not_a_number(const std::string& v) {
    std::string m(1, '"');
    m.append(v, 0, std::min<size_t>(v.size(), 20));
    m.append("\" is not a number");
    return m;
  }

  // Writes the result back into v through number_text; text that is not a number and division by
  // zero are errors, not empty results.
  bool arith(std::string& v, const std::string& r, char op) {
    double a = 0, b = 0;
    if (!to_number(v, a)) return fail(not_a_number(v));
    if (!to_number(r, b)) return fail(not_a_number(r));
    double x = 0;
    switch (op) {
      case '+': x = a + b; break;
      case '-': x = a - b; break;
      case '*': x = a * b; break;
      default:
        if (b == 0) return fail("division by zero");
        x = a / b;
    }
    v = number_text(x);
    return true;
  }

  bool additive(std::string& v) {
    if (!multiplicative(v)) return false;
    while (is("+") || is("-")) {
      char op = peek().text[0];
      ++p_;
      std::string r;
      if (!multiplicative(r) || !arith(v, r, op)) return false;
    }
    return true;
  }

  bool multiplicative(std::string& v) {
    if (!unary(v)) return false;
    while (is("*") || is("/")) {
      char op = peek().text[0];
      ++p_;
      std::string r;
      if (!unary(r) || !arith(v, r, op)) return false;
    }
    return true;
  }

  // A minus is worked out as 0 - x through arith, so "-ABC" fails as not a number and "--5" gives
  // 5.
  bool unary(std::string& v) {
    if (is("-")) {
      ++p_;
      if (!unary(v)) return false;
      std::string zero = "0";
      if (!arith(zero, v, '-')) return false;
      v = zero;
      return true;
    }
    if (is("+")) ++p_;
    return postfix(v);
  }

  // is_name is taken before primary consumes the token, because only a value that began with a
  // name (a field or a function call) may carry a <f,v,s> extraction.
  bool postfix(std::string& v) {
    bool is_name = peek().kind == Tok::Name;
    if (!primary(v)) return false;
    for (;;) {
      if (is("[")) {
        ++p_;
        std::string a, b;
        if (!additive(a)) return false;
        bool two = is(",");
        if (two && (++p_, !additive(b))) return false;
        if (!expect("]")) return false;
        double s = 0, n = 0;
        if (!to_number(a, s) || (two && !to_number(b, n))) return fail("substring positions must be numbers");
        long start = std::max(1L, static_cast<long>(s));
        long len = two ? static_cast<long>(n) : static_cast<long>(v.size());
        // X[n] keeps the last n characters: "ABCDEF"[2] gives "EF", and n of 0 or less gives "".
        if (!two) {  // X[n]: the last n characters
          long k = static_cast<long>(s);
          v = k <= 0 ? std::string() : v.substr(v.size() - std::min<size_t>(v.size(), static_cast<size_t>(k)));
          continue;
        }
        // X[start,length] is 1-based with start raised to 1: "ABCDEF"[2,3] gives "BCD" and [0,3]
        // gives "ABC"; a start past the end or a length of 0 or less gives "".
        v = static_cast<size_t>(start) > v.size() || len <= 0
                ? std::string()
                : v.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(len));
      } else if (is_name && is("<")) {
        // Extraction when a closing > follows the positions; otherwise a comparison.
        size_t save = p_;
        ++p_;
        // The positions are parsed on trial; if they do not close with ">", the position and the
        // error text are restored so that comparison can read the "<" as less-than, as in A < B.
        std::string saved_why = why_;
        std::vector<std::string> pos;
        bool ok = true;
        for (;;) {
          std::string x;
          if (!additive(x)) {
            ok = false;
            break;
          }
          pos.push_back(x);
          // At most three positions, for field, value and subvalue; missing ones stay 0.
          if (is(",") && pos.size() < 3) {
            ++p_;
            continue;
          }
          break;
        }
        if (!ok || !is(">")) {
          p_ = save;
          why_ = saved_why;
          return true;
        }
        ++p_;
        int32_t n[3] = {0, 0, 0};
        for (size_t k = 0; k < pos.size(); ++k) {
          double d = 0;
          if (!to_number(pos[k], d)) return fail("field positions must be numbers");
          n[k] = static_cast<int32_t>(d);
        }
        v = extract(v, n[0], n[1], n[2]);
      } else {
        return true;
      }
    }
  }

  // Each argument is a full expression, so it may hold IF or a comparison; the count is checked
  // only after the closing parenthesis.
  bool args(std::vector<std::string>& a, size_t min, size_t max, const std::string& fn) {
    if (!expect("(")) return false;
    if (!is(")")) {
      for (;;) {
        std::string x;
        if (!expr(x)) return false;
        a.push_back(std::move(x));
        if (!is(",")) break;
        ++p_;
      }
    }
    if (!expect(")")) return false;
    if (a.size() < min || a.size() > max)
      return fail(fn + " takes " + std::to_string(min) + " to " + std::to_string(max) + " arguments");
    return true;
  }

  bool function(const std::string& fn, std::string& v) {
    std::vector<std::string> a;
    auto num = [&](size_t i, double& d) {
      if (!to_number(a[i], d)) return fail(fn + ": " + not_a_number(a[i]));
      return true;
    };
    if (fn == "OCONV" || fn == "ICONV") {
      if (!args(a, 2, 2, fn)) return false;
      // Only an unknown conversion code is an error; for any other status v keeps whatever the
      // conversion wrote.
      int32_t st = fn == "OCONV" ? oconv(a[0], a[1], v) : iconv(a[0], a[1], v);
      if (st == kConvBadCode) return fail(fn + ": conversion code \"" + a[1] + "\" is not known");
      return true;
    }
    // FILETYPE(name): the type an open of the VOC file `name` reports (1 or 19 a directory
    // file, 18 or 30 a hashed one), or "" for a name that is no file; nothing is opened.
    if (fn == "FILETYPE") {
      if (!args(a, 1, 1, fn)) return false;
      int32_t type = 0;
      v = view_.session().file_type(a[0], type) == kOk ? std::to_string(type) : std::string();
      return true;
    }
    if (fn == "TRANS") {
      // Arguments: file name, record id, field number, and a mode. A missing record gives the id
      // itself in mode "C" and "" otherwise; field below 0 gives the whole record, 0 gives the id,
      // else that field.
      if (!args(a, 4, 4, fn)) return false;
      double f = 0;
      if (!num(2, f)) return false;
      std::shared_ptr<Store> s;
      if (view_.session().find_file(false, a[0], s) != kOk) return fail("TRANS: no file " + a[0]);
      std::string rec;
      // An id the file does not accept is treated like a missing record.
      auto k = s->accept(a[1]);
      int32_t st = k ? view_.session().get_record(*s, *k, rec) : kRecordNotFound;
      if (st == kRecordNotFound) {
        v = upper(a[3]) == "C" ? a[1] : std::string();
        return true;
      }
      if (st != kOk) return fail("TRANS: the file cannot be read");
      v = f < 0 ? rec : f == 0 ? a[1] : extract(rec, static_cast<int32_t>(f), 0, 0);
      return true;
    }
    if (fn == "UPCASE" || fn == "DOWNCASE" || fn == "LEN" || fn == "TRIM" || fn == "ABS" || fn == "INT" ||
        fn == "NOT") {
      if (!args(a, 1, 1, fn)) return false;
      if (fn == "UPCASE")
        v = upper(a[0]);
      else if (fn == "DOWNCASE") {
        v = a[0];
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (fn == "LEN")
        v = std::to_string(a[0].size());
      else if (fn == "TRIM")
        trim(a[0], " ", "R", v);
      else if (fn == "NOT") {
        double d = 0;
        // Numbers give 1 when zero; other text gives 1 only when empty.
        v.assign(1, (to_number(a[0], d) ? d == 0 : a[0].empty()) ? '1' : '0');
      } else {
        double d = 0;
        if (!num(0, d)) return false;
        v = number_text(fn == "ABS" ? std::fabs(d) : std::trunc(d));
      }
      return true;
    }
    if (fn == "FIELD") {
      if (!args(a, 3, 4, fn)) return false;
      double o = 0, c = 1;
      if (!num(2, o) || (a.size() == 4 && !num(3, c))) return false;
      int32_t c1 = 0, c2 = 0;
      v = field(a[0], a[1], static_cast<int32_t>(o), static_cast<int32_t>(c), c1, c2);
      return true;
    }
    if (fn == "EXTRACT") {
      if (!args(a, 2, 4, fn)) return false;
      double n[3] = {0, 0, 0};
      for (size_t k = 1; k < a.size(); ++k)
        if (!num(k, n[k - 1])) return false;
      v = extract(a[0], static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]));
      return true;
    }
    if (fn == "COUNT" || fn == "DCOUNT") {
      if (!args(a, 2, 2, fn)) return false;
      v = std::to_string(fn == "COUNT" ? count(a[0], a[1]) : dcount(a[0], a[1]));
      return true;
    }
    if (fn == "INDEX") {
      if (!args(a, 3, 3, fn)) return false;
      double o = 0;
      if (!num(2, o)) return false;
      size_t pos = std::string::npos, from = 0;
      // Finds the o-th occurrence, restarting one byte after the last match so matches may
      // overlap: INDEX("AAA","AA",2) finds 0 then 1 and gives 2.
      for (long k = 0; k < static_cast<long>(o) && !a[1].empty(); ++k) {
        pos = a[0].find(a[1], from);
        if (pos == std::string::npos) break;
        from = pos + 1;
      }
      // Reports a 1-based position, or 0 when not found, the search text is empty or o is below 1.
      v = std::to_string(pos == std::string::npos || a[1].empty() || o < 1 ? 0 : pos + 1);
      return true;
    }
    if (fn == "MOD") {
      if (!args(a, 2, 2, fn)) return false;
      double x = 0, y = 0;
      if (!num(0, x) || !num(1, y)) return false;
      if (y == 0) return fail("MOD by zero");
      v = number_text(std::fmod(x, y));
      return true;
    }
    return fail("unknown function " + fn);
  }

  bool primary(std::string& v) {
    Tok t = peek();
    switch (t.kind) {
      case Tok::Number:
        ++p_;
        // Catches number tokens such as "1.2.3" that the lexer let through.
        if (!is_number(t.text)) return fail("bad number " + t.text);
        v = t.text;
        return true;
      case Tok::String:
        ++p_;
        v = t.text;
        return true;
      case Tok::Name: {
        ++p_;
        if (is("(")) return function(t.text, v);
        if (t.text == "@ID")
          v = view_.id();
        else if (t.text == "@RECORD")
          v = view_.record();
        else if (t.text == "@DATE")
          v = std::to_string(internal_date());
        else if (t.text == "@TIME")
          v = std::to_string(internal_time());
        else {
          std::string why;
          // Anything else is a dictionary name or Fn, resolved one level deeper.
          if (view_.value(t.text, v, why, depth_ + 1) != kOk) return fail(why);
        }
        return true;
      }
      case Tok::Op:
        if (t.text == "(") {
          ++p_;
          return expr(v) && expect(")");
        }
        return fail("unexpected \"" + t.text + "\"");
      case Tok::End: return fail("the expression ends too soon");
    }
    return fail("unexpected token");
  }

  std::vector<Tok> t_;
  size_t p_ = 0;
  RecordView& view_;
  int depth_;
  std::string why_;
};

}  // namespace

bool parse_dict_item(std::string_view record, DictItem& item) {
  auto fields = split_marks(record, kFieldMark);
  std::string_view f1 = fields[0];
  while (!f1.empty() && f1.front() == ' ') f1.remove_prefix(1);
  item = DictItem{};
  if (f1.empty()) return false;
  char t = text::upper(f1[0]);
  if (t != 'D' && t != 'I') return false;
  item.type = t;
  item.location = fields.size() > 1 ? std::string(fields[1]) : std::string();
  item.conversion = fields.size() > 2 ? std::string(fields[2]) : std::string();
  return true;
}

// @ID is handled before the dictionary, whatever its case. A dictionary item is looked up under
// the name as given and then under its upper-case form; the cache is keyed by the name as given.
int32_t RecordView::value(std::string_view name, std::string& out, std::string& why, int depth) {
  if (depth > kMaxDepth) {
    why = "I-types nest too deeply";
    return kITypeError;
  }
  std::string n = upper(name);
  if (n == "@ID") {
    out = id_;
    return kOk;
  }
  std::string rec;
  int32_t st = kRecordNotFound;
  auto cached = items_ != nullptr ? items_->find(name) : DictItems::iterator();
  if (items_ != nullptr && cached != items_->end()) {
    if (cached->second) {
      rec = *cached->second;
      st = kOk;
    }
  } else {
    // With no dictionary, or an id the dictionary does not accept, the status stays
    // kRecordNotFound and the Fn fallback below applies.
    if (auto k = dict_ ? dict_->accept(name) : std::nullopt) {
      st = session_.get_record(*dict_, *k, rec);
      if (st == kRecordNotFound && n != name) st = session_.get_record(*dict_, n, rec);
    }
    // Only a found item or a definite absence is cached; a read error is not stored, so the next
    // record tries again.
    if (items_ != nullptr && (st == kOk || st == kRecordNotFound))
      items_->emplace(std::string(name), st == kOk ? std::optional<std::string>(rec) : std::nullopt);
  }
  if (st == kOk) {
    DictItem item;
    if (!parse_dict_item(rec, item)) {
      why = std::string(name) + " is not a D- or I-type item";
      return kITypeError;
    }
    if (item.type == 'I') return evaluate(item.location, *this, out, why, depth);
    // A D-type location must be a whole number of zero or more: "3" gives field 3 of the record,
    // "0" gives the id.
    if (!is_number(item.location) || item.location.find('.') != std::string::npos || item.location[0] == '-') {
      why = std::string(name) + " has no field number";
      return kITypeError;
    }
    int32_t f = std::atoi(item.location.c_str());
    out = f == 0 ? id_ : extract(record_, f, 0, 0);
    return kOk;
  }
  if (st != kRecordNotFound) {
    why = "the dictionary cannot be read";
    return st;
  }
  // Fn names field n where the dictionary says nothing else.
  if (n.size() >= 2 && n[0] == 'F' && n.size() <= 7 && n.find_first_not_of("0123456789", 1) == std::string::npos) {
    int32_t f = std::atoi(n.c_str() + 1);
    out = f == 0 ? id_ : extract(record_, f, 0, 0);
    return kOk;
  }
  why = "the dictionary has no item " + std::string(name);
  return kITypeError;
}

// Checks depth and length before lexing, so an oversized expression costs nothing to refuse.
int32_t evaluate(std::string_view expression, RecordView& view, std::string& out, std::string& why, int depth) {
  if (depth > kMaxDepth) {
    why = "I-types nest too deeply";
    return kITypeError;
  }
  if (expression.size() > kMaxLength) {
    why = "the expression is too long";
    return kITypeError;
  }
  std::vector<Tok> toks;
  if (!lex(expression, toks, why)) return kITypeError;
  Parser p(std::move(toks), view, depth);
  if (!p.run(out, why)) return kITypeError;
  return kOk;
}

}  // namespace devserver::engine
