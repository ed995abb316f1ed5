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

bool read_exact(net::Socket s, char* p, size_t n) {
  while (n > 0) {
    long r = net::recv(s, p, n);
    if (r < 0 && net::last_error() == net::kWsaInterrupted) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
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

enum class Frame { kOk, kTooLong, kClosed };

// Before login only the opening frame comes: user, password and account need no more.
constexpr uint32_t kMaxLoginFrame = 4096;
// The body of a frame is taken in steps of this size as its bytes arrive: its length is only
// a claim until they do.
constexpr size_t kFrameStep = 64 * 1024;

// A frame longer than `limit` is left unread (its length in `length`) for the caller to drop.
Frame read_frame(net::Socket s, std::string& body, uint32_t limit, uint32_t& length) {
  unsigned char h[4];
  if (!read_exact(s, reinterpret_cast<char*>(h), 4)) return Frame::kClosed;
  length = quen::frame_length(h);
  if (length > limit) return Frame::kTooLong;
  body.clear();
  while (body.size() < length) {
    const size_t have = body.size();
    const size_t step = std::min<size_t>(length - have, kFrameStep);
    body.resize(have + step);
    if (!read_exact(s, body.data() + have, step)) return Frame::kClosed;
  }
  return Frame::kOk;
}

// Reads and drops n bytes, so that the connection stays in step after a frame too long.
bool skip(net::Socket s, uint32_t n) {
  char sink[65536];
  while (n > 0) {
    size_t k = std::min<size_t>(n, sizeof sink);
    if (!read_exact(s, sink, k)) return false;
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
    for (;;) {
      uint32_t length = 0;
      Frame f = read_frame(conn.s, body, session.logged_in() ? quen::kMaxFrame : kMaxLoginFrame, length);
      if (f == Frame::kClosed) break;
      std::string reply;
      if (!session.logged_in()) {
        if (f == Frame::kTooLong) {
          log_line("quen conn %d: opening frame of %u bytes (at most %u before login); closing", conn.id, length,
                   kMaxLoginFrame);
          break;
        }
        reply = session.login(body);
      } else {
        if (f == Frame::kTooLong && !skip(conn.s, length)) break;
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
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->s = s;
    Conn* raw = c.get();
    std::lock_guard lk(mu_);
    c->id = next_id_++;
    log_line("quen conn %d: accepted", c->id);
    c->thread = std::thread([this, raw] {
      serve(*raw);
      raw->done = true;
    });
    conns_.push_back(std::move(c));
  }
  reap(true);
}

}  // namespace devserver::quenfront
