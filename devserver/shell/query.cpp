/*
 * Parses the clauses after a file name and tests field values for both dialects. parse_clauses
 * walks the words once, turning item-id patterns, WITH/AND/OR conditions, BY, TO/FROM and output
 * fields into the Query. satisfies splits a field value at value marks and hands each part to
 * holds, which picks the comparison: like for LIKE and UNLIKE, pattern_match for Quen's "=" and
 * "#", and order for everything else. fold_case reaches only pattern_match and order, so LIKE and
 * UNLIKE always compare with case. sort_by_key orders the (key, id) pairs BY produces.
 */
#include "devserver/shell/query.h"

#include <algorithm>

#include "devserver/engine/store.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

using text::upper;

// Every word is upper-case, so callers upper-case before looking up; pick_only hides the LIKE
// family from Quen, and find_operator returns the first row that matches.
constexpr Operator kOperators[] = {
    {"=", Op::kEqual},
    {"EQ", Op::kEqual},
    {"#", Op::kNotEqual},
    {"NE", Op::kNotEqual},
    {"<>", Op::kNotEqual},
    {"<", Op::kLess},
    {"LT", Op::kLess},
    {">", Op::kGreater},
    {"GT", Op::kGreater},
    {"<=", Op::kLessEqual},
    {"LE", Op::kLessEqual},
    {">=", Op::kGreaterEqual},
    {"GE", Op::kGreaterEqual},
    {"LIKE", Op::kLike, true},
    {"UNLIKE", Op::kUnlike, true},
    {"MATCHES", Op::kLike, true},
    {"NOT.MATCHING", Op::kUnlike, true},
};

// A condition that lacks a part: Pick says which, Quen says what a condition is.
constexpr const char* kQuenCondition = "WITH needs a field, an operator and a value.";

// Pick's LIKE: "..." stands for any text; the rest must match in order.
bool like(std::string_view pattern, std::string_view text) {
  // Pattern "A...B...C" gives pieces A, B, C; text "AXBYC" starts with A, B is found at 2, and the
  // text ends with C, so it matches.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t p = pattern.find("..."); p != std::string_view::npos; p = pattern.find("...", start)) {
    pieces.push_back(pattern.substr(start, p - start));
    start = p + 3;
  }
  pieces.push_back(pattern.substr(start));
  // Without "...", the pattern must equal the text exactly.
  if (pieces.size() == 1) return pattern == text;
  if (!text.starts_with(pieces.front())) return false;
  size_t at = pieces.front().size();
  for (size_t k = 1; k + 1 < pieces.size(); ++k) {
    size_t p = text.find(pieces[k], at);
    if (p == std::string_view::npos) return false;
    at = p + pieces[k].size();
  }
  // The length check keeps the last piece from reusing matched text: "AB...B" against "AB" fails
  // because 2 < 2 + 1.
  return text.size() >= at + pieces.back().size() && text.ends_with(pieces.back());
}

// Quen patterns: a leading "[" lets anything come before, a trailing "]" anything after.
bool pattern_match(std::string_view pattern, std::string_view text, bool fold_case) {
  std::string p = fold_case ? upper(pattern) : std::string(pattern);
  std::string t = fold_case ? upper(text) : std::string(text);
  // "[" is stripped before "]" is checked, so "[]" leaves an empty pattern that every text
  // contains; "[AB]" matches "XABY", and "AB]" matches only texts starting with AB.
  bool any_before = !p.empty() && p.front() == '[';
  if (any_before) p.erase(0, 1);
  bool any_after = !p.empty() && p.back() == ']';
  if (any_after) p.pop_back();
  if (any_before && any_after) return t.find(p) != std::string::npos;
  if (any_before) return t.ends_with(p);
  if (any_after) return t.starts_with(p);
  return t == p;
}

// -1, 0 or 1: numbers by value when both are numbers, else text by bytes.
int order(std::string_view a, std::string_view b, bool fold_case) {
  // "10" against "9" gives 1 as numbers; compared as text it would give -1.
  if (is_number(a) && is_number(b)) {
    double x = std::stod(std::string(a)), y = std::stod(std::string(b));
    return x < y ? -1 : x > y ? 1 : 0;
  }
  int c = fold_case ? upper(a).compare(upper(b)) : a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// One value against the condition.
bool holds(std::string_view v, const Condition& c, Dialect dialect, bool fold_case) {
  switch (c.op) {
    case Op::kLike: return like(c.value, v);
    case Op::kUnlike: return !like(c.value, v);
    case Op::kEqual:
      // Pick's "=" goes through order, so "1.0" equals "1" because both are numbers.
      return dialect == Dialect::kQuen ? pattern_match(c.value, v, fold_case) : order(v, c.value, fold_case) == 0;
    case Op::kNotEqual:
      return dialect == Dialect::kQuen ? !pattern_match(c.value, v, fold_case) : order(v, c.value, fold_case) != 0;
    case Op::kLess: return order(v, c.value, fold_case) < 0;
    case Op::kGreater: return order(v, c.value, fold_case) > 0;
    case Op::kLessEqual: return order(v, c.value, fold_case) <= 0;
    case Op::kGreaterEqual: return order(v, c.value, fold_case) >= 0;
    case Op::kNotEmpty: return !v.empty();
  }
  return false;
}

}  // namespace

