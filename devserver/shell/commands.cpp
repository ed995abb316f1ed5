/*
 * Runs shell command lines for a session. execute splits a command text into lines, and pump feeds
 * them one at a time to run_line, which finds the verb in kVerbs or expands a VOC paragraph into
 * the line queue. A verb that asks a question leaves an Answer in pending_. pump then stops until
 * queued DATA input, or a client answer given through reply(), supplies it. Output builds up in
 * out_, with sent_ marking what deliver has handed out in blocks; cancel and a new execute drop
 * all of it. The query verbs share parse_query and run_query, which read every record of the file.
 */
#include "devserver/shell/commands.h"
#include "devserver/text.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "devserver/basic/basic.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/itype.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/shell/query.h"

namespace devserver::engine {

// Bundles references to the processor's state so verbs and Answer callbacks can write output, set
// the return code and ask questions; it owns nothing and is rebuilt at each entry point.
struct CommandProcessor::Run {
  Session& s;
  std::string& out;
  int32_t& rc;
  Answer& pending;
  std::deque<std::string>& lines;

  void line(std::string_view text) {
    out += text;
    out += kOutputNewline;
  }
  // Asks a question; the answer comes to `then` once the client (or queued input) gives it.
  void ask(std::string_view prompt, Answer then) {
    // The prompt gets no newline: reply adds one before the answer runs, and pump echoes queued
    // input as its own line.
    out += prompt;
    pending = std::move(then);
  }
  void fail(std::string_view text) {
    // Only reports: the caller must still return, and later lines of the same verb may add more
    // output.
    line(text);
    rc = 1;
  }
};

namespace {

using Run = CommandProcessor::Run;

// The file a verb names, or the verb fails saying the VOC does not hold it.
bool find_or_fail(Run& r, bool dict, const std::string& file, std::shared_ptr<Store>& data) {
  // Looks up with no lock, and any status other than kOk is reported as the name missing from the
  // VOC.
  if (r.s.find_file(dict, file, data) == kOk) return true;
  r.fail(not_in_voc(file));
  return false;
}

using text::Word;

using text::upper;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using text::words_of;

std::string plural(size_t n, const char* one, const char* many) {
  // plural(1, "record", "records") gives "1 record"; 0 and 2 take the plural.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- files by VOC name ----

// A file name may be two words: "DICT NAME".
bool take_file(const std::vector<Word>& w, size_t& i, std::string& name, bool& dict) {
  dict = false;
  // DICT and DATA count as prefixes only when unquoted, in any case; a quoted "DICT" is the file
  // name itself. i ends past the words used, and the result is false when no name follows.
  if (i < w.size() && !w[i].quoted && upper(w[i].text) == "DICT") {
    dict = true;
    ++i;
  } else if (i < w.size() && !w[i].quoted && upper(w[i].text) == "DATA") {
    ++i;
  }
  if (i >= w.size()) return false;
  name = w[i++].text;
  return true;
}

std::shared_ptr<Store> dictionary_of(Session& s, const std::string& name, bool dict) {
  std::shared_ptr<Store> d;
  // A dictionary file's own dictionary is DICT.DICT; a data file's is its DICT side. The lookup
  // status is ignored, so d stays null when nothing is found.
  if (dict)
    s.find_file(false, "DICT.DICT", d);
  else
    s.find_file(true, name, d);
  return d;
}

// Reads a record by file name, without locks (as a listing does).
int32_t read_record(Session& s, const std::string& file, bool dict, std::string_view id, std::string& record) {
  std::shared_ptr<Store> st;
  // A missing file returns find_file's status, so callers can tell it from a missing record.
  if (int32_t r = s.find_file(dict, file, st); r != kOk) return r;
  return s.get_record(*st, id, record);
}

// Writes a record by file name with the ordinary write lock.
int32_t write_record(Session& s, const std::string& file, std::string_view id, std::string_view record) {
  // The file is closed whatever write returns, and the result is write's status; code is not used
  // here.
  int32_t h = 0, type = 0, code = 0;
  if (int32_t r = s.open_file(false, file, h, type); r != kOk) return r;
  int32_t r = s.write(h, 0, id, record, code);
  s.close_file(h);
  return r;
}

// ---- queries (the language is shell/query.h) ----

// True when any value of the field satisfies the condition.
int32_t test(RecordView& view, const Condition& c, bool& result, std::string& why) {
  std::string v;
  // A field whose value cannot be computed returns its status and leaves result unset.
  if (int32_t st = view.value(c.field, v, why); st != kOk) return st;
  result = satisfies(v, c, Dialect::kPick);
  return kOk;
}

// file [WITH f op v [AND|OR [WITH] ...]] [BY f | BY.DSND f] [TO n] [field ...]
bool parse_query(const std::vector<Word>& w, size_t i, Query& q, std::string& why) {
  // Parsing starts at word i, which callers set to 1 so that the verb is skipped.
  if (!take_file(w, i, q.file, q.dict)) {
    why = "A file name is needed.";
    return false;
  }
  if (!parse_clauses(w, i, Dialect::kPick, q, why)) return false;
  // The list number is checked after parsing, so "TO 11" gets this message and not a parse error.
  if (q.list < 0 || q.list >= kSelectLists) {
    why = "Select lists are numbered 0 to 10.";
    return false;
  }
  return true;
}

// The ids of the query's file that pass its WITH clause, in id order or BY a field.
int32_t run_query(Session& s, const Query& q, std::vector<std::string>& ids, std::string& why) {
  std::shared_ptr<Store> data;
  if (int32_t st = s.find_file(q.dict, q.file, data); st != kOk) {
    why = not_in_voc(q.file);
    return st;
  }
  std::shared_ptr<Store> dict = dictionary_of(s, q.file, q.dict);
  std::vector<std::string> all;
  if (int32_t st = data->ids(all); st != kOk) {
    why = "The file cannot be read.";
    return st;
  }
  std::vector<std::pair<std::string, std::string>> keyed;  // sort key, id
  DictItems items;
  for (auto& id : all) {
    std::string rec;
    int32_t st = s.get_record(*data, id, rec);
    // An id whose record has gone between ids() and the read is skipped; any other read error ends
    // the run.
    if (st == kRecordNotFound) continue;
    if (st != kOk) {
      why = "The file cannot be read.";
      return st;
    }
    // One DictItems object is shared by every RecordView of this run.
    RecordView view(s, dict, id, std::move(rec), &items);
    bool pass = false;
    // passes calls back with the index of each WITH condition it needs; the first error from test
    // ends the run.
    if (int32_t e = passes(
            q.with, [&](size_t k, bool& r) { return test(view, q.with[k], r, why); }, pass);
        e != kOk)
      return e;
    if (!pass) continue;
    std::string key;
    if (!q.by.empty())
      if (int32_t e = view.value(q.by, key, why); e != kOk) return e;
    keyed.emplace_back(std::move(key), std::move(id));
  }
  // Without BY, ids keep the order data->ids() returned them in.
  if (!q.by.empty()) sort_by_key(keyed, Dialect::kPick, q.descending);
  ids.clear();
  for (auto& [k, id] : keyed) ids.push_back(std::move(id));
  return kOk;
}

// ---- verbs ----

void verb_select(Run& r, const std::vector<Word>& w, bool sorted) {
  Query q;
  std::string why;
  // A SELECT that names fields parses cleanly and leaves why empty; that empty why picks the
  // message naming the first stray field.
  if (!parse_query(w, 1, q, why) || !q.fields.empty()) {
    r.fail(why.empty() ? "\"" + q.fields.front() + "\" is not a keyword of SELECT." : why);
    return;
  }
  std::vector<std::string> ids;
  if (run_query(r.s, q, ids, why) != kOk) {
    r.fail(why);
    return;
  }
  // A plain string sort of the ids, so "10" comes before "9".
  if (sorted && q.by.empty()) std::sort(ids.begin(), ids.end());
  size_t n = ids.size();
  // The list is replaced even when no id passed, which leaves it empty.
  r.s.set_list(q.list, std::move(ids));
  if (n == 0)
    r.line("No records selected.");
  else
    r.line(plural(n, "record", "records") + " selected to select list #" + std::to_string(q.list) + ".");
}

void verb_count(Run& r, const std::vector<Word>& w) {
  Query q;
  std::string why;
  std::vector<std::string> ids;
  if (!parse_query(w, 1, q, why) || run_query(r.s, q, ids, why) != kOk) {
    r.fail(why);
    return;
  }
  r.line(plural(ids.size(), "record", "records") + " counted.");
}

// Marks become spaces, the value is cut or padded to width, and one blank separates columns:
// column("AB", 4) gives "AB" followed by three spaces.
std::string column(std::string v, size_t width) {
  std::replace(v.begin(), v.end(), kValueMark, ' ');
  std::replace(v.begin(), v.end(), kSubvalueMark, ' ');
  if (v.size() > width) v.resize(width);
  return v + std::string(width - v.size() + 1, ' ');
}

// LIST / SORT file [fields] [WITH ...] [BY ...]: one line per record with the fields named,
// or the record's fields one per line when none are named.
void verb_list(Run& r, const std::vector<Word>& w, bool sorted) {
  Query q;
  std::string why;
  std::vector<std::string> ids;
  if (!parse_query(w, 1, q, why) || run_query(r.s, q, ids, why) != kOk) {
    r.fail(why);
    return;
  }
  if (sorted && q.by.empty()) std::sort(ids.begin(), ids.end());
  // Both stores are looked up again here; run_query's lookup has already found data.
  std::shared_ptr<Store> data, dict = dictionary_of(r.s, q.file, q.dict);
  r.s.find_file(q.dict, q.file, data);
  std::string head = column(std::string(q.dict ? "DICT " : "") + q.file, 16);
  for (const auto& f : q.fields) head += column(upper(f), 20);
  r.line(trim(head));
  for (const auto& id : ids) {
    std::string rec;
    if (r.s.get_record(*data, id, rec) != kOk) continue;
    // With no fields named, the id is followed by each field numbered from 001, with value marks
    // shown as ']'.
    if (q.fields.empty()) {
      r.line(id);
      auto fields = split_marks(rec, kFieldMark);
      for (size_t k = 0; k < fields.size(); ++k) {
        char num[32];
        std::snprintf(num, sizeof num, "  %03zu ", k + 1);
        std::string f(fields[k]);
        std::replace(f.begin(), f.end(), kValueMark, ']');
        r.line(num + f);
      }
      continue;
    }
    RecordView view(r.s, dict, id, std::move(rec));
    std::string row = column(id, 16);
    for (const auto& f : q.fields) {
      std::string v;
      // A field that cannot be computed stops the listing; rows already written stay in the
      // output.
      if (view.value(f, v, why) != kOk) {
        r.fail(why);
        return;
      }
      row += column(v, 20);
    }
    r.line(trim(row));
  }
  r.line("");
  r.line(plural(ids.size(), "record", "records") + " listed.");
}

// CT file id... (or *): each record's lines, numbered.
void verb_ct(Run& r, const std::vector<Word>& w) {
  size_t i = 1;
  std::string file;
  bool dict = false;
  if (!take_file(w, i, file, dict) || i >= w.size()) {
    r.fail("Usage: CT file id ... | *");
    return;
  }
  std::shared_ptr<Store> data;
  if (!find_or_fail(r, dict, file, data)) return;
  std::vector<std::string> ids;
  // Only an unquoted '*' means every record, in the store's id order.
  if (w[i].text == "*" && !w[i].quoted) {
    data->ids(ids);
  } else {
    for (; i < w.size(); ++i) ids.push_back(w[i].text);
  }
  for (const auto& id : ids) {
    std::string rec;
    if (r.s.get_record(*data, id, rec) != kOk) {
      r.fail("Record \"" + id + "\" not found.");
      // A missing record sets return code 1 but the remaining ids are still shown.
      continue;
    }
    r.line("");
    r.line("     " + id);
    auto lines = split_marks(rec, kFieldMark);
    for (size_t k = 0; k < lines.size(); ++k) {
      char num[32];
      std::snprintf(num, sizeof num, "%04zu: ", k + 1);
      r.line(num + std::string(lines[k]));
    }
  }
}

void verb_save_list(Run& r, const std::vector<Word>& w) {
  if (w.size() < 2) {
    r.fail("Usage: SAVE.LIST name [FROM n]");
    return;
  }
  int32_t list = 0;
  // The forms accepted are "SAVE.LIST name" and "SAVE.LIST name FROM n"; words after n are
  // ignored.
  if (w.size() >= 4 && upper(w[2].text) == "FROM" && is_number(w[3].text))
    list = std::atoi(w[3].text.c_str());
  else if (w.size() != 2) {
    r.fail("Usage: SAVE.LIST name [FROM n]");
    return;
  }
  const auto* l = r.s.list(list);
  if (l == nullptr) {
    r.fail("Select lists are numbered 0 to 10.");
    return;
  }
  if (l->empty()) {
    r.fail("Select list #" + std::to_string(list) + " is empty; nothing saved.");
    return;
  }
  std::string rec;
  // The ids are joined by field marks, one id per field of the saved record.
  for (const auto& id : *l) {
    if (!rec.empty()) rec += kFieldMark;
    rec += id;
  }
  int32_t st = write_record(r.s, kSavedListsFile, w[1].text, rec);
  if (st != kOk) {
    r.fail("List \"" + w[1].text + "\" cannot be saved: " + status_text(st) + ".");
    return;
  }
  r.line(plural(l->size(), "record id", "record ids") + " saved to list \"" + w[1].text + "\".");
}

void verb_get_list(Run& r, const std::vector<Word>& w) {
  if (w.size() < 2) {
    r.fail("Usage: GET.LIST name [TO n]");
    return;
  }
  int32_t list = 0;
  // Without a valid "TO n" the list is 0; other trailing words are ignored.
  if (w.size() >= 4 && upper(w[2].text) == "TO" && is_number(w[3].text)) list = std::atoi(w[3].text.c_str());
  int32_t st = r.s.get_list(list, w[1].text);
  if (st == kSavedListNotFound) {
    r.fail("List \"" + w[1].text + "\" not found.");
    return;
  }
  if (st != kOk) {
    r.fail(status_text(st));
    return;
  }
  r.line(plural(r.s.list_size(list), "record", "records") + " retrieved to select list #" + std::to_string(list) + ".");
}

void verb_clearselect(Run& r, const std::vector<Word>& w) {
  // ALL clears each list without checking the status; any argument that is not a number means list
  // 0.
  if (w.size() > 1 && upper(w[1].text) == "ALL") {
    for (int32_t k = 0; k < kSelectLists; ++k) r.s.clear_select(k);
    return;
  }
  int32_t list = w.size() > 1 && is_number(w[1].text) ? std::atoi(w[1].text.c_str()) : 0;
  if (r.s.clear_select(list) != kOk) r.fail("Select lists are numbered 0 to 10.");
}

void verb_create_file(Run& r, const std::vector<Word>& w) {
  size_t i = 1;
  std::string name;
  bool dict = false;
  // A DICT name is refused, because a file is created together with its dictionary.
  if (!take_file(w, i, name, dict) || dict) {
    r.fail("Usage: CREATE.FILE name [1 | 19 | DIRECTORY | 18 | 30]");
    return;
  }
  std::string type = i < w.size() ? upper(w[i].text) : "";
  bool directory = type == "1" || type == "19" || type == "DIR" || type == "DIRECTORY";
  if (!directory && !type.empty() && type != "18" && type != "30" && type != "HASHED") {
    r.fail("\"" + w[i].text + "\" is not a file type; use 1, 19 or DIRECTORY for a directory file, else 18 or 30.");
    return;
  }
  std::string existing;
  // Any readable VOC entry under the name blocks creation, not only an existing file.
  if (r.s.read_voc(name, existing) == kOk) {
    r.fail("\"" + name + "\" is already in your VOC.");
    return;
  }
  int32_t st = create_file(r.s.engine(), r.s.account(), {name, directory});
  if (st != kOk) {
    r.fail("File \"" + name + "\" cannot be created: " + status_text(st) + ".");
    return;
  }
  // The type number reported depends on the account's kind, not on the word given.
  int t = directory ? directory_type(r.s.account().kind) : hashed_type(r.s.account().kind);
  r.line("Created file \"" + name + "\" (type " + std::to_string(t) + ") and its dictionary \"D_" + name + "\".");
}

// CLEAR.FILE [DATA|DICT] name: asks before it deletes every record.
void verb_clear_file(Run& r, const std::vector<Word>& w) {
  size_t i = 1;
  std::string name;
  bool dict = false;
  if (!take_file(w, i, name, dict)) {
    r.fail("Usage: CLEAR.FILE [DATA | DICT] name");
    return;
  }
  std::shared_ptr<Store> data;
  if (!find_or_fail(r, dict, name, data)) return;
  std::vector<std::string> ids;
  data->ids(ids);
  std::string shown = (dict ? "DICT " : "") + name;
  // The Answer runs after this function has returned, so it captures its values by copy. The
  // record count shown is the one at the time of asking.
  r.ask("Clear file " + shown + " (" + plural(ids.size(), "record", "records") + ")? (Y/N) ",
        [name, dict, shown](Run& run, std::string_view answer) {
          std::string a = upper(trim(answer));
          // Only Y or YES, in any case and trimmed, clears the file; any other answer fails with
          // return code 1.
          if (a != "Y" && a != "YES") {
            run.fail("File " + shown + " not cleared.");
            return;
          }
          int32_t h = 0, type = 0;
          int32_t st = run.s.open_file(dict, name, h, type);
          if (st == kOk) {
            st = run.s.clear_file(h);
            run.s.close_file(h);
          }
          if (st != kOk)
            run.fail("File " + shown + " cannot be cleared: " + status_text(st) + ".");
          else
            run.line("File " + shown + " cleared.");
        });
}

// ---- BASIC, BASICTYPE, FORMAT ----

bool read_program(Run& r, const std::string& file, const std::string& name, std::string& text) {
  int32_t st = read_record(r.s, file, false, name, text);
  // kBadRecordId is reported like a missing program.
  if (st == kFileNotFound)
    r.fail(not_in_voc(file));
  else if (st == kRecordNotFound || st == kBadRecordId)
    r.fail("Program \"" + name + "\" is not in file \"" + file + "\".");
  else if (st != kOk)
    r.fail("Program \"" + name + "\" cannot be read: " + status_text(st) + ".");
  return st == kOk;
}

void compile_one(Run& r, const std::string& file, const std::string& name, const std::string& flavour) {
  std::string text;
  if (!read_program(r, file, name, text)) return;
  bool orvane = r.s.account().kind == Kind::Orvane;
  // Example: source BP MAIN compiles to BP.O/MAIN in an Orvane account and to BP/_MAIN otherwise.
  std::string obj_file = orvane ? file + ".O" : file;
  std::string obj_id = orvane ? name : "_" + name;
  r.line("Compiling: Source = '" + file + "/" + name + "', Object = '" + obj_file + "/" + obj_id + "'");
  if (!flavour.empty()) r.line("Flavour: " + flavour);
  if (!orvane) r.line("BASICTYPE: " + r.s.settings().basic_type);
  const penlow::basic::Profile& rules =
      orvane ? basic::orvane_profile(flavour) : basic::vondrel_profile(r.s.settings().basic_type);
  basic::CheckResult check = basic::check(text, &rules);
  if (!check.ok()) {
    r.line("");
    for (const auto& l : basic::error_listing(text, check)) r.line(l);
    r.line("");
    r.fail("Compilation failed: " + plural(check.errors.size(), "error", "errors") + ", no object written.");
    return;
  }
  std::string existing;
  // An Orvane object file not yet in the VOC is created on first use.
  if (orvane && r.s.read_voc(obj_file, existing) != kOk) {
    int32_t st = create_file(r.s.engine(), r.s.account(), {obj_file, true});
    if (st != kOk) {
      r.fail("Object file \"" + obj_file + "\" cannot be created: " + status_text(st) + ".");
      return;
    }
    r.line("Created object file \"" + obj_file + "\".");
  }
  int32_t st = write_record(r.s, obj_file, obj_id, basic::object_code(text, name));
  if (st != kOk) {
    r.fail("The object cannot be written: " + std::string(status_text(st)) + ".");
    return;
  }
  r.line(plural(static_cast<size_t>(check.lines), "line", "lines") + ", " +
         plural(static_cast<size_t>(check.statements), "statement", "statements") + ".");
  r.line("Compilation complete.");
}

// BASIC file program... [+$flavour]
void verb_basic(Run& r, const std::vector<Word>& w) {
  std::vector<std::string> names;
  std::string flavour;
  for (size_t i = 2; i < w.size(); ++i) {
    // The flavour can be joined ("+$X") or the next word ("+$ X"); a later flavour replaces an
    // earlier one for every program.
    if (!w[i].quoted && w[i].text.starts_with("+$")) {
      flavour = w[i].text.substr(2);
      if (flavour.empty() && i + 1 < w.size()) flavour = w[++i].text;
    } else {
      names.push_back(w[i].text);
    }
  }
  if (w.size() < 3 || names.empty()) {
    r.fail("Usage: BASIC file program ... [+$flavour]");
    return;
  }
  // Each program is compiled on its own, so one failure leaves the others compiled and only sets
  // the return code.
  for (size_t k = 0; k < names.size(); ++k) {
    if (k != 0) r.line("");
    compile_one(r, w[1].text, names[k], flavour);
  }
}

void verb_basictype(Run& r, const std::vector<Word>& w) {
  std::string t = w.size() == 2 ? upper(w[1].text) : "";
  // Exactly one argument, matched in any case and stored in upper case.
  if (t != "U" && t != "P" && t != "R" && t != "M") {
    r.fail("Usage: BASICTYPE \"U\" | \"P\" | \"R\" | \"M\"");
    return;
  }
  r.s.settings().basic_type = t;
  r.line("BASICTYPE set to " + t + ".");
}

void verb_format(Run& r, const std::vector<Word>& w) {
  if (w.size() != 3) {
    r.fail("Usage: FORMAT file program");
    return;
  }
  const std::string& file = w[1].text;
  const std::string& name = w[2].text;
  std::string text;
  if (!read_program(r, file, name, text)) return;
  basic::FormatResult f = basic::format(text, 6, 3);
  // The record is written back only when the text changed.
  if (f.text != text) {
    int32_t st = write_record(r.s, file, name, f.text);
    if (st != kOk) {
      r.fail("Program \"" + name + "\" cannot be written: " + status_text(st) + ".");
      return;
    }
  }
  r.line("Formatted " + file + " " + name + ": " + plural(static_cast<size_t>(f.lines), "line", "lines") + ", " +
         std::to_string(f.changed) + " re-indented.");
  // Re-checked after formatting, because a syntax error can stop the formatter from reindenting
  // the blocks after it.
  basic::CheckResult c = basic::check(f.text);
  if (!c.ok())
    r.line("The program has " + plural(c.errors.size(), "syntax error", "syntax errors") + " (first at line " +
           std::to_string(c.errors.front().line) + "); blocks after it may be indented as written.");
}

// ---- indexes ----

void verb_index(Run& r, const std::vector<Word>& w, const std::string& verb) {
  // LIST.INDEX alone may omit the field, which then means ALL.
  if (w.size() < 2 || (verb != "LIST.INDEX" && w.size() < 3)) {
    r.fail("Usage: " + verb + " file " + (verb == "CREATE.INDEX" ? "field" : "field | ALL"));
    return;
  }
  const std::string& file = w[1].text;
  std::shared_ptr<Store> data;
  if (!find_or_fail(r, false, file, data)) return;
  std::string name = w.size() > 2 ? w[2].text : "ALL";
  int n = 0;
  int32_t st = kOk;
  if (verb == "CREATE.INDEX") {
    std::string message;
    st = create_index(r.s, file, name, message);
    if (st != kOk)
      r.fail(message);
    else
      r.line(message);
    return;
  }
  if (verb == "LIST.INDEX") {
    std::vector<IndexDef> defs;
    if ((st = list_indexes(r.s, file, defs)) == kOk) {
      if (upper(name) != "ALL") {
        // Names are compared in upper case; when no index matches, kIndexNotFound gives the
        // message below.
        defs.erase(std::remove_if(defs.begin(), defs.end(), [&](const IndexDef& d) { return d.name != upper(name); }),
                   defs.end());
        if (defs.empty()) st = kIndexNotFound;
      }
    }
    if (st == kOk) {
      r.line("Indexes of file " + file + ": " + std::to_string(defs.size()));
      for (const auto& d : defs) {
        std::map<std::string, std::vector<std::string>> entries;
        std::string why;
        std::string values = "-";
        if (d.built && index_entries(r.s, file, d.name, entries, why) == kOk)
          values = std::to_string(entries.size() - (entries.count("") != 0 ? 1 : 0));
        r.line("  " + column(d.name, 20) + column(d.built ? "built" : "not built", 10) + "values: " + values);
      }
      return;
    }
  } else if (verb == "BUILD.INDEX") {
    if ((st = build_index(r.s, file, name, n)) == kOk)
      r.line(plural(static_cast<size_t>(n), "index", "indexes") + " built on file " + file + ".");
  } else {
    if ((st = delete_index(r.s, file, name, n)) == kOk)
      r.line(plural(static_cast<size_t>(n), "index", "indexes") + " deleted from file " + file + ".");
  }
  if (st == kIndexNotFound)
    r.fail("File " + file + " has no index \"" + upper(name) + "\".");
  else if (st != kOk)
    r.fail(verb + " failed: " + status_text(st) + ".");
}

// One command line as a verb's handler sees it.
struct Line {
  const std::vector<Word>& w;
  const std::string& verb;  // upper-cased
  std::string_view args;    // the text after the verb
};

struct VerbRow {
  VerbInfo info;
  void (*fn)(Run& r, const Line& l);
  // A verb marked this way is unseen in other account kinds, whose line falls through to the VOC
  // lookup.
  bool vondrel_only = false;
};

// Searched linearly by exact, already upper-cased name.
const VerbRow kVerbs[] = {
    {{"BASIC", "BASIC file program ... [+$flavour]: checks and compiles, writing the object"},
     [](Run& r, const Line& l) { verb_basic(r, l.w); }},
    {{"BASICTYPE", "BASICTYPE \"U|P|R|M\": the BASIC dialect of later compilations (Vondrel)"},
     [](Run& r, const Line& l) { verb_basictype(r, l.w); },
     true},
    {{"BUILD.INDEX", "BUILD.INDEX file field|ALL"}, [](Run& r, const Line& l) { verb_index(r, l.w, l.verb); }},
    {{"CLEAR.FILE", "CLEAR.FILE [DATA|DICT] file: asks, then deletes every record"},
     [](Run& r, const Line& l) { verb_clear_file(r, l.w); }},
    {{"CLEARSELECT", "CLEARSELECT [n|ALL]"}, [](Run& r, const Line& l) { verb_clearselect(r, l.w); }},
    {{"COUNT", "COUNT file [WITH ...]"}, [](Run& r, const Line& l) { verb_count(r, l.w); }},
    {{"CREATE.FILE", "CREATE.FILE file [1|19|DIRECTORY|18|30]"},
     [](Run& r, const Line& l) { verb_create_file(r, l.w); }},
    {{"CREATE.INDEX", "CREATE.INDEX file field"}, [](Run& r, const Line& l) { verb_index(r, l.w, l.verb); }},
    {{"CT", "CT file id ...|*: the records' lines, numbered"}, [](Run& r, const Line& l) { verb_ct(r, l.w); }},
    {{"DATA", "DATA text: queues a line of input for the next question"},
     [](Run& r, const Line& l) { r.s.queue_input(l.args); }},
    {{"DATE", "DATE: the server's time and date"}, [](Run& r, const Line&) { r.line(time_date()); }},
    {{"DELETE.INDEX", "DELETE.INDEX file field|ALL"}, [](Run& r, const Line& l) { verb_index(r, l.w, l.verb); }},
    {{"DISPLAY", "DISPLAY text"}, [](Run& r, const Line& l) { r.line(l.args); }},
    {{"FORMAT", "FORMAT file program: re-indents the program in place"},
     [](Run& r, const Line& l) { verb_format(r, l.w); }},
    {{"GET.LIST", "GET.LIST name [TO n]"}, [](Run& r, const Line& l) { verb_get_list(r, l.w); }},
    {{"LIST", "LIST file [field ...] [WITH ...] [BY field]"}, [](Run& r, const Line& l) { verb_list(r, l.w, false); }},
    {{"LIST.INDEX", "LIST.INDEX file [field|ALL]"}, [](Run& r, const Line& l) { verb_index(r, l.w, l.verb); }},
    {{"SAVE.LIST", "SAVE.LIST name [FROM n]"}, [](Run& r, const Line& l) { verb_save_list(r, l.w); }},
    {{"SELECT", "SELECT file [WITH field op value [AND|OR ...]] [BY field] [TO n]"},
     [](Run& r, const Line& l) { verb_select(r, l.w, false); }},
    {{"SORT", "SORT file ...: LIST in id order"}, [](Run& r, const Line& l) { verb_list(r, l.w, true); }},
    {{"SSELECT", "SSELECT file ...: SELECT in id order (or BY a field)"},
     [](Run& r, const Line& l) { verb_select(r, l.w, true); }},
    {{"WHO", "WHO: user number, user and account"},
     [](Run& r, const Line&) {
       r.line(std::to_string(r.s.user_number()) + " " + r.s.user_name() + " " + r.s.account().name);
     }},
};

const VerbRow* find_verb(std::string_view verb) {
  for (const VerbRow& row : kVerbs)
    if (verb == row.info.name) return &row;
  return nullptr;
}

}  // namespace

std::span<const VerbInfo> verbs() {
  // Built once from kVerbs on the first call; the span refers to that static vector.
  static const std::vector<VerbInfo> infos = [] {
    std::vector<VerbInfo> v;
    for (const VerbRow& row : kVerbs) v.push_back(row.info);
    return v;
  }();
  return infos;
}

void CommandProcessor::run_line(std::string_view text) {
  Run r{session_, out_, rc_, pending_, lines_};
  std::string_view line = trim(text);
  // Blank lines and lines starting with '*' are skipped and are not counted against the limit.
  if (line.empty() || line.front() == '*') return;
  // lines_run_ counts every line, including lines from paragraphs, so a paragraph that runs itself
  // ends. Only the first line over the limit logs and fails; after that each line just empties the
  // queue.
  if (++lines_run_ > kMaxCommandLines) {
    if (lines_run_ == kMaxCommandLines + 1) {
      log_line("session %d: command stopped after %d lines (a paragraph that runs itself?)", session_.user_number(),
               kMaxCommandLines);
      r.fail("Command stopped: more than " + std::to_string(kMaxCommandLines) + " lines.");
    }
    lines_.clear();
    return;
  }
  std::vector<Word> w = words_of(line);
  std::string verb = upper(w[0].text);
  // The text after the first occurrence of the verb's word, trimmed: "DISPLAY  hi" gives "hi".
  std::string args_text(trim(line.substr(std::min(line.size(), line.find(w[0].text) + w[0].text.size()))));
  rc_ = 0;
  bool vondrel = session_.account().kind == Kind::Vondrel;
  if (const VerbRow* row = find_verb(verb); row != nullptr && (!row->vondrel_only || vondrel))
    row->fn(r, Line{w, verb, args_text});
  else {
    // A paragraph of the VOC runs its lines in place of this one.
    std::string rec;
    // A VOC record whose first field starts with "PA", in any case, is a paragraph. Its later
    // fields go to the front of the queue in order, so they run before lines still waiting, and
    // this line sets no return code.
    if (session_.read_voc(w[0].text, rec) == kOk &&
        upper(trim(rec.substr(0, rec.find(kFieldMark)))).starts_with("PA")) {
      auto body = split_marks(rec, kFieldMark);
      for (size_t k = body.size(); k-- > 1;) lines_.emplace_front(body[k]);
      return;
    }
    r.fail("Verb \"" + w[0].text + "\" is not in your VOC.");
  }
  session_.set_return_code(rc_);
}

void CommandProcessor::pump() {
  Run r{session_, out_, rc_, pending_, lines_};
  for (;;) {
    // Pending questions are answered from queued input before the next line runs; with a question
    // and no input, pump returns and waits for reply.
    while (pending_ && !session_.input().empty()) {
      std::string answer = std::move(session_.input().front());
      session_.input().pop_front();
      r.line(answer);  // queued input is echoed as if typed
      Answer then = std::move(pending_);
      pending_ = nullptr;
      then(r, answer);
      session_.set_return_code(rc_);
    }
    if (pending_ || lines_.empty()) return;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    run_line(line);
  }
}

CommandResult CommandProcessor::deliver(int32_t block) {
  CommandResult res;
  // Output beyond one block is handed out in pieces with kCommandMore, and the status and values
  // come only with the last piece.
  size_t left = out_.size() - sent_;
  size_t b = static_cast<size_t>(block);
  if (left > b) {
    res.status = kCommandMore;
    res.output = out_.substr(sent_, b);
    sent_ += b;
    // Compacts once more than 1 MiB has been sent and the sent part exceeds half the buffer, so a
    // long output does not keep everything already delivered.
    if (sent_ > (1u << 20) && sent_ * 2 > out_.size()) {
      out_.erase(0, sent_);
      sent_ = 0;
    }
    return res;
  }
  res.output = out_.substr(sent_);
  out_.clear();
  sent_ = 0;
  // A question pending keeps the command active with kCommandInput; otherwise the result carries
  // the return code and the size of list 0.
  if (pending_) {
    res.status = kCommandInput;
    return res;
  }
  active_ = false;
  res.status = kCommandDone;
  res.value1 = rc_;
  res.value2 = static_cast<int32_t>(session_.list_size(0));
  return res;
}

CommandResult CommandProcessor::execute(std::string_view command, int32_t block) {
  // Whatever the earlier command left, queued or asked, is dropped without output.
  if (active_) log_line("session %d: a new command abandons the one in progress", session_.user_number());
  active_ = true;
  out_.clear();
  sent_ = 0;
  lines_.clear();
  pending_ = nullptr;
  rc_ = 0;
  lines_run_ = 0;
  // Several commands may come in one text, a field mark or line end between them.
  for (auto part : split_marks(command, kFieldMark))
    for (auto l : split_marks(part, '\n')) lines_.emplace_back(l);
  pump();
  return deliver(block);
}

CommandResult CommandProcessor::resume(int32_t block) {
  if (!active_) return {kNoCommand, {}, 0, 0};
  return deliver(block);
}

CommandResult CommandProcessor::reply(std::string_view text, int32_t block) {
  if (!active_) return {kNoCommand, {}, 0, 0};
  // An answer is taken only while a question waits and all output before it has been delivered.
  if (!pending_ || sent_ < out_.size()) return {kNotWaitingForInput, {}, 0, 0};
  Run r{session_, out_, rc_, pending_, lines_};
  std::string answer(trim(text));
  Answer then = std::move(pending_);
  pending_ = nullptr;
  // The answer itself is not echoed; only the newline ending the prompt line is.
  out_ += kOutputNewline;
  then(r, answer);
  session_.set_return_code(rc_);
  pump();
  return deliver(block);
}

int32_t CommandProcessor::cancel() {
  if (!active_) return kNoCommand;
  active_ = false;
  out_.clear();
  sent_ = 0;
  lines_.clear();
  pending_ = nullptr;
  // A cancelled command leaves return code 1.
  session_.set_return_code(rc_ = 1);
  return kOk;
}

std::optional<CommandResult> CommandProcessor::login() {
  std::string record;
  // Runs only when the VOC holds LOGIN as a paragraph; otherwise there is no result.
  if (session_.read_voc("LOGIN", record) != kOk) return std::nullopt;
  if (!upper(trim(record.substr(0, record.find(kFieldMark)))).starts_with("PA")) return std::nullopt;
  return execute("LOGIN", kLoginBlock);
}

}  // namespace devserver::engine
