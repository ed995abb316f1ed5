/*
 * Puts Windows Sockets and named-pipe calls onto POSIX sockets, turning each errno into the
 * Windows error number callers expect. A failing socket call stores its Windows Sockets number in
 * a per-thread slot that last_error reads back, while pipe calls return a Win32 number directly. A
 * named pipe becomes a Unix-domain stream socket file under pipe_dir(), with pipe_path turning
 * "\\host\pipe\..." into that file's path. Pipe frames each message with a four-byte little-endian
 * length so reads keep message boundaries. PipeServer holds an flock on a companion lock file, so
 * only one live server owns a name.
 */
#include "net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::net {
namespace {

// Written only on failure: a successful call leaves the previous value in place, as
// WSAGetLastError callers expect.
thread_local int t_last_error = 0;

// Reads errno at once, before another call can change it, and returns -1 so a failing path can end
// with `return fail_errno();`.
int fail_errno() {
  t_last_error = wsa_from_errno(errno);
  return -1;
}

// Pipe-layer mapping. A socket file with no server listening (ECONNREFUSED) reads as a pipe that
// does not exist.
int win32_from_errno(int err) {
  switch (err) {
    case ENOENT:
    case ECONNREFUSED: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EPIPE:
    case ECONNRESET: return kErrorBrokenPipe;
    case ENAMETOOLONG: return kErrorInvalidName;
    case EAGAIN: return kErrorPipeBusy;
    // error_text turns 1000 + errno back into strerror's words.
    default: return 1000 + err;  // no closer Win32 number; keeps the cause visible
  }
}

// Only letters, digits and . _ - $ pass, and never "." or "..". A component therefore cannot hold
// '/', '\\' or '#', cannot climb out of pipe_dir(), and cannot name a lock file.
bool valid_component(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '$';
    if (!ok) return false;
  }
  return true;
}

// ASCII only and independent of the process locale; bytes from 0x80 up pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// host arrives already lowered, and the machine name is lowered too, so the match ignores case.
// Passing sizeof - 1 keeps the last byte zero, so a truncated name still ends in a nul.
bool is_local_host(const std::string& host) {
  if (host == "." || host == "localhost" || host == "127.0.0.1") return true;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && lower(name) == host) return true;
  return false;
}

// Reads exactly n bytes unless the peer closes first. Returns bytes read, or -1 on error.
long read_full(int fd, void* buf, size_t n) {
  // A stream recv may return fewer bytes than asked, so the loop repeats. EINTR restarts it, and 0
  // (peer closed) ends it early with the short count, which lets callers tell a closure from an
  // error.
  size_t got = 0;
  auto* p = static_cast<char*>(buf);
  while (got < n) {
    ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

// EEXIST is accepted because the folder may already exist. stat then rejects a non-directory of
// that name.
bool make_private_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A folder someone else owns could hold a planted socket posing as our server.
  return st.st_uid == geteuid();
}

}  // namespace

// Unlisted values keep their errno in the result, e.g. ENOENT (2) gives 10002, which error_text
// decodes again.
int wsa_from_errno(int err) {
  switch (err) {
    case EINTR: return kWsaInterrupted;
    case EBADF: return kWsaBadHandle;
    case EACCES:
    case EPERM: return kWsaAccess;
    case EFAULT: return kWsaFault;
    case EINVAL: return kWsaInvalid;
    case EMFILE:
    case ENFILE: return kWsaTooManyFiles;
    case EWOULDBLOCK: return kWsaWouldBlock;
    case EINPROGRESS:
    case EALREADY: return kWsaInProgress;
    case ENOTSOCK: return kWsaNotSocket;
    case EMSGSIZE: return kWsaMsgSize;
    case EAFNOSUPPORT: return kWsaAfNoSupport;
    case EADDRINUSE: return kWsaAddrInUse;
    case EADDRNOTAVAIL: return kWsaAddrNotAvail;
    case ENETDOWN: return kWsaNetDown;
    case ENETUNREACH: return kWsaNetUnreach;
    case ECONNABORTED: return kWsaConnAborted;
    case ECONNRESET: return kWsaConnReset;
    case ENOBUFS:
    case ENOMEM: return kWsaNoBufs;
    case ENOTCONN: return kWsaNotConn;
    case EPIPE:
    case ESHUTDOWN: return kWsaShutdown;
    case ETIMEDOUT: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaRefused;
    case EHOSTDOWN: return kWsaHostDown;
    case EHOSTUNREACH: return kWsaHostUnreach;
    default: return kWsaFirst + err;
  }
}

