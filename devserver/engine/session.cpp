// A session and its files: the account's VOC (MD), files opened by name, file and task locks.
// The rest of Session by concern: session_records.cpp (records, record locks, transactions),
// session_lists.cpp (select lists), session_seqfiles.cpp (sequential files) and
// session_commands.cpp (server values and queued input).
#include <sys/stat.h>
#include <unistd.h>

#include "devserver/engine/session.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

// A file pointer of the VOC: the data and dictionary paths, or false when the record is not
// one. Orvane marks files with F; Vondrel marks directory files with DIR and hashed files F;
// a Quen master dictionary marks every file D.
bool file_pointer(Kind kind, std::string_view voc_record, std::string& data, std::string& dict) {
  // Splits the VOC record into fields, so the type word is field 1, the data path field 2 and the
  // dictionary path field 3.
  auto fields = split_marks(voc_record, kFieldMark);
  if (fields.empty()) return false;
  std::string_view f1 = fields[0];
  // Only the first word of field 1 counts, so a record starting "F some note" is still taken as a
  // file pointer.
  f1 = f1.substr(0, f1.find(' '));
  // A Quen account accepts only D; every other kind accepts F or DIR.
  if (kind == Kind::Quen ? f1 != "D" : (f1 != "F" && f1 != "DIR")) return false;
  // A missing path field becomes an empty string rather than a failure; locate_file then refuses
  // the empty part.
  data = fields.size() > 1 ? std::string(fields[1]) : std::string();
  dict = fields.size() > 2 ? std::string(fields[2]) : std::string();
  return true;
}

}  // namespace

// Each session takes its user number from the engine's new_user_number; that number owns its locks
// and names it in log lines.
Session::Session(Engine& engine, AccountInfo account, std::string user)
    : engine_(engine), account_(std::move(account)), user_name_(std::move(user)), user_(engine.new_user_number()) {}

// Closes any sequential file whose descriptor is still open, then asks the lock manager to release
// what this user number owns, so a vanished client leaves no locks behind.
Session::~Session() {
  for (auto& [h, f] : seqs_)
    if (f.fd >= 0) ::close(f.fd);
  engine_.locks().release_owner(user_);
}

// Returns nullptr for an unknown handle; every caller checks for it before touching the store.
Session::OpenFile* Session::file(int32_t h) {
  auto it = files_.find(h);
  return it == files_.end() ? nullptr : &it->second;
}

// The VOC store is cached in voc_ after the first success. A failed lookup leaves voc_ empty, so
// the next call tries again, and the engine's own status is replaced by kFileNotFound.
int32_t Session::voc(std::shared_ptr<Store>& store) {
  int32_t st = kOk;
  if (!voc_)
    voc_ =
        engine_.store(account_.path + "/" + master_file(account_.kind), false, hashed_type(account_.kind), false, st);
  store = voc_;
  return voc_ ? kOk : kFileNotFound;
}

int32_t Session::read_voc(std::string_view id, std::string& record) {
  std::shared_ptr<Store> v;
  if (voc(v) != kOk) return kFileNotFound;
  int32_t st = v->read(id, record);
  // A name the store rejects as an id is reported as a missing record, so callers treat it like
  // any other absent VOC entry.
  return st == kBadRecordId ? kRecordNotFound : st;
}

// The "DICT " prefix forces the dictionary part whatever the flag says: "DICT ORDERS" reads VOC
// record ORDERS and takes its third field.
int32_t Session::locate_file(bool dictionary, std::string_view name, std::string& path, bool& directory) {
  if (name.substr(0, 5) == "DICT ") {
    dictionary = true;
    name.remove_prefix(5);
  }
  std::string voc_record;
  int32_t st = read_voc(name, voc_record);
  if (st == kRecordNotFound || st == kBadRecordId) return kFileNotFound;
  // Other read errors, such as a VOC that cannot be opened, pass through unchanged.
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
  // The pointer is always resolved relative to the account's directory, never used as it stands.
  path = account_.path + "/" + part;
  struct stat sb {};
  // lstat does not follow a symbolic link, and a link is neither a directory nor a regular file,
  // so the next check refuses it.
  if (::lstat(path.c_str(), &sb) != 0) return kFileNotFound;
  directory = S_ISDIR(sb.st_mode);
  if (!directory && !S_ISREG(sb.st_mode)) return kFileNotFound;
  return kOk;
}

