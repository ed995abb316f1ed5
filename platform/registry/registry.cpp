/*
 * Keeps a Windows-style registry of keys and typed values in one SQLite file that other processes
 * may use at the same time. Each public call takes g_mutex, makes sure the single Store connection
 * points at the file the environment names, turns its HKey into a key id, and runs cached prepared
 * statements; changes run inside one immediate write transaction. Opened keys are small numbers in
 * Store::handles, each tagged with the connection's generation, so reopening the store invalidates
 * them all. HKEY_CLASSES_ROOT is the key Software\Classes below the HKEY_LOCAL_MACHINE root, and
 * the typed helpers at the end build on query_value and set_value.
 */
#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace platform::registry {

namespace {

constexpr const char* kDefaultStore = "/var/lib/penlow/registry.db";
constexpr const char* kStoreVariable = "PENLOW_REGISTRY";
// Passed to sqlite3_busy_timeout: a call waiting on another connection's lock gives up after this
// many milliseconds with kErrorBusy.
constexpr int kBusyMillis = 15000;
// Longest key name split_path accepts between backslashes.
constexpr size_t kMaxKeyComponent = 255;
// Row id the schema gives the HKEY_LOCAL_MACHINE root, the one key with a NULL parent.
constexpr int64_t kRootId = 1;

// Keys never reuse an id (AUTOINCREMENT), so a handle to a deleted key cannot reach a newer
// one. Enumeration order is id order for both tables: a new row always gets a larger id, and
// an update keeps the row.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, name));
INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, NULL, 'HKEY_LOCAL_MACHINE');
)sql";

// Per thread, so last_error_message reports the failure of the calling thread's own last call.
thread_local std::string t_last_error;

// Records the connection's message, or the generic text of rc when there is no connection, and
// maps rc to a Status; the low byte strips extended codes, so SQLITE_BUSY_SNAPSHOT is handled as
// SQLITE_BUSY.
Status from_sqlite(int rc, sqlite3* db) {
  t_last_error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kErrorBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return kErrorAccessDenied;
    case SQLITE_NOMEM: return kErrorOutOfMemory;
    case SQLITE_FULL: return kErrorDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA: return kErrorBadDb;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH: return kErrorInvalidParameter;
    default: return kErrorRegistryIo;
  }
}

