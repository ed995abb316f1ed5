#include "devserver/engine/subroutines.h"

#include <algorithm>
#include <cctype>

#include "devserver/engine/conv.h"
#include "devserver/engine/itype.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"
#include "devserver/text.h"

namespace devserver::engine {

namespace {

// "-OVORNF": 0 value (out), 1 file name ("DICT name" for a dictionary), 2 read lock mode in
// decimal, 3 record id, 4 field name, 5 status (out: the lock code of the read), 6 error (out).
// The value is the field as the dictionary describes it, after its output conversion.
int32_t read_named_field(Session& s, std::vector<std::string>& a) {
  int32_t error = 0, code = 0;
  std::string value;
  auto finish = [&] {
    a[0] = value;
    a[5] = std::to_string(code);
    a[6] = std::to_string(error);
    return kOk;
  };
  const std::string& file = a[1];
  const std::string& mode_text = a[2];
  if (mode_text.empty() || mode_text.size() > 2 || !std::all_of(mode_text.begin(), mode_text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    error = kBadLockMode;
    return finish();
  }
  int32_t h = 0, type = 0;
  if (int32_t st = s.open_file(false, file, h, type); st != kOk) {
    error = st;
    return finish();
  }
  std::string record;
  int32_t st = s.read(h, std::stoi(mode_text), a[3], record, code);
  s.close_file(h);
  if (st != kOk) {
    error = st;
    return finish();
  }
  std::shared_ptr<Store> dict;
  bool is_dict = file.starts_with("DICT ");
  if ((is_dict ? s.find_file(false, "DICT.DICT", dict) : s.find_file(true, file, dict)) != kOk) {
    error = kOvornfBadItem;
    return finish();
  }
  std::string item_rec;
  DictItem item;
  if (s.get_record(*dict, a[4], item_rec) != kOk) {
    error = kOvornfBadItem;
    return finish();
  }
  if (!parse_dict_item(item_rec, item)) {
    error = kOvornfNotDType;
    return finish();
  }
  RecordView view(s, dict, a[3], record);
  std::string raw, why;
  if (int32_t e = view.value(a[4], raw, why); e != kOk) {
    log_line("session %d: -OVORNF %s of %s: %s", s.user_number(), printable(a[4]).c_str(), printable(file).c_str(),
             why.c_str());
    error = item.type == 'D' ? kOvornfBadItem : e;
    return finish();
  }
  value = raw;
  if (!item.conversion.empty()) {
    int32_t cs = oconv(raw, item.conversion, value);
    if (cs == kConvBadData) error = kOvornfBadItem;
    if (cs == kConvBadCode) error = kOvornfBadCode;
  }
  return finish();
}

int32_t swap_args(Session&, std::vector<std::string>& a) {
  std::swap(a[0], a[1]);
  return kOk;
}

// 0 text (in, out: upper case), 1 its length (out).
int32_t upcase(Session&, std::vector<std::string>& a) {
  a[0] = text::upper(a[0]);
  a[1] = std::to_string(a[0].size());
  return kOk;
}

// 0 internal date (in; empty: today), 1 the date as D4/ (out), 2 the day's name (out),
// 3 conversion status (out).
int32_t date_info(Session&, std::vector<std::string>& a) {
  std::string day = a[0].empty() ? std::to_string(internal_date()) : a[0];
  int32_t st = oconv(day, "D4/", a[1]);
  if (st == kConvOk) st = oconv(day, "DWA", a[2]);
  if (st != kConvOk) a[1].clear(), a[2].clear();
  a[3] = std::to_string(st);
  return kOk;
}

// 0 file name (in), 1 number of records (out), 2 error (out: 0 or the server's status).
int32_t record_count(Session& s, std::vector<std::string>& a) {
  std::shared_ptr<Store> f;
  std::vector<std::string> ids;
  int32_t st = s.find_file(false, a[0], f);
  if (st == kOk) st = f->ids(ids);
  a[1] = st == kOk ? std::to_string(ids.size()) : "0";
  a[2] = std::to_string(st);
  return kOk;
}

constexpr Subroutine kTable[] = {
    {"-OVORNF", 7, "reads one field of a record by its dictionary name, through the item's output conversion",
     read_named_field},
    {"SWAP.ARGS", 2, "exchanges its two arguments", swap_args},
    {"UPCASE", 2, "turns argument 0 to upper case and returns its length in argument 1", upcase},
    {"DATE.INFO", 4, "an internal date (empty: today) as D4/ text and its weekday, with the conversion status",
     date_info},
    {"RECORD.COUNT", 3, "counts the records of a file of the account", record_count},
};

}  // namespace

std::span<const Subroutine> subroutines() { return kTable; }

int32_t call_subroutine(Session& s, std::string_view name, std::vector<std::string>& args) {
  for (const auto& sub : kTable) {
    if (name != sub.name) continue;
    if (static_cast<int>(args.size()) != sub.arguments) return kSubroutineArguments;
    return sub.fn(s, args);
  }
  return kSubroutineNotFound;
}

}  // namespace devserver::engine
