// The query language of devserver's two command shells: the clauses after a file name (WITH
// field op value, AND and OR, BY), the one operator list, how a value is compared with a
// condition and how conditions combine. shell/commands.cpp (Orvane and Vondrel accounts) and
// shell/quen_tcl.cpp (Quen accounts) parse and match through here; each names its own files and
// finds its own field values. The places where the two shells' languages differ are the dialect.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devserver/text.h"

namespace devserver::engine {

// Pick (Orvane and Vondrel): "WITH field" alone selects records whose field is not empty; LIKE,
// UNLIKE, MATCHES and NOT.MATCHING ("..." stands for any text); BY.DSND, TO n and FROM n; other
// words name output fields; a clause that lacks a part says which; "=" compares exactly, and a
// negative operator must hold for every value; BY sorts numbers by value.
// Quen: 'pattern' or an operator and a value beside the file select by item id; a condition
// always has an operator and a value; "=" and "#" match Quen patterns ("[" any text before, "]"
// any text after), case-insensitively unless the session's CASE says otherwise; any value that
// satisfies a condition will do; BY sorts by bytes; every other word is an error.
enum class Dialect { kPick, kQuen };

enum class Op { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual, kLike, kUnlike, kNotEmpty };

struct Operator {
  const char* word;
  Op op;
  bool pick_only = false;
};
// The operator list: every word an operator is written with.
std::span<const Operator> operators();
// The operator an upper-cased word stands for in the dialect, or null.
const Operator* find_operator(std::string_view word, Dialect dialect);

struct Condition {
  std::string field;  // "" for the item id
  Op op = Op::kNotEmpty;
  std::string value;
  bool or_before = false;  // OR joins it to the conditions before; AND binds tighter
};

struct Query {
  std::string file;  // named and resolved by the shell
  bool dict = false;
  std::vector<Condition> with;
  std::string by;
  bool descending = false;          // BY.DSND (Pick)
  int32_t list = 0;                 // TO n, FROM n (Pick)
  std::vector<std::string> fields;  // output fields (Pick)
};

// The clauses of words w from i on into q. False, with why, when they do not parse.
bool parse_clauses(const std::vector<text::Word>& w, size_t i, Dialect dialect, Query& q, std::string& why);

// Whether a field's value (its values, value-mark separated) satisfies the condition.
// fold_case: compare letters without their case (Quen, unless CASE (n).
bool satisfies(std::string_view value, const Condition& c, Dialect dialect, bool fold_case = false);

// Whether a record passes the conditions: `test(k, holds)` says whether condition k holds; a
// status other than 0 stops the evaluation and is returned. No conditions: every record passes.
template <class Test>
int32_t passes(const std::vector<Condition>& with, Test&& test, bool& pass) {
  bool any = false, group = true;
  for (size_t k = 0; k < with.size(); ++k) {
    if (with[k].or_before) {
      any = any || group;
      group = true;
    }
    bool holds = false;
    if (int32_t st = test(k, holds); st != 0) return st;
    group = group && holds;
  }
  pass = with.empty() || any || group;
  return 0;
}

// Orders (sort key, item id) pairs by their keys as BY does; equal keys keep their order.
void sort_by_key(std::vector<std::pair<std::string, std::string>>& keyed, Dialect dialect, bool descending);

}  // namespace devserver::engine