// Creates each folder above the file, searching from 1 to skip a leading slash: '/a/b/store.db'
// makes /a, then /a/b, and an existing folder is fine. Returns the first other errno, 0 otherwise.
int make_parent_dirs(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    std::string dir = path.substr(0, pos);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// One prepared statement, reset when it goes out of scope.
class Query {
 public:
  // Borrows a statement owned by Store's cache; the destructor resets it and clears its bindings
  // so the next query() of the same SQL starts fresh, and never finalizes it.
  Query(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~Query() {
    if (st_ != nullptr) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool ok() const { return st_ != nullptr; }
  // The first failing bind is kept in rc_ and later binds are skipped, so step() returns that
  // error without running the statement.
  Query& bind(int i, int64_t v) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(st_, i, v);
    return *this;
  }
  Query& bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& bind_blob(int i, const void* p, uint32_t n) {
    // A zero-length blob still has to be a blob, not NULL.
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_blob(st_, i, n != 0 ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    if (rc_ != SQLITE_OK) return rc_;
    return sqlite3_step(st_);
  }
  int64_t int_col(int i) const { return sqlite3_column_int64(st_, i); }
  // sqlite3_column_text is called before sqlite3_column_bytes so the length is that of the text
  // form; a NULL column reads as an empty string.
  std::string text_col(int i) const {
    const unsigned char* p = sqlite3_column_text(st_, i);
    return p != nullptr
               ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, i)))
               : std::string();
  }
  // The view points into the statement's current row and is valid only until the next step or
  // until this Query resets the statement; callers copy it before then.
  std::string_view blob_col(int i) const {
    const void* p = sqlite3_column_blob(st_, i);
    size_t n = static_cast<size_t>(sqlite3_column_bytes(st_, i));
    return p != nullptr ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_;
  int rc_ = SQLITE_OK;
};

// What an HKey number stands for: a key id and the Store generation it was opened under, so a
// handle outlives neither a reopened connection nor, through key_exists, its key's deletion.
struct Handle {
  int64_t key_id;
  uint64_t generation;
};

class Store {
 public:
  ~Store() { close(); }

  // Makes sure the connection is to the file the environment names now.
  Status ensure_open() {
    // Reads the environment on every call, so changing the store variable between calls moves
    // later calls to the new file.
    std::string path = store_path();
    if (db_ != nullptr && path == path_) return kSuccess;
    close();
    // Bumped on every reopen attempt, so handles from the previous connection fail with
    // kErrorInvalidHandle in resolve.
    ++generation_;
    if (int e = make_parent_dirs(path); e != 0) {
      t_last_error = "cannot create the folder of " + path + ": " + std::strerror(e);
      return e == EACCES || e == EPERM || e == EROFS ? kErrorAccessDenied : kErrorRegistryIo;
    }
    sqlite3* db = nullptr;
    // A failed open can still return a connection carrying the error message, so from_sqlite reads
    // it before the connection is closed.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      Status s = from_sqlite(rc, db);
      sqlite3_close(db);
      return s;
    }
    db_ = db;
    path_ = path;
    // Set before the schema work, which may have to wait for another process's writer.
    sqlite3_busy_timeout(db_, kBusyMillis);
    // A rollback journal, not WAL: between transactions a connection then holds no lock at all.
    // WAL keeps a POSIX lock for the connection's whole life, and any open and close of the file
    // elsewhere in the process (a file dialog sniffing types is enough) silently drops it; the
    // next process to close then deletes the WAL under us and later writes are lost.
    Status s = exec("PRAGMA journal_mode=DELETE");
    if (s == kSuccess) s = exec("PRAGMA synchronous=FULL");
    // SQLite opens a file it may not write read-only; such a store is read without making the
    // schema, which only its writers can do.
    if (s == kSuccess) {
      // The schema goes in through a write transaction so two processes creating the same new file
      // do not interleave; INSERT OR IGNORE keeps an existing root row.
      s = sqlite3_db_readonly(db_, "main") == 1 ? check_schema() : transaction([&] { return exec(kSchema); });
    }
    // Any failure leaves no open connection, so the next call starts over.
    if (s != kSuccess) close();
    return s;
  }

  // Checks that a file opened read-only already has both tables; anything short of that is
  // kErrorAccessDenied with a message naming the path.
  Status check_schema() {
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')";
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return from_sqlite(rc, db_);
    rc = sqlite3_step(st);
    bool complete = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 2;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return from_sqlite(rc, db_);
    if (!complete) {
      t_last_error = path_ + " can only be read and is not yet a registry store";
      return kErrorAccessDenied;
    }
    return kSuccess;
  }

  uint64_t generation() const { return generation_; }

  // sqlite3_exec's own message is freed unused; from_sqlite takes the text from the connection
  // instead.
  Status exec(const char* sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return rc == SQLITE_OK ? kSuccess : from_sqlite(rc, db_);
  }

  // Runs body inside one write transaction; commits when it succeeds.
  template <class F>
  Status transaction(F&& body) {
    // IMMEDIATE takes the write lock up front, so a body that reads before writing cannot fail for
    // a lock part way; a busy file waits up to kBusyMillis here.
    Status s = exec("BEGIN IMMEDIATE");
    if (s != kSuccess) return s;
    s = body();
    if (s == kSuccess) s = exec("COMMIT");
    // Rolls back only while a transaction is still open, since SQLite may already have ended it on
    // the error; the saved message keeps the original failure rather than anything ROLLBACK
    // reports.
    if (s != kSuccess && !sqlite3_get_autocommit(db_)) {
      std::string keep = t_last_error;
      exec("ROLLBACK");
      t_last_error = keep;
    }
    return s;
  }

  // Statements are cached by the address of the SQL text, not its contents, so callers must pass
  // the same pointer each time: string literals or delete_below's static strings. A failed prepare
  // returns a Query with no statement, which PREPARE turns into kErrorRegistryIo.
  Query query(const char* sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) {
        from_sqlite(rc, db_);
        return Query(db_, nullptr);
      }
      it = statements_.emplace(sql, st).first;
    }
    return Query(db_, it->second);
  }

  // Open HKey numbers and the next number to hand out, reached by new_handle, resolve and
  // close_key; close() empties the table.
  std::map<uint32_t, Handle> handles;
  uint32_t next_handle = 1;

 private:
  // Statements are finalized before the connection is closed, as sqlite3_close refuses a
  // connection that still has unfinalized statements.
  void close() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
    handles.clear();
  }

  sqlite3* db_ = nullptr;
  std::string path_;
  uint64_t generation_ = 0;
  std::map<const char*, sqlite3_stmt*> statements_;
};

