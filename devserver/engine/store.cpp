/*
 * Keeps a file's records in one of two kinds of store behind the Store interface. A hashed file is
 * one SQLite database with a records table keyed by id; it is written through a single connection
 * under a mutex and read through a pool of read-only connections. A directory file is a folder
 * that holds each record as a plain file, written through a temporary file and a rename. Store's
 * public read, write and remove check the id before they reach a store's own method, and directory
 * files turn field marks into newlines on disk and back again on reading. open_hashed and
 * open_directory build the two kinds, and remove_stale_temporaries clears temporary files left by
 * processes that have ended.
 */
#include "devserver/engine/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "devserver/engine/log.h"
#include "devserver/engine/status.h"

namespace devserver::engine {

// An id is refused when it is empty, longer than kMaxIdLength, or holds a NUL or any byte from
// 0xFB up. In a directory file it must also be a single name with no '/' and no leading '.', which
// keeps out ".", "..", hidden names and the store's own ".tmp." files.
int32_t check_record_id(std::string_view id, bool directory) {
  if (id.empty() || id.size() > kMaxIdLength) return kBadRecordId;
  for (char c : id) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0 || b >= 0xFB) return kBadRecordId;
    if (directory && c == '/') return kBadRecordId;
  }
  if (directory && id[0] == '.') return kBadRecordId;
  return kOk;
}