// The kind of store is chosen from what is on disk: a directory gets the account kind's directory
// type, a regular file its hashed type.
int32_t Session::find_file(bool dictionary, std::string_view name, std::shared_ptr<Store>& store) {
  std::string path;
  bool directory = false;
  if (int32_t st = locate_file(dictionary, name, path, directory); st != kOk) return st;
  int32_t st = kOk;
  store =
      engine_.store(path, directory, directory ? directory_type(account_.kind) : hashed_type(account_.kind), false, st);
  // When the engine cannot give a store, its status st is passed back.
  return store ? kOk : st;
}

// Uses the same lookup as find_file but opens nothing; type stays 0 whenever the lookup fails.
int32_t Session::file_type(std::string_view name, int32_t& type) {
  std::string path;
  bool directory = false;
  type = 0;
  if (int32_t st = locate_file(false, name, path, directory); st != kOk) return st;
  type = directory ? directory_type(account_.kind) : hashed_type(account_.kind);
  return kOk;
}

int32_t Session::open_file(bool dictionary, std::string_view name, int32_t& handle, int32_t& type) {
  handle = 0;
  type = 0;
  // The limit is checked before the lookup, so a full table fails even for a name that does not
  // exist.
  if (files_.size() >= static_cast<size_t>(kMaxOpenFiles)) return kTooManyOpen;
  std::shared_ptr<Store> s;
  if (int32_t st = find_file(dictionary, name, s); st != kOk) return st;
  int32_t h = 1;
  while (files_.count(h) != 0) ++h;
  // The stored name keeps any "DICT " prefix, and the flag is set either by the caller or by that
  // prefix.
  bool dict = dictionary || name.substr(0, 5) == "DICT ";
  files_[h] = OpenFile{s, std::string(name), dict};
  handle = h;
  type = s->type();
  return kOk;
}

// Closing only drops the handle; record and file locks taken through it stay with the session.
int32_t Session::close_file(int32_t h) { return files_.erase(h) != 0 ? kOk : kFileNotOpen; }

int32_t Session::clear_file(int32_t h) {
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  // Clearing needs the file to itself, as a file lock would.
  int32_t holder = 0;
  bool had = false;
  {
    int32_t dummy = 0;
    // had is true when the lock manager reports state 3 for the file with an empty id. Only when
    // it is false is the file lock released after the clear, so a file lock the session took
    // earlier survives.
    had = engine_.locks().state(user_, f->store->path(), "", dummy) == 3;
  }
  // If another session holds the file the clear never happens and the lock status is returned.
  if (int32_t st = engine_.locks().lock_file(user_, f->store->path(), holder); st != kOk) return st;
  int32_t st = f->store->clear();
  if (!had) engine_.locks().unlock_file(user_, f->store->path(), holder);
  // The result of the clear is returned; the status of the unlock is not checked.
  return st;
}

bool Session::file_name(int32_t h, std::string& name, bool& dictionary) {
  OpenFile* f = file(h);
  if (f == nullptr) return false;
  name = f->name;
  dictionary = f->dictionary;
  return true;
}

int32_t Session::file_info(int32_t h, int32_t key, int32_t& value, std::string& text) {
  value = 0;
  OpenFile* f = file(h);
  // Key 0 answers for any handle, open or not, and never fails.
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
      // Counting reads every id of the file; a count above INT32_MAX is clamped to it.
      value = static_cast<int32_t>(std::min<size_t>(ids.size(), INT32_MAX));
      return kOk;
    }
    case 5: value = f->dictionary ? 1 : 0; return kOk;
    default: return kBadKey;
  }
}

int32_t Session::file_lock(int32_t h, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  // code receives the holder the lock manager reports.
  return engine_.locks().lock_file(user_, f->store->path(), code);
}

int32_t Session::file_unlock(int32_t h, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  return engine_.locks().unlock_file(user_, f->store->path(), code);
}

int32_t Session::task_lock(int32_t number) {
  int32_t holder = 0;
  // Task locks are numbers, unrelated to any file, and owned by this session's user number; the
  // holder is not passed back.
  return engine_.locks().lock_task(user_, number, holder);
}

int32_t Session::task_unlock(int32_t number) {
  int32_t holder = 0;
  return engine_.locks().unlock_task(user_, number, holder);
}

}  // namespace devserver::engine