// One lock for the single connection, its statement cache and the handle table; every public call
// holds it throughout.
std::mutex g_mutex;
Store g_store;

Status step_error(Query& q, int rc) { return from_sqlite(rc, q.db()); }

// A query that must be prepared; Status of the failure otherwise.
#define PREPARE(var, sql)         \
  Query var = g_store.query(sql); \
  if (!var.ok()) return kErrorRegistryIo

Status key_exists(int64_t id) {
  // No row means the key was deleted after the handle was opened; since ids are never reused, the
  // id can never match another key.
  PREPARE(q, "SELECT 1 FROM keys WHERE id=?");
  int rc = q.bind(1, id).step();
  if (rc == SQLITE_ROW) return kSuccess;
  if (rc == SQLITE_DONE) return kErrorKeyDeleted;
  return step_error(q, rc);
}

// The name compare is case-blind through the column's NOCASE collation.
Status child_of(int64_t parent, std::string_view name, int64_t* id) {
  PREPARE(q, "SELECT id FROM keys WHERE parent=? AND name=?");
  int rc = q.bind(1, parent).bind(2, name).step();
  if (rc == SQLITE_ROW) {
    *id = q.int_col(0);
    return kSuccess;
  }
  if (rc == SQLITE_DONE) return kErrorFileNotFound;
  return step_error(q, rc);
}

// Reads back the id of the row just inserted on this connection; g_mutex keeps any other insert
// from coming in between.
Status add_child(int64_t parent, std::string_view name, int64_t* id) {
  PREPARE(q, "INSERT INTO keys(parent, name) VALUES(?, ?)");
  int rc = q.bind(1, parent).bind(2, name).step();
  if (rc != SQLITE_DONE) return step_error(q, rc);
  *id = sqlite3_last_insert_rowid(q.db());
  return kSuccess;
}

// Splits at backslashes into views of path, which must outlive parts. An empty path gives no
// parts, meaning the starting key itself; 'A\B' gives A and B, while a doubled, leading or
// trailing backslash, a component over 255 bytes or an embedded NUL fails with
// kErrorInvalidParameter.
Status split_path(std::string_view path, std::vector<std::string_view>* parts) {
  parts->clear();
  if (path.empty()) return kSuccess;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > kMaxKeyComponent || part.find('\0') != std::string_view::npos) {
      t_last_error = "bad key path";
      return kErrorInvalidParameter;
    }
    parts->push_back(part);
    if (end == std::string_view::npos) return kSuccess;
    start = end + 1;
  }
}

// Walks (and with create, makes) a path below a key. Call inside a transaction when creating.
Status walk(int64_t from, const std::vector<std::string_view>& parts, bool create, int64_t* id, bool* created) {
  int64_t cur = from;
  bool made = false;
  for (std::string_view part : parts) {
    int64_t next = 0;
    Status s = child_of(cur, part, &next);
    // Reset per component, so *created tells only whether the last key of the path was new; with
    // an empty path it stays false.
    made = false;
    if (s == kErrorFileNotFound && create) {
      s = add_child(cur, part, &next);
      made = true;
    }
    if (s != kSuccess) return s;
    cur = next;
  }
  *id = cur;
  if (created != nullptr) *created = made;
  return kSuccess;
}

// HKEY_CLASSES_ROOT's path below the root, built once and kept for the program's life so the views
// stay valid.
const std::vector<std::string_view>& classes_path() {
  static const std::vector<std::string_view> path = {"Software", "Classes"};
  return path;
}

// The key id a handle stands for. HKEY_CLASSES_ROOT's key is made on demand when create is set.
Status resolve(HKey key, bool create, int64_t* id) {
  if (key == HKEY_LOCAL_MACHINE) {
    *id = kRootId;
    return kSuccess;
  }
  if (key == HKEY_CLASSES_ROOT) {
    // Reading fails with kErrorFileNotFound until something has created Software\Classes; only the
    // create path makes it.
    if (!create) return walk(kRootId, classes_path(), false, id, nullptr);
    return walk(kRootId, classes_path(), true, id, nullptr);
  }
  // Any other value is looked up as an opened handle; a handle from an earlier connection
  // generation counts as invalid even if its number is in the table.
  auto it = g_store.handles.find(static_cast<uint32_t>(key));
  if (it == g_store.handles.end() || it->second.generation != g_store.generation()) {
    t_last_error = "invalid key handle";
    return kErrorInvalidHandle;
  }
  *id = it->second.key_id;
  // The handle's key may have been deleted since it was opened; key_exists reports that as
  // kErrorKeyDeleted.
  return key_exists(*id);
}

