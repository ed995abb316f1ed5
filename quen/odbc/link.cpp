/*
 * Carries request frames over one TCP socket whose every wait, in connect() and in exchange(), is
 * bounded by an optional deadline and can be ended early through an eventfd. Wire adapts the
 * socket to quen::Stream, so the frame reader and writer block only inside its poll() on both
 * descriptors. cancel(), from any thread, writes to the eventfd only while exchange() has marked
 * itself waiting under the mutex; exchange() drains the eventfd before and after each wait so one
 * signal ends at most one wait. stale_ counts replies still owed to cancelled requests, and the
 * next exchange() reads and drops that many frames before sending its own. connect() must succeed
 * before exchange() does anything but return kLost.
 */
#include "quen/odbc/link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "quen/protocol/frames.h"

namespace quenodbc {

namespace {

using Clock = std::chrono::steady_clock;

// Zero seconds means no bound: Wire then keeps no deadline and polls with -1, waiting as long as
// it takes.
std::optional<Clock::time_point> deadline_after(unsigned seconds) {
  if (seconds == 0) return std::nullopt;
  return Clock::now() + std::chrono::seconds(seconds);
}

// The eventfd is non-blocking, so the loop ends at the first failed read once the counter is zero;
// this clears any signal left over from an earlier cancel.
void drain(int fd) {
  uint64_t n;
  while (::read(fd, &n, sizeof n) > 0) {
  }
}

}  // namespace

// The socket as the frame reader and writer see it: every wait is for the socket or the wake
// descriptor, and never beyond the deadline.
class Link::Wire final : public quen::Stream {
 public:
  Wire(int fd, int wake, std::optional<Clock::time_point> deadline) : fd_(fd), wake_(wake), deadline_(deadline) {}

  // Gives -1 when the wait failed (time-out, cancel or poll error) and 0 for a closed peer or a
  // hard error, so the frame reader can tell a stopped wait from an ended stream.
  long receive(char* p, size_t n, int) override {
    for (;;) {
      if (!wait(POLLIN)) return -1;
      long r = ::recv(fd_, p, n, 0);
      if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return r > 0 ? r : 0;
    }
  }

  // Loops over partial sends; `sent` keeps the running total so exchange() can tell whether any
  // byte of the frame left. MSG_NOSIGNAL turns a closed peer into an error return instead of
  // SIGPIPE.
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (!wait(POLLOUT)) return false;
      long r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (r <= 0) return false;
      sent += static_cast<size_t>(r);
      bytes.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }

