/*
 * Runs Quen-style TCL commands for a session and gathers their output as lines plus message
 * numbers. run splits the stacked text at field marks into a queue, runs the command, then runs
 * whatever queued lines no question took. run_one finds the verb in kTable and calls its member
 * function through a Ctx that holds the result and the queue. The verbs share the processor's
 * state (logged_to_, case_sensitive_, num_format_, has_select_) and the session's files. SELECT
 * leaves its ids in select list 0, which take_select empties. File names typed by the user go
 * through quen_resolve_file before any store is opened.
 */
#include "devserver/shell/quen_tcl.h"

#include <algorithm>
#include <filesystem>

#include "devserver/basic/basic.h"
#include "devserver/engine/conv.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/engine/subroutines.h"
#include "devserver/shell/query.h"
#include "devserver/text.h"

namespace fs = std::filesystem;

namespace devserver::engine {

namespace {

using text::upper;

using text::Word;

using text::words_of;

// "(so" and friends: the letters after a "(" word.
std::string options_of(std::vector<Word>& w) {
  // Only the last word counts, and only when it is unquoted and starts with "(": "(so)" gives
  // "so". The word is removed from w, so callers check word counts without it.
  if (!w.empty() && !w.back().quoted && w.back().text.starts_with("(")) {
    std::string o = text::lower(w.back().text.substr(1));
    if (!o.empty() && o.back() == ')') o.pop_back();
    w.pop_back();
    return o;
  }
  return {};
}

// Trims spaces only, not tabs; an all-space or empty input gives an empty string.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return std::string(s.substr(a, b - a + 1));
}

bool equal_case(std::string_view a, std::string_view b, bool sensitive) {
  // Without case sensitivity both sides are uppercased, so "bp" matches "BP".
  return sensitive ? a == b : upper(a) == upper(b);
}

}  // namespace

// True when "BP" appears anywhere in the uppercased name, e.g. "MYBP" or "bp.lib". CREATE-FILE
// passes it as the program-file flag.
bool quen_program_file(std::string_view name) { return upper(name).find("BP") != std::string::npos; }