HKey new_handle(int64_t id) {
  uint32_t h = g_store.next_handle++;
  // Numbers run from 1 up to 0x7FFFFFFF and then start again at 1.
  if (g_store.next_handle >= 0x80000000u) g_store.next_handle = 1;
  g_store.handles[h] = Handle{id, g_store.generation()};
  return HKey{h};
}

bool is_predefined(HKey key) { return key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT; }

// Deletes key id with its values; without whole_tree any subkey refuses the delete. The recursive
// query gathers id and all its descendants, and values go first because once the keys rows are
// gone the values below them could no longer be reached through the tree.
Status delete_below(int64_t id, bool whole_tree) {
  if (!whole_tree) {
    PREPARE(q, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    int rc = q.bind(1, id).step();
    if (rc == SQLITE_ROW) {
      t_last_error = "the key has subkeys";
      return kErrorAccessDenied;
    }
    if (rc != SQLITE_DONE) return step_error(q, rc);
  }
  static const char* kTree =
      "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent=t.id) ";
  static const std::string del_vals = std::string(kTree) + "DELETE FROM vals WHERE key IN t";
  static const std::string del_keys = std::string(kTree) + "DELETE FROM keys WHERE id IN t";
  for (const std::string* sql : {&del_vals, &del_keys}) {
    PREPARE(q, sql->c_str());
    int rc = q.bind(1, id).step();
    if (rc != SQLITE_DONE) return step_error(q, rc);
  }
  return kSuccess;
}

// Deleting a predefined key itself, with an empty subkey, is refused before any transaction; a
// handle or path that resolves to the root is caught by the id check inside.
Status remove_key(HKey parent, std::string_view subkey, bool whole_tree) {
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  std::vector<std::string_view> parts;
  if (Status s = split_path(subkey, &parts); s != kSuccess) return s;
  if (parts.empty() && is_predefined(parent)) return kErrorAccessDenied;
  return g_store.transaction([&]() -> Status {
    int64_t from = 0, id = 0;
    if (Status s = resolve(parent, false, &from); s != kSuccess) return s;
    if (Status s = walk(from, parts, false, &id, nullptr); s != kSuccess) return s;
    if (id == kRootId) return kErrorAccessDenied;
    return delete_below(id, whole_tree);
  });
}

}  // namespace

std::string store_path() {
  const char* v = std::getenv(kStoreVariable);
  // An unset or empty variable falls back to the default store.
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(kDefaultStore);
}

std::string last_error_message() { return t_last_error; }

// Only reads, so it needs no transaction; *out is cleared first, so any failure leaves kNullKey
// there.
Status open_key(HKey parent, std::string_view subkey, HKey* out) {
  if (out == nullptr) return kErrorInvalidParameter;
  *out = kNullKey;
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  std::vector<std::string_view> parts;
  if (Status s = split_path(subkey, &parts); s != kSuccess) return s;
  int64_t from = 0, id = 0;
  if (Status s = resolve(parent, false, &from); s != kSuccess) return s;
  if (Status s = walk(from, parts, false, &id, nullptr); s != kSuccess) return s;
  *out = new_handle(id);
  return kSuccess;
}

Status create_key(HKey parent, std::string_view subkey, HKey* out, bool* created) {
  if (out == nullptr) return kErrorInvalidParameter;
  *out = kNullKey;
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  std::vector<std::string_view> parts;
  if (Status s = split_path(subkey, &parts); s != kSuccess) return s;
  int64_t id = 0;
  // HKEY_CLASSES_ROOT's own key and every missing component are created in one transaction, so a
  // failure part way creates none of them.
  Status s = g_store.transaction([&]() -> Status {
    int64_t from = 0;
    if (Status r = resolve(parent, true, &from); r != kSuccess) return r;
    return walk(from, parts, true, &id, created);
  });
  // A handle is issued only after the commit has succeeded.
  if (s == kSuccess) *out = new_handle(id);
  return s;
}

