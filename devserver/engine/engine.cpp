// The engine: the stores every session shares, accounts and their files, the server's clock.
// Session lives in session.h and session*.cpp, one source per concern.
#include "devserver/engine/engine.h"

#include <ctime>
#include <filesystem>

#include "devserver/engine/log.h"
#include "devserver/engine/status.h"

namespace fs = std::filesystem;

namespace devserver::engine {

// Counts days from the local calendar date rather than from the epoch seconds, so the result
// changes exactly at local midnight.
int32_t internal_date() {
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // Days from the civil date, so daylight saving never shifts the count.
  int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  // Treats January and February as months 13 and 14 of the previous year, so each year runs from
  // March 1 and the leap day falls at its end.
  y -= m <= 2;
  // Splits the year into 400-year eras of 146097 days each; subtracting 399 first makes the
  // division round down for negative years.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  // Day of the year counted from March 1: March gives (0 + 2) / 5 = 0, and January gives (153 * 10
  // + 2) / 5 = 306, plus d - 1.
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 1 March of year 0 to 1 January 1970, which moves the era-based
  // count onto the Unix day count.
  int days_since_1970 = era * 146097 + doe - 719468;
  // 1968 has 366 days and 1969 has 365, so 1 January 1970 is day 1 + 366 + 365 = 732.
  return days_since_1970 + 732;  // 31 December 1967 is day 0
}

int32_t internal_time() {
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // Local wall-clock seconds since midnight, normally 0 to 86399.
  return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

std::string time_date() {
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  char buf[40];
  // Each field has a fixed width, so the text is about 20 characters and fits the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %02d %s %04d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900);
  return buf;
}

const char* master_file(Kind kind) { return kind == Kind::Quen ? "MD" : "VOC"; }

int directory_type(Kind kind) { return kind == Kind::Orvane ? kTypeDirectory1 : kTypeDirectory19; }
int hashed_type(Kind kind) { return kind == Kind::Orvane ? kTypeHashed : kTypeDynamic; }

// ---- Engine ----

int Engine::new_user_number() {
  std::lock_guard lk(mu_);
  return next_user_++;
}

// Returns the cached store for the path only when it is still alive and has the same directory
// flag; otherwise it opens or creates the store, and type and create matter only then.
std::shared_ptr<Store> Engine::store(const std::string& path, bool directory, int type, bool create, int32_t& status) {
  std::lock_guard lk(mu_);
  status = kOk;
  if (auto it = stores_.find(path); it != stores_.end()) {
    if (auto s = it->second.lock()) {
      // On a directory-flag mismatch it falls through, and the newly opened store replaces the map
      // entry for the path.
      if (s->directory() == directory) return s;
    }
  }
  std::string why;
  std::unique_ptr<Store> made = directory ? open_directory(path, create, type, options_.sync, why)
                                          : open_hashed(path, create, type, options_.sync, why);
  if (!made) {
    log_line("storage: cannot open %s: %s", path.c_str(), why.c_str());
    status = kStorageFailure;
    return nullptr;
  }
  // The map keeps only weak pointers, so a store closes once the last session releases it.
  std::shared_ptr<Store> s = std::move(made);
  stores_[path] = s;
  // Forget entries whose stores have all been closed.
  for (auto it = stores_.begin(); it != stores_.end();) it = it->second.expired() ? stores_.erase(it) : std::next(it);
  return s;
}

void Engine::forget(const std::string& path) {
  std::lock_guard lk(mu_);
  stores_.erase(path);
}

int32_t create_file(Engine& engine, const AccountInfo& account, const FileSpec& file) {
  // A name that is not a single safe path component is refused before anything is created.
  if (!safe_component(file.name)) return kBadRecordId;
  int32_t st = kOk;
  // The master file must already exist, because create is false here; st carries its failure
  // status.
  auto voc = engine.store(account.path + "/" + master_file(account.kind), false, hashed_type(account.kind), false, st);
  if (!voc) return st;
  std::string dict = "D_" + file.name;
  // A dictionary-only file gets no data store, and its pointer's second field is empty.
  if (!file.dictionary_only) {
    auto data = engine.store(account.path + "/" + file.name, file.directory,
                             file.directory ? directory_type(account.kind) : hashed_type(account.kind), true, st);
    if (!data) return st;
  }
  auto d = engine.store(account.path + "/" + dict, false, hashed_type(account.kind), true, st);
  if (!d) return st;
  // The pointer type is "D" in Quen accounts, "DIR" for a Vondrel directory file, and "F"
  // otherwise.
  std::string f1 = account.kind == Kind::Quen ? "D" : file.directory && account.kind == Kind::Vondrel ? "DIR" : "F";
  // The pointer record holds its type, the data file's name, and the dictionary's name "D_" +
  // name, separated by field marks.
  std::string rec = f1 + kFieldMark + (file.dictionary_only ? std::string() : file.name) + kFieldMark + dict;
  return voc->write(file.name, rec);
}

bool create_account(Engine& engine, const AccountInfo& account, const std::vector<FileSpec>& files, std::string& why) {
  std::error_code ec;
  // Succeeds without error when the folder already exists.
  fs::create_directories(account.path, ec);
  if (ec) {
    why = account.path + ": " + ec.message();
    return false;
  }
  int32_t st = kOk;
  std::string master = master_file(account.kind);
  auto voc = engine.store(account.path + "/" + master, false, hashed_type(account.kind), true, st);
  // Both calls write st, but only a null store is checked, so the status of the failure is
  // dropped.
  auto dvoc = engine.store(account.path + "/D_" + master, false, hashed_type(account.kind), true, st);
  if (!voc || !dvoc) {
    why = "cannot create the " + master + " of " + account.path;
    return false;
  }
  // The master file's own entry points at itself and at its dictionary.
  std::string self =
      std::string(account.kind == Kind::Quen ? "D" : "F") + kFieldMark + master + kFieldMark + "D_" + master;
  if (voc->write(master, self) != kOk) {
    why = "cannot write the VOC of " + account.path;
    return false;
  }
  // FILE.TYPE: what an open of each file of the VOC would report, so that a select can pick the
  // directory files (which hold programs) without a client opening every file.
  if (account.kind != Kind::Quen) {
    // An I-type item: field 2 is the expression FILETYPE(@ID), field 4 the heading "Type", field 5
    // the format "4R", and field 6 "S".
    std::string type_item = std::string("I") + kFieldMark + "FILETYPE(@ID)" + kFieldMark + kFieldMark + "Type" +
                            kFieldMark + "4R" + kFieldMark + "S";
    if (dvoc->write(kFileTypeField, type_item) != kOk) {
      why = "cannot write the dictionary of the VOC of " + account.path;
      return false;
    }
  }
  // DICT.DICT (hashed) and the saved-lists file (a directory) are made before the caller's files.
  // A failure stops the loop and leaves the files already made in place.
  std::vector<FileSpec> all = {{"DICT.DICT", false}, {kSavedListsFile, true}};
  all.insert(all.end(), files.begin(), files.end());
  for (const auto& f : all) {
    if (int32_t s = create_file(engine, account, f); s != kOk) {
      why = "cannot create the file " + f.name + " in " + account.path + ": " + status_text(s);
      return false;
    }
  }
  return true;
}

}  // namespace devserver::engine