int last_error() { return t_last_error; }

std::string error_text(int err) {
  switch (err) {
    case 0: return "no error";
    case kWsaInterrupted: return "interrupted";
    case kWsaBadHandle: return "bad socket handle";
    case kWsaAccess: return "permission denied";
    case kWsaFault: return "bad address";
    case kWsaInvalid: return "invalid argument";
    case kWsaTooManyFiles: return "too many open files";
    case kWsaWouldBlock: return "the operation would block";
    case kWsaInProgress: return "an operation is already in progress";
    case kWsaNotSocket: return "not a socket";
    case kWsaMsgSize: return "message too long";
    case kWsaAfNoSupport: return "address family not supported";
    case kWsaAddrInUse: return "address already in use";
    case kWsaAddrNotAvail: return "address not available on this machine";
    case kWsaNetDown: return "network is down";
    case kWsaNetUnreach: return "network is unreachable";
    case kWsaConnAborted: return "connection aborted";
    case kWsaConnReset: return "connection reset by peer";
    case kWsaNoBufs: return "out of buffer space";
    case kWsaNotConn: return "not connected";
    case kWsaShutdown: return "the connection has been shut down";
    case kWsaTimedOut: return "timed out";
    case kWsaRefused: return "connection refused";
    case kWsaHostDown: return "host is down";
    case kWsaHostUnreach: return "no route to host";
    case kWsaHostNotFound: return "host not found";
    case kErrorFileNotFound: return "no such pipe or file";
    case kErrorAccessDenied: return "access denied";
    case kErrorInvalidHandle: return "invalid handle";
    case kErrorBrokenPipe: return "the pipe has been ended";
    case kErrorInvalidName: return "invalid pipe name";
    case kErrorPipeBusy: return "in use by another server";
    case kErrorMoreData: return "more data is waiting";
    default: break;
  }
  // The fallbacks of the two mappings keep the errno: give its own words.
  if (err > kWsaFirst && err < kWsaFirst + 4096) return std::strerror(err - kWsaFirst);
  // Reached for numbers named in neither list and outside the Windows Sockets fallback range.
  if (err > 1000 && err < 1000 + 4096) return std::strerror(err - 1000);
  // For example, Pipe::write's 87 comes out as "error 87".
  return "error " + std::to_string(err);
}

// A dotted address is parsed without any lookup, and s_addr is already in network order. Only the
// first IPv4 result of a lookup is used, and a failed lookup records kWsaHostNotFound.
bool resolve_ipv4(const std::string& host, uint32_t& addr_be) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
    addr_be = a.s_addr;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
    t_last_error = kWsaHostNotFound;
    return false;
  }
  addr_be = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return true;
}

// The reentrant lookup keeps threads from sharing a static result. s_port is in network order,
// hence ntohs. Any lookup failure, including one from a buffer too small, yields the fallback.
int service_port(const char* service, const char* proto, int fallback) {
  servent result{};
  servent* found = nullptr;
  char buf[1024];
  if (getservbyname_r(service, proto, &result, buf, sizeof buf, &found) == 0 && found != nullptr) {
    return ntohs(static_cast<uint16_t>(found->s_port));
  }
  return fallback;
}

