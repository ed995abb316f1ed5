/*
 * Stores index definitions as records of the account file &INDICES&, each keyed by the file name,
 * "*" and the upper-case index name, with fields for file, name and a built flag of "1" or "0".
 * Creating an index only writes its definition with the flag at 0. Building computes every
 * record's value as a check and then sets the flag to 1. No entries are stored: index_entries
 * rebuilds the value-to-ids map from the data file each time it is called, for selects and for
 * index info. The index file is created on the first create_index, and the other calls treat its
 * absence as no index.
 */
#include "devserver/text.h"
#include "devserver/engine/indexes.h"

#include <algorithm>
#include <cctype>

#include "devserver/engine/itype.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

constexpr const char* kIndexFile = "&INDICES&";

using text::upper;

// For example, file CUSTOMERS with name byname gives the key "CUSTOMERS*BYNAME"; only the index
// name is upper-cased.
std::string key(std::string_view file, std::string_view name) { return std::string(file) + "*" + upper(name); }

// Finds the index file through the VOC and, if create is set and the file is missing, adds it to
// the account and looks it up again.
int32_t index_store(Session& s, bool create, std::shared_ptr<Store>& out) {
  int32_t st = s.find_file(false, kIndexFile, out);
  if (st == kFileNotFound && create) {
    st = create_file(s.engine(), s.account(), {kIndexFile, false});
    if (st == kOk) st = s.find_file(false, kIndexFile, out);
  }
  return st;
}

int32_t read_def(Session& s, std::string_view file, std::string_view name, IndexDef& def) {
  std::shared_ptr<Store> idx;
  if (index_store(s, false, idx) != kOk) return kIndexNotFound;
  std::string rec;
  int32_t st = idx->read(key(file, name), rec);
  // A missing record, or a key the index file cannot hold as an id, both count as no such index.
  if (st == kRecordNotFound || st == kBadRecordId) return kIndexNotFound;
  if (st != kOk) return st;
  def = {extract(rec, 1, 0, 0), extract(rec, 2, 0, 0), extract(rec, 3, 0, 0) == "1"};
  return kOk;
}

// The data file's VOC name behind an open handle (a dictionary keeps its "DICT " prefix).
bool handle_file(Session& s, int32_t h, std::string& file) {
  bool dict = false;
  if (!s.file_name(h, file, dict)) return false;
  if (dict && !file.starts_with("DICT ")) file = "DICT " + file;
  return true;
}

}  // namespace

int32_t find_index(Session& s, std::string_view file, std::string_view name, IndexDef& def) {
  return read_def(s, file, name, def);
}

int32_t create_index(Session& s, std::string_view file, std::string_view name, std::string& message) {
  std::shared_ptr<Store> data;
  if (int32_t st = s.find_file(false, file, data); st != kOk) {
    message = not_in_voc(file);
    return st;
  }
  // A name that the index file (hashed) could not take as an id is refused before that file is
  // made, so a refused name leaves the account as it was.
  if (name.empty() || upper(name) == "ALL" || check_record_id(key(file, name), false) != kOk) {
    message = "\"" + std::string(name) + "\" cannot name an index.";
    return kBadRequest;
  }
  std::shared_ptr<Store> idx;
  if (int32_t st = index_store(s, true, idx); st != kOk) {
    message = "The index file cannot be made.";
    return st;
  }
  std::string rec;
  // A duplicate is reported in the message with status kOk, and the existing definition, including
  // its built flag, is left unchanged.
  if (idx->read(key(file, name), rec) == kOk) {
    message = "Index \"" + upper(name) + "\" already exists on file " + std::string(file) + ".";
    return kOk;
  }
  int32_t st = idx->write(key(file, name), std::string(file) + kFieldMark + upper(name) + kFieldMark + "0");
  message = st == kOk
                ? "Index \"" + upper(name) + "\" created on file " + std::string(file) + "; build it with BUILD.INDEX."
                : "The index cannot be written.";
  return st;
}

int32_t list_indexes(Session& s, std::string_view file, std::vector<IndexDef>& out) {
  out.clear();
  std::shared_ptr<Store> idx;
  if (index_store(s, false, idx) != kOk) return kOk;
  std::vector<std::string> ids;
  if (int32_t st = idx->ids(ids); st != kOk) return st;
  // The prefix includes "*", so file A does not match definitions of file AB.
  std::string prefix = std::string(file) + "*";
  for (const auto& id : ids) {
    if (!id.starts_with(prefix)) continue;
    std::string rec;
    // Records that cannot be read are skipped rather than failing the listing.
    if (idx->read(id, rec) != kOk) continue;
    out.push_back({extract(rec, 1, 0, 0), extract(rec, 2, 0, 0), extract(rec, 3, 0, 0) == "1"});
  }
  return kOk;
}

namespace {

template <typename F>
int32_t each_index(Session& s, std::string_view file, std::string_view name, int& count, F fn) {
  count = 0;
  std::vector<IndexDef> defs;
  if (upper(name) == "ALL") {
    if (int32_t st = list_indexes(s, file, defs); st != kOk) return st;
  } else {
    IndexDef d;
    if (int32_t st = read_def(s, file, name, d); st != kOk) return st;
    defs.push_back(d);
  }
  std::shared_ptr<Store> idx;
  // The index file is looked up only when there are definitions, so ALL on an account without one
  // returns kOk with count 0.
  if (!defs.empty())
    if (int32_t st = index_store(s, false, idx); st != kOk) return st;
  for (const auto& d : defs) {
    // Stops at the first failure, so count gives how many definitions were handled before it.
    if (int32_t st = fn(*idx, d); st != kOk) return st;
    ++count;
  }
  return kOk;
}

}  // namespace

