/*
 * Keeps the editor's files under the user's data folder: copies of saved programs in per-program
 * history folders, and recovery records of unsaved windows. Every write goes through
 * WriteFileAtomically, which writes a temporary file in the target folder, syncs it and renames it
 * over the target. History file names are zero-padded millisecond stamps, so List can order them
 * as strings. Recovery files are named by a per-process prefix and a slot, and a flock on that
 * process's lock file tells Orphans whether its editor still runs.
 */
#include "editor/core/local_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace penlow {

namespace fs = std::filesystem;

fs::path UserDataFolder() {
  // Any non-empty override is used as given. XDG_DATA_HOME counts only when it is absolute, and a
  // missing HOME falls back to /tmp.
  if (const char* own = std::getenv("PENLOW_DATA_HOME"); own != nullptr && *own != '\0') return own;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') return fs::path(xdg) / "penlow";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share" / "penlow";
}

fs::path HistoryFolder() { return UserDataFolder() / "history"; }

int HistoryLimitOf(std::string_view setting) {
  const std::string v(setting);
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // Example: "25" gives 25. "", "12x" (end not at the terminator), "0" and "1001" all give
  // kDefaultLimit.
  if (v.empty() || *end != '\0' || n < 1 || n > 1000) return LocalHistory::kDefaultLimit;
  return static_cast<int>(n);
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, std::string* why) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    if (why) *why = "cannot make " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The temporary file sits beside the target so the rename stays within one file system. Its
  // leading dot keeps List from taking it, and mkstemp replaces the six X's.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (why) *why = "cannot write in " + path.parent_path().string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write cut short by a signal is retried, and a short write continues from done. A result of
    // 0 or another error ends the loop with done short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The write's errno is kept before fsync and close can change it.
  const int saved = errno;
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    if (why) *why = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : saved);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::string FolderName(std::string_view name) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Example: "a/b" becomes "a%2Fb". A literal "%" becomes "%25", so the lone "%" given to the
      // empty name cannot clash with any encoded one.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // The empty name still needs a folder of its own.
  return out.empty() ? "%" : out;
}

// ---- local history ----

namespace {

constexpr std::string_view kHistorySuffix = ".txt";

std::string StampOf(std::chrono::system_clock::time_point t) {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  char buf[32];
  // Fifteen zero-padded digits keep string order equal to time order. A time before the epoch is
  // stamped 0.
  std::snprintf(buf, sizeof buf, "%015lld", ms < 0 ? 0 : ms);
  return buf;
}

}  // namespace

fs::path LocalHistory::Folder(std::string_view connection, std::string_view file, std::string_view program) const {
  return root_ / FolderName(connection) / FolderName(file) / FolderName(program);
}

bool LocalHistory::Keep(std::string_view connection, std::string_view file, std::string_view program,
                        std::string_view text, std::chrono::system_clock::time_point when, int limit,
                        std::string* why) {
  const fs::path folder = Folder(connection, file, program);
  // Two saves in one millisecond keep both copies.
  std::string stamp = StampOf(when);
  fs::path path = folder / (stamp + std::string(kHistorySuffix));
  // Example: if stamp.txt is taken, the copy becomes stamp-1.txt, and a third save in the same
  // millisecond becomes stamp-2.txt.
  for (int n = 1; fs::exists(path); ++n)
    path = folder / (stamp + "-" + std::to_string(n) + std::string(kHistorySuffix));
  if (!WriteFileAtomically(path, text, why)) return false;
  std::vector<HistoryEntry> all = List(connection, file, program);
  // List is newest first, so entries from index limit on are the oldest. A limit below 1 still
  // keeps the copy just written, and failed removals are ignored.
  for (size_t i = static_cast<size_t>(std::max(limit, 1)); i < all.size(); ++i) {
    std::error_code ec;
    fs::remove(all[i].path, ec);
  }
  return true;
}