std::string quen_field(std::string_view correlative) {
  // "A7" or "a12" becomes "F7" or "F12". "A" alone or "A7X" is returned as typed, with its
  // original case.
  std::string u = upper(correlative);
  if (u.size() >= 2 && u[0] == 'A' && std::all_of(u.begin() + 1, u.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "F" + u.substr(1);
  return std::string(correlative);
}

std::string quen_file_name(std::string_view text) {
  std::string t = trim(text);
  size_t comma = t.find(',');
  // A name repeated around one comma is collapsed: "BP,BP" keeps "BP", while "BP,X" stays as
  // typed.
  if (comma != std::string::npos && t.compare(comma + 1, std::string::npos, t, 0, comma) == 0) t.resize(comma);
  return t;
}

// The "DICT " and "D " prefixes are recognised in any case, and "MDS,," names the master file's
// dictionary. dict is set by the prefix even when the lookup fails, and name is written only on
// success.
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
  // The text as written is tried before its uppercase form, so a lowercase name that exists wins.
  // An empty name is never looked up.
  for (const std::string& candidate : {t, upper(t)}) {
    if (candidate.empty()) break;
    if (s.find_file(dict, candidate, st) == kOk) {
      name = candidate;
      return kOk;
    }
  }
  return kFileNotFound;
}

// Per-run state: references to the run's result and its stacked-input queue, and a count of the
// commands run so far.
struct QuenTcl::Ctx {
  QuenTclResult& result;
  std::deque<std::string>& input;
  int commands = 0;

  void line(std::string text) { result.lines.push_back(std::move(text)); }
  void message(int number, std::string text) {
    // Writes the line as "[number] text" and also records the number, so a client can read either
    // form.
    line("[" + std::to_string(number) + "] " + std::move(text));
    result.messages.push_back(number);
  }
  // The next stacked line, or empty when there is none (a question then gets no answer).
  std::string answer(std::string_view prompt) {
    // The prompt is always written, even when no answer follows. A line taken here is removed from
    // the queue, so run does not later run it as a command.
    line(std::string(prompt));
    if (input.empty()) return {};
    std::string a = std::move(input.front());
    input.pop_front();
    return a;
  }
};

std::vector<std::string> QuenTcl::take_select() {
  // Clears the flag and select list 0 after copying them. With no list 0 the result is empty.
  has_select_ = false;
  std::vector<std::string> ids;
  if (const auto* l = session_.list(0)) ids.assign(l->begin(), l->end());
  session_.clear_select(0);
  return ids;
}

QuenTclResult QuenTcl::run(std::string_view command, std::string_view stacked) {
  // Each call starts with an empty result and queue. An empty stacked text queues nothing.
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

// Each row holds the name and usage, the handler, and an optional third flag that lets the verb
// run after LOGTO DM. Handlers shared by several verbs branch on the uppercased verb they receive.
const QuenTcl::Row QuenTcl::kTable[] = {
    {{"BASIC", "BASIC file program [(o]"}, &QuenTcl::verb_compile},
    {{"CASE", "CASE [(n | (f]   case-sensitive comparisons on (n) or off (f)"}, &QuenTcl::verb_case_setting},
    {{"CATALOG", "CATALOG base,file, name"}, &QuenTcl::verb_compile},
    {{"COMPILE", "COMPILE base,file, name [(o]"}, &QuenTcl::verb_compile},
    {{"COUNT", "COUNT file [= 'pattern'] [WITH An op value ...]"}, &QuenTcl::verb_select},
    {{"CREATE-FILE", "CREATE-FILE [DICT|DATA] name modulo [(s]"}, &QuenTcl::verb_create_file},
    {{"CREATE-INDEX", "CREATE-INDEX file correlative [(s | (so]"}, &QuenTcl::verb_index},
    {{"DATE", "DATE"}, &QuenTcl::verb_date, true},
    {{"DELETE-FILE", "DELETE-FILE name [(u]"}, &QuenTcl::verb_delete_file},
    {{"DELETE-INDEX", "DELETE-INDEX file correlative"}, &QuenTcl::verb_index},
    {{"ESTIMATE-COUNT", "ESTIMATE-COUNT file"}, &QuenTcl::verb_estimate_count},
    {{"LOGTO", "LOGTO DM | account"}, &QuenTcl::verb_logto, true},
    {{"SELECT", "SELECT file [= 'pattern'] [WITH An op value [AND|OR ...]] [BY An]"}, &QuenTcl::verb_select},
    {{"SET-NUM-FORMAT", "SET-NUM-FORMAT [currency/grouping/decimal]"}, &QuenTcl::verb_set_num_format},
    {{"SSELECT", "SSELECT file [...]   as SELECT, sorted by item id"}, &QuenTcl::verb_select},
    {{"TIME", "TIME"}, &QuenTcl::verb_time, true},
    {{"UPDATE-MD", "UPDATE-MD account (n   (after LOGTO DM)"}, &QuenTcl::verb_update_md, true},
};

std::span<const QuenTcl::Row> QuenTcl::table() { return kTable; }

std::span<const QuenTclVerb> quen_tcl_verbs() {
  // Built once, on the first call, from the rows of table().
  static const std::vector<QuenTclVerb> verbs = [] {
    std::vector<QuenTclVerb> v;
    for (const auto& row : QuenTcl::table()) v.push_back(row.verb);
    return v;
  }();
  return verbs;
}

void QuenTcl::run_one(Ctx& c, std::string_view line) {
  // Counted before the blank check, so an empty line still uses up one of run's 100 commands.
  ++c.commands;
  std::vector<Word> w = words_of(line);
  if (w.empty()) return;
  std::string verb = upper(w[0].text);
  const Row* row = nullptr;
  // The scan does not stop at a match, so if two rows had the same name the later row would be
  // used.
  for (const Row& r : kTable)
    if (verb == r.verb.name) row = &r;
  // Every command but a few needs the login account (after LOGTO DM only UPDATE-MD, LOGTO,
  // TIME and DATE).
  if (!logged_to_.empty() && (row == nullptr || !row->after_logto_dm)) {
    c.message(kMsgVerbUnknown, "Verb \"" + w[0].text + "\" is not available in account " + logged_to_ + ".");
    return;
  }
  if (row == nullptr) return c.message(kMsgVerbUnknown, "Verb \"" + w[0].text + "\" is not in the MD.");
  (this->*row->fn)(c, w, line, verb);
}

void QuenTcl::verb_set_num_format(Ctx& c, Words& w, std::string_view, const std::string&) {
  // Words after the first are ignored.
  if (w.size() >= 2) {
    // currency/grouping/decimal; an empty part keeps its setting.
    std::string spec = w[1].text;
    std::vector<std::string> now, given;
    for (auto p : split_marks(num_format_, '/')) now.emplace_back(p);
    for (auto p : split_marks(spec, '/')) given.emplace_back(p);
    // Both the current setting and the given spec must split into exactly three parts at "/".
    // Example: with "$/,/." the spec "//," gives "$/,/,".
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
}

void QuenTcl::verb_case_setting(Ctx& c, Words& w, std::string_view, const std::string&) {
  // "(n" and "(n)" both turn sensitivity on. Any other option or extra word gives the usage
  // message, and the verb alone reports the setting.
  std::string o = options_of(w);
  if (o == "n")
    case_sensitive_ = true;
  else if (o == "f")
    case_sensitive_ = false;
  else if (!o.empty() || w.size() > 1)
    return c.message(kMsgUsage, "Usage: CASE [(n | (f]");
  else
    c.line(std::string("Case-sensitive comparisons are ") + (case_sensitive_ ? "on." : "off."));
}

void QuenTcl::verb_time(Ctx& c, Words&, std::string_view, const std::string&) { c.line(time_date()); }

void QuenTcl::verb_date(Ctx& c, Words&, std::string_view, const std::string&) {
  static const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // Example: day 7 gives index 0, SUN. civil_from_internal fills a 1-based month, hence the m - 1.
  int32_t day = internal_date();
  int y = 0, m = 0, d = 0;
  civil_from_internal(day, y, m, d);
  // Day 0 (31 December 1967) was a Sunday. The internal day number is the sixth word.
  c.line(std::string(kDays[day % 7]) + " " + std::to_string(d) + " " + kMonths[m - 1] + " " + std::to_string(y) +
         " day " + std::to_string(day));
}

// Used by COUNT, SELECT and SSELECT. It parses the clauses, opens the file and walks every id
// through the WITH tests. COUNT only reports the number; the select verbs replace select list 0.
void QuenTcl::verb_select(Ctx& c, Words& w, std::string_view, const std::string& verb) {
  Session& s = session_;
  // file [= 'pattern'] [WITH An op value [AND|OR ...]] [BY An]; "DICT name" is the dictionary.
  if (w.size() < 2) return c.message(kMsgUsage, "A file name is needed.");
  Query q;
  size_t i = 1;
  q.file = w[i++].text;
  // "DICT ORDERS" arrives as two words; joining them again lets quen_resolve_file see the prefix.
  if (upper(q.file) == "DICT" && i < w.size()) q.file = "DICT " + w[i++].text;
  std::string why;
  if (!parse_clauses(w, i, Dialect::kQuen, q, why)) return c.message(kMsgUsage, why);
  std::string name;
  bool dict = false;
  std::shared_ptr<Store> data, dictionary;
  if (quen_resolve_file(s, q.file, name, dict) != kOk || s.find_file(dict, name, data) != kOk)
    return c.message(kMsgFileMissing, "File \"" + q.file + "\" is not in the MD.");
  // Only a data file gets a dictionary here, and a failed lookup leaves it null. Then only "An"
  // names can be turned into attribute numbers.
  if (!dict) s.find_file(true, name, dictionary);
  std::vector<std::string> all;
  if (data->ids(all) != kOk) return c.message(kMsgFileMissing, "File \"" + q.file + "\" cannot be read.");
  // A dictionary name stands for the attribute its item names in attribute 2.
  auto field_number = [&](const std::string& f, int32_t& n) {
    // "A3" becomes F3 and then 3; "A0" gives 0, which value_of reads as the item id. Any other
    // name must be a dictionary item whose attribute 2 is a number of 0 or more.
    std::string e = quen_field(f);
    if (e.size() > 1 && e[0] == 'F') {
      n = std::atoi(e.c_str() + 1);
      return true;
    }
    std::string rec;
    if (!dictionary || s.get_record(*dictionary, f, rec) != kOk) return false;
    std::string a2 = extract(rec, 2, 0, 0);
    if (!is_number(a2)) return false;
    n = std::atoi(a2.c_str());
    return n >= 0;
  };
  std::vector<int32_t> fields;
  // fields runs parallel to q.with by index k. A condition with no field tests the id (0).
  for (const auto& cond : q.with) {
    int32_t n = 0;
    if (!cond.field.empty() && !field_number(cond.field, n))
      return c.message(kMsgUsage, "\"" + cond.field + "\" is not an attribute of " + q.file + ".");
    fields.push_back(cond.field.empty() ? 0 : n);
  }
  // -1 means no BY clause, so no sort key is taken.
  int32_t by = -1;
  if (!q.by.empty() && !field_number(q.by, by))
    return c.message(kMsgUsage, "\"" + q.by + "\" is not an attribute of " + q.file + ".");
  std::vector<std::pair<std::string, std::string>> chosen;  // sort key, id
  for (auto& id : all) {
    std::string rec;
    // An id whose record cannot be read is skipped, but it still counts in the "out of" total.
    if (s.get_record(*data, id, rec) != kOk) continue;
    auto value_of = [&](int32_t n) { return n == 0 ? id : extract(rec, n, 0, 0); };
    bool pass = false;
    // passes combines the conditions, asking the callback for the result of each index k.
    // Comparisons ignore case unless CASE (n is set.
    passes(
        q.with,
        [&](size_t k, bool& r) {
          r = satisfies(value_of(fields[k]), q.with[k], Dialect::kQuen, !case_sensitive_);
          return kOk;
        },
        pass);
    if (!pass) continue;
    // The id is moved out of all. Only all's size is used after this, so that is enough.
    chosen.emplace_back(by >= 0 ? value_of(by) : std::string(), std::move(id));
  }
  // Without BY the ids keep the order in which the store listed them.
  if (by >= 0) sort_by_key(chosen, Dialect::kQuen, false);
  std::vector<std::string> ids;
  for (auto& [k, id] : chosen) ids.push_back(std::move(id));
  size_t n = ids.size();
  // COUNT leaves select list 0 and has_select_ untouched.
  if (verb == "COUNT") return c.message(kMsgCounted, std::to_string(n) + (n == 1 ? " item" : " items") + " counted.");
  // The list is replaced and has_select_ set even when nothing matched.
  s.set_list(0, std::move(ids));
  has_select_ = true;
  // The count is the third word of the output: a blank line comes first.
  c.line("");
  if (n == 0) return c.message(kMsgNoItems, "No items present.");
  // Example: 3 of 10 records matching gives "3 items selected out of 10 items."
  return c.message(kMsgSelected, std::to_string(n) + (n == 1 ? " item" : " items") + " selected out of " +
                                     std::to_string(all.size()) + " items.");
}

void QuenTcl::verb_estimate_count(Ctx& c, Words& w, std::string_view, const std::string&) {
  Session& s = session_;
  std::string name;
  bool dict = false;
  std::shared_ptr<Store> data;
  std::vector<std::string> ids;
  // Exactly one word must follow the verb. Every failure, including an unreadable id list, gets
  // the same message. The count printed is the full number of ids the store lists.
  if (w.size() != 2 || quen_resolve_file(s, w[1].text, name, dict) != kOk || s.find_file(dict, name, data) != kOk ||
      data->ids(ids) != kOk)
    return c.message(kMsgFileMissing, "File \"" + (w.size() > 1 ? w[1].text : std::string()) + "\" is not in the MD.");
  c.line(std::to_string(ids.size()));
}

void QuenTcl::verb_create_file(Ctx& c, Words& w, std::string_view, const std::string&) {
  Session& s = session_;
  // Example: "CREATE-FILE DICT ORDERS 7 (s" gives o "s", the DICT level, the name ORDERS and
  // modulo 7. The modulo and "(s" only appear in the message; create_file gets the name, program
  // flag and level.
  std::string o = options_of(w);
  size_t i = 1;
  bool level_dict = false;
  if (i < w.size() && (upper(w[i].text) == "DICT" || upper(w[i].text) == "DATA"))
    level_dict = upper(w[i++].text) == "DICT";
  // The modulo must be numeric and above zero, so "0" or "-3" gets the usage message.
  if (w.size() != i + 2 || !is_number(w[i + 1].text) || std::atol(w[i + 1].text.c_str()) <= 0)
    return c.message(kMsgUsage, "Usage: CREATE-FILE [DICT|DATA] name modulo [(s]");
  std::string name = quen_file_name(w[i].text);
  if (!safe_component(name) || name.starts_with("&"))
    return c.message(kMsgUsage, "\"" + name + "\" cannot name a file.");
  std::string existing;
  bool dummy = false;
  // The level asked for must be new; a data level joins a dictionary that is there already.
  if (quen_resolve_file(s, level_dict ? "DICT " + name : name, existing, dummy) == kOk)
    return c.message(kMsgFileExists, "File \"" + name + "\" already exists.");
  // The data level takes the spelling of its existing dictionary: typing "orders" when "DICT
  // ORDERS" exists creates "ORDERS".
  if (!level_dict && quen_resolve_file(s, "DICT " + name, existing, dummy) == kOk) name = existing;
  int32_t st = create_file(s.engine(), s.account(), {name, quen_program_file(name), level_dict});
  if (st != kOk) return c.message(kMsgUsage, "File \"" + name + "\" cannot be created: " + status_text(st) + ".");
  c.message(kMsgFileCreated, std::string(level_dict ? "Dictionary" : "File") + " \"" + name + "\" created, modulo " +
                                 w[i + 1].text + (o.find('s') != std::string::npos ? ", case-sensitive." : "."));
}

void QuenTcl::verb_delete_file(Ctx& c, Words& w, std::string_view, const std::string&) {
  Session& s = session_;
  std::string o = options_of(w);
  if (w.size() != 2) return c.message(kMsgUsage, "Usage: DELETE-FILE name [(u]");
  std::string name;
  bool dict = false;
  // The data level is tried first, and a dictionary hit from a typed "DICT " prefix does not count
  // there.
  bool found = quen_resolve_file(s, w[1].text, name, dict) == kOk && !dict;
  // A dictionary without a data level goes by its name too.
  if (!found) found = quen_resolve_file(s, "DICT " + w[1].text, name, dict) == kOk;
  if (!found) return c.message(kMsgFileMissing, "File \"" + w[1].text + "\" is not in the MD.");
  // The master file, names starting with "&", and DICT.DICT are refused before any question is
  // asked.
  if (name == master_file(Kind::Quen) || name.starts_with("&") || name == "DICT.DICT")
    return c.message(kMsgUsage, "File \"" + name + "\" belongs to the account and cannot be deleted.");
  if (o.find('u') == std::string::npos) {
    // Without (u the answer comes from stacked input. With none the answer is empty, so the file
    // is kept.
    std::string a = upper(trim(c.answer("Delete file \"" + name + "\" (Y/N)? ")));
    if (a != "Y" && a != "YES") return c.message(kMsgFileKept, "File \"" + name + "\" kept.");
  }
  std::string md;
  // The VOC entry is read before the pointer is removed, because attributes 2 and 3 name the
  // directories to delete.
  if (s.read_voc(name, md) != kOk) return c.message(kMsgFileMissing, "File \"" + name + "\" is not in the MD.");
  std::shared_ptr<Store> master;
  if (s.find_file(false, master_file(Kind::Quen), master) != kOk || master->remove(name) != kOk)
    return c.message(kMsgUsage, "The MD cannot be changed.");
  // The pointer is gone; the parts it named go with it (only ever names inside the account).
  for (int32_t part : {2, 3}) {
    std::string p = extract(md, part, 0, 0);
    if (!safe_component(p)) continue;
    std::string path = s.account().path + "/" + p;
    // The engine is told to forget the path before it is removed. A removal error is only logged,
    // and the command still reports the file deleted.
    s.engine().forget(path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) log_line("session %d: cannot remove %s: %s", s.user_number(), path.c_str(), ec.message().c_str());
  }
  int count = 0;
  // "ALL" is passed as the field; the status and count returned are not used.
  delete_index(s, name, "ALL", count);
  return c.message(kMsgFileDeleted, "File \"" + name + "\" deleted.");
}

// Shared by CREATE-INDEX and DELETE-INDEX. A dictionary target is refused. The correlative is
// normalised ("A4" becomes "F4") for lookup, while messages show it as typed.
void QuenTcl::verb_index(Ctx& c, Words& w, std::string_view, const std::string& verb) {
  Session& s = session_;
  std::string o = options_of(w);
  if (w.size() != 3) return c.message(kMsgUsage, "Usage: " + verb + " file correlative");
  std::string name;
  bool dict = false;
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
  // With "o" in the options (for example "(o" or "(so") an existing index is dropped and rebuilt;
  // "(s" alone does not do this.
  if (exists && o.find('o') == std::string::npos) {
    // The client tells this refusal by the output alone.
    c.result.messages.push_back(kMsgIndexExists);
    c.line(std::to_string(kMsgIndexExists));
    return;
  }
  if (exists) delete_index(s, name, field, count);
  std::string message;
  // The index is built only after it is created. The count from the build is not reported.
  int32_t st = create_index(s, name, field, message);
  if (st == kOk) st = build_index(s, name, field, count);
  if (st != kOk)
    return c.message(kMsgUsage, "Index " + w[2].text + " cannot be made on " + name + ": " + status_text(st) + ".");
  return c.message(kMsgIndexCreated, "Index " + w[2].text + " created on " + name + ".");
}

void QuenTcl::verb_compile(Ctx& c, Words& w, std::string_view line, const std::string& verb) {
  Session& s = session_;
  std::string o = options_of(w);
  std::string file, program;
  // BASIC takes words; COMPILE and CATALOG parse the raw line.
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
  // BASIC and COMPILE share the compile-failed number; only CATALOG has its own.
  int fail = verb == "CATALOG" ? kMsgNotCataloged : kMsgCompileFailed;
  std::string name;
  bool dict = false;
  std::shared_ptr<Store> data;
  if (quen_resolve_file(s, file, name, dict) != kOk || s.find_file(dict, name, data) != kOk) {
    // These failures write a plain line without the "[n]" prefix and record the number separately.
    c.line("File \"" + file + "\" is not in the MD.");
    c.result.messages.push_back(fail);
    return;
  }
  std::string source;
  if (s.get_record(*data, program, source) != kOk) {
    c.line("Item \"" + program + "\" is not in file \"" + name + "\".");
    c.result.messages.push_back(fail);
    return;
  }
  // A directory store's record goes through record_to_text. Other stores turn field marks into
  // newlines so the checker sees lines.
  std::string text = data->directory() ? record_to_text(source) : source;
  if (!data->directory()) std::replace(text.begin(), text.end(), kFieldMark, '\n');
  basic::CheckResult check = basic::check(text, &penlow::basic::ProfileOf(penlow::basic::Dialect::kQuen));
  // Options are echoed after " (", so "(o" shows as " (o".
  c.line("Compiling " + name + " " + program + (o.empty() ? "" : " (" + o));
  if (!check.ok()) {
    for (auto& l : basic::error_listing(text, check)) c.line(std::move(l));
    c.line(std::to_string(check.errors.size()) + (check.errors.size() == 1 ? " error" : " errors") +
           "; nothing written.");
    c.result.messages.push_back(fail);
    return;
  }
  // Object code goes to the program file's dictionary, so program listings stay clean.
  std::shared_ptr<Store> dstore;
  // Object code is written only when the file has a dictionary; the status of the write is not
  // checked.
  if (s.find_file(true, name, dstore) == kOk) dstore->write(program, basic::object_code(text, program));
  c.line(std::to_string(check.lines) + " lines, " + std::to_string(check.statements) + " statements.");
  if (verb == "CATALOG") {
    // Built by hand in the same "[n] text" form that message makes.
    c.line("[" + std::to_string(kMsgCataloged) + "] \"" + program + "\" cataloged.");
    c.result.messages.push_back(kMsgCataloged);
  } else {
    c.line("[" + std::to_string(kMsgCompiled) + "] Successful compile.");
    c.result.messages.push_back(kMsgCompiled);
  }
}

void QuenTcl::verb_logto(Ctx& c, Words&, std::string_view line, const std::string&) {
  Session& s = session_;
  // The target is everything after the first space, trimmed; "LOGTO dm" also matches DM.
  std::string target =
      trim(line.substr(std::min(line.size(), line.find(' ') == std::string_view::npos ? line.size() : line.find(' '))));
  if (upper(target) == "DM") {
    logged_to_ = "DM";
    return c.message(kMsgLogto, "Logged to DM.");
  }
  // Back to the login account, named or given as the connection's data source text (whose
  // ACCOUNT key names it when there is one); a session never moves to another account.
  std::string account = target;
  std::string ut = upper(target);
  // Example: "Driver=x;ACCOUNT=SALES;User=y" gives "SALES". The key is found in the uppercased
  // copy but cut from the original, keeping its case; 8 is the length of "ACCOUNT=".
  if (auto p = ut.find("ACCOUNT="); p != std::string::npos) {
    account = target.substr(p + 8);
    account = account.substr(0, account.find(';'));
  }
  // Refused only when the name differs from the login account and account_exists_ reports that it
  // exists. A name of no account falls through and logs back to the login account.
  if (!equal_case(account, s.account().name, false) && account_exists_ && account_exists_(account))
    return c.message(kMsgAccountMissing, "This session may only log back to account " + s.account().name + ".");
  logged_to_.clear();
  return c.message(kMsgLogto, "Logged to " + s.account().name + ".");
}

void QuenTcl::verb_update_md(Ctx& c, Words& w, std::string_view, const std::string&) {
  Session& s = session_;
  // Options are removed and ignored, so "(n" is optional.
  options_of(w);
  if (logged_to_ != "DM") return c.message(kMsgVerbUnknown, "UPDATE-MD runs in account DM only.");
  if (w.size() != 2) return c.message(kMsgUsage, "Usage: UPDATE-MD account (n");
  if (!account_exists_ || !account_exists_(w[1].text))
    return c.message(kMsgAccountMissing, "Account \"" + w[1].text + "\" does not exist.");
  // Only the session's own account may be updated, compared without case.
  if (!equal_case(w[1].text, s.account().name, false))
    return c.message(kMsgAccountMissing, "Account \"" + w[1].text + "\" is not this session's account.");
  // Puts back the MD's own pointer and drops pointers whose files have gone. The MD is
  // reached by its place: its own pointer may be what went missing.
  std::shared_ptr<Store> master;
  std::vector<std::string> ids;
  if (s.voc(master) != kOk || master->ids(ids) != kOk) return c.message(kMsgUsage, "The MD cannot be read.");
  std::string md = master_file(Kind::Quen);
  // The self-pointer is written as "D", the MD's name, then "D_" plus that name, separated by
  // field marks.
  if (master->write(md, std::string("D") + kFieldMark + md + kFieldMark + "D_" + md) != kOk)
    return c.message(kMsgUsage, "The MD cannot be changed.");
  int dropped = 0;
  for (const auto& id : ids) {
    std::string rec;
    // The MD itself, unreadable records and records whose attribute 1 is not exactly "D" are
    // skipped.
    if (id == md || master->read(id, rec) != kOk || extract(rec, 1, 0, 0) != "D") continue;
    std::string p = extract(rec, 2, 0, 0);
    std::error_code ec;
    // A pointer is dropped only when attribute 2 is an acceptable name and no such path exists
    // under the account.
    if (safe_component(p) && !fs::exists(s.account().path + "/" + p, ec)) {
      master->remove(id);
      ++dropped;
    }
  }
  return c.message(kMsgMdUpdated, "MD of " + s.account().name + " updated; " + std::to_string(dropped) +
                                      " pointers to missing files removed.");
}

}  // namespace devserver::engine