std::span<const Operator> operators() { return kOperators; }

const Operator* find_operator(std::string_view word, Dialect dialect) {
  for (const auto& o : kOperators)
    if (word == o.word && (!o.pick_only || dialect == Dialect::kPick)) return &o;
  return nullptr;
}

bool parse_clauses(const std::vector<text::Word>& w, size_t i, Dialect dialect, Query& q, std::string& why) {
  const bool pick = dialect == Dialect::kPick;
  // A quoted word yields an empty keyword, so a quoted WITH, BY or AND is never taken as a clause
  // word.
  auto keyword = [&](size_t k) { return w[k].quoted ? std::string() : upper(w[k].text); };
  auto operator_at = [&](size_t k) {
    return k < w.size() && !w[k].quoted ? find_operator(upper(w[k].text), dialect) : nullptr;
  };
  while (i < w.size()) {
    std::string u = keyword(i);
    // In Quen, a quoted word, or an operator with a word after it, is a condition on the item id
    // (empty field); an operator as the last word falls through to the error branch.
    if (!pick && (w[i].quoted || (operator_at(i) != nullptr && i + 1 < w.size()))) {
      // A pattern on the item id.
      Condition c;
      c.op = w[i].quoted ? Op::kEqual : operator_at(i)->op;
      if (!w[i].quoted) ++i;
      c.value = w[i++].text;
      q.with.push_back(std::move(c));
    } else if (u == "WITH" || ((u == "AND" || u == "OR") && !q.with.empty())) {
      Condition c;
      c.or_before = u == "OR";
      ++i;
      // AND WITH and OR WITH are accepted; the extra WITH is skipped.
      if (i < w.size() && keyword(i) == "WITH") ++i;
      if (i >= w.size()) {
        why = pick ? "WITH needs a field name." : kQuenCondition;
        return false;
      }
      c.field = w[i++].text;
      if (const Operator* op = operator_at(i)) {
        std::string word = upper(w[i++].text);
        if (i >= w.size()) {
          why = pick ? "\"" + word + "\" needs a value." : kQuenCondition;
          return false;
        }
        c.op = op->op;
        c.value = w[i++].text;
      } else if (!pick) {
        why = kQuenCondition;
        return false;
      }
      q.with.push_back(std::move(c));
    } else if ((u == "BY" || (pick && u == "BY.DSND")) && (pick || i + 1 < w.size())) {
      if (i + 1 >= w.size()) {
        why = u + " needs a field name.";
        return false;
      }
      q.by = w[i + 1].text;
      q.descending = u == "BY.DSND";
      i += 2;
    } else if (pick && (u == "TO" || u == "FROM")) {
      if (i + 1 >= w.size() || !is_number(w[i + 1].text)) {
        why = u + " needs a select list number.";
        return false;
      }
      q.list = std::atoi(w[i + 1].text.c_str());
      i += 2;
    } else if (pick) {
      q.fields.push_back(w[i++].text);
    } else {
      why = "\"" + w[i].text + "\" is not understood here.";
      return false;
    }
  }
  return true;
}

bool satisfies(std::string_view value, const Condition& c, Dialect dialect, bool fold_case) {
  // kNotEmpty looks at the whole value, not at each value.
  if (c.op == Op::kNotEmpty) return !value.empty();
  // Pick: a negative operator holds when it holds for every value; else any value will do.
  bool every = dialect == Dialect::kPick && (c.op == Op::kNotEqual || c.op == Op::kUnlike);
  for (auto part : split_marks(value, kValueMark)) {
    bool r = holds(part, c, dialect, fold_case);
    if (every && !r) return false;
    if (!every && r) return true;
  }
  return every;
}

void sort_by_key(std::vector<std::pair<std::string, std::string>>& keyed, Dialect dialect, bool descending) {
  if (dialect == Dialect::kQuen) {
    // Quen sorts by bytes and ignores descending.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return;
  }
  // Pick puts "9" before "10" when both keys are numbers; descending swaps the comparison, so
  // equal keys still keep their order.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    bool num = is_number(a.first) && is_number(b.first);
    bool less = num ? std::stod(a.first) < std::stod(b.first) : a.first < b.first;
    bool more = num ? std::stod(b.first) < std::stod(a.first) : b.first < a.first;
    return descending ? more : less;
  });
}

}  // namespace devserver::engine