// This check is narrower than a record id: only printable ASCII from 0x20 to 0x7E is allowed, with
// no '/', no '\\' and no leading '.'.
bool safe_component(std::string_view name) {
  if (name.empty() || name.size() > kMaxIdLength || name[0] == '.') return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

std::optional<RecordId> Store::accept(std::string_view id) const {
  if (check_record_id(id, directory()) != kOk) return std::nullopt;
  return RecordId(id);
}

int32_t Store::read(std::string_view id, std::string& record) {
  auto k = accept(id);
  return k ? read_record(*k, record) : kBadRecordId;
}

int32_t Store::write(std::string_view id, std::string_view record) {
  auto k = accept(id);
  return k ? write_record(*k, record) : kBadRecordId;
}

int32_t Store::remove(std::string_view id) {
  auto k = accept(id);
  return k ? remove_record(*k) : kBadRecordId;
}

// This default applies the changes one by one, in order, and stops at the first failure, leaving
// earlier changes done; removing a record that is not there counts as success. HashedStore
// overrides it with a transaction.
int32_t Store::apply(const std::vector<Change>& changes) {
  for (const auto& c : changes) {
    int32_t st = c.remove ? remove(c.id) : write(c.id, c.record);
    if (st != kOk && !(c.remove && st == kRecordNotFound)) return st;
  }
  return kOk;
}

// Each field mark becomes a newline, and a non-empty record gets a final newline, so A, field
// mark, B becomes "A\nB\n". text_to_record drops one final newline and turns the rest back, so a
// trailing empty field survives: A, field mark becomes "A\n\n" and comes back unchanged.
std::string record_to_text(std::string_view record) {
  std::string out(record);
  std::replace(out.begin(), out.end(), kFieldMark, '\n');
  if (!out.empty()) out += '\n';
  return out;
}

std::string text_to_record(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', kFieldMark);
  return out;
}

namespace {

// SQLite counts every allocation under one process-wide mutex unless told not to; with a
// reader per session that mutex is the one place concurrent reads meet. It can only be
// switched off before SQLite starts, so a process that started it already keeps the count.
void leave_memory_uncounted() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// ---- hashed files: one SQLite database each ----

class HashedStore final : public Store {
 public:
  HashedStore(std::string path, sqlite3* db, int type) : Store(std::move(path)), db_(db), type_(type) {}
  ~HashedStore() override {
    for (sqlite3_stmt* s : {get_, put_, del_, list_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // Stops at the first statement that fails and puts the SQLite message in why; statements already
  // prepared are finalized by the destructor.
  bool prepare(std::string& why) {
    return prep("SELECT data FROM records WHERE id = ?1", &get_, why) &&
           prep("INSERT OR REPLACE INTO records(id, data) VALUES(?1, ?2)", &put_, why) &&
           prep("DELETE FROM records WHERE id = ?1", &del_, why) &&
           prep("SELECT id FROM records ORDER BY id", &list_, why);
  }

  int type() const override { return type_; }
  bool directory() const override { return false; }

  // Reads go through a pool of read-only connections, so that sessions reading one file at
  // the same time do not queue behind each other or behind the writer (WAL lets readers run
  // beside the one writer, each seeing the last commit). The writer's own connection serves a
  // read only when no reader can be opened.
  int32_t read_record(const RecordId& key, std::string& record) override {
    std::string_view id = key.text();
    std::unique_ptr<Reader> r = take_reader();
    // When no read-only connection can be opened, the read falls back to the writer's connection
    // and get_ under mu_, so it waits for any write in progress.
    if (!r) {
      std::lock_guard lk(mu_);
      return get(db_, get_, id, record);
    }
    int32_t st = get(r->db, r->get, id, record);
    give_back(std::move(r));
    return st;
  }

  int32_t write_record(const RecordId& id, std::string_view record) override {
    std::lock_guard lk(mu_);
    return put_locked(id.text(), record);
  }

  int32_t remove_record(const RecordId& id) override {
    std::lock_guard lk(mu_);
    return del_locked(id.text());
  }

  // list_ is shared, so it runs under mu_, and ids come in the byte order of the BLOB key. On a
  // step error, out may hold the ids read so far.
  int32_t ids(std::vector<std::string>& out) override {
    std::lock_guard lk(mu_);
    out.clear();
    int rc;
    while ((rc = sqlite3_step(list_)) == SQLITE_ROW) {
      auto* p = static_cast<const char*>(sqlite3_column_blob(list_, 0));
      out.emplace_back(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_column_bytes(list_, 0)));
    }
    sqlite3_reset(list_);
    return rc == SQLITE_DONE ? kOk : failure("select");
  }

  int32_t clear() override {
    std::lock_guard lk(mu_);
    return exec("DELETE FROM records") ? kOk : failure("clear");
  }

  int32_t apply(const std::vector<Change>& changes) override {
    // Every id is checked before the transaction starts, so one bad id in the batch changes
    // nothing.
    for (const auto& c : changes)
      if (!accept(c.id)) return kBadRecordId;
    std::lock_guard lk(mu_);
    // BEGIN IMMEDIATE takes the write lock at once, and any failure rolls back the whole batch, so
    // the changes land together or not at all. As in Store::apply, a missing record to remove is
    // not a failure.
    if (!exec("BEGIN IMMEDIATE")) return failure("begin");
    for (const auto& c : changes) {
      int32_t st = c.remove ? del_locked(c.id) : put_locked(c.id, c.record);
      if (st != kOk && !(c.remove && st == kRecordNotFound)) {
        exec("ROLLBACK");
        return st;
      }
    }
    return exec("COMMIT") ? kOk : failure("commit");
  }

 private:
  struct Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* get = nullptr;
    ~Reader() {
      sqlite3_finalize(get);
      sqlite3_close(db);
    }
  };
  // At most this many idle readers are kept; a reader given back while the pool is full is
  // destroyed, which closes its connection.
  static constexpr size_t kIdleReaders = 16;

  std::unique_ptr<Reader> take_reader() {
    {
      std::lock_guard lk(pool_mu_);
      if (!idle_.empty()) {
        std::unique_ptr<Reader> r = std::move(idle_.back());
        idle_.pop_back();
        return r;
      }
    }
    // A reader that fails to open or prepare is destroyed on return, closing any connection it did
    // open, and the caller then uses the writer.
    auto r = std::make_unique<Reader>();
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path().c_str(), &r->db, flags, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(r->db, "SELECT data FROM records WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT, &r->get,
                           nullptr) != SQLITE_OK)
      return nullptr;
    sqlite3_busy_timeout(r->db, 5000);
    return r;
  }

  void give_back(std::unique_ptr<Reader> r) {
    std::lock_guard lk(pool_mu_);
    if (idle_.size() < kIdleReaders) idle_.push_back(std::move(r));
  }

  int32_t get(sqlite3* db, sqlite3_stmt* stmt, std::string_view id, std::string& record) {
    // SQLITE_STATIC means SQLite does not copy the id, so reset and clear_bindings run on every
    // path before the call returns and id's memory can go.
    sqlite3_bind_blob(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    int rc = sqlite3_step(stmt);
    int32_t st = kOk;
    if (rc == SQLITE_ROW) {
      auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
      record.assign(p == nullptr ? "" : p, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    } else if (rc == SQLITE_DONE) {
      st = kRecordNotFound;
    } else {
      log_line("storage: read of %s failed: %s", path().c_str(), sqlite3_errmsg(db));
      st = kStorageFailure;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return st;
  }

  bool prep(const char* sql, sqlite3_stmt** st, std::string& why) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) == SQLITE_OK) return true;
    why = sqlite3_errmsg(db_);
    return false;
  }
  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  int32_t put_locked(std::string_view id, std::string_view record) {
    sqlite3_bind_blob(put_, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    // A zero-length blob with a null pointer would be stored as NULL.
    sqlite3_bind_blob(put_, 2, record.empty() ? "" : record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
    int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    sqlite3_clear_bindings(put_);
    return rc == SQLITE_DONE ? kOk : failure("write");
  }

  int32_t del_locked(std::string_view id) {
    sqlite3_bind_blob(del_, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    int rc = sqlite3_step(del_);
    sqlite3_reset(del_);
    sqlite3_clear_bindings(del_);
    if (rc != SQLITE_DONE) return failure("delete");
    // sqlite3_changes reports on the last statement run on db_, and mu_ keeps that statement this
    // one; no row deleted means the record was not there.
    return sqlite3_changes(db_) > 0 ? kOk : kRecordNotFound;
  }

  int32_t failure(const char* what) {
    log_line("storage: %s of %s failed: %s", what, path().c_str(), sqlite3_errmsg(db_));
    return kStorageFailure;
  }

  std::mutex mu_;  // the writer connection and its statements
  std::mutex pool_mu_;
  std::vector<std::unique_ptr<Reader>> idle_;
  sqlite3* db_;
  int type_;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  sqlite3_stmt* list_ = nullptr;
};

// ---- directory files: one plain file per record ----

std::atomic<unsigned> g_temp_counter{0};

class DirStore final : public DirectoryStore {
 public:
  DirStore(std::string path, int fd, int type, bool sync)
      : DirectoryStore(std::move(path)), fd_(fd), type_(type), sync_(sync) {}
  ~DirStore() override { ::close(fd_); }

  int type() const override { return type_; }
  bool directory() const override { return true; }
  int dir_fd() const override { return fd_; }
  bool sync() const override { return sync_; }

  int32_t read_record(const RecordId& id, std::string& record) override {
    std::string text;
    int32_t st = read_raw(id.text(), text);
    if (st == kOk) record = text_to_record(text);
    return st;
  }

  int32_t write_record(const RecordId& id, std::string_view record) override {
    std::string name(id.text());
    std::string text = record_to_text(record);
    // The temporary's name joins the process id with a counter shared by the whole process, so
    // writers in one process and in different processes get different names. O_EXCL fails rather
    // than reuse a name that already exists.
    std::string tmp = ".tmp." + std::to_string(::getpid()) + "." + std::to_string(g_temp_counter++);
    int fd = ::openat(fd_, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return failure("create", tmp);
    size_t done = 0;
    while (done < text.size()) {
      ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        int32_t st = failure("write", tmp);
        ::close(fd);
        ::unlinkat(fd_, tmp.c_str(), 0);
        return st;
      }
      done += static_cast<size_t>(w);
    }
    // The record appears under its name only through the rename, so a reader sees the old text or
    // the new one, not a partial write. With sync on, the data is flushed first, and a failed
    // close also counts as a failure.
    if ((sync_ && ::fsync(fd) != 0) || ::close(fd) != 0) {
      ::unlinkat(fd_, tmp.c_str(), 0);
      return failure("sync", tmp);
    }
    // rename replaces the name itself, never what a symbolic link of that name points to.
    if (::renameat(fd_, tmp.c_str(), fd_, name.c_str()) != 0) {
      // errno is saved because unlinkat may change it, and it is restored so that failure reports
      // the rename's error.
      int e = errno;
      ::unlinkat(fd_, tmp.c_str(), 0);
      // EISDIR or ENOTDIR means a directory holds the record's name, which is an id fault rather
      // than a storage one.
      if (e == EISDIR || e == ENOTDIR) return kBadRecordId;
      errno = e;
      return failure("rename", name);
    }
    return sync_dir();
  }

  int32_t remove_record(const RecordId& id) override {
    std::string name(id.text());
    struct stat sb {};
    // The stat does not follow a symbolic link, and only a regular file is removed; a link, a
    // directory or any other kind of entry gets kBadRecordId and stays where it is.
    if (::fstatat(fd_, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? kRecordNotFound : failure("stat", name);
    if (!S_ISREG(sb.st_mode)) return kBadRecordId;
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return errno == ENOENT ? kRecordNotFound : failure("delete", name);
    return sync_dir();
  }

  int32_t ids(std::vector<std::string>& out) override {
    out.clear();
    // fdopendir takes over the descriptor it is given, and closedir closes it, so a fresh
    // descriptor is opened on "." to keep fd_ open.
    int dup = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0) return failure("list", ".");
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
      ::close(dup);
      return failure("list", ".");
    }
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      // accept drops ".", "..", temporaries and any name no record may have, and the stat then
      // keeps only regular files, not links.
      if (!accept(n)) continue;
      struct stat sb {};
      if (::fstatat(fd_, e->d_name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(sb.st_mode)) out.emplace_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return kOk;
  }

  int32_t clear() override {
    std::vector<std::string> all;
    if (int32_t st = ids(all); st != kOk) return st;
    for (const auto& id : all) {
      // ENOENT is ignored, so a record removed elsewhere between the listing and the unlink does
      // not fail the clear.
      if (::unlinkat(fd_, id.c_str(), 0) != 0 && errno != ENOENT) return failure("delete", id);
    }
    return sync_dir();
  }

 private:
  int32_t read_raw(std::string_view id, std::string& text) {
    std::string name(id);
    // O_NONBLOCK keeps the open from waiting on a FIFO; the fstat below then refuses anything that
    // is not a regular file.
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return kRecordNotFound;
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) return kBadRecordId;
      return failure("open", name);
    }
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
      ::close(fd);
      return kBadRecordId;
    }
    text.clear();
    char buf[65536];
    for (;;) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        int32_t st = failure("read", name);
        ::close(fd);
        return st;
      }
      if (r == 0) break;
      text.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return kOk;
  }

  int32_t sync_dir() {
    if (sync_ && ::fsync(fd_) != 0) return failure("sync", ".");
    return kOk;
  }

  int32_t failure(const char* what, const std::string& name) {
    log_line("storage: %s of %s/%s failed: %s", what, path().c_str(), printable(name).c_str(), std::strerror(errno));
    return kStorageFailure;
  }

  int fd_;
  int type_;
  bool sync_;
};

}  // namespace

std::unique_ptr<Store> open_hashed(const std::string& path, bool create, int type, bool sync, std::string& why) {
  leave_memory_uncounted();
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even when it fails, and that handle still needs closing;
    // a null handle means SQLite could not allocate one.
    why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  // WAL lets the read-only pool read beside the writer, and synchronous is FULL or OFF according
  // to sync. The tables are created only if absent, so opening an existing file keeps its records.
  std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + (sync ? "FULL" : "OFF") +
                      "; CREATE TABLE IF NOT EXISTS records(id BLOB PRIMARY KEY, data BLOB NOT NULL) WITHOUT ROWID;"
                      " CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;";
  // The type is stored only on create, and INSERT OR IGNORE keeps a type already there, so the
  // first stored type wins over later arguments; a database with no type row is taken as
  // kTypeHashed.
  if (create) setup += " INSERT OR IGNORE INTO meta VALUES('type', " + std::to_string(type) + ");";
  char* err = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    why = err != nullptr ? err : "cannot set up";
    sqlite3_free(err);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_stmt* st = nullptr;
  int stored_type = kTypeHashed;
  if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'type'", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    stored_type = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  auto store = std::make_unique<HashedStore>(path, db, stored_type);
  if (!store->prepare(why)) return nullptr;
  return store;
}

std::unique_ptr<Store> open_directory(const std::string& path, bool create, int type, bool sync, std::string& why) {
  if (create && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    why = std::strerror(errno);
    return nullptr;
  }
  // O_NOFOLLOW refuses a path whose last part is a symbolic link. EEXIST from mkdir was accepted
  // above, so creating a folder that already exists just opens it.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<DirStore>(path, fd, type, sync);
}

namespace {

// ".tmp.<pid>.<n>" with both numbers in decimal; the pid, or 0 for any other name.
long temporary_owner(const std::string& name) {
  constexpr std::string_view kPrefix = ".tmp.";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  size_t dot = name.find('.', kPrefix.size());
  // For ".tmp.4321.7" pid is "4321" and n is "7", giving 4321. ".tmp.12" has no second dot and
  // ".tmp.x.7" has a non-digit, so both give 0. At most nine pid digits keep stol within a 32-bit
  // long.
  if (dot == std::string::npos || dot == kPrefix.size() || dot + 1 == name.size()) return 0;
  auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  std::string_view pid(name.data() + kPrefix.size(), dot - kPrefix.size());
  std::string_view n(name.data() + dot + 1, name.size() - dot - 1);
  if (!digits(pid) || !digits(n) || pid.size() > 9) return 0;
  return std::stol(std::string(pid));
}

}  // namespace

size_t remove_stale_temporaries(const std::string& folder, bool any_owner) {
  namespace fs = std::filesystem;
  std::error_code ec;
  size_t removed = 0;
  // The walk ends at the first error it reports and skips directories it may not read; a file is
  // counted only when fs::remove deletes it.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // is_regular_file follows links, so the symlink test is what keeps a link to a regular file
    // from being removed.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    long pid = temporary_owner(it->path().filename().string());
    // A pid of 0 or less marks a name that is not a temporary. For the rest, kill with signal 0
    // sends no signal, and only ESRCH (no such process) lets the file go; success, or another
    // error such as EPERM, keeps it.
    if (pid <= 0) continue;
    // Else a file of a live process may be a write in progress (another server on a shared
    // account); a zombie or a reused number then keeps a stale file too.
    if (!any_owner && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    if (fs::remove(it->path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace devserver::engine
