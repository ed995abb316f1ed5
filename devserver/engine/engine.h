// The development server's engine: accounts, files, records, locks, select lists, sequential
// files, server values and transactions. It knows nothing of packets; the front that speaks
// the protocol turns requests into these calls and their statuses into replies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/engine/config.h"
#include "devserver/engine/locks.h"
#include "devserver/engine/store.h"

namespace devserver::engine {

inline constexpr int kSelectLists = 11;         // lists 0 to 10
inline constexpr int kMaxOpenFiles = 1024;      // per session
inline constexpr int kMaxSeqFiles = 128;        // per session; each holds a descriptor
inline constexpr int32_t kMaxBlock = 64 << 20;  // largest sequential block read at once
// The account's file of saved select lists, one record per list.
inline constexpr const char* kSavedListsFile = "&SAVEDLISTS&";
// The VOC dictionary's item that gives each file's type (Orvane and Vondrel accounts).
inline constexpr const char* kFileTypeField = "FILE.TYPE";

struct EngineOptions {
  // False only for fuzzing: skips fsync, so acknowledged writes are no longer durable.
  bool sync = true;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {}) : options_(options) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  LockManager& locks() { return locks_; }
  bool sync() const { return options_.sync; }
  int new_user_number();

  // The store behind a path, shared by every session that has it open. kind is used only
  // to choose the type of a store being created.
  std::shared_ptr<Store> store(const std::string& path, bool directory, int type, bool create, int32_t& status);
  // Drops the shared store of a path whose file was deleted, so that a file made again under
  // the same path is opened anew; sessions holding the old one keep it until they let go.
  void forget(const std::string& path);

 private:
  EngineOptions options_;
  LockManager locks_;
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<Store>> stores_;
  int next_user_ = 1;
};

// Builds an account folder: VOC (with its dictionary), DICT.DICT and &SAVEDLISTS&, then the
// files given. False with the reason.
struct FileSpec {
  std::string name;
  bool directory = false;
  bool dictionary_only = false;  // the pointer then has an empty data part
};
bool create_account(Engine& engine, const AccountInfo& account, const std::vector<FileSpec>& files, std::string& why);
// Adds one file to an account: its data and dictionary parts and the VOC pointer. Parts that
// exist already are kept as they are.
int32_t create_file(Engine& engine, const AccountInfo& account, const FileSpec& file);

// The server's date (days since 31 December 1967), time (seconds since midnight) and both as
// text ("HH:MM:SS DD MON YYYY"), all local.
int32_t internal_date();
int32_t internal_time();
std::string time_date();

// The account's master file of names: "VOC" (Orvane, Vondrel) or "MD" (Quen), whose records
// point at the account's files.
const char* master_file(Kind kind);

// The file type a directory file reports in an account of that kind.
int directory_type(Kind kind);
int hashed_type(Kind kind);

}  // namespace devserver::engine