Status close_key(HKey key) {
  // Predefined keys are never in the handle table, so closing them always succeeds; close_key does
  // not open or touch the store file.
  if (is_predefined(key)) return kSuccess;
  std::lock_guard lock(g_mutex);
  return g_store.handles.erase(static_cast<uint32_t>(key)) != 0 ? kSuccess : kErrorInvalidHandle;
}

Status delete_key(HKey parent, std::string_view subkey) { return remove_key(parent, subkey, false); }

Status delete_tree(HKey parent, std::string_view subkey) { return remove_key(parent, subkey, true); }

// With data null only the type and size are reported. Otherwise *size is the room in data on entry
// and the value's length on return: a 10-byte value read with *size 4 returns kErrorMoreData with
// *size set to 10 and nothing copied.
Status query_value(HKey key, std::string_view name, uint32_t* type, void* data, uint32_t* size) {
  if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  int64_t id = 0;
  if (Status s = resolve(key, false, &id); s != kSuccess) return s;
  PREPARE(q, "SELECT type, data FROM vals WHERE key=? AND name=?");
  int rc = q.bind(1, id).bind(2, name).step();
  if (rc == SQLITE_DONE) return kErrorFileNotFound;
  if (rc != SQLITE_ROW) return step_error(q, rc);
  std::string_view bytes = q.blob_col(1);
  if (type != nullptr) *type = static_cast<uint32_t>(q.int_col(0));
  uint32_t room = size != nullptr ? *size : 0;
  if (size != nullptr) *size = static_cast<uint32_t>(bytes.size());
  if (data == nullptr) return kSuccess;
  if (room < bytes.size()) return kErrorMoreData;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return kSuccess;
}

