#include "devserver/quenfront/quen_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devserver/engine/log.h"
#include "quen/protocol/quen_protocol.h"

namespace net = platform::net;

namespace devserver::quenfront {

struct QuenServer::Conn {
  net::Socket s = net::kInvalidSocket;
  int id = 0;
  std::thread thread;
  std::atomic<bool> done{false};
};

namespace {

enum class Got { kAll, kClosed, kSilent };

// Waits up to `seconds` (-1: as long as it takes) for bytes; false when none came in time.
bool wait_readable(net::Socket s, int seconds) {
  if (seconds < 0) return true;
  pollfd p{s, POLLIN, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, seconds * 1000);
  } while (r < 0 && errno == EINTR);
  return r != 0;  // bytes, the end or an error: the read tells which
}

// Reads n bytes, counting them in `got`; each wait for more may last `seconds`.
Got read_exact(net::Socket s, char* p, size_t n, int seconds, size_t& got) {
  while (n > 0) {
    if (!wait_readable(s, seconds)) return Got::kSilent;
    long r = net::recv(s, p, n);
    if (r < 0 && net::last_error() == net::kWsaInterrupted) continue;
    if (r <= 0) return Got::kClosed;
    p += r;
    n -= static_cast<size_t>(r);
    got += static_cast<size_t>(r);
  }
  return Got::kAll;
}

bool write_all(net::Socket s, const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    long w = net::send(s, p, n);
    if (w < 0 && net::last_error() == net::kWsaInterrupted) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

enum class Frame { kOk, kTooLong, kClosed, kSilent };

// Before login only the opening frame comes: user, password and account need no more.
constexpr uint32_t kMaxLoginFrame = 4096;
// The body of a frame is taken in steps of this size as its bytes arrive: its length is only
// a claim until they do.
constexpr size_t kFrameStep = 64 * 1024;

struct FrameRead {
  Frame result = Frame::kOk;
  uint32_t length = 0;  // of the body, once the header is in
  size_t got = 0;       // bytes of the frame read, header included
};

// One frame. The wait for its first byte may last `between` seconds, every later one `inside`.
// A frame longer than `limit` is left unread for the caller to drop or refuse.
FrameRead read_frame(net::Socket s, std::string& body, uint32_t limit, int between, int inside) {
  FrameRead f;
  auto fail = [&](Got g) {
    f.result = g == Got::kSilent ? Frame::kSilent : Frame::kClosed;
    return f;
  };
  unsigned char h[4];
  if (Got g = read_exact(s, reinterpret_cast<char*>(h), 1, between, f.got); g != Got::kAll) return fail(g);
  if (Got g = read_exact(s, reinterpret_cast<char*>(h) + 1, 3, inside, f.got); g != Got::kAll) return fail(g);
  f.length = quen::frame_length(h);
  if (f.length > limit) {
    f.result = Frame::kTooLong;
    return f;
  }
  body.clear();
  while (body.size() < f.length) {
    const size_t have = body.size();
    const size_t step = std::min<size_t>(f.length - have, kFrameStep);
    body.resize(have + step);
    if (Got g = read_exact(s, body.data() + have, step, inside, f.got); g != Got::kAll) return fail(g);
  }
  return f;
}

// Reads and drops n bytes, so that the connection stays in step after a frame too long.
bool skip(net::Socket s, uint32_t n, int seconds) {
  char sink[65536];
  size_t got = 0;
  while (n > 0) {
    size_t k = std::min<size_t>(n, sizeof sink);
    if (read_exact(s, sink, k, seconds, got) != Got::kAll) return false;
    n -= static_cast<uint32_t>(k);
  }
  return true;
}

// "R 1 C1001 0": the verb and its fixed arguments, blanks between; free text left out.
std::string request_summary(std::string_view request) {
  quen::Request req;
  if (quen::parse_request(request, req) != quen::kOk) return "(malformed)";
  const quen::VerbInfo* info = quen::find_verb(req.verb);
  size_t fixed = req.args.size();
  if (info != nullptr && info->free_text && fixed > 0) fixed = std::min<size_t>(fixed, static_cast<size_t>(info->arguments - 1));
  std::string out(1, req.verb);
  for (size_t i = 0; i < fixed; ++i) out += " " + printable(std::string(req.args[i]));
  return out;
}

}  // namespace

QuenServer::QuenServer(engine::Engine& engine, QuenOptions options)
    : engine_(engine), options_(std::move(options)), ctx_{engine_, options_.root} {}

QuenServer::~QuenServer() {
  stop();
  reap(true);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (listener_ != net::kInvalidSocket) net::close_socket(listener_);
}

bool QuenServer::start(std::string& why) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  listener_ = net::tcp_listen(options_.listen, options_.port, port_);
  if (listener_ == net::kInvalidSocket) {
    why = "cannot listen for Quen requests on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
          net::error_text(net::last_error());
    return false;
  }
  return true;
}

