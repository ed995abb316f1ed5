// Session: sequential files, the records of directory files read and written as bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devserver/engine/session.h"
#include "devserver/engine/log.h"
#include "devserver/engine/status.h"

namespace devserver::engine {

// Gives a session byte-level access to the records of directory files, where each record is one
// plain file in the file's folder. open_seq checks the file and the id, takes the record's
// exclusive lock unless the lock manager reports the session already holding it, and files a
// SeqFile under a handle. Every later call finds that entry through seq and works at the entry's
// own pos with pread and pwrite, so reads, writes and seek share one position per handle. A record
// that is missing at open has no descriptor until the first write or weof creates it through
// ensure_seq_fd. close_seq closes the descriptor, releases the lock only if open_seq took it, and
// drops the handle.
Session::SeqFile* Session::seq(int32_t h) {
  auto it = seqs_.find(h);
  return it == seqs_.end() ? nullptr : &it->second;
}

int32_t Session::open_seq(std::string_view file_name, std::string_view id, bool create, int32_t& handle,
                          int32_t& code) {
  handle = 0;
  code = 0;
  if (seqs_.size() >= static_cast<size_t>(kMaxSeqFiles)) return kTooManyOpen;
  std::shared_ptr<Store> s;
  if (int32_t st = find_file(false, file_name, s); st != kOk) return st;
  if (!s->directory()) return kNotDirectoryFile;
  if (!s->accept(id)) return kBadRecordId;
  std::string sid(id);
  // An open sequential file holds the record's update lock, as a read with lock would.
  bool had = engine_.locks().held(user_, s->path(), sid) == 2;
  int32_t holder = 0;
  if (!had) {
    int32_t st =
        engine_.locks().lock_record(user_, s->path(), sid, LockManager::Mode::Exclusive, false, abandoned_, holder);
    if (st != kOk) {
      // When the record is locked, the status comes from the lock manager and the code is the
      // holder's user number.
      code = holder;
      return st;
    }
  }
  SeqFile f;
  f.store = s;
  f.id = sid;
  // Only a lock taken here is released at close or on a failed open; a lock the session held
  // before stays held.
  f.took_lock = !had;
  auto& dir = static_cast<DirectoryStore&>(*s);
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link.
  f.fd = ::openat(dir.dir_fd(), sid.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  int32_t st = kOk;
  if (f.fd >= 0) {
    struct stat sb {};
    if (::fstat(f.fd, &sb) != 0 || !S_ISREG(sb.st_mode)) st = kBadRecordId;
  } else if (errno == ENOENT) {
    // A missing record opens only when create is set, and code 1 then tells the caller it does not
    // exist yet; the file itself is made on the first write or weof.
    st = create ? kOk : kRecordNotFound;
    code = 1;
  } else {
    // A symbolic link, a directory or a special file under the record's name counts as a bad id,
    // not a storage fault, and only storage faults are logged.
    st = errno == ELOOP || errno == EISDIR || errno == ENXIO ? kBadRecordId : kStorageFailure;
    if (st == kStorageFailure)
      log_line("session %d: cannot open %s/%s: %s", user_, s->path().c_str(), printable(sid).c_str(),
               std::strerror(errno));
  }
  if (st != kOk) {
    if (f.fd >= 0) ::close(f.fd);
    if (f.took_lock) engine_.locks().release_record(user_, s->path(), sid);
    code = 0;
    return st;
  }
  // The handle is the smallest positive number not in use: with 1 and 3 open, the next one is 2.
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
  // Creates the record on first need, with mode 0644 before the umask, and in sync mode fsyncs the
  // folder so the new name is durable.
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
      // The newline is dropped and pos moves past it: in "ab\ncd" from 0 the first call gives "ab"
      // and pos 3, the next gives "cd" (a last line without a newline) and pos 5, and the third
      // gives kEndOfFile.
      f->pos = pos + (nl - buf) + 1;
      line = std::move(out);
      return kOk;
    }
    out.append(buf, static_cast<size_t>(r));
    pos += r;
    // A line that grows past kMaxBlock bytes without a newline fails, and pos stays where the line
    // began.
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
  // Nothing read at pos 0 means an empty record, which is returned as an empty block with code 1.
  if (got == 0 && f->pos != 0) return kEndOfFile;
  out.resize(got);
  f->pos += static_cast<int64_t>(got);
  // The size is capped at kMaxBlock, and a short block sets code 1: in a 10-byte record, size 4
  // from pos 8 gives 2 bytes and code 1, and the next call, at pos 10, gets kEndOfFile.
  if (got < want) code = 1;
  block = std::move(out);
  return kOk;
}

int32_t Session::seq_write(SeqFile& f, std::string_view bytes) {
  if (int32_t st = ensure_seq_fd(f); st != kOk) return st;
  size_t done = 0;
  while (done < bytes.size()) {
    // Bytes go at pos and overwrite what is there rather than append; a write after a seek past
    // the end leaves a gap that reads back as zero bytes.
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
  // Origin 0 counts from the start, 1 from pos and 2 from the end, and a record not created yet
  // has size 0. With size 100, origin 2 and offset -10, pos becomes 90.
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
  // A position past the end is allowed; only a position before the start is refused.
  if (pos < 0) return kBadSeek;
  f->pos = pos;
  return kOk;
}

int32_t Session::weof(int32_t h) {
  SeqFile* f = seq(h);
  if (f == nullptr) return kSeqNotOpen;
  if (int32_t st = ensure_seq_fd(*f); st != kOk) return st;
  // Cuts the record at pos, creating it first if it is missing, so weof on a new record leaves an
  // empty file.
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

}  // namespace devserver::engine