int32_t build_index(Session& s, std::string_view file, std::string_view name, int& count) {
  return each_index(s, file, name, count, [&](Store& idx, const IndexDef& d) {
    // Building checks that every record gives the index a value.
    std::map<std::string, std::vector<std::string>> entries;
    std::string why;
    // The computed entries serve only as a check and are then discarded; a kIndexNotBuilt status
    // is tolerated.
    if (int32_t st = index_entries(s, file, d.name, entries, why); st != kOk && st != kIndexNotBuilt) {
      log_line("session %d: BUILD.INDEX %s %s failed: %s", s.user_number(), d.file.c_str(), d.name.c_str(),
               why.c_str());
      return st;
    }
    return idx.write(key(d.file, d.name), d.file + kFieldMark + d.name + kFieldMark + "1");
  });
}

int32_t delete_index(Session& s, std::string_view file, std::string_view name, int& count) {
  return each_index(s, file, name, count,
                    [&](Store& idx, const IndexDef& d) { return idx.remove(key(d.file, d.name)); });
}

int32_t index_entries(Session& s, std::string_view file, std::string_view name,
                      std::map<std::string, std::vector<std::string>>& entries, std::string& why) {
  entries.clear();
  std::shared_ptr<Store> data, dict;
  if (int32_t st = s.find_file(false, file, data); st != kOk) return st;
  // A DICT file's items are described by DICT.DICT. A failed dictionary lookup leaves dict null,
  // which is passed on to RecordView.
  bool is_dict = file.starts_with("DICT ");
  if (is_dict)
    s.find_file(false, "DICT.DICT", dict);
  else
    s.find_file(true, file, dict);
  std::vector<std::string> ids;
  if (int32_t st = data->ids(ids); st != kOk) return st;
  for (const auto& id : ids) {
    std::string rec;
    int32_t st = s.get_record(*data, id, rec);
    // Records removed between listing the ids and reading them are skipped.
    if (st == kRecordNotFound) continue;
    if (st != kOk) return st;
    RecordView view(s, dict, id, std::move(rec));
    std::string v;
    if (int32_t e = view.value(name, v, why); e != kOk) return e;
    // Every value and subvalue is a key of its own.
    std::string keys = v;
    // A value A, a value B with subvalues B and C, and A again give the keys A, B and C, so each
    // id appears once under each distinct key, including the empty key.
    std::replace(keys.begin(), keys.end(), kSubvalueMark, kValueMark);
    std::vector<std::string_view> parts = split_marks(keys, kValueMark);
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    for (auto p : parts) entries[std::string(p)].push_back(id);
  }
  return kOk;
}

int32_t select_index(Session& s, int32_t h, int32_t list, std::string_view name, std::string_view value, bool all,
                     int32_t& code) {
  code = 0;
  if (list < 0 || list >= kSelectLists) return kBadListNumber;
  std::string file;
  if (!handle_file(s, h, file)) return kFileNotOpen;
  IndexDef def;
  if (int32_t st = read_def(s, file, name, def); st != kOk) return st;
  // A definition that has never been built cannot be selected from.
  if (!def.built) return kIndexNotBuilt;
  std::map<std::string, std::vector<std::string>> entries;
  std::string why;
  if (int32_t st = index_entries(s, file, def.name, entries, why); st != kOk) {
    log_line("session %d: index %s of %s cannot be read: %s", s.user_number(), def.name.c_str(), file.c_str(),
             why.c_str());
    return st;
  }
  std::vector<std::string> out;
  if (all) {
    // With all set, the list holds the distinct non-empty values in sorted order rather than
    // record ids.
    for (auto& [v, ids] : entries)
      if (!v.empty()) out.push_back(v);
  } else if (auto it = entries.find(std::string(value)); it != entries.end()) {
    out = it->second;
  }
  // Code 1 means nothing was found; the list is still set, and left empty.
  code = out.empty() ? 1 : 0;
  return s.set_list(list, std::move(out));
}

int32_t index_info(Session& s, int32_t h, std::string_view name, std::string& out) {
  out.clear();
  std::string file;
  if (!handle_file(s, h, file)) return kFileNotOpen;
  // With no name given, the result is the names of the file's indexes, separated by field marks.
  if (name.empty()) {
    std::vector<IndexDef> defs;
    if (int32_t st = list_indexes(s, file, defs); st != kOk) return st;
    for (size_t i = 0; i < defs.size(); ++i) {
      if (i != 0) out += kFieldMark;
      out += defs[i].name;
    }
    return kOk;
  }
  IndexDef def;
  if (int32_t st = read_def(s, file, name, def); st != kOk) return st;
  // The type falls back to "F" unless the dictionary item can be read and parsed.
  std::string type = "F";
  std::shared_ptr<Store> dict;
  if ((file.starts_with("DICT ") ? s.find_file(false, "DICT.DICT", dict) : s.find_file(true, file, dict)) == kOk) {
    std::string rec;
    DictItem item;
    if (s.get_record(*dict, def.name, rec) == kOk && parse_dict_item(rec, item)) type = std::string(1, item.type);
  }
  size_t values = 0;
  if (def.built) {
    std::map<std::string, std::vector<std::string>> entries;
    std::string why;
    if (index_entries(s, file, def.name, entries, why) == kOk)
      values = entries.size() - (entries.count("") != 0 ? 1 : 0);
  }
  out = def.name + kFieldMark + type + kFieldMark + (def.built ? "1" : "0") + kFieldMark + std::to_string(values);
  return kOk;
}

}  // namespace devserver::engine