  // False when the deadline passed or the wait was cancelled (timed_out/cancelled say which).
  bool wait(short events) {
    for (;;) {
      int ms = -1;
      if (deadline_) {
        // Rounded up, so a deadline 0.4 ms away polls for 1 ms instead of counting as passed; the
        // cap keeps the count within an int.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
        if (left <= 0) return (timed_out = true, false);
        ms = static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      pollfd f[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
      int r = ::poll(f, 2, ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      // Checked before the time-out and before readiness, so a cancel wins even when the socket is
      // also ready.
      if (f[1].revents != 0) return (cancelled = true, false);
      if (r == 0) return (timed_out = true, false);
      return true;  // ready, at its end or failed: the call that follows tells which
    }
  }

  bool timed_out = false;
  bool cancelled = false;
  size_t sent = 0;

 private:
  int fd_;
  int wake_;
  std::optional<Clock::time_point> deadline_;
};

// If eventfd() fails, wake_ stays negative; connect() then refuses, and cancel() does nothing.
Link::Link() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Link::~Link() {
  close();
  if (wake_ >= 0) ::close(wake_);
}

void Link::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // A new socket owes no replies to requests sent over an old one.
  stale_ = 0;
}

void Link::cancel() {
  std::lock_guard lock(mutex_);
  // With no exchange waiting nothing is signalled, so a cancel between requests cannot end the
  // next one.
  if (!waiting_ || wake_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(wake_, &one, sizeof one);
}

Link::Outcome Link::connect(const std::string& server, unsigned seconds, std::string& why) {
  close();
  if (wake_ < 0) {
    why = std::string("cannot make the cancel event: ") + std::strerror(errno);
    return Outcome::kLost;
  }
  auto deadline = deadline_after(seconds);
  // Split at the last colon: "srv:4000" gives host srv and port 4000; with no colon the default
  // port is used.
  std::string host = server, port = std::to_string(quen::kDefaultPort);
  if (size_t colon = server.rfind(':'); colon != std::string::npos) {
    host = server.substr(0, colon);
    port = server.substr(colon + 1);
  }
  addrinfo hints{};
  // Only IPv4 addresses are asked for.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    why = "cannot resolve " + server + ": " + gai_strerror(rc);
    return Outcome::kLost;
  }
  Outcome outcome = Outcome::kLost;
  for (addrinfo* a = res; a != nullptr && fd_ < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      why = std::string("cannot make a socket: ") + std::strerror(errno);
      continue;
    }
    int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    // A non-blocking connect reports EINPROGRESS; writability then ends the attempt, and SO_ERROR
    // says whether it succeeded. A failed wait stops the loop without trying further addresses.
    if (err == EINPROGRESS) {
      Wire w(fd, wake_, deadline);
      if (!w.wait(POLLOUT)) {
        ::close(fd);
        why = "no connection to " + server + " within " + std::to_string(seconds) + " s";
        outcome = Outcome::kTimedOut;
        break;
      }
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    if (err != 0) {
      why = "cannot connect to " + server + ": " + std::strerror(err);
      ::close(fd);
      continue;
    }
    // Disables Nagle's delay so each small request frame goes out at once.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    outcome = Outcome::kOk;
  }
  ::freeaddrinfo(res);
  // kLost with `why` holding the last address's failure when no address connected.
  return outcome;
}

Link::Outcome Link::exchange(std::string_view body, std::string& reply, unsigned seconds) {
  if (fd_ < 0) return Outcome::kLost;
  {
    std::lock_guard lock(mutex_);
    // Drained before waiting_ is set, so a stale signal cannot end this wait.
    drain(wake_);
    waiting_ = true;
  }
  // One deadline covers the whole exchange, the dropped stale replies included.
  Wire w(fd_, wake_, deadline_after(seconds));
  // Part of a frame sent or read and the rest not: whatever follows on the socket can no longer
  // be told from the reply to the next request, so the link closes whatever ended the wait.
  auto end = [&](Outcome o, bool in_step = true) {
    std::lock_guard lock(mutex_);
    waiting_ = false;
    drain(wake_);
    // A clean cancel (in_step true) leaves the socket open for the next request.
    if (!in_step || o == Outcome::kTimedOut || o == Outcome::kLost) close();
    return o;
  };
  // Cancel is checked first: when both flags are set, the caller sees kCancelled.
  auto failed = [&] { return w.cancelled ? Outcome::kCancelled : w.timed_out ? Outcome::kTimedOut : Outcome::kLost; };
  // Each owed reply is read into `reply` and discarded; an oversized one is skipped byte by byte
  // rather than failing.
  while (stale_ > 0) {
    quen::FrameRead r = quen::read_frame(w, reply, quen::kMaxFrame);
    if (r.result == quen::FrameResult::kTooLong && quen::skip_bytes(w, r.length)) r.result = quen::FrameResult::kOk;
    // got == 0 means nothing of the stale frame was read, so a cancel there keeps the link, and
    // stale_ still counts that reply.
    if (r.result != quen::FrameResult::kOk) return end(failed(), r.got == 0);
    --stale_;
  }
  std::string scratch;
  // Cancelled before a byte went out, the server owes nothing.
  if (!quen::write_frame(w, body, scratch)) return end(failed(), w.sent == 0);
  quen::FrameRead r = quen::read_frame(w, reply, quen::kMaxFrame);
  if (r.result == quen::FrameResult::kOk) return end(Outcome::kOk);
  Outcome o = failed();
  // Cancelled before any byte of the reply arrived: the server still owes it, so stale_ goes from
  // 0 to 1 and the next exchange reads and drops one frame first.
  if (o == Outcome::kCancelled && r.got == 0) ++stale_;
  return end(o, r.got == 0);
}

}  // namespace quenodbc