Socket tcp_socket() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    fail_errno();
    return kInvalidSocket;
  }
  int one = 1;
  // Requests and replies are small and strictly alternate: Nagle would only add latency.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int tcp_connect(Socket s, uint32_t addr_be, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr_be;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // An interrupted connect goes on in the background and cannot simply be issued again. The poll
  // waits for it to finish, and SO_ERROR gives its outcome. The failure path returns the Windows
  // Sockets number itself, not -1.
  for (;;) {
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    if (errno == EINTR) {
      // The attempt goes on in the background; wait for its outcome.
      pollfd p{s, POLLOUT, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err == 0) return 0;
      errno = err;
    }
    fail_errno();
    return t_last_error;
  }
}

int wait(Socket s, bool for_write, const timeval* limit) {
  if (s < 0 || s >= FD_SETSIZE) {
    // select cannot watch descriptors past FD_SETSIZE; poll does the same job there.
    if (s < 0) {
      t_last_error = kWsaNotSocket;
      return -1;
    }
    pollfd p{s, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    // Converts to milliseconds, e.g. {2, 500000} gives 2500. Below a millisecond it rounds down,
    // so {0, 500} polls without waiting.
    int ms = limit ? static_cast<int>(limit->tv_sec * 1000 + limit->tv_usec / 1000) : -1;
    int r = poll(&p, 1, ms);
    if (r < 0) return fail_errno();
    return r;
  }
  // The exceptional set is watched as well, so an error condition on the socket also ends the
  // wait.
  fd_set rw, ex;
  FD_ZERO(&rw);
  FD_ZERO(&ex);
  FD_SET(s, &rw);
  FD_SET(s, &ex);
  timeval tv{};
  timeval* ptv = nullptr;
  if (limit != nullptr) {
    // The limit is copied because select may write the time left back into it; the caller's
    // timeval stays as it was.
    tv = *limit;
    ptv = &tv;
  }
  int r = for_write ? ::select(s + 1, nullptr, &rw, &ex, ptv) : ::select(s + 1, &rw, nullptr, &ex, ptv);
  if (r < 0) return fail_errno();
  return r;
}

long send(Socket s, const void* data, size_t n) {
  // MSG_NOSIGNAL means writing to a closed peer fails with EPIPE (kWsaShutdown) instead of raising
  // SIGPIPE.
  ssize_t r = ::send(s, data, n, MSG_NOSIGNAL);
  if (r < 0) return fail_errno();
  return static_cast<long>(r);
}

bool send_all(Socket s, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    long w = send(s, p, n);
    // An interruption sends the same remainder again, and a partial send moves p and n past the
    // bytes that went out.
    if (w < 0 && t_last_error == kWsaInterrupted) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

long send_nowait(Socket s, const void* data, size_t n) {
  // Non-blocking for this one call only, so the socket stays blocking for send and recv; nothing
  // fitting gives kWsaWouldBlock.
  ssize_t r = ::send(s, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r < 0) return fail_errno();
  return static_cast<long>(r);
}

long recv(Socket s, void* data, size_t n) {
  ssize_t r = ::recv(s, data, n, 0);
  if (r < 0) return fail_errno();
  return static_cast<long>(r);
}

int set_receive_limit(Socket s, const timeval* limit) {
  timeval tv{};  // zero: no limit
  // A zero or negative limit becomes 1 µs, so a request for no wait times out at once instead of
  // waiting without end.
  if (limit != nullptr) {
    tv = *limit;
    // A zero limit would mean "none" to the socket: the smallest real wait instead.
    if (tv.tv_sec <= 0 && tv.tv_usec <= 0) tv = timeval{0, 1};
  }
  // Returns the Windows Sockets number itself, not -1.
  if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return (fail_errno(), t_last_error);
  return 0;
}

int close_socket(Socket s) {
  if (::close(s) != 0) return fail_errno();
  return 0;
}

// The address is resolved before a socket exists, so a bad name leaves nothing to close.
// SO_REUSEADDR lets a restarted server bind a port still in TIME_WAIT, and getsockname reads back
// the port the kernel chose when port was 0.
Socket tcp_listen(const std::string& addr, int port, int& bound_port) {
  uint32_t a = 0;
  if (!resolve_ipv4(addr, a)) return kInvalidSocket;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    fail_errno();
    return kInvalidSocket;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = a;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 64) != 0) {
    fail_errno();
    ::close(s);
    return kInvalidSocket;
  }
  socklen_t len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  bound_port = ntohs(sa.sin_port);
  return s;
}

