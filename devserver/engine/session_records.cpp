// Session: records, their locks and transactions. Record ids are checked once, by the store
// that keeps them (Store::accept), before any lock is taken.
#include <algorithm>

#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/engine/strings.h"

namespace devserver::engine {

namespace {

// Bounds field numbers, and with them how far replace_field pads a short record.
constexpr int32_t kMaxField = 1 << 20;

// Fields count from 1; a field past the end of the record, or below 1, reads as empty.
std::string field_of(std::string_view record, int32_t field) {
  auto fields = split_marks(record, kFieldMark);
  return field >= 1 && static_cast<size_t>(field) <= fields.size() ? std::string(fields[static_cast<size_t>(field) - 1])
                                                                   : std::string();
}

// Pads with empty fields up to the one asked for: record "A", field 3, value "X" gives "A", "",
// "X" joined by field marks. An empty record counts as having no fields. field must be at least 1,
// which writev checks.
std::string replace_field(std::string_view record, int32_t field, std::string_view value) {
  std::vector<std::string_view> fields;
  if (!record.empty()) fields = split_marks(record, kFieldMark);
  if (fields.size() < static_cast<size_t>(field)) fields.resize(static_cast<size_t>(field));
  fields[static_cast<size_t>(field) - 1] = value;
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += kFieldMark;
    out += fields[i];
  }
  return out;
}

// lock says whether to lock at all, exclusive picks exclusive over shared, keep keeps the lock
// after the call, and wait waits for another holder instead of failing.
struct LockPlan {
  bool lock = false;
  bool exclusive = false;
  bool keep = false;
  bool wait = false;
};

// Read and record-lock modes: 0 none, 2 exclusive, 4 shared, +1 wait.
bool read_plan(int32_t mode, bool must_lock, LockPlan& p) {
  // must_lock refuses modes 0 and 1, which take no lock; every locking read mode keeps its lock.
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
  // Modes 0 and 1 take an exclusive lock for the update only. keep_value (5 for writes, 3 for
  // deletes) and keep_value + 1 keep it, so a delete with mode 4 keeps and waits, while a write
  // with mode 4 is a bad mode.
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

int32_t Session::get_record(Store& s, std::string_view id, std::string& record) {
  auto k = s.accept(id);
  return k ? get_record(s, *k, record) : kBadRecordId;
}

// Transaction levels are searched from the innermost out, keyed by store path and id. An entry
// with no value is a delete staged in the transaction, which reads as kRecordNotFound.
int32_t Session::get_record(Store& s, const RecordId& id, std::string& record) {
  if (tx_.empty()) return s.read(id, record);
  std::pair<std::string, std::string> key{s.path(), std::string(id.text())};
  for (auto level = tx_.rbegin(); level != tx_.rend(); ++level) {
    auto it = level->changes.find(key);
    if (it == level->changes.end()) continue;
    if (!it->second) return kRecordNotFound;
    record = *it->second;
    return kOk;
  }
  return s.read(id, record);
}

// code is set only on failure, to the user number holding the lock.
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
  // The id is checked before any lock is taken, so a rejected id never leaves a lock behind.
  auto k = f->store->accept(id);
  if (!k) return kBadRecordId;
  if (int32_t st = lock_for_read(*f->store, id, mode, code); st != kOk) return st;
  // A lock taken on a missing record stays: it reserves the id for the write that follows.
  return get_record(*f->store, *k, record);
}

int32_t Session::readv(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string& value, int32_t& code) {
  code = 0;
  if (field < 0 || field > kMaxField) return kBadFieldNumber;
  std::string record;
  int32_t st = read(h, mode, id, record, code);
  if (st != kOk) return st;
  // Field 0 stands for the record id itself.
  value = field == 0 ? std::string(id) : field_of(record, field);
  return kOk;
}

int32_t Session::write_locked(const std::shared_ptr<Store>& s, const RecordId& id, int keep_value, int32_t mode,
                              int32_t& code, const std::optional<std::string>& record) {
  LockPlan p;
  if (!update_plan(mode, keep_value, p)) return kBadLockMode;
  std::string sid(id.text());
  int32_t holder = 0;
  // before shows whether the session already held the lock, so that a failure releases only a lock
  // taken by this call.
  int before = engine_.locks().held(user_, s->path(), sid);
  int32_t st =
      engine_.locks().lock_record(user_, s->path(), sid, LockManager::Mode::Exclusive, p.wait, abandoned_, holder);
  if (st != kOk) {
    code = holder;
    return st;
  }
  // Inside a transaction the change is staged in the innermost level, not written.
  if (!tx_.empty()) {
    if (!record) {
      std::string old;
      // A delete needs the record to exist as this session sees it.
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
  // Outside a transaction the write or remove happens at once, and a lock that is not kept is
  // released even when it fails.
  st = record ? s->write(id, *record) : s->remove(id);
  if (!p.keep) engine_.locks().release_record(user_, s->path(), sid);
  return st;
}

int32_t Session::write(int32_t h, int32_t mode, std::string_view id, std::string_view record, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  auto k = f->store->accept(id);
  if (!k) return kBadRecordId;
  // 5 is the write mode that keeps the lock.
  return write_locked(f->store, *k, 5, mode, code, std::string(record));
}

int32_t Session::writev(int32_t h, int32_t mode, int32_t field, std::string_view id, std::string_view value,
                        int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (field < 1 || field > kMaxField) return kBadFieldNumber;
  auto k = f->store->accept(id);
  if (!k) return kBadRecordId;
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
  // Reads the record as the transaction sees it; a missing record starts empty, so writev can
  // create it.
  st = get_record(*f->store, *k, record);
  if (st != kOk && st != kRecordNotFound) {
    // Releases the lock only if this call took it.
    if (before == 0) engine_.locks().release_record(user_, f->store->path(), sid);
    return st;
  }
  if (st == kRecordNotFound) record.clear();
  return write_locked(f->store, *k, 5, mode, code, replace_field(record, field, value));
}

int32_t Session::remove(int32_t h, int32_t mode, std::string_view id, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  auto k = f->store->accept(id);
  if (!k) return kBadRecordId;
  // 3 is the delete mode that keeps the lock; no record means a delete.
  return write_locked(f->store, *k, 3, mode, code, std::nullopt);
}

int32_t Session::record_lock(int32_t h, int32_t mode, std::string_view id, int32_t& code) {
  code = 0;
  OpenFile* f = file(h);
  if (f == nullptr) return kFileNotOpen;
  if (!f->store->accept(id)) return kBadRecordId;
  LockPlan p;
  // record_lock accepts only modes that lock, then lock_for_read applies the same mode.
  if (!read_plan(mode, true, p)) return kBadLockMode;
  return lock_for_read(*f->store, id, mode, code);
}

int32_t Session::release(int32_t h, bool all, std::string_view id) {
  // all ignores the handle, so it works with no file open.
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
  // state and holder come straight from the lock manager.
  state = engine_.locks().state(user_, f->store->path(), std::string(id), holder);
  return kOk;
}

int32_t Session::transaction(int32_t key, int32_t& result) {
  result = 0;
  switch (key) {
    case 1:
      // Begin pushes a new level; result is the new depth, 1 for the outermost transaction.
      tx_.emplace_back();
      result = static_cast<int32_t>(tx_.size());
      return kOk;
    case 2: {
      if (tx_.empty()) return kNoTransaction;
      TxLevel top = std::move(tx_.back());
      tx_.pop_back();
      if (!tx_.empty()) {
        // Committing an inner level merges its changes into the parent, the inner ones replacing
        // the parent's for the same record; nothing reaches the stores yet.
        for (auto& [k, v] : top.changes) tx_.back().changes[k] = std::move(v);
        for (auto& [k, v] : top.stores) tx_.back().stores[k] = v;
        result = static_cast<int32_t>(tx_.size());
        return kOk;
      }
      int32_t st = kOk;
      // The outermost commit applies each store's own changes in one apply call. Every store is
      // tried, and the first error is the one returned.
      for (auto& [path, store] : top.stores) {
        std::vector<Store::Change> changes;
        for (auto& [k, v] : top.changes) {
          if (k.first != path) continue;
          changes.push_back(Store::Change{k.second, !v.has_value(), v.value_or(std::string())});
        }
        if (int32_t s = store->apply(changes); s != kOk && st == kOk) st = s;
      }
      // Locks deferred during the transaction are released only once it has fully ended.
      for (auto& [file, id] : tx_release_) engine_.locks().release_record(user_, file, id);
      tx_release_.clear();
      return st;
    }
    case 3:
      if (tx_.empty()) return kNoTransaction;
      // Rolling back drops the innermost level's staged changes. Deferred locks wait until no
      // level is left.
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