void QuenServer::stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
  }
}

void QuenServer::reap(bool all) {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard lk(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all) ::shutdown((*it)->s, SHUT_RDWR);
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
    net::close_socket(c->s);
  }
}

void QuenServer::serve(Conn& conn) {
  {
    QuenSession session(ctx_);
    session.set_hung_up([this, &conn] {
      if (stopping_) return true;
      pollfd p{conn.s, POLLRDHUP, 0};
      return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    });
    std::string body, out;
    const ConnectionLimits& limits = options_.limits;
    for (;;) {
      const bool in = session.logged_in();
      const int between = limits.wait_seconds(in, false), inside = limits.wait_seconds(in, true);
      FrameRead r = read_frame(conn.s, body, in ? quen::kMaxFrame : kMaxLoginFrame, between, inside);
      if (r.result == Frame::kClosed) break;
      if (r.result == Frame::kSilent) {
        if (r.got > 0) {
          log_line("quen conn %d: %zu of %zu bytes of a frame, then nothing for %d s; closing", conn.id, r.got,
                   r.got < 4 ? size_t{4} : size_t{4} + r.length, inside);
        } else if (!in) {
          log_line("quen conn %d: nothing for %d s before login; closing", conn.id, between);
        } else {
          log_line("quen conn %d: no request for %d s; closing", conn.id, between);
        }
        break;
      }
      const Frame f = r.result;
      std::string reply;
      if (!in) {
        if (f == Frame::kTooLong) {
          log_line("quen conn %d: opening frame of %u bytes (at most %u before login); closing", conn.id, r.length,
                   kMaxLoginFrame);
          break;
        }
        reply = session.login(body);
      } else {
        if (f == Frame::kTooLong && !skip(conn.s, r.length, inside)) break;
        if (options_.log_requests && f != Frame::kTooLong)
          log_line("quen conn %d: request %s", conn.id, request_summary(body).c_str());
        reply = f == Frame::kTooLong ? quen::make_reply(quen::kBadParameters) : session.handle(body);
      }
      out.clear();
      quen::append_frame(out, reply);
      if (!write_all(conn.s, out)) break;
    }
  }  // the session, its locks and lists end before the client hears the end
  ::shutdown(conn.s, SHUT_RDWR);
  // No longer counted against the limit from the moment its end is logged.
  conn.done = true;
  log_line("quen conn %d: closed", conn.id);
}

void QuenServer::run() {
  log_line("Quen requests on %s:%d", options_.listen.c_str(), port_);
  while (!stopping_) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    int r = ::poll(fds, 2, 1000);
    reap(false);
    if (r < 0) {
      if (errno == EINTR) continue;
      log_line("quen: poll failed: %s", std::strerror(errno));
      break;
    }
    if (stopping_) break;
    if ((fds[1].revents & POLLIN) == 0) continue;
    net::Socket s = net::tcp_accept(listener_);
    if (s == net::kInvalidSocket) {
      log_line("quen: accept failed (error %d)", net::last_error());
      continue;
    }
    std::lock_guard lk(mu_);
    const auto open = std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return !c->done; });
    if (options_.limits.max_connections > 0 && open >= options_.limits.max_connections) {
      log_line("quen: a connection refused: %ld connections open, the most allowed", static_cast<long>(open));
      net::close_socket(s);
      continue;
    }
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->s = s;
    Conn* raw = c.get();
    c->id = next_id_++;
    log_line("quen conn %d: accepted", c->id);
    c->thread = std::thread([this, raw] { serve(*raw); });
    conns_.push_back(std::move(c));
  }
  reap(true);
}

}  // namespace devserver::quenfront