Status set_value(HKey key, std::string_view name, uint32_t type, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return kErrorInvalidParameter;
  // Names are bound as text and may not contain a NUL.
  if (name.find('\0') != std::string_view::npos) return kErrorInvalidParameter;
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  return g_store.transaction([&]() -> Status {
    int64_t id = 0;
    if (Status s = resolve(key, false, &id); s != kSuccess) return s;
    // An existing value of the same name, in any case, is updated in place, keeping its row and so
    // its place in enumeration.
    PREPARE(q,
            "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    int rc = q.bind(1, id).bind(2, name).bind(3, static_cast<int64_t>(type)).bind_blob(4, data, size).step();
    return rc == SQLITE_DONE ? kSuccess : step_error(q, rc);
  });
}

Status delete_value(HKey key, std::string_view name) {
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  return g_store.transaction([&]() -> Status {
    int64_t id = 0;
    if (Status s = resolve(key, false, &id); s != kSuccess) return s;
    PREPARE(q, "DELETE FROM vals WHERE key=? AND name=?");
    int rc = q.bind(1, id).bind(2, name).step();
    if (rc != SQLITE_DONE) return step_error(q, rc);
    // Deleting nothing is reported as kErrorFileNotFound.
    return sqlite3_changes(q.db()) != 0 ? kSuccess : kErrorFileNotFound;
  });
}

// Returns the value at position index in creation order. Each call runs alone, so a change between
// two calls can shift positions; an index past the end gives kErrorNoMoreItems.
Status enum_value(HKey key, uint32_t index, std::string* name, uint32_t* type, std::vector<uint8_t>* data) {
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  int64_t id = 0;
  if (Status s = resolve(key, false, &id); s != kSuccess) return s;
  PREPARE(q, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  int rc = q.bind(1, id).bind(2, static_cast<int64_t>(index)).step();
  if (rc == SQLITE_DONE) return kErrorNoMoreItems;
  if (rc != SQLITE_ROW) return step_error(q, rc);
  if (name != nullptr) *name = q.text_col(0);
  if (type != nullptr) *type = static_cast<uint32_t>(q.int_col(1));
  if (data != nullptr) {
    std::string_view b = q.blob_col(2);
    data->assign(b.begin(), b.end());
  }
  return kSuccess;
}

// Subkeys of key by position in creation order, in the same way as enum_value.
Status enum_key(HKey key, uint32_t index, std::string* name) {
  std::lock_guard lock(g_mutex);
  if (Status s = g_store.ensure_open(); s != kSuccess) return s;
  int64_t id = 0;
  if (Status s = resolve(key, false, &id); s != kSuccess) return s;
  PREPARE(q, "SELECT name FROM keys WHERE parent=? ORDER BY id LIMIT 1 OFFSET ?");
  int rc = q.bind(1, id).bind(2, static_cast<int64_t>(index)).step();
  if (rc == SQLITE_DONE) return kErrorNoMoreItems;
  if (rc != SQLITE_ROW) return step_error(q, rc);
  if (name != nullptr) *name = q.text_col(0);
  return kSuccess;
}

// ---- typed helpers ----

namespace {

Status read_all(HKey key, std::string_view name, uint32_t* type, std::string* bytes) {
  // Two steps race with a writer in another process; retry until the size holds.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint32_t size = 0;
    Status s = query_value(key, name, type, nullptr, &size);
    if (s != kSuccess) return s;
    // The buffer is sized from the first call; if the value grew meanwhile, the second call
    // returns kErrorMoreData and the loop starts over.
    bytes->assign(size, '\0');
    s = query_value(key, name, type, bytes->data(), &size);
    if (s == kSuccess) {
      bytes->resize(size);
      return kSuccess;
    }
    if (s != kErrorMoreData) return s;
  }
  // Eight rounds in which the size kept growing are reported as kErrorBusy.
  return kErrorBusy;
}

}  // namespace

Status set_string(HKey key, std::string_view name, std::string_view v) {
  std::string data(v);
  data.push_back('\0');
  return set_value(key, name, kRegSz, data.data(), static_cast<uint32_t>(data.size()));
}

Status get_string(HKey key, std::string_view name, std::string* v) {
  uint32_t type = 0;
  std::string bytes;
  if (Status s = read_all(key, name, &type, &bytes); s != kSuccess) return s;
  // REG_EXPAND_SZ data is returned as stored, with nothing expanded.
  if (type != kRegSz && type != kRegExpandSz) return kErrorUnsupportedType;
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  *v = std::move(bytes);
  return kSuccess;
}

// Each string is followed by a NUL and the list by one more: 'a' and 'b' give a\0b\0\0, and an
// empty list gives a single NUL.
std::string encode_multi_string(const std::vector<std::string>& v) {
  std::string data;
  for (const std::string& s : v) {
    data += s;
    data.push_back('\0');
  }
  data.push_back('\0');
  return data;
}

// Drops the closing NUL, then splits at each remaining NUL, so a\0b\0\0 gives a and b, a single
// NUL gives an empty list, and \0\0 gives one empty string.
std::vector<std::string> decode_multi_string(std::string_view data) {
  std::vector<std::string> out;
  if (!data.empty() && data.back() == '\0') data.remove_suffix(1);  // the closing NUL
  while (!data.empty()) {
    size_t end = data.find('\0');
    out.emplace_back(data.substr(0, end));
    if (end == std::string_view::npos) break;  // last string written without its NUL
    data.remove_prefix(end + 1);
  }
  return out;
}

Status set_multi_string(HKey key, std::string_view name, const std::vector<std::string>& v) {
  for (const std::string& s : v) {
    // A NUL inside a string would split it in two when decoded, so it is refused.
    if (s.find('\0') != std::string::npos) return kErrorInvalidParameter;
  }
  std::string data = encode_multi_string(v);
  return set_value(key, name, kRegMultiSz, data.data(), static_cast<uint32_t>(data.size()));
}

Status get_multi_string(HKey key, std::string_view name, std::vector<std::string>* v) {
  uint32_t type = 0;
  std::string bytes;
  if (Status s = read_all(key, name, &type, &bytes); s != kSuccess) return s;
  if (type != kRegMultiSz) return kErrorUnsupportedType;
  *v = decode_multi_string(bytes);
  return kSuccess;
}

Status set_dword(HKey key, std::string_view name, uint32_t v) { return set_value(key, name, kRegDword, &v, sizeof v); }

Status get_dword(HKey key, std::string_view name, uint32_t* v) {
  uint32_t type = 0;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  Status s = query_value(key, name, &type, &value, &size);
  // A stored value larger than four bytes comes back as kErrorMoreData, and one of another type or
  // a shorter length as a bad size; both read as kErrorUnsupportedType. Other failures such as
  // kErrorFileNotFound pass through and leave *v unchanged.
  if (s == kErrorMoreData || (s == kSuccess && (type != kRegDword || size != sizeof value))) {
    return kErrorUnsupportedType;
  }
  if (s == kSuccess) *v = value;
  return s;
}

}  // namespace platform::registry
