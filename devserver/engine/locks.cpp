/*
 * Keeps one process-wide lock table under mu_: records_ maps (file, id) to an exclusive owner and
 * a set of shared owners, files_ maps a file to the owner that locked it whole, and tasks_ holds
 * numbered task locks. Only lock_record waits; it sleeps on cv_ for at most kPoll at a time and
 * rechecks, so every release, unlock and shutdown notifies cv_ to wake it early. An owner's own
 * locks never block it.
 */
#include "devserver/engine/locks.h"

#include <chrono>

#include "devserver/engine/status.h"

namespace devserver::engine {

namespace {
// How often a waiter asks whether its client is still there.
constexpr auto kPoll = std::chrono::milliseconds(100);
}  // namespace

// Checks in order: a file lock by another owner, an exclusive record lock by another owner, and,
// for an exclusive request only, any other shared holder. Shared requests coexist. holder names
// the first owner in the way.
int32_t LockManager::conflict(int owner, const Key& key, Mode mode, int32_t& holder) const {
  if (auto f = files_.find(key.first); f != files_.end() && f->second != owner) {
    holder = f->second;
    return kFileLocked;
  }
  auto it = records_.find(key);
  if (it == records_.end()) return kOk;
  const RecordLock& r = it->second;
  if (r.exclusive != 0 && r.exclusive != owner) {
    holder = r.exclusive;
    return kRecordLocked;
  }
  if (mode == Mode::Exclusive) {
    for (int s : r.shared) {
      if (s != owner) {
        holder = s;
        return kRecordLocked;
      }
    }
  }
  return kOk;
}

int32_t LockManager::lock_record(int owner, const std::string& file, const std::string& id, Mode mode, bool wait,
                                 const Abandoned& abandoned, int32_t& holder) {
  Key key{file, id};
  std::unique_lock lk(mu_);
  for (;;) {
    holder = 0;
    int32_t st = conflict(owner, key, mode, holder);
    if (st == kOk) {
      RecordLock& r = records_[key];
      // Taking exclusive upgrades the owner's shared lock by removing it from the shared set; a
      // shared request by the exclusive holder leaves the exclusive lock as it is.
      if (mode == Mode::Exclusive) {
        r.exclusive = owner;
        r.shared.erase(owner);
      } else if (r.exclusive != owner) {
        r.shared.insert(owner);
      }
      return kOk;
    }
    if (!wait || stopping_) return st;
    // waiting_ counts the owners blocked here at this moment, for waiting().
    ++waiting_;
    cv_.wait_for(lk, kPoll);
    --waiting_;
    if (stopping_) return st;
    if (abandoned) {
      // The check may block on the client's socket; never while holding the table.
      lk.unlock();
      bool gone = abandoned();
      lk.lock();
      if (gone) return st;
    }
  }
}

// Erases the entry once no one holds it, so every entry in records_ has a holder; state relies on
// this when it reads the first shared owner.
void LockManager::drop(int owner, std::map<Key, RecordLock>::iterator it) {
  RecordLock& r = it->second;
  if (r.exclusive == owner) r.exclusive = 0;
  r.shared.erase(owner);
  if (r.exclusive == 0 && r.shared.empty()) records_.erase(it);
}

void LockManager::release_record(int owner, const std::string& file, const std::string& id) {
  std::lock_guard lk(mu_);
  if (auto it = records_.find(Key{file, id}); it != records_.end()) drop(owner, it);
  cv_.notify_all();
}

void LockManager::release_file_records(int owner, const std::string& file) {
  std::lock_guard lk(mu_);
  // Keys sort by file and then id, so an empty id starts at the file's first record. next is taken
  // before drop, because drop may erase it.
  for (auto it = records_.lower_bound(Key{file, ""}); it != records_.end() && it->first.first == file;) {
    auto next = std::next(it);
    drop(owner, it);
    it = next;
  }
  cv_.notify_all();
}

void LockManager::release_all_records(int owner) {
  std::lock_guard lk(mu_);
  for (auto it = records_.begin(); it != records_.end();) {
    auto next = std::next(it);
    drop(owner, it);
    it = next;
  }
  cv_.notify_all();
}

// Returns 2 for exclusive, 1 for shared, 0 when the owner holds nothing on that record.
int LockManager::held(int owner, const std::string& file, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = records_.find(Key{file, id});
  if (it == records_.end()) return 0;
  if (it->second.exclusive == owner) return 2;
  return it->second.shared.count(owner) != 0 ? 1 : 0;
}

// Returns 3 or -3 for a file lock held by this owner or another, 2 or -2 for an exclusive record
// lock, 1 or -1 for shared, and 0 for none.
int LockManager::state(int owner, const std::string& file, const std::string& id, int32_t& holder) {
  std::lock_guard lk(mu_);
  holder = 0;
  if (auto f = files_.find(file); f != files_.end()) {
    holder = f->second;
    return f->second == owner ? 3 : -3;
  }
  auto it = records_.find(Key{file, id});
  if (it == records_.end()) return 0;
  const RecordLock& r = it->second;
  if (r.exclusive != 0) {
    holder = r.exclusive;
    return r.exclusive == owner ? 2 : -2;
  }
  if (r.shared.count(owner) != 0) {
    holder = owner;
    return 1;
  }
  holder = *r.shared.begin();
  return -1;
}

// Refused while another owner holds any lock on a record of the file; the caller's own record
// locks are allowed.
int32_t LockManager::lock_file(int owner, const std::string& file, int32_t& holder) {
  std::lock_guard lk(mu_);
  holder = 0;
  if (auto f = files_.find(file); f != files_.end()) {
    if (f->second == owner) return kOk;
    holder = f->second;
    return kFileLocked;
  }
  for (auto it = records_.lower_bound(Key{file, ""}); it != records_.end() && it->first.first == file; ++it) {
    const RecordLock& r = it->second;
    if (r.exclusive != 0 && r.exclusive != owner) {
      holder = r.exclusive;
      return kRecordLocked;
    }
    for (int s : r.shared) {
      if (s != owner) {
        holder = s;
        return kRecordLocked;
      }
    }
  }
  files_[file] = owner;
  return kOk;
}

int32_t LockManager::unlock_file(int owner, const std::string& file, int32_t& holder) {
  std::lock_guard lk(mu_);
  holder = 0;
  auto f = files_.find(file);
  // Unlocking a file nobody locked succeeds.
  if (f == files_.end()) return kOk;
  if (f->second != owner) {
    holder = f->second;
    return kLockNotHeld;
  }
  files_.erase(f);
  cv_.notify_all();
  return kOk;
}

int32_t LockManager::lock_task(int owner, int number, int32_t& holder) {
  holder = 0;
  if (number < 0 || number >= kTaskLocks) return kBadLockNumber;
  std::lock_guard lk(mu_);
  // 0 marks a free slot.
  int& t = tasks_[static_cast<size_t>(number)];
  if (t != 0 && t != owner) {
    holder = t;
    return kTaskLocked;
  }
  t = owner;
  return kOk;
}

int32_t LockManager::unlock_task(int owner, int number, int32_t& holder) {
  holder = 0;
  if (number < 0 || number >= kTaskLocks) return kBadLockNumber;
  std::lock_guard lk(mu_);
  int& t = tasks_[static_cast<size_t>(number)];
  if (t != 0 && t != owner) {
    holder = t;
    return kLockNotHeld;
  }
  t = 0;
  cv_.notify_all();
  return kOk;
}

// Clears every record, file and task lock of the owner in one hold of the mutex.
void LockManager::release_owner(int owner) {
  std::lock_guard lk(mu_);
  for (auto it = records_.begin(); it != records_.end();) {
    auto next = std::next(it);
    drop(owner, it);
    it = next;
  }
  for (auto it = files_.begin(); it != files_.end();) it = it->second == owner ? files_.erase(it) : std::next(it);
  for (int& t : tasks_)
    if (t == owner) t = 0;
  cv_.notify_all();
}

// After this, current and future waiters return their conflict status at once instead of waiting.
void LockManager::shutdown() {
  std::lock_guard lk(mu_);
  stopping_ = true;
  cv_.notify_all();
}

int LockManager::waiting() const {
  std::lock_guard lk(mu_);
  return waiting_;
}

}  // namespace devserver::engine
