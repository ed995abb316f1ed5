#include "devserver/engine/engine.h"
#include "devserver/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "devserver/engine/log.h"
#include "devserver/engine/status.h"

namespace fs = std::filesystem;

namespace devserver::engine {

namespace {

constexpr int32_t kMaxField = 1 << 20;
constexpr const char* kSavedLists = "&SAVEDLISTS&";

std::vector<std::string_view> split(std::string_view s, char mark) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(mark, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::string field_of(std::string_view record, int32_t field) {
  auto fields = split(record, kFieldMark);
  return field >= 1 && static_cast<size_t>(field) <= fields.size() ? std::string(fields[static_cast<size_t>(field) - 1])
                                                                     : std::string();
}

std::string replace_field(std::string_view record, int32_t field, std::string_view value) {
  std::vector<std::string_view> fields;
  if (!record.empty()) fields = split(record, kFieldMark);
  if (fields.size() < static_cast<size_t>(field)) fields.resize(static_cast<size_t>(field));
  fields[static_cast<size_t>(field) - 1] = value;
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += kFieldMark;
    out += fields[i];
  }
  return out;
}

// A file pointer of the VOC: the data and dictionary paths, or false when the record is not
// one. Orvane marks files with F; Vondrel marks directory files with DIR and hashed files F;
// a Quen master dictionary marks every file D.
bool file_pointer(Kind kind, std::string_view voc_record, std::string& data, std::string& dict) {
  auto fields = split(voc_record, kFieldMark);
  if (fields.empty()) return false;
  std::string_view f1 = fields[0];
  f1 = f1.substr(0, f1.find(' '));
  if (kind == Kind::Quen ? f1 != "D" : (f1 != "F" && f1 != "DIR")) return false;
  data = fields.size() > 1 ? std::string(fields[1]) : std::string();
  dict = fields.size() > 2 ? std::string(fields[2]) : std::string();
  return true;
}

struct LockPlan {
  bool lock = false;
  bool exclusive = false;
  bool keep = false;
  bool wait = false;
};

// Read and record-lock modes: 0 none, 2 exclusive, 4 shared, +1 wait.
bool read_plan(int32_t mode, bool must_lock, LockPlan& p) {
  switch (mode) {
    case 0:
    case 1: p = {false, false, false, mode == 1}; return !must_lock;
    case 2:
    case 3: p = {true, true, true, mode == 3}; return true;
    case 4:
    case 5: p = {true, false, true, mode == 5}; return true;
    default: return false;
  }
}

// Writes: 0 release after writing, 5 keep, +1 wait. Deletes: 0 release, 3 keep, +1 wait.
bool update_plan(int32_t mode, int keep_value, LockPlan& p) {
  if (mode == 0 || mode == 1) {
    p = {true, true, false, mode == 1};
    return true;
  }
  if (mode == keep_value || mode == keep_value + 1) {
    p = {true, true, true, mode == keep_value + 1};
    return true;
  }
  return false;
}

}  // namespace

int32_t internal_date() {
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // Days from the civil date, so daylight saving never shifts the count.
  int y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  y -= m <= 2;
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int days_since_1970 = era * 146097 + doe - 719468;
  return days_since_1970 + 732;  // 31 December 1967 is day 0
}

int32_t internal_time() {
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

std::string time_date() {
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  char buf[40];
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

std::shared_ptr<Store> Engine::store(const std::string& path, bool directory, int type, bool create, int32_t& status) {
  std::lock_guard lk(mu_);
  status = kOk;
  if (auto it = stores_.find(path); it != stores_.end()) {
    if (auto s = it->second.lock()) {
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
  if (!safe_component(file.name)) return kBadRecordId;
  int32_t st = kOk;
  auto voc = engine.store(account.path + "/" + master_file(account.kind), false, hashed_type(account.kind), false, st);
  if (!voc) return st;
  std::string dict = "D_" + file.name;
  if (!file.dictionary_only) {
    auto data = engine.store(account.path + "/" + file.name, file.directory,
                             file.directory ? directory_type(account.kind) : hashed_type(account.kind), true, st);
    if (!data) return st;
  }
  auto d = engine.store(account.path + "/" + dict, false, hashed_type(account.kind), true, st);
  if (!d) return st;
  std::string f1 = account.kind == Kind::Quen ? "D" : file.directory && account.kind == Kind::Vondrel ? "DIR" : "F";
  std::string rec = f1 + kFieldMark + (file.dictionary_only ? std::string() : file.name) + kFieldMark + dict;
  return voc->write(file.name, rec);
}

bool create_account(Engine& engine, const AccountInfo& account, const std::vector<FileSpec>& files, std::string& why) {
  std::error_code ec;
  fs::create_directories(account.path, ec);
  if (ec) {
    why = account.path + ": " + ec.message();
    return false;
  }
  int32_t st = kOk;
  std::string master = master_file(account.kind);
  auto voc = engine.store(account.path + "/" + master, false, hashed_type(account.kind), true, st);
  auto dvoc = engine.store(account.path + "/D_" + master, false, hashed_type(account.kind), true, st);
  if (!voc || !dvoc) {
    why = "cannot create the " + master + " of " + account.path;
    return false;
  }
  std::string self = std::string(account.kind == Kind::Quen ? "D" : "F") + kFieldMark + master + kFieldMark + "D_" + master;
  if (voc->write(master, self) != kOk) {
    why = "cannot write the VOC of " + account.path;
    return false;
  }
  std::vector<FileSpec> all = {{"DICT.DICT", false}, {kSavedLists, true}};
  all.insert(all.end(), files.begin(), files.end());
  for (const auto& f : all) {
    if (int32_t s = create_file(engine, account, f); s != kOk) {
      why = "cannot create the file " + f.name + " in " + account.path + ": " + status_text(s);
      return false;
    }
  }
  return true;
}

// ---- Session ----

Session::Session(Engine& engine, AccountInfo account, std::string user)
    : engine_(engine), account_(std::move(account)), user_name_(std::move(user)), user_(engine.new_user_number()) {}

Session::~Session() {
  for (auto& [h, f] : seqs_)
    if (f.fd >= 0) ::close(f.fd);
  engine_.locks().release_owner(user_);
}

Session::OpenFile* Session::file(int32_t h) {
  auto it = files_.find(h);
  return it == files_.end() ? nullptr : &it->second;
}

Session::SeqFile* Session::seq(int32_t h) {
  auto it = seqs_.find(h);
  return it == seqs_.end() ? nullptr : &it->second;
}

int32_t Session::voc(std::shared_ptr<Store>& store) {
  int32_t st = kOk;
  if (!voc_) voc_ = engine_.store(account_.path + "/" + master_file(account_.kind), false, hashed_type(account_.kind), false, st);
  store = voc_;
  return voc_ ? kOk : kFileNotFound;
}

int32_t Session::read_voc(std::string_view id, std::string& record) {
  std::shared_ptr<Store> v;
  if (voc(v) != kOk) return kFileNotFound;
  if (check_record_id(id, false) != kOk) return kRecordNotFound;
  return v->read(id, record);
}

int32_t Session::find_file(bool dictionary, std::string_view name, std::shared_ptr<Store>& store) {
  if (name.substr(0, 5) == "DICT ") {
    dictionary = true;
    name.remove_prefix(5);
  }
  std::string voc_record;
  int32_t st = read_voc(name, voc_record);
  if (st == kRecordNotFound || st == kBadRecordId) return kFileNotFound;
  if (st != kOk) return st;
  std::string data, dict;
  if (!file_pointer(account_.kind, voc_record, data, dict)) return kFileNotFound;
  const std::string& part = dictionary ? dict : data;
  if (part.empty()) return kFileNotFound;  // a file with one part only (a dictionary alone)
  // The VOC is writable by clients: a pointer may only name something inside the account.
  if (!safe_component(part)) {
    log_line("session %d: VOC pointer %s names \"%s\", which is not a file of the account; refused", user_,
             printable(std::string(name)).c_str(), printable(part).c_str());
    return kFileNotFound;
  }
  std::string path = account_.path + "/" + part;
  struct stat sb {};
  if (::lstat(path.c_str(), &sb) != 0) return kFileNotFound;
  bool directory = S_ISDIR(sb.st_mode);
  if (!directory && !S_ISREG(sb.st_mode)) return kFileNotFound;
  store = engine_.store(path, directory, directory ? directory_type(account_.kind) : hashed_type(account_.kind),
                        false, st);
  return store ? kOk : st;
}

int32_t Session::open_file(bool dictionary, std::string_view name, int32_t& handle, int32_t& type) {
  handle = 0;
  type = 0;
  if (files_.size() >= static_cast<size_t>(kMaxOpenFiles)) return kTooManyOpen;
  std::shared_ptr<Store> s;
  if (int32_t st = find_file(dictionary, name, s); st != kOk) return st;
  int32_t h = 1;
  while (files_.count(h) != 0) ++h;
  bool dict = dictionary || name.substr(0, 5) == "DICT ";
  files_[h] = OpenFile{s, std::string(name), dict};
  handle = h;
  type = s->type();
  return kOk;
}

int32_t Session::close_file(int32_t h) { return files_.erase(h) != 0 ? kOk : kFileNotOpen; }

int32_t Session::clear_file(int32_t h) {
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  // Clearing needs the file to itself, as a file lock would.
  int32_t holder = 0;
  bool had = false;
  {
    int32_t dummy = 0;
    had = engine_.locks().state(user_, f->store->path(), "", dummy) == 3;
  }
  if (int32_t st = engine_.locks().lock_file(user_, f->store->path(), holder); st != kOk) return st;
  int32_t st = f->store->clear();
  if (!had) engine_.locks().unlock_file(user_, f->store->path(), holder);
  return st;
}

int32_t Session::get_record(Store& s, std::string_view id, std::string& record) {
  std::pair<std::string, std::string> key{s.path(), std::string(id)};
  for (auto level = tx_.rbegin(); level != tx_.rend(); ++level) {
    auto it = level->changes.find(key);
    if (it == level->changes.end()) continue;
    if (!it->second) return kRecordNotFound;
    record = *it->second;
    return kOk;
  }
  return s.read(id, record);
}

int32_t Session::lock_for_read(const Store& s, std::string_view id, int32_t mode, int32_t& code) {
  LockPlan p;
  if (!read_plan(mode, false, p)) return kBadLockMode;
  if (!p.lock) return kOk;
  int32_t holder = 0;
  int32_t st = engine_.locks().lock_record(user_, s.path(), std::string(id),
                                           p.exclusive ? LockManager::Mode::Exclusive : LockManager::Mode::Shared,
                                           p.wait, abandoned_, holder);
  if (st != kOk) code = holder;
  return st;
}

int32_t Session::read(int32_t h, int32_t mode, std::string_view id, std::string& record, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (int32_t st = check_record_id(id, f->store->directory()); st != kOk) return st;
  if (int32_t st = lock_for_read(*f->store, id, mode, code); st != kOk) return st;
  // A lock taken on a missing record stays: it reserves the id for the write that follows.
  return get_record(*f->store, id, record);
}

int32_t Session::readv(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string& value,
                       int32_t& code) {
  code = 0;
  if (field < 0 || field > kMaxField) return kBadFieldNumber;
  std::string record;
  int32_t st = read(h, mode, id, record, code);
  if (st != kOk) return st;
  value = field == 0 ? std::string(id) : field_of(record, field);
  return kOk;
}

int32_t Session::write_locked(const std::shared_ptr<Store>& s, std::string_view id, int keep_value, int32_t mode,
                              int32_t& code, const std::optional<std::string>& record) {
  LockPlan p;
  if (!update_plan(mode, keep_value, p)) return kBadLockMode;
  std::string sid(id);
  int32_t holder = 0;
  int before = engine_.locks().held(user_, s->path(), sid);
  int32_t st = engine_.locks().lock_record(user_, s->path(), sid, LockManager::Mode::Exclusive, p.wait, abandoned_,
                                           holder);
  if (st != kOk) {
    code = holder;
    return st;
  }
  if (!tx_.empty()) {
    if (!record) {
      std::string old;
      if (get_record(*s, id, old) != kOk) {
        if (!p.keep && before == 0) engine_.locks().release_record(user_, s->path(), sid);
        return kRecordNotFound;
      }
    }
    tx_.back().changes[{s->path(), sid}] = record;
    tx_.back().stores[s->path()] = s;
    // Updates of a transaction keep their locks until it ends.
    if (!p.keep) tx_release_.emplace_back(s->path(), sid);
    return kOk;
  }
  st = record ? s->write(id, *record) : s->remove(id);
  if (!p.keep) engine_.locks().release_record(user_, s->path(), sid);
  return st;
}

int32_t Session::write(int32_t h, int32_t mode, std::string_view id, std::string_view record, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (int32_t st = check_record_id(id, f->store->directory()); st != kOk) return st;
  return write_locked(f->store, id, 5, mode, code, std::string(record));
}

int32_t Session::writev(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string_view value,
                        int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (field < 1 || field > kMaxField) return kBadFieldNumber;
  if (int32_t st = check_record_id(id, f->store->directory()); st != kOk) return st;
  LockPlan p;
  if (!update_plan(mode, 5, p)) return kBadLockMode;
  // Take the lock first so that no one changes the record between the read and the write.
  int32_t holder = 0;
  std::string sid(id);
  int before = engine_.locks().held(user_, f->store->path(), sid);
  int32_t st = engine_.locks().lock_record(user_, f->store->path(), sid, LockManager::Mode::Exclusive, p.wait,
                                           abandoned_, holder);
  if (st != kOk) {
    code = holder;
    return st;
  }
  std::string record;
  st = get_record(*f->store, id, record);
  if (st != kOk && st != kRecordNotFound) {
    if (before == 0) engine_.locks().release_record(user_, f->store->path(), sid);
    return st;
  }
  if (st == kRecordNotFound) record.clear();
  return write_locked(f->store, id, 5, mode, code, replace_field(record, field, value));
}

int32_t Session::remove(int32_t h, int32_t mode, std::string_view id, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (int32_t st = check_record_id(id, f->store->directory()); st != kOk) return st;
  return write_locked(f->store, id, 3, mode, code, std::nullopt);
}

int32_t Session::record_lock(int32_t h, int32_t mode, std::string_view id, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (int32_t st = check_record_id(id, f->store->directory()); st != kOk) return st;
  LockPlan p;
  if (!read_plan(mode, true, p)) return kBadLockMode;
  return lock_for_read(*f->store, id, mode, code);
}

int32_t Session::release(int32_t h, bool all, std::string_view id) {
  if (all) {
    engine_.locks().release_all_records(user_);
    return kOk;
  }
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (id.empty()) {
    engine_.locks().release_file_records(user_, f->store->path());
  } else {
    engine_.locks().release_record(user_, f->store->path(), std::string(id));
  }
  return kOk;
}

int32_t Session::record_locked(int32_t h, std::string_view id, int32_t& state, int32_t& holder) {
  state = 0;
  holder = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  state = engine_.locks().state(user_, f->store->path(), std::string(id), holder);
  return kOk;
}

int32_t Session::file_lock(int32_t h, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  return engine_.locks().lock_file(user_, f->store->path(), code);
}

int32_t Session::file_unlock(int32_t h, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  return engine_.locks().unlock_file(user_, f->store->path(), code);
}

int32_t Session::file_info(int32_t h, int32_t key, int32_t& value, std::string& text) {
  value = 0;
  OpenFile* f = file(h);
  if (key == 0) {
    value = f != nullptr ? 1 : 0;
    return kOk;
  }
  if (f == nullptr) return kFileNotOpen;
  switch (key) {
    case 1: text = f->name; return kTextResult;
    case 2: text = f->store->path(); return kTextResult;
    case 3: value = f->store->type(); return kOk;
    case 4: {
      std::vector<std::string> ids;
      if (int32_t st = f->store->ids(ids); st != kOk) return st;
      value = static_cast<int32_t>(std::min<size_t>(ids.size(), INT32_MAX));
      return kOk;
    }
    case 5: value = f->dictionary ? 1 : 0; return kOk;
    default: return kBadKey;
  }
}

int32_t Session::task_lock(int32_t number) {
  int32_t holder = 0;
  return engine_.locks().lock_task(user_, number, holder);
}

int32_t Session::task_unlock(int32_t number) {
  int32_t holder = 0;
  return engine_.locks().unlock_task(user_, number, holder);
}

// ---- select lists ----

int32_t Session::select(int32_t h, int32_t list) {
  if (!valid_list(list)) return kBadListNumber;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  std::vector<std::string> ids;
  if (int32_t st = f->store->ids(ids); st != kOk) return st;
  lists_[static_cast<size_t>(list)].assign(ids.begin(), ids.end());
  return kOk;
}

int32_t Session::read_next(int32_t list, std::string& id) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  if (l.empty()) return kListExhausted;
  id = std::move(l.front());
  l.pop_front();
  return kOk;
}

int32_t Session::read_list(int32_t list, std::string& ids, int32_t& count) {
  count = 0;
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  if (l.empty()) return kListExhausted;
  ids.clear();
  for (const auto& id : l) {
    if (count++ != 0) ids += kFieldMark;
    ids += id;
  }
  l.clear();
  return kOk;
}

int32_t Session::clear_select(int32_t list) {
  if (!valid_list(list)) return kBadListNumber;
  lists_[static_cast<size_t>(list)].clear();
  return kOk;
}

int32_t Session::form_list(int32_t list, std::string_view ids) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  l.clear();
  if (ids.empty()) return kOk;
  for (auto id : split(ids, kFieldMark)) l.emplace_back(id);
  return kOk;
}

int32_t Session::get_list(int32_t list, std::string_view name) {
  if (!valid_list(list)) return kBadListNumber;
  std::shared_ptr<Store> s;
  if (find_file(false, kSavedLists, s) != kOk) return kSavedListNotFound;
  std::string record;
  int32_t st = check_record_id(name, s->directory()) == kOk ? s->read(name, record) : kRecordNotFound;
  if (st == kRecordNotFound || st == kBadRecordId) return kSavedListNotFound;
  if (st != kOk) return st;
  auto& l = lists_[static_cast<size_t>(list)];
  l.clear();
  for (auto id : split(record, kFieldMark))
    if (!id.empty()) l.emplace_back(id);
  return kOk;
}

int32_t Session::set_list(int32_t list, std::vector<std::string> ids) {
  if (!valid_list(list)) return kBadListNumber;
  auto& l = lists_[static_cast<size_t>(list)];
  l.assign(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
  return kOk;
}

const std::deque<std::string>* Session::list(int32_t list) const {
  return valid_list(list) ? &lists_[static_cast<size_t>(list)] : nullptr;
}

bool Session::file_name(int32_t h, std::string& name, bool& dictionary) {
  OpenFile* f = file(h);
  if (f == nullptr) return false;
  name = f->name;
  dictionary = f->dictionary;
  return true;
}

size_t Session::list_size(int32_t list) const {
  return valid_list(list) ? lists_[static_cast<size_t>(list)].size() : 0;
}

// ---- sequential files ----

int32_t Session::open_seq(std::string_view file_name, std::string_view id, bool create, int32_t& handle,
                          int32_t& code) {
  handle = 0;
  code = 0;
  if (seqs_.size() >= static_cast<size_t>(kMaxSeqFiles)) return kTooManyOpen;
  std::shared_ptr<Store> s;
  if (int32_t st = find_file(false, file_name, s); st != kOk) return st;
  if (!s->directory()) return kNotDirectoryFile;
  if (int32_t st = check_record_id(id, true); st != kOk) return st;
  std::string sid(id);
  // An open sequential file holds the record's update lock, as a read with lock would.
  bool had = engine_.locks().held(user_, s->path(), sid) == 2;
  int32_t holder = 0;
  if (!had) {
    int32_t st = engine_.locks().lock_record(user_, s->path(), sid, LockManager::Mode::Exclusive, false, abandoned_,
                                             holder);
    if (st != kOk) {
      code = holder;
      return st;
    }
  }
  SeqFile f;
  f.store = s;
  f.id = sid;
  f.took_lock = !had;
  auto& dir = static_cast<DirectoryStore&>(*s);
  f.fd = ::openat(dir.dir_fd(), sid.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  int32_t st = kOk;
  if (f.fd >= 0) {
    struct stat sb {};
    if (::fstat(f.fd, &sb) != 0 || !S_ISREG(sb.st_mode)) st = kBadRecordId;
  } else if (errno == ENOENT) {
    st = create ? kOk : kRecordNotFound;
    code = 1;
  } else {
    st = errno == ELOOP || errno == EISDIR || errno == ENXIO ? kBadRecordId : kStorageFailure;
    if (st == kStorageFailure) log_line("session %d: cannot open %s/%s: %s", user_, s->path().c_str(),
                                        printable(sid).c_str(), std::strerror(errno));
  }
  if (st != kOk) {
    if (f.fd >= 0) ::close(f.fd);
    if (f.took_lock) engine_.locks().release_record(user_, s->path(), sid);
    code = 0;
    return st;
  }
  int32_t h = 1;
  while (seqs_.count(h) != 0) ++h;
  seqs_[h] = std::move(f);
  handle = h;
  return kOk;
}

int32_t Session::close_seq(int32_t h) {
  auto it = seqs_.find(h);
  if (it == seqs_.end()) return kSeqNotOpen;
  SeqFile& f = it->second;
  int32_t st = kOk;
  if (f.fd >= 0 && ::close(f.fd) != 0) st = kStorageFailure;
  if (f.took_lock) engine_.locks().release_record(user_, f.store->path(), f.id);
  seqs_.erase(it);
  return st;
}

int32_t Session::ensure_seq_fd(SeqFile& f) {
  if (f.fd >= 0) return kOk;
  auto& dir = static_cast<DirectoryStore&>(*f.store);
  f.fd = ::openat(dir.dir_fd(), f.id.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (f.fd < 0) {
    log_line("session %d: cannot create %s/%s: %s", user_, f.store->path().c_str(), printable(f.id).c_str(),
             std::strerror(errno));
    return errno == ELOOP || errno == EISDIR ? kBadRecordId : kStorageFailure;
  }
  if (dir.sync() && ::fsync(dir.dir_fd()) != 0) return kStorageFailure;
  return kOk;
}

int32_t Session::read_seq(int32_t h, std::string& line, int32_t& code) {
  code = 0;
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  if (f->fd < 0) return kEndOfFile;
  std::string out;
  char buf[4096];
  int64_t pos = f->pos;
  for (;;) {
    ssize_t r = ::pread(f->fd, buf, sizeof buf, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kStorageFailure;
    if (r == 0) {
      if (out.empty()) return kEndOfFile;
      f->pos = pos;
      line = std::move(out);
      return kOk;
    }
    auto* nl = static_cast<char*>(std::memchr(buf, '\n', static_cast<size_t>(r)));
    if (nl != nullptr) {
      out.append(buf, static_cast<size_t>(nl - buf));
      f->pos = pos + (nl - buf) + 1;
      line = std::move(out);
      return kOk;
    }
    out.append(buf, static_cast<size_t>(r));
    pos += r;
    if (out.size() > static_cast<size_t>(kMaxBlock)) return kStorageFailure;
  }
}

int32_t Session::read_blk(int32_t h, int32_t size, std::string& block, int32_t& code) {
  code = 0;
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  if (size <= 0) return kBadRequest;
  // An empty record read from its start is an empty block (shorter than asked), so that a
  // reader of whole records needs no case of its own; past the end of data it is end-of-file.
  if (f->fd < 0) {
    if (f->pos != 0) return kEndOfFile;
    code = 1;
    block.clear();
    return kOk;
  }
  size_t want = static_cast<size_t>(std::min(size, kMaxBlock));
  std::string out(want, '\0');
  size_t got = 0;
  while (got < want) {
    ssize_t r = ::pread(f->fd, out.data() + got, want - got, f->pos + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kStorageFailure;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (got == 0 && f->pos != 0) return kEndOfFile;
  out.resize(got);
  f->pos += static_cast<int64_t>(got);
  if (got < want) code = 1;
  block = std::move(out);
  return kOk;
}

int32_t Session::seq_write(SeqFile& f, std::string_view bytes) {
  if (int32_t st = ensure_seq_fd(f); st != kOk) return st;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done, f.pos + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      log_line("session %d: write of %s/%s failed: %s", user_, f.store->path().c_str(), printable(f.id).c_str(),
               std::strerror(errno));
      return kStorageFailure;
    }
    done += static_cast<size_t>(w);
  }
  f.pos += static_cast<int64_t>(done);
  if (static_cast<DirectoryStore&>(*f.store).sync() && ::fdatasync(f.fd) != 0) return kStorageFailure;
  return kOk;
}

int32_t Session::write_seq(int32_t h, std::string_view line, int32_t& code) {
  code = 0;
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  std::string bytes(line);
  bytes += '\n';
  return seq_write(*f, bytes);
}

int32_t Session::write_blk(int32_t h, std::string_view block, int32_t& code) {
  code = 0;
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  return seq_write(*f, block);
}

int32_t Session::seek(int32_t h, int32_t offset, int32_t origin) {
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  int64_t base = 0;
  if (origin == 1) {
    base = f->pos;
  } else if (origin == 2) {
    struct stat sb {};
    if (f->fd >= 0 && ::fstat(f->fd, &sb) != 0) return kStorageFailure;
    base = f->fd >= 0 ? sb.st_size : 0;
  } else if (origin != 0) {
    return kBadSeek;
  }
  int64_t pos = base + offset;
  if (pos < 0) return kBadSeek;
  f->pos = pos;
  return kOk;
}

int32_t Session::weof(int32_t h) {
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  if (int32_t st = ensure_seq_fd(*f); st != kOk) return st;
  if (::ftruncate(f->fd, f->pos) != 0) return kStorageFailure;
  if (static_cast<DirectoryStore&>(*f->store).sync() && ::fsync(f->fd) != 0) return kStorageFailure;
  return kOk;
}

int32_t Session::seq_timeout(int32_t h, int32_t seconds) {
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  // Records are plain files, so a block read never waits; the value is kept for the asking.
  f->timeout = seconds;
  return kOk;
}

// ---- values, input, transactions ----

int32_t Session::get_value(int32_t key, std::string& value) {
  switch (key) {
    case 1: value = account_.name; return kOk;
    case 2: value = account_.path; return kOk;
    case 3: value = user_name_; return kOk;
    case 4: value = std::to_string(user_); return kOk;
    // Empty outside a transaction: clients test the value for emptiness, not for "0".
    case 5: value = tx_.empty() ? std::string() : std::to_string(tx_.size()); return kOk;
    case 6: value = text::upper(kind_name(account_.kind)); return kOk;
    case 7: value = std::to_string(input_.size()); return kOk;
    case 8: value = std::to_string(return_code_); return kOk;
    case 9: value = std::to_string(lists_[0].size()); return kOk;
    case 11: value = std::to_string(tx_.size()); return kOk;
    case 12: value = std::to_string(engine_.locks().waiting()); return kOk;
    default:
      if (key >= 20 && key < 30) {
        value = user_values_[static_cast<size_t>(key - 20)];
        return kOk;
      }
      return kBadKey;
  }
}

int32_t Session::set_value(int32_t key, std::string_view value) {
  if (key == 8) {
    char* end = nullptr;
    std::string v(value);
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return kBadRequest;
    return_code_ = static_cast<int32_t>(n);
    return kOk;
  }
  if (key >= 20 && key < 30) {
    user_values_[static_cast<size_t>(key - 20)] = value;
    return kOk;
  }
  return kBadKey;
}

void Session::queue_input(std::string_view data) {
  // Each line of queued data answers one prompt.
  for (auto line : split(data, '\n')) input_.emplace_back(line);
}

int32_t Session::transaction(int32_t key, int32_t& result) {
  result = 0;
  switch (key) {
    case 1:
      tx_.emplace_back();
      result = static_cast<int32_t>(tx_.size());
      return kOk;
    case 2: {
      if (tx_.empty()) return kNoTransaction;
      TxLevel top = std::move(tx_.back());
      tx_.pop_back();
      if (!tx_.empty()) {
        for (auto& [k, v] : top.changes) tx_.back().changes[k] = std::move(v);
        for (auto& [k, v] : top.stores) tx_.back().stores[k] = v;
        result = static_cast<int32_t>(tx_.size());
        return kOk;
      }
      int32_t st = kOk;
      for (auto& [path, store] : top.stores) {
        std::vector<Store::Change> changes;
        for (auto& [k, v] : top.changes) {
          if (k.first != path) continue;
          changes.push_back(Store::Change{k.second, !v.has_value(), v.value_or(std::string())});
        }
        if (int32_t s = store->apply(changes); s != kOk && st == kOk) st = s;
      }
      for (auto& [file, id] : tx_release_) engine_.locks().release_record(user_, file, id);
      tx_release_.clear();
      return st;
    }
    case 3:
      if (tx_.empty()) return kNoTransaction;
      tx_.pop_back();
      if (tx_.empty()) {
        for (auto& [file, id] : tx_release_) engine_.locks().release_record(user_, file, id);
        tx_release_.clear();
      }
      result = static_cast<int32_t>(tx_.size());
      return kOk;
    case 4: result = static_cast<int32_t>(tx_.size()); return kOk;
    default: return kBadKey;
  }
}

}  // namespace devserver::engine