std::vector<HistoryEntry> LocalHistory::List(std::string_view connection, std::string_view file,
                                             std::string_view program) const {
  std::vector<std::pair<std::string, HistoryEntry>> found;
  std::error_code ec;
  // A missing folder sets ec and leaves the loop empty, so an unsaved program lists nothing.
  for (const fs::directory_entry& e : fs::directory_iterator(Folder(connection, file, program), ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.size() <= kHistorySuffix.size() || name.front() == '.' ||
        !name.ends_with(kHistorySuffix))
      continue;
    char* end = nullptr;
    long long ms = std::strtoll(name.c_str(), &end, 10);
    if (end == name.c_str()) continue;
    HistoryEntry h{e.path(), std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))};
    // Newest first: the stamp, then the number a second copy of the same stamp got.
    size_t dash = name.find('-');
    int n = dash == std::string::npos ? 0 : std::atoi(name.c_str() + dash + 1);
    char key[48];
    // Example: stamp 5 with copy -2 keys as "000000000000005.000002", which sorts above the plain
    // copy's ".000000", so later copies of one millisecond come first.
    std::snprintf(key, sizeof key, "%015lld.%06d", ms, n);
    found.emplace_back(key, std::move(h));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<HistoryEntry> out;
  for (auto& [key, h] : found) out.push_back(std::move(h));
  return out;
}

// ---- recovery ----

namespace {

constexpr std::string_view kRecoveryMagic = "PENLOW-RECOVERY 1\n";
constexpr std::string_view kRecoverySuffix = ".rec";
constexpr std::string_view kLockSuffix = ".lock";

// Example: Field(out, "named", "1") appends "named 1\n1\n". The length lets a value hold any
// bytes, newlines included.
void Field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

// One "name length\n" + bytes + "\n" field, in order.
bool TakeField(std::string_view& in, std::string_view name, std::string* value) {
  if (!in.starts_with(name) || in.size() <= name.size() || in[name.size()] != ' ') return false;
  in.remove_prefix(name.size() + 1);
  size_t nl = in.find('\n');
  // Allowing at most 12 length digits keeps len from overflowing size_t.
  if (nl == std::string_view::npos || nl == 0 || nl > 12) return false;
  size_t len = 0;
  for (size_t i = 0; i < nl; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    len = len * 10 + static_cast<size_t>(in[i] - '0');
  }
  in.remove_prefix(nl + 1);
  // The value must be followed by its newline; this check also rejects a length that runs past the
  // end.
  if (len >= in.size() || in[len] != '\n') return false;
  value->assign(in.substr(0, len));
  in.remove_prefix(len + 1);
  return true;
}

}  // namespace

std::string EncodeRecovery(const RecoveryRecord& r) {
  // Fields go out in a fixed order that DecodeRecovery reads back in the same order, and the two
  // flags become "1" or "0".
  std::string out(kRecoveryMagic);
  Field(out, "connection", r.connection);
  Field(out, "type", r.databaseType);
  Field(out, "file", r.file);
  Field(out, "program", r.program);
  Field(out, "named", r.named ? "1" : "0");
  Field(out, "caption", r.caption);
  Field(out, "based", r.hasBaseline ? "1" : "0");
  Field(out, "baseline", r.baseline);
  Field(out, "text", r.text);
  return out;
}

std::optional<RecoveryRecord> DecodeRecovery(std::string_view in) {
  if (!in.starts_with(kRecoveryMagic)) return std::nullopt;
  in.remove_prefix(kRecoveryMagic.size());
  RecoveryRecord r;
  std::string named, based;
  // Each field must come in EncodeRecovery's order, nothing may follow text, and both flags must
  // be exactly "0" or "1".
  if (!TakeField(in, "connection", &r.connection) || !TakeField(in, "type", &r.databaseType) ||
      !TakeField(in, "file", &r.file) || !TakeField(in, "program", &r.program) || !TakeField(in, "named", &named) ||
      !TakeField(in, "caption", &r.caption) || !TakeField(in, "based", &based) ||
      !TakeField(in, "baseline", &r.baseline) || !TakeField(in, "text", &r.text) || !in.empty() ||
      (named != "0" && named != "1") || (based != "0" && based != "1"))
    return std::nullopt;
  r.named = named == "1";
  r.hasBaseline = based == "1";
  return r;
}