Socket tcp_accept(Socket listener) {
  for (;;) {
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return c;
    }
    // A client that gave up before being accepted (ECONNABORTED) does not stop the listener; the
    // next one is awaited.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    fail_errno();
    return kInvalidSocket;
  }
}

// ---- Named pipes ----

std::string pipe_dir() {
  if (const char* d = std::getenv("PENLOW_PIPE_DIR"); d != nullptr && *d != '\0') return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r != nullptr && *r != '\0') {
    return std::string(r) + "/penlow-pipes";
  }
  // The uid suffix gives each user a separate folder under the shared /tmp.
  return "/tmp/penlow-pipes-" + std::to_string(geteuid());
}

std::string pipe_path(std::string_view name) {
  // The name must start with two backslashes and have something after them.
  if (name.size() < 3 || name[0] != '\\' || name[1] != '\\') return {};
  name.remove_prefix(2);
  size_t slash = name.find('\\');
  if (slash == std::string_view::npos) return {};
  std::string host = lower(name.substr(0, slash));
  std::string_view rest = name.substr(slash + 1);
  if (is_local_host(host))
    host = "local";
  else if (!valid_component(host))
    return {};

  std::string file = host + "@";
  bool first = true;
  size_t parts = 0;
  while (!rest.empty()) {
    size_t p = rest.find('\\');
    std::string_view comp = rest.substr(0, p);
    if (!valid_component(comp)) return {};
    // The first component after the host must be "pipe", in any case.
    if (first && lower(comp) != "pipe") return {};
    if (!first) file += '.';
    file += lower(comp);
    first = false;
    ++parts;
    if (p == std::string_view::npos) break;
    rest.remove_prefix(p + 1);
    if (rest.empty()) return {};  // trailing backslash
  }
  // Fewer than two parts means "\\host\pipe" with no pipe name after it.
  if (parts < 2) return {};
  std::string path = pipe_dir() + "/" + file;
  // sun_path must hold the path and its nul. A longer path could not be a socket address, so it is
  // rejected here.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
  return path;
}

Pipe::~Pipe() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Pipe> Pipe::open(std::string_view pipe_name, int& err) {
  std::string path = pipe_path(pipe_name);
  if (path.empty()) {
    err = kErrorInvalidName;
    return nullptr;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = win32_from_errno(errno);
    return nullptr;
  }
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // size + 1 copies the nul too; the length check in pipe_path guarantees it fits.
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  while (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno == EINTR) continue;
    err = win32_from_errno(errno);
    ::close(fd);
    return nullptr;
  }
  err = 0;
  return std::make_unique<Pipe>(fd);
}

// Each message travels as a 4-byte little-endian length followed by its bytes.
int Pipe::read(void* buf, size_t max, size_t& got) {
  // A read at a message boundary first takes the four-byte header, and later reads continue the
  // same message.
  got = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  if (!in_message_) {
    unsigned char len[4];
    long r = read_full(fd_, len, sizeof len);
    if (r < 0) return win32_from_errno(errno);
    // Fewer than 4 header bytes means the peer closed, even cleanly between messages.
    if (r < 4) return kErrorBrokenPipe;
    remaining_ = static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
                 static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24;
    in_message_ = true;
  }
  // Example: a 10-byte message read with max 4 returns 4 and 4 with kErrorMoreData, then 2 with 0.
  size_t want = remaining_ < max ? remaining_ : max;
  long r = read_full(fd_, buf, want);
  if (r < 0) return win32_from_errno(errno);
  got = static_cast<size_t>(r);
  remaining_ -= static_cast<uint32_t>(got);
  // A short body read means the peer closed mid-message; got still reports what arrived.
  if (got < want) return kErrorBrokenPipe;
  if (remaining_ > 0) return kErrorMoreData;
  in_message_ = false;
  return 0;
}

