// Where records live. A hashed file is one SQLite database (crash-safe by its journal); a
// directory file (type 1 or 19) is a folder whose records are plain files, so a program saved
// from the editor is a file a person can open. Every write is durable before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelrpc/marks.h"

namespace devserver::engine {

using zelrpc::kFieldMark;
using zelrpc::kItemMark;
using zelrpc::kSubvalueMark;
using zelrpc::kTextMark;
using zelrpc::kValueMark;

inline constexpr int kTypeDirectory1 = 1;
inline constexpr int kTypeDirectory19 = 19;
inline constexpr int kTypeHashed = 18;
inline constexpr int kTypeDynamic = 30;

inline constexpr size_t kMaxIdLength = 255;

// The rule of record ids, which only the stores apply (Store::accept): 0, or kBadRecordId for an
// id that is empty, longer than kMaxIdLength, holds a NUL or a mark byte, or (in a directory
// file) holds "/", is "." or "..", or starts with "." (the server's own working files start
// with a dot).
int32_t check_record_id(std::string_view id, bool directory);
// True for a name that may stand for a file or folder inside an account: one path component
// of printable characters, not starting with "." (so never "." or ".."), without "/".
bool safe_component(std::string_view name);

class Store;

// A record id that a store has accepted. Only Store::accept makes one, so an operation that holds
// one never checks it again; it views the text it was made from.
class RecordId {
 public:
  std::string_view text() const { return text_; }

 private:
  friend class Store;
  explicit RecordId(std::string_view text) : text_(text) {}
  std::string_view text_;
};

class Store {
 public:
  virtual ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The absolute path: the file's identity for locks.
  const std::string& path() const { return path_; }
  virtual int type() const = 0;
  virtual bool directory() const = 0;

  // The one check of a record id: the id as this store takes it, or nothing (kBadRecordId).
  std::optional<RecordId> accept(std::string_view id) const;

  // Statuses: kOk, kRecordNotFound, kBadRecordId, kStorageFailure (logged with the reason). An id
  // given as text is accepted first; one accepted already goes straight to the records.
  int32_t read(std::string_view id, std::string& record);
  int32_t write(std::string_view id, std::string_view record);
  int32_t remove(std::string_view id);
  int32_t read(const RecordId& id, std::string& record) { return read_record(id, record); }
  int32_t write(const RecordId& id, std::string_view record) { return write_record(id, record); }
  int32_t remove(const RecordId& id) { return remove_record(id); }
  // Every id, in byte order.
  virtual int32_t ids(std::vector<std::string>& out) = 0;
  virtual int32_t clear() = 0;
  // Applies writes (a value) and deletes (no value) together, as far as the store allows.
  struct Change {
    std::string id;
    bool remove = false;
    std::string record;
  };
  virtual int32_t apply(const std::vector<Change>& changes);

 protected:
  explicit Store(std::string path) : path_(std::move(path)) {}

  virtual int32_t read_record(const RecordId& id, std::string& record) = 0;
  virtual int32_t write_record(const RecordId& id, std::string_view record) = 0;
  virtual int32_t remove_record(const RecordId& id) = 0;

 private:
  std::string path_;
};

// Directory files also give byte access to their records, for sequential files.
class DirectoryStore : public Store {
 public:
  virtual int dir_fd() const = 0;
  virtual bool sync() const = 0;

 protected:
  using Store::Store;
};

// Opens (or with create, creates) the store at path; nullptr with the reason on failure.
std::unique_ptr<Store> open_hashed(const std::string& path, bool create, int type, bool sync, std::string& why);
std::unique_ptr<Store> open_directory(const std::string& path, bool create, int type, bool sync, std::string& why);

// The bytes of a directory file's record on disk: field marks become line ends, with one
// line end after a record that is not empty; reading turns them back.
std::string record_to_text(std::string_view record);
std::string text_to_record(std::string_view text);

// A directory file writes each record to ".tmp.<pid>.<n>" and renames it into place; a server
// killed in between leaves that file behind. Removes such files anywhere below `folder`
// (symbolic links are not followed) and returns how many: every one when `any_owner` (no other
// server can be writing there), else only those of processes that are gone.
size_t remove_stale_temporaries(const std::string& folder, bool any_owner);

}  // namespace devserver::engine
