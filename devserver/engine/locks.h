// The server's locks, shared by every session: record locks (exclusive or shared), file locks
// and the 64 task locks. An owner is a session's user number. A lock held by another owner
// makes a request fail with a locked status naming the holder, or wait for it to go.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace devserver::engine {

inline constexpr int kTaskLocks = 64;

// Asked now and then while a request waits: true when the waiter is gone (its client hung up)
// and should stop waiting.
using Abandoned = std::function<bool()>;

class LockManager {
 public:
  enum class Mode { Shared, Exclusive };

  // kOk, or kRecordLocked / kFileLocked with holder set. wait blocks until granted, until
  // abandoned() says so, or until shutdown(); the last two give the locked status.
  int32_t lock_record(int owner, const std::string& file, const std::string& id, Mode mode, bool wait,
                      const Abandoned& abandoned, int32_t& holder);
  void release_record(int owner, const std::string& file, const std::string& id);
  void release_file_records(int owner, const std::string& file);
  void release_all_records(int owner);
  // What owner holds on the record: 0 nothing, 1 shared, 2 exclusive.
  int held(int owner, const std::string& file, const std::string& id);
  // For "is it locked": 0 none, 1/2 shared/exclusive by owner, 3 the file by owner,
  // -1/-2 shared/exclusive by another, -3 the file by another; holder is that owner or 0.
  int state(int owner, const std::string& file, const std::string& id, int32_t& holder);

  int32_t lock_file(int owner, const std::string& file, int32_t& holder);
  // kOk when released or not locked; kLockNotHeld with holder when another owner holds it.
  int32_t unlock_file(int owner, const std::string& file, int32_t& holder);

  // Task locks 0..63: kOk, kBadLockNumber, kTaskLocked / kLockNotHeld with holder.
  int32_t lock_task(int owner, int number, int32_t& holder);
  int32_t unlock_task(int owner, int number, int32_t& holder);

  // Everything owner holds, when its session ends.
  void release_owner(int owner);
  // Wakes every waiter and makes later waits give up: the server is stopping.
  void shutdown();
  // Requests waiting right now (for tests and the log).
  int waiting() const;

 private:
  struct RecordLock {
    int exclusive = 0;
    std::set<int> shared;
  };
  using Key = std::pair<std::string, std::string>;

  int32_t conflict(int owner, const Key& key, Mode mode, int32_t& holder) const;
  void drop(int owner, std::map<Key, RecordLock>::iterator it);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, RecordLock> records_;
  std::map<std::string, int> files_;
  std::array<int, kTaskLocks> tasks_{};
  int waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace devserver::engine