int Pipe::write(const void* data, size_t n) {
  if (fd_ < 0) return kErrorInvalidHandle;
  // The length header is 32 bits, so a larger message cannot be framed.
  if (n > UINT32_MAX) return 87;  // ERROR_INVALID_PARAMETER
  unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                          static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  // Header and body go out in one sendmsg, with no copy into a single buffer.
  iovec iov[2] = {{len, sizeof len}, {const_cast<void*>(data), n}};
  size_t total = sizeof len + n;
  size_t sent = 0;
  while (sent < total) {
    msghdr m{};
    // Skip what has already gone out.
    size_t skip = sent;
    int first = 0;
    // Example: with 4 + 10 bytes and 6 sent, skip is 6, so the header is passed over and the body
    // resumes at its byte 2 with 8 bytes left.
    while (skip >= iov[first].iov_len) {
      skip -= iov[first].iov_len;
      ++first;
    }
    iovec cur[2];
    int cnt = 0;
    for (int i = first; i < 2; ++i) cur[cnt++] = iov[i];
    cur[0].iov_base = static_cast<char*>(cur[0].iov_base) + skip;
    cur[0].iov_len -= skip;
    m.msg_iov = cur;
    m.msg_iovlen = static_cast<size_t>(cnt);
    ssize_t r = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return win32_from_errno(errno);
    }
    sent += static_cast<size_t>(r);
  }
  return 0;
}

int Pipe::close() {
  if (fd_ < 0) return kErrorInvalidHandle;
  int r = ::close(fd_);
  // Set to -1 so the destructor does not close the descriptor again, and a second close reports
  // kErrorInvalidHandle.
  fd_ = -1;
  return r == 0 ? 0 : win32_from_errno(errno);
}

PipeServer::~PipeServer() {
  if (fd_ >= 0) ::close(fd_);
  // Still holding the lock, so the socket file is ours to remove; the lock file stays, since
  // removing it would let two servers lock two different files of the same name.
  ::unlink(path_.c_str());
  // Closed last: the lock is held until the socket file is gone.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<PipeServer> PipeServer::listen(std::string_view pipe_name, int& err) {
  std::string path = pipe_path(pipe_name);
  if (path.empty()) {
    err = kErrorInvalidName;
    return nullptr;
  }
  // The folder must be a directory owned by this user before any file is made in it.
  if (!make_private_dir(pipe_dir())) {
    err = kErrorAccessDenied;
    return nullptr;
  }
  // The lock file says who owns the socket file: the kernel drops the lock when its holder
  // dies, so a socket file without a locked lock file is a stale one.
  // "#" never occurs in a pipe's own file name, so no pipe can be named onto a lock file.
  std::string lock_path = path + "#lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    err = win32_from_errno(errno);
    return nullptr;
  }
  // LOCK_NB: a lock held by someone else means a live server, reported as busy without touching
  // its socket file.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno == EWOULDBLOCK ? kErrorPipeBusy : win32_from_errno(errno);
    ::close(lock_fd);
    return nullptr;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = win32_from_errno(errno);
    ::close(lock_fd);
    return nullptr;
  }
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());  // a stale socket of a server that died
  // bind needs the path free, hence the unlink above. Only the lock holder gets this far, so the
  // file removed can only be a stale one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
    err = win32_from_errno(errno);
    ::close(fd);
    ::close(lock_fd);
    return nullptr;
  }
  err = 0;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<PipeServer>(new PipeServer(fd, lock_fd, path));
}

std::unique_ptr<Pipe> PipeServer::accept(int& err) {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      err = 0;
      return std::make_unique<Pipe>(c);
    }
    // Interrupted or aborted connections are skipped, and the server keeps accepting.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    err = win32_from_errno(errno);
    return nullptr;
  }
}

}  // namespace platform::net
