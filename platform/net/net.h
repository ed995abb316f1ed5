// What the RPC library and the development server need of Windows Sockets and named pipes,
// on POSIX. Errors are reported as the Windows error numbers the system relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/time.h>

namespace platform::net {

// Windows Sockets error numbers.
inline constexpr int kWsaInterrupted = 10004;   // WSAEINTR
inline constexpr int kWsaBadHandle = 10009;     // WSAEBADF
inline constexpr int kWsaAccess = 10013;        // WSAEACCES
inline constexpr int kWsaFault = 10014;         // WSAEFAULT
inline constexpr int kWsaInvalid = 10022;       // WSAEINVAL
inline constexpr int kWsaTooManyFiles = 10024;  // WSAEMFILE
inline constexpr int kWsaWouldBlock = 10035;    // WSAEWOULDBLOCK
inline constexpr int kWsaInProgress = 10036;    // WSAEINPROGRESS
inline constexpr int kWsaNotSocket = 10038;     // WSAENOTSOCK
inline constexpr int kWsaMsgSize = 10040;       // WSAEMSGSIZE
inline constexpr int kWsaAfNoSupport = 10047;   // WSAEAFNOSUPPORT
inline constexpr int kWsaAddrInUse = 10048;     // WSAEADDRINUSE
inline constexpr int kWsaAddrNotAvail = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int kWsaNetDown = 10050;       // WSAENETDOWN
inline constexpr int kWsaNetUnreach = 10051;    // WSAENETUNREACH
inline constexpr int kWsaConnAborted = 10053;   // WSAECONNABORTED
inline constexpr int kWsaConnReset = 10054;     // WSAECONNRESET
inline constexpr int kWsaNoBufs = 10055;        // WSAENOBUFS
inline constexpr int kWsaNotConn = 10057;       // WSAENOTCONN
inline constexpr int kWsaShutdown = 10058;      // WSAESHUTDOWN
inline constexpr int kWsaTimedOut = 10060;      // WSAETIMEDOUT
inline constexpr int kWsaRefused = 10061;       // WSAECONNREFUSED
inline constexpr int kWsaHostDown = 10064;      // WSAEHOSTDOWN
inline constexpr int kWsaHostUnreach = 10065;   // WSAEHOSTUNREACH
inline constexpr int kWsaHostNotFound = 11001;  // WSAHOST_NOT_FOUND

// Win32 error numbers of the pipe layer.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorBrokenPipe = 109;
inline constexpr int kErrorInvalidName = 123;
inline constexpr int kErrorPipeBusy = 231;
inline constexpr int kErrorMoreData = 234;

// Every Windows Sockets error number lies in this range (wsa_from_errno's 10000 + errno too).
inline constexpr int kWsaFirst = 10000;
inline constexpr int kWsaLast = 11999;

// Maps an errno value to its Windows Sockets number (unknown ones to kWsaFirst + errno).
int wsa_from_errno(int err);
// A Windows Sockets or pipe error number in words ("address already in use"), for messages
// that people read; numbers this layer does not make give "error N".
std::string error_text(int err);
// The calling thread's last socket error, as WSAGetLastError gives it.
int last_error();

// ---- TCP ----
using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

// A dotted IPv4 address, or the first IPv4 address the name resolves to (network order).
bool resolve_ipv4(const std::string& host, uint32_t& addr_be);
// Port of a service in the service database, or the fallback when it has none.
int service_port(const char* service, const char* proto, int fallback);

Socket tcp_socket();                                    // kInvalidSocket + last_error() on failure
int tcp_connect(Socket s, uint32_t addr_be, int port);  // 0, or the Windows Sockets error
// Waits until the socket is readable (or writable) or has an exceptional condition.
// limit null waits without end. Returns >0 ready, 0 timed out, -1 error (last_error()).
int wait(Socket s, bool for_write, const timeval* limit);
long send(Socket s, const void* data, size_t n);  // -1 + last_error() on failure
// Sends all n bytes, sending again after an interruption; false (last_error()) on failure.
bool send_all(Socket s, const void* data, size_t n);
// Sends what fits without blocking: -1 with kWsaWouldBlock when nothing fits now.
long send_nowait(Socket s, const void* data, size_t n);
long recv(Socket s, void* data, size_t n);  // 0 when the peer closed
// The longest a blocking recv waits before failing with kWsaWouldBlock; null waits without
// limit. One system call in place of a wait before every read. 0, or the Windows Sockets error.
int set_receive_limit(Socket s, const timeval* limit);
int close_socket(Socket s);  // 0, or -1 + last_error()

// Listening side, for servers and the tests' scripted peers. Port 0 picks a free port.
Socket tcp_listen(const std::string& addr, int port, int& bound_port);
Socket tcp_accept(Socket listener);

// ---- Named pipes ----
// A pipe name "\\host\PIPE\a\b" lives as a Unix-domain socket file in pipe_dir(). Names are
// case-insensitive; ".", "localhost", "127.0.0.1" and this machine's name are the local host.
// Returns the socket path, or "" when the name is malformed or would leave pipe_dir().
std::string pipe_path(std::string_view pipe_name);
// PENLOW_PIPE_DIR, else $XDG_RUNTIME_DIR/penlow-pipes, else /tmp/penlow-pipes-<uid>.
std::string pipe_dir();

// One end of a message-mode pipe. A message written whole is read back whole; a read into a
// smaller buffer returns the part that fits with kErrorMoreData, the next read continues it.
class Pipe {
 public:
  explicit Pipe(int fd) : fd_(fd) {}
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Opens an existing pipe for reading and writing. nullptr + err on failure.
  static std::unique_ptr<Pipe> open(std::string_view pipe_name, int& err);

  int fd() const { return fd_; }
  // 0 or kErrorMoreData on success (got = bytes read); kErrorBrokenPipe when the peer closed.
  int read(void* buf, size_t max, size_t& got);
  // Writes one whole message. 0 or the Win32 error.
  int write(const void* data, size_t n);
  int close();  // 0, or the Win32 error

 private:
  int fd_;
  uint32_t remaining_ = 0;  // bytes of the current message not yet read
  bool in_message_ = false;
};

class PipeServer {
 public:
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;
  // Only one live server may own a pipe name: a second one gets kErrorPipeBusy and leaves the
  // first one's socket file alone. A file left by a server that died is taken over.
  static std::unique_ptr<PipeServer> listen(std::string_view pipe_name, int& err);
  std::unique_ptr<Pipe> accept(int& err);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  PipeServer(int fd, int lock_fd, std::string path) : fd_(fd), lock_fd_(lock_fd), path_(std::move(path)) {}
  int fd_;
  int lock_fd_;  // flock held on path + "#lock" for the server's life
  std::string path_;
};

}  // namespace platform::net