RecoveryStore::RecoveryStore(fs::path folder) : folder_(std::move(folder)) {
  // The process number and a random part: a later process that gets the same number still
  // has names of its own.
  std::random_device rd;
  char buf[64];
  // Example prefix: "4211-0a1b2c3d". The record of slot 3 is then "4211-0a1b2c3d-3.rec".
  std::snprintf(buf, sizeof buf, "%d-%08x", static_cast<int>(::getpid()), rd());
  prefix_ = buf;
}

RecoveryStore::~RecoveryStore() {
  // Closing the descriptor releases the flock, and the lock file is removed too. Records not yet
  // removed stay behind, and Orphans then counts them as gone because no lock file is left to fail
  // on.
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    std::error_code ec;
    fs::remove(folder_ / (prefix_ + std::string(kLockSuffix)), ec);
  }
}

bool RecoveryStore::Open(std::string* why) {
  // The lock is taken once per store; later Writes pass here at once.
  if (lockFd_ >= 0) return true;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    if (why) *why = "cannot make " + folder_.string() + ": " + ec.message();
    return false;
  }
  const fs::path lock = folder_ / (prefix_ + std::string(kLockSuffix));
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a lock held by another process fail here at once instead of waiting.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (why) *why = "cannot lock " + lock.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

fs::path RecoveryStore::PathOf(int slot) const {
  return folder_ / (prefix_ + "-" + std::to_string(slot) + std::string(kRecoverySuffix));
}

bool RecoveryStore::Write(int slot, const RecoveryRecord& r, std::string* why) {
  if (!Open(why)) return false;
  return WriteFileAtomically(PathOf(slot), EncodeRecovery(r), why);
}

void RecoveryStore::Remove(int slot) {
  std::error_code ec;
  fs::remove(PathOf(slot), ec);
}

std::vector<RecoveredProgram> RecoveryStore::Orphans() const {
  std::map<std::string, bool> gone;  // by the process's prefix
  std::vector<RecoveredProgram> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_, ec)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !name.ends_with(kRecoverySuffix)) continue;
    // The last dash splits off the slot, since the prefix holds a dash of its own.
    size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash == 0) continue;
    const std::string prefix = name.substr(0, dash);
    if (prefix == prefix_) continue;
    auto it = gone.find(prefix);
    if (it == gone.end()) {
      // A lock that can be taken has no editor holding it.
      int fd = ::open((folder_ / (prefix + std::string(kLockSuffix))).c_str(), O_RDWR | O_CLOEXEC);
      // A missing lock file also counts as free. Each prefix is probed once, and the result is
      // cached in gone for its other records.
      bool free = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
      it = gone.emplace(prefix, free).first;
    }
    if (!it->second) continue;
    std::optional<std::string> bytes = ReadWholeFile(e.path());
    if (!bytes) continue;
    std::optional<RecoveryRecord> r = DecodeRecovery(*bytes);
    if (!r) continue;
    // If last_write_time fails, it gives file_time_type's minimum, so that record sorts first.
    out.push_back({e.path(), std::move(*r), e.last_write_time(ec)});
  }
  std::sort(out.begin(), out.end(),
            [](const RecoveredProgram& a, const RecoveredProgram& b) { return a.written < b.written; });
  return out;
}

void RecoveryStore::Discard(const RecoveredProgram& p) {
  std::error_code ec;
  fs::remove(p.path, ec);
  const std::string name = p.path.filename().string();
  const std::string prefix = name.substr(0, name.rfind('-'));
  // The lock file, prefix + ".lock", does not start with prefix + "-", so it never counts as a
  // remaining record.
  for (const fs::directory_entry& e : fs::directory_iterator(p.path.parent_path(), ec))
    if (e.path().filename().string().starts_with(prefix + "-")) return;
  fs::remove(p.path.parent_path() / (prefix + std::string(kLockSuffix)), ec);
}

}  // namespace penlow
