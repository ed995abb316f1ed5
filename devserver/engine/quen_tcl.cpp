/*
 * Interprets a small command language for one Session. Each line is split into words, its verb
 * chosen by upper-cased name, and the matching branch of run_one reads or changes files, select
 * list 0, indexes or program objects. Results come back as output lines and message numbers in a
 * QuenTclResult. run splits the stacked input on field marks into a queue: a question a command
 * asks takes its answer from the front, and lines left over run as further commands, at most 100
 * per run counting the first. QuenTcl keeps the logged-to account, case sensitivity, the number
 * format and the select flag between runs.
 */
#include "devserver/engine/quen_tcl.h"

#include <algorithm>
#include <filesystem>

#include "devserver/basic/basic.h"
#include "devserver/engine/conv.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/engine/subroutines.h"
#include "devserver/text.h"

namespace fs = std::filesystem;

namespace devserver::engine {

namespace {

using text::upper;

// Shown by quen_tcl_verbs. run_one dispatches on its own string tests and never reads this table,
// so a new verb needs both an entry here and a branch there.
constexpr QuenTclVerb kVerbs[] = {
    {"BASIC", "BASIC file program [(o]"},
    {"CASE", "CASE [(n | (f]   case-sensitive comparisons on (n) or off (f)"},
    {"CATALOG", "CATALOG base,file, name"},
    {"COMPILE", "COMPILE base,file, name [(o]"},
    {"COUNT", "COUNT file [= 'pattern'] [WITH An op value ...]"},
    {"CREATE-FILE", "CREATE-FILE [DICT|DATA] name modulo [(s]"},
    {"CREATE-INDEX", "CREATE-INDEX file correlative [(s | (so]"},
    {"DATE", "DATE"},
    {"DELETE-FILE", "DELETE-FILE name [(u]"},
    {"DELETE-INDEX", "DELETE-INDEX file correlative"},
    {"ESTIMATE-COUNT", "ESTIMATE-COUNT file"},
    {"LOGTO", "LOGTO DM | account"},
    {"SELECT", "SELECT file [= 'pattern'] [WITH An op value [AND|OR ...]] [BY An]"},
    {"SET-NUM-FORMAT", "SET-NUM-FORMAT [currency/grouping/decimal]"},
    {"SSELECT", "SSELECT file [...]   as SELECT, sorted by item id"},
    {"TIME", "TIME"},
    {"UPDATE-MD", "UPDATE-MD account (n   (after LOGTO DM)"},
};

using text::Word;

using text::words_of;

// "(so" and friends: the letters after a "(" word.
std::string options_of(std::vector<Word>& w) {
  // Only a last word that is unquoted and starts with "(" counts: "(SO)" gives "so". The word is
  // removed from w, so the callers' size checks count the other words only.
  if (!w.empty() && !w.back().quoted && w.back().text.starts_with("(")) {
    std::string o = text::lower(w.back().text.substr(1));
    if (!o.empty() && o.back() == ')') o.pop_back();
    w.pop_back();
    return o;
  }
  return {};
}

std::string trim(std::string_view s) {
  // Trims spaces only; tabs and other white space stay.
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

bool equal_case(std::string_view a, std::string_view b, bool sensitive) {
  return sensitive ? a == b : upper(a) == upper(b);
}

// Quen patterns: a leading "[" lets anything come before, a trailing "]" anything after.
bool pattern_match(std::string_view pattern, std::string_view text, bool sensitive) {
  // Case-insensitive matching upper-cases both sides before any comparison.
  std::string p = sensitive ? std::string(pattern) : upper(pattern);
  std::string t = sensitive ? std::string(text) : upper(text);
  // "[ABC" matches "XABC", "ABC]" matches "ABCD", "[B]" matches any text containing B, and "ABC"
  // matches only "ABC".
  bool any_before = !p.empty() && p.front() == '[';
  if (any_before) p.erase(0, 1);
  bool any_after = !p.empty() && p.back() == ']';
  if (any_after) p.pop_back();
  if (any_before && any_after) return t.find(p) != std::string::npos;
  if (any_before) return t.ends_with(p);
  if (any_after) return t.starts_with(p);
  return t == p;
}

// One test. Conditions run in order, and or_before starts a new OR group.
struct Condition {
  std::string field;  // "" for the item id
  std::string op;
  std::string value;
  bool or_before = false;
};

struct Query {
  std::string file;
  std::vector<Condition> with;
  std::string by;
};

bool is_op(const std::string& u) {
  static const char* const kOps[] = {"=", "EQ", "#", "NE", "<>", "<", "LT", ">", "GT", "<=", "LE", ">=", "GE"};
  return std::find(std::begin(kOps), std::end(kOps), u) != std::end(kOps);
}

// w[0] is the verb and w[1] the file; "DICT name" is joined into one file word. An item-id
// condition has an empty field and no or_before, so it is ANDed into the current group.
bool parse_query(const std::vector<Word>& w, Query& q, std::string& why) {
  if (w.size() < 2) {
    why = "A file name is needed.";
    return false;
  }
  size_t i = 1;
  q.file = w[i++].text;
  if (upper(q.file) == "DICT" && i < w.size()) q.file = "DICT " + w[i++].text;
  while (i < w.size()) {
    std::string u = w[i].quoted ? std::string() : upper(w[i].text);
    // An unquoted operator counts only when a value follows it; a trailing one falls to the error
    // branch.
    if (w[i].quoted || (is_op(u) && i + 1 < w.size())) {
      // A pattern on the item id.
      Condition c;
      c.op = w[i].quoted ? "=" : u;
      if (!w[i].quoted) ++i;
      c.value = w[i++].text;
      q.with.push_back(std::move(c));
    } else if (u == "WITH" || ((u == "AND" || u == "OR") && !q.with.empty())) {
      Condition c;
      c.or_before = u == "OR";
      ++i;
      if (i < w.size() && !w[i].quoted && upper(w[i].text) == "WITH") ++i;
      if (i >= w.size()) {
        why = "WITH needs a field, an operator and a value.";
        return false;
      }
      c.field = w[i++].text;
      // The operator must be unquoted and in kOps, and a value must follow it.
      if (i >= w.size() || w[i].quoted || !is_op(upper(w[i].text)) || i + 1 >= w.size()) {
        why = "WITH needs a field, an operator and a value.";
        return false;
      }
      c.op = upper(w[i++].text);
      c.value = w[i++].text;
      q.with.push_back(std::move(c));
    } else if (u == "BY" && i + 1 < w.size()) {
      q.by = w[i + 1].text;
      i += 2;
    } else {
      why = "\"" + w[i].text + "\" is not understood here.";
      return false;
    }
  }
  return true;
}

// = and NE use pattern_match, so brackets work with them. Ordering operators compare as numbers
// when both sides are numeric, otherwise as text: "10" > "9", but "10" < "9A".
bool compare(std::string_view v, const Condition& c, bool sensitive) {
  const std::string& op = c.op;
  if (op == "=" || op == "EQ") return pattern_match(c.value, v, sensitive);
  if (op == "#" || op == "NE" || op == "<>") return !pattern_match(c.value, v, sensitive);
  int r;
  if (is_number(v) && is_number(c.value)) {
    double a = std::stod(std::string(v)), b = std::stod(c.value);
    r = a < b ? -1 : a > b ? 1 : 0;
  } else {
    std::string a = sensitive ? std::string(v) : upper(v), b = sensitive ? c.value : upper(c.value);
    r = a.compare(b);
  }
  if (op == "<" || op == "LT") return r < 0;
  if (op == ">" || op == "GT") return r > 0;
  if (op == "<=" || op == "LE") return r <= 0;
  // Only >= and GE remain here, because parse_query admits only the operators in kOps.
  return r >= 0;
}

}  // namespace

std::span<const QuenTclVerb> quen_tcl_verbs() { return kVerbs; }

// Any name containing "BP" counts, in any case: "MYBP" and "bpx" both do.
bool quen_program_file(std::string_view name) { return upper(name).find("BP") != std::string::npos; }

std::string quen_field(std::string_view correlative) {
  std::string u = upper(correlative);
  // "A7" and "a12" become "F7" and "F12"; "A", "AB" and "F3" are returned unchanged.
  if (u.size() >= 2 && u[0] == 'A' && std::all_of(u.begin() + 1, u.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "F" + u.substr(1);
  return std::string(correlative);
}

std::string quen_file_name(std::string_view text) {
  std::string t = trim(text);
  size_t comma = t.find(',');
  // The text is cut only when the part after the comma repeats the part before: "ORDERS,ORDERS"
  // gives "ORDERS", while "BASE,ORDERS" stays as given.
  if (comma != std::string::npos && t.compare(comma + 1, std::string::npos, t, 0, comma) == 0) t.resize(comma);
  return t;
}

int32_t quen_resolve_file(Session& s, std::string_view text, std::string& name, bool& dict) {
  std::string t = quen_file_name(text);
  std::string u = upper(t);
  dict = false;
  if (u.starts_with("DICT ")) {
    dict = true;
    t = trim(std::string_view(t).substr(5));
  } else if (u.starts_with("D ")) {
    dict = true;
    t = trim(std::string_view(t).substr(2));
  } else if (u == "MDS,,") {
    // The master dictionary's own dictionary.
    dict = true;
    t = master_file(Kind::Quen);
  }
  std::shared_ptr<Store> st;
  // The name is tried as typed, then upper-cased, and name gets the spelling that opened. An empty
  // name stops the search at once and gives kFileNotFound.
  for (const std::string& candidate : {t, upper(t)}) {
    if (candidate.empty()) break;
    if (s.find_file(dict, candidate, st) == kOk) {
      name = candidate;
      return kOk;
    }
  }
  return kFileNotFound;
}

// Built fresh by each run; it refers to that run's result and input queue. commands counts every
// line run, typed-ahead ones included, and enforces the cap of 100.
struct QuenTcl::Ctx {
  QuenTclResult& result;
  std::deque<std::string>& input;
  int commands = 0;

  void line(std::string text) { result.lines.push_back(std::move(text)); }
  void message(int number, std::string text) {
    line("[" + std::to_string(number) + "] " + std::move(text));
    result.messages.push_back(number);
  }
  // The next stacked line, or empty when there is none (a question then gets no answer).
  std::string answer(std::string_view prompt) {
    // The prompt is itself an output line, so the client sees the question even when no answer is
    // stacked.
    line(std::string(prompt));
    if (input.empty()) return {};
    std::string a = std::move(input.front());
    input.pop_front();
    return a;
  }
};

std::vector<std::string> QuenTcl::take_select() {
  // Hands back select list 0 and clears it along with the flag, so a second call returns nothing
  // until another SELECT.
  has_select_ = false;
  std::vector<std::string> ids;
  if (const auto* l = session_.list(0)) ids.assign(l->begin(), l->end());
  session_.clear_select(0);
  return ids;
}

QuenTclResult QuenTcl::run(std::string_view command, std::string_view stacked) {
  QuenTclResult result;
  std::deque<std::string> input;
  if (!stacked.empty())
    for (auto part : split_marks(stacked, kFieldMark)) input.emplace_back(part);
  Ctx c{result, input};
  run_one(c, command);
  // Typed-ahead lines that no question took run as commands, one after the other.
  while (!input.empty() && c.commands < 100) {
    std::string next = std::move(input.front());
    input.pop_front();
    run_one(c, next);
  }
  return result;
}

void QuenTcl::run_one(Ctx& c, std::string_view line) {
  ++c.commands;
  std::vector<Word> w = words_of(line);
  if (w.empty()) return;
  std::string verb = upper(w[0].text);
  Session& s = session_;

  // Every command but these needs the login account (after LOGTO DM only UPDATE-MD and LOGTO).
  if (!logged_to_.empty() && verb != "LOGTO" && verb != "UPDATE-MD" && verb != "TIME" && verb != "DATE") {
    c.message(kMsgVerbUnknown, "Verb \"" + w[0].text + "\" is not available in account " + logged_to_ + ".");
    return;
  }

  // Each part replaces its setting only when non-empty. If num_format_ were "$/,/.", then "//,"
  // would give "$/,/,". Either side not splitting into exactly three parts gives the usage message
  // and changes nothing.
  if (verb == "SET-NUM-FORMAT") {
    if (w.size() >= 2) {
      // currency/grouping/decimal; an empty part keeps its setting.
      std::string spec = w[1].text;
      std::vector<std::string> now, given;
      for (auto p : split_marks(num_format_, '/')) now.emplace_back(p);
      for (auto p : split_marks(spec, '/')) given.emplace_back(p);
      if (now.size() != 3 || given.size() != 3) {
        c.message(kMsgUsage, "Usage: SET-NUM-FORMAT currency/grouping/decimal");
        return;
      }
      for (size_t i = 0; i < 3; ++i)
        if (!given[i].empty()) now[i] = given[i];
      num_format_ = now[0] + "/" + now[1] + "/" + now[2];
    } else {
      c.line("Number format: " + num_format_);
    }
    return;
  }
  if (verb == "CASE") {
    std::string o = options_of(w);
    if (o == "n") case_sensitive_ = true;
    else if (o == "f") case_sensitive_ = false;
    else if (!o.empty() || w.size() > 1) return c.message(kMsgUsage, "Usage: CASE [(n | (f]");
    else c.line(std::string("Case-sensitive comparisons are ") + (case_sensitive_ ? "on." : "off."));
    return;
  }
  if (verb == "TIME") {
    c.line(time_date());
    return;
  }
  if (verb == "DATE") {
    static const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The weekday is day % 7 from Sunday: day 7 is SUN and day 8 is MON. The month table is
    // indexed from 1, hence m - 1.
    int32_t day = internal_date();
    int y = 0, m = 0, d = 0;
    civil_from_internal(day, y, m, d);
    // Day 0 (31 December 1967) was a Sunday. The internal day number is the sixth word.
    c.line(std::string(kDays[day % 7]) + " " + std::to_string(d) + " " + kMonths[m - 1] + " " + std::to_string(y) +
           " day " + std::to_string(day));
    return;
  }
  if (verb == "SELECT" || verb == "SSELECT" || verb == "COUNT") {
    Query q;
    std::string why;
    if (!parse_query(w, q, why)) return c.message(kMsgUsage, why);
    std::string name;
    bool dict = false;
    std::shared_ptr<Store> data, dictionary;
    // The file is resolved and then opened. Its dictionary is looked up only for a data file, and
    // field_number below needs it for names other than A or F numbers.
    if (quen_resolve_file(s, q.file, name, dict) != kOk || s.find_file(dict, name, data) != kOk)
      return c.message(kMsgFileMissing, "File \"" + q.file + "\" is not in the MD.");
    if (!dict) s.find_file(true, name, dictionary);
    std::vector<std::string> all;
    if (data->ids(all) != kOk) return c.message(kMsgFileMissing, "File \"" + q.file + "\" cannot be read.");
    // A dictionary name stands for the attribute its item names in attribute 2.
    auto field_number = [&](const std::string& f, int32_t& n) {
      std::string e = quen_field(f);
      if (e.size() > 1 && e[0] == 'F') {
        n = std::atoi(e.c_str() + 1);
        return true;
      }
      std::string rec;
      if (!dictionary || check_record_id(f, false) != kOk || s.get_record(*dictionary, f, rec) != kOk) return false;
      std::string a2 = extract(rec, 2, 0, 0);
      if (!is_number(a2)) return false;
      n = std::atoi(a2.c_str());
      return n >= 0;
    };
    std::vector<int32_t> fields;
    for (const auto& cond : q.with) {
      int32_t n = 0;
      if (!cond.field.empty() && !field_number(cond.field, n))
        return c.message(kMsgUsage, "\"" + cond.field + "\" is not an attribute of " + q.file + ".");
      fields.push_back(cond.field.empty() ? 0 : n);
    }
    int32_t by = -1;
    if (!q.by.empty() && !field_number(q.by, by))
      return c.message(kMsgUsage, "\"" + q.by + "\" is not an attribute of " + q.file + ".");
    std::vector<std::pair<std::string, std::string>> chosen;  // sort key, id
    for (auto& id : all) {
      std::string rec;
      if (s.get_record(*data, id, rec) != kOk) continue;
      auto value_of = [&](int32_t n) { return n == 0 ? id : extract(rec, n, 0, 0); };
      // group holds the current run of ANDed conditions, and an OR folds it into any. So "WITH A1
      // = X AND A2 = Y OR A3 = Z" is (c1 and c2) or c3. A multivalued field passes when any one
      // value matches.
      bool any = false, group = true;
      for (size_t k = 0; k < q.with.size(); ++k) {
        if (q.with[k].or_before) {
          any = any || group;
          group = true;
        }
        std::string v = value_of(fields[k]);
        bool r = false;
        for (auto part : split_marks(v, kValueMark)) r = r || compare(part, q.with[k], case_sensitive_);
        group = group && r;
      }
      // With no conditions every readable item is chosen. An item that cannot be read is skipped,
      // yet it still counts in all.size() for the "out of" figure.
      if (!(q.with.empty() || any || group)) continue;
      chosen.emplace_back(by >= 0 ? value_of(by) : std::string(), std::move(id));
    }
    // The keys compare as bytes, so "10" sorts before "9". stable_sort keeps the ids() order among
    // equal keys.
    if (by >= 0) std::stable_sort(chosen.begin(), chosen.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::string> ids;
    for (auto& [k, id] : chosen) ids.push_back(std::move(id));
    size_t n = ids.size();
    // COUNT stops here and leaves select list 0 as it was.
    if (verb == "COUNT") return c.message(kMsgCounted, std::to_string(n) + (n == 1 ? " item" : " items") + " counted.");
    // SELECT and SSELECT replace list 0 outright.
    s.set_list(0, std::move(ids));
    has_select_ = true;
    // The count is the third word of the output: a blank line comes first.
    c.line("");
    if (n == 0) return c.message(kMsgNoItems, "No items present.");
    return c.message(kMsgSelected, std::to_string(n) + (n == 1 ? " item" : " items") + " selected out of " +
                                       std::to_string(all.size()) + " items.");
  }
  if (verb == "ESTIMATE-COUNT") {
    std::string name;
    bool dict = false;
    std::shared_ptr<Store> data;
    std::vector<std::string> ids;
    // Counts ids without reading any record.
    if (w.size() != 2 || quen_resolve_file(s, w[1].text, name, dict) != kOk || s.find_file(dict, name, data) != kOk ||
        data->ids(ids) != kOk)
      return c.message(kMsgFileMissing, "File \"" + (w.size() > 1 ? w[1].text : std::string()) + "\" is not in the MD.");
    c.line(std::to_string(ids.size()));
    return;
  }
  if (verb == "CREATE-FILE") {
    std::string o = options_of(w);
    size_t i = 1;
    bool level_dict = false;
    // An optional DICT or DATA word picks the level; without one, the data level is made.
    if (i < w.size() && (upper(w[i].text) == "DICT" || upper(w[i].text) == "DATA")) level_dict = upper(w[i++].text) == "DICT";
    // After options, exactly a name and a positive modulo must remain. The modulo and the (s
    // option appear only in the reply; create_file gets the name, the program-file flag and the
    // level.
    if (w.size() != i + 2 || !is_number(w[i + 1].text) || std::atol(w[i + 1].text.c_str()) <= 0)
      return c.message(kMsgUsage, "Usage: CREATE-FILE [DICT|DATA] name modulo [(s]");
    std::string name = quen_file_name(w[i].text);
    // Names starting with "&" are refused, as are names that fail the path or record-id checks.
    if (!safe_component(name) || name.starts_with("&") || check_record_id(name, true) != kOk)
      return c.message(kMsgUsage, "\"" + name + "\" cannot name a file.");
    std::string existing;
    bool dummy = false;
    // The level asked for must be new; a data level joins a dictionary that is there already.
    if (quen_resolve_file(s, level_dict ? "DICT " + name : name, existing, dummy) == kOk)
      return c.message(kMsgFileExists, "File \"" + name + "\" already exists.");
    // A data level joining an existing dictionary takes the spelling under which the dictionary
    // was found.
    if (!level_dict && quen_resolve_file(s, "DICT " + name, existing, dummy) == kOk) name = existing;
    int32_t st = create_file(s.engine(), s.account(), {name, quen_program_file(name), level_dict});
    if (st != kOk) return c.message(kMsgUsage, "File \"" + name + "\" cannot be created: " + status_text(st) + ".");
    c.message(kMsgFileCreated, std::string(level_dict ? "Dictionary" : "File") + " \"" + name + "\" created, modulo " +
                                   w[i + 1].text + (o.find('s') != std::string::npos ? ", case-sensitive." : "."));
    return;
  }
  if (verb == "DELETE-FILE") {
    std::string o = options_of(w);
    if (w.size() != 2) return c.message(kMsgUsage, "Usage: DELETE-FILE name [(u]");
    std::string name;
    bool dict = false;
    // A name that resolves only to a dictionary is retried as "DICT name", so a lone dictionary
    // can be deleted by its bare name.
    bool found = quen_resolve_file(s, w[1].text, name, dict) == kOk && !dict;
    // A dictionary without a data level goes by its name too.
    if (!found) found = quen_resolve_file(s, "DICT " + w[1].text, name, dict) == kOk;
    if (!found) return c.message(kMsgFileMissing, "File \"" + w[1].text + "\" is not in the MD.");
    // The MD itself, "&" files and DICT.DICT are never deleted.
    if (name == master_file(Kind::Quen) || name.starts_with("&") || name == "DICT.DICT")
      return c.message(kMsgUsage, "File \"" + name + "\" belongs to the account and cannot be deleted.");
    // Without (u the answer comes from the stacked input. With none stacked the answer is empty,
    // so the file is kept.
    if (o.find('u') == std::string::npos) {
      std::string a = upper(trim(c.answer("Delete file \"" + name + "\" (Y/N)? ")));
      if (a != "Y" && a != "YES") return c.message(kMsgFileKept, "File \"" + name + "\" kept.");
    }
    std::string md;
    // The MD pointer is read before being removed, because its attributes 2 and 3 name the
    // directories removed below.
    if (s.read_voc(name, md) != kOk) return c.message(kMsgFileMissing, "File \"" + name + "\" is not in the MD.");
    std::shared_ptr<Store> master;
    if (s.find_file(false, master_file(Kind::Quen), master) != kOk || master->remove(name) != kOk)
      return c.message(kMsgUsage, "The MD cannot be changed.");
    // The pointer is gone; the parts it named go with it (only ever names inside the account).
    for (int32_t part : {2, 3}) {
      std::string p = extract(md, part, 0, 0);
      if (!safe_component(p)) continue;
      std::string path = s.account().path + "/" + p;
      // The engine drops what it holds for the path before the directory goes. A removal failure
      // is only logged and does not stop the delete.
      s.engine().forget(path);
      std::error_code ec;
      fs::remove_all(path, ec);
      if (ec) log_line("session %d: cannot remove %s: %s", s.user_number(), path.c_str(), ec.message().c_str());
    }
    int count = 0;
    // "ALL" drops every index of the file; its status is not checked.
    delete_index(s, name, "ALL", count);
    return c.message(kMsgFileDeleted, "File \"" + name + "\" deleted.");
  }
  if (verb == "CREATE-INDEX" || verb == "DELETE-INDEX") {
    std::string o = options_of(w);
    if (w.size() != 3) return c.message(kMsgUsage, "Usage: " + verb + " file correlative");
    std::string name;
    bool dict = false;
    // Indexes go on data levels only, so a dictionary is refused as if missing.
    if (quen_resolve_file(s, w[1].text, name, dict) != kOk || dict)
      return c.message(kMsgFileMissing, "File \"" + w[1].text + "\" is not in the MD.");
    std::string field = quen_field(w[2].text);
    IndexDef def;
    bool exists = find_index(s, name, field, def) == kOk;
    int count = 0;
    if (verb == "DELETE-INDEX") {
      if (!exists) return c.message(kMsgIndexMissing, "No index " + w[2].text + " on " + name + ".");
      delete_index(s, name, field, count);
      return c.message(kMsgIndexDeleted, "Index " + w[2].text + " of " + name + " deleted.");
    }
    // Without (o an existing index is refused. With (o it is deleted and rebuilt from scratch.
    if (exists && o.find('o') == std::string::npos) {
      // The client tells this refusal by the output alone.
      c.result.messages.push_back(kMsgIndexExists);
      c.line(std::to_string(kMsgIndexExists));
      return;
    }
    if (exists) delete_index(s, name, field, count);
    std::string message;
    // The index is defined and then filled from the file's current records.
    int32_t st = create_index(s, name, field, message);
    if (st == kOk) st = build_index(s, name, field, count);
    if (st != kOk) return c.message(kMsgUsage, "Index " + w[2].text + " cannot be made on " + name + ": " + status_text(st) + ".");
    return c.message(kMsgIndexCreated, "Index " + w[2].text + " created on " + name + ".");
  }
  if (verb == "COMPILE" || verb == "CATALOG" || verb == "BASIC") {
    std::string o = options_of(w);
    std::string file, program;
    if (verb == "BASIC") {
      if (w.size() != 3) return c.message(kMsgUsage, "Usage: BASIC file program [(o]");
      file = w[1].text;
      program = w[2].text;
    } else {
      // base,file, name: the rule file is the part before the last comma, the name after it.
      std::string rest = trim(line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ')));
      if (auto p = rest.rfind(" ("); p != std::string::npos) rest = trim(std::string_view(rest).substr(0, p));
      size_t last = rest.rfind(',');
      if (last == std::string::npos) return c.message(kMsgUsage, "Usage: " + verb + " base,file, name");
      program = trim(std::string_view(rest).substr(last + 1));
      std::string head = rest.substr(0, last);
      size_t first = head.rfind(',');
      file = trim(first == std::string::npos ? std::string_view(head) : std::string_view(head).substr(first + 1));
    }
    // CATALOG and COMPILE report failure under different numbers.
    int fail = verb == "CATALOG" ? kMsgNotCataloged : kMsgCompileFailed;
    std::string name;
    bool dict = false;
    std::shared_ptr<Store> data;
    if (quen_resolve_file(s, file, name, dict) != kOk || s.find_file(dict, name, data) != kOk) {
      c.line("File \"" + file + "\" is not in the MD.");
      c.result.messages.push_back(fail);
      return;
    }
    std::string source;
    if (check_record_id(program, data->directory()) != kOk || s.get_record(*data, program, source) != kOk) {
      c.line("Item \"" + program + "\" is not in file \"" + name + "\".");
      c.result.messages.push_back(fail);
      return;
    }
    // Directory files hold source as text. Other files hold field-marked records, turned here into
    // newline-separated lines for the checker.
    std::string text = data->directory() ? record_to_text(source) : source;
    if (!data->directory()) std::replace(text.begin(), text.end(), kFieldMark, '\n');
    basic::CheckResult check = basic::check(text);
    c.line("Compiling " + name + " " + program + (o.empty() ? "" : " (" + o));
    if (!check.ok()) {
      auto lines = basic::split_lines(text);
      for (const auto& e : check.errors) {
        char num[16];
        std::snprintf(num, sizeof num, "%04d ", e.line);
        std::string_view src = e.line >= 1 && static_cast<size_t>(e.line) <= lines.size() ? lines[e.line - 1] : "";
        c.line(num + std::string(src));
        c.line("*** Error line " + std::to_string(e.line) + ": " + e.message);
      }
      c.line(std::to_string(check.errors.size()) + (check.errors.size() == 1 ? " error" : " errors") + "; nothing written.");
      c.result.messages.push_back(fail);
      return;
    }
    // Object code goes to the program file's dictionary, so program listings stay clean.
    std::shared_ptr<Store> dstore;
    // Object code is written only when the file has a dictionary and the program name is a valid
    // id there. The write status is not checked, and success is reported either way.
    if (s.find_file(true, name, dstore) == kOk && check_record_id(program, false) == kOk)
      dstore->write(program, basic::object_code(text, program));
    c.line(std::to_string(check.lines) + " lines, " + std::to_string(check.statements) + " statements.");
    if (verb == "CATALOG") {
      c.line("[" + std::to_string(kMsgCataloged) + "] \"" + program + "\" cataloged.");
      c.result.messages.push_back(kMsgCataloged);
    } else {
      c.line("[" + std::to_string(kMsgCompiled) + "] Successful compile.");
      c.result.messages.push_back(kMsgCompiled);
    }
    return;
  }
  if (verb == "LOGTO") {
    // The target is all the text after the first space, kept as typed.
    std::string target = trim(line.substr(std::min(line.size(), line.find(' ') == std::string_view::npos ? line.size() : line.find(' '))));
    if (upper(target) == "DM") {
      logged_to_ = "DM";
      return c.message(kMsgLogto, "Logged to DM.");
    }
    // Back to the login account, named or given as the connection's data source text (whose
    // ACCOUNT key names it when there is one); a session never moves to another account.
    std::string account = target;
    std::string ut = upper(target);
    // The search runs on an upper-cased copy of the same length, so offset p + 8 is valid in
    // target. "X=1;ACCOUNT=Sales;Y=2" gives "Sales".
    if (auto p = ut.find("ACCOUNT="); p != std::string::npos) {
      account = target.substr(p + 8);
      account = account.substr(0, account.find(';'));
    }
    // Refused only when another, existing account is named. A name unknown to account_exists_, or
    // a missing callback, still returns to the login account.
    if (!equal_case(account, s.account().name, false) && account_exists_ && account_exists_(account))
      return c.message(kMsgAccountMissing, "This session may only log back to account " + s.account().name + ".");
    logged_to_.clear();
    return c.message(kMsgLogto, "Logged to " + s.account().name + ".");
  }
  if (verb == "UPDATE-MD") {
    options_of(w);
    if (logged_to_ != "DM") return c.message(kMsgVerbUnknown, "UPDATE-MD runs in account DM only.");
    if (w.size() != 2) return c.message(kMsgUsage, "Usage: UPDATE-MD account (n");
    // The target must exist and be the session's own account; an unset account_exists_ counts as
    // not existing.
    if (!account_exists_ || !account_exists_(w[1].text))
      return c.message(kMsgAccountMissing, "Account \"" + w[1].text + "\" does not exist.");
    if (!equal_case(w[1].text, s.account().name, false))
      return c.message(kMsgAccountMissing, "Account \"" + w[1].text + "\" is not this session's account.");
    // Puts back the MD's own pointer and drops pointers whose files have gone. The MD is
    // reached by its place: its own pointer may be what went missing.
    std::shared_ptr<Store> master;
    std::vector<std::string> ids;
    if (s.voc(master) != kOk || master->ids(ids) != kOk) return c.message(kMsgUsage, "The MD cannot be read.");
    std::string md = master_file(Kind::Quen);
    // Rewrites the MD's pointer to itself as "D", the name and "D_" plus the name, whether or not
    // it was there.
    if (master->write(md, std::string("D") + kFieldMark + md + kFieldMark + "D_" + md) != kOk)
      return c.message(kMsgUsage, "The MD cannot be changed.");
    int dropped = 0;
    for (const auto& id : ids) {
      std::string rec;
      // Only "D" pointers other than the MD's own are checked. Attribute 2 is a path inside the
      // account, and a pointer is removed when that path no longer exists.
      if (id == md || master->read(id, rec) != kOk || extract(rec, 1, 0, 0) != "D") continue;
      std::string p = extract(rec, 2, 0, 0);
      std::error_code ec;
      if (safe_component(p) && !fs::exists(s.account().path + "/" + p, ec)) {
        master->remove(id);
        ++dropped;
      }
    }
    return c.message(kMsgMdUpdated, "MD of " + s.account().name + " updated; " + std::to_string(dropped) +
                                        " pointers to missing files removed.");
  }
  // Reached by every verb with no branch above.
  c.message(kMsgVerbUnknown, "Verb \"" + w[0].text + "\" is not in the MD.");
}

}  // namespace devserver::engine
