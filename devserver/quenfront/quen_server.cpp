/*
 * Accepts TCP connections for the Quen front and serves each on its own thread. run() polls a wake
 * pipe and the listener; stop() sets stopping_ and writes to the pipe, so the poll returns at
 * once. Each accepted socket must pass the ConnectionGate; it is then kept as a Conn in conns_
 * under mu_ and handed to serve(). serve() reads frames, passes them to a QuenSession and writes
 * the replies until the peer leaves, a time limit runs out or the login phase ends. A finished
 * connection sets done, and reap() joins its thread and closes its socket, both on each pass of
 * run and for all connections at the end.
 */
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
#include "quen/protocol/socket_stream.h"

namespace net = platform::net;

namespace devserver::quenfront {

// Owned by conns_ while the serving thread works through a raw pointer to it. A Conn must stay in
// the list until reap has joined that thread.
struct QuenServer::Conn {
  net::Socket s = net::kInvalidSocket;
  int id = 0;
  std::string peer;
  // The start of the login grace time that ConnectionClock measures.
  Clock::time_point connected = Clock::now();
  std::thread thread;
  // Set by serve once the connection has left the gate. reap(false) only collects entries with
  // done set.
  std::atomic<bool> done{false};
};

namespace {

// "R 1 C1001 0": the verb and its fixed arguments, blanks between; free text left out.
std::string request_summary(std::string_view request) {
  // Returns the verb and its fixed arguments, each passed through printable. For a verb with free
  // text, only the first arguments-1 are kept, so the free-text argument never reaches the log. A
  // request that fails to parse is logged as "(malformed)".
  quen::Request req;
  if (quen::parse_request(request, req) != quen::kOk) return "(malformed)";
  const quen::VerbInfo* info = quen::find_verb(req.verb);
  size_t fixed = req.args.size();
  if (info != nullptr && info->free_text && fixed > 0)
    fixed = std::min<size_t>(fixed, static_cast<size_t>(info->arguments - 1));
  std::string out(1, req.verb);
  for (size_t i = 0; i < fixed; ++i) out += " " + printable(std::string(req.args[i]));
  return out;
}

// The socket's stream with the connection's clock on every wait: the login and frame deadlines
// bound the frame reader's waits, and the clock learns where each frame begins.
class ClockedStream final : public quen::Stream {
 public:
  // Both the wrapped stream and the clock are locals of serve that outlive this object.
  ClockedStream(quen::Stream& in, ConnectionClock& clock) : in_(in), clock_(clock) {}
  // The caller's timeout is ignored and the clock decides the wait. When the clock answers 0, the
  // read ends with -1 without touching the socket.
  long receive(char* p, size_t n, int) override {
    const int wait = clock_.wait_seconds();
    if (wait == 0) return -1;
    long r = in_.receive(p, n, wait);
    // Any byte received tells the clock that a frame is under way. packet_done in serve later
    // marks that frame as answered.
    if (r > 0) clock_.packet_begun();
    return r;
  }
  bool send(std::string_view bytes) override { return in_.send(bytes); }

 private:
  quen::Stream& in_;
  ConnectionClock& clock_;
};

}  // namespace

// ctx_ reads engine_ and options_, so they must be declared before it. Members are initialized in
// declaration order, and ctx_ must see options_ after the move.
QuenServer::QuenServer(engine::Engine& engine, QuenOptions options)
    : engine_(engine),
      options_(std::move(options)),
      ctx_{engine_, options_.root, static_cast<size_t>(options_.max_select_lists)},
      gate_(options_.limits, "quen conn") {}

// Stops, then reaps every connection: each socket is shut down so a blocked read returns, and each
// thread is joined. Only then are the wake pipe and the listener closed.
QuenServer::~QuenServer() {
  stop();
  reap(true);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (listener_ != net::kInvalidSocket) net::close_socket(listener_);
}

bool QuenServer::start(std::string& why) {
  // Non-blocking, so a write from stop never blocks: when the pipe is full, the byte is dropped
  // and the pending wake-up is enough.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // port_ receives the port actually bound, which is the free port chosen when options_.port is 0.
  listener_ = net::tcp_listen(options_.listen, options_.port, port_);
  if (listener_ == net::kInvalidSocket) {
    why = "cannot listen for Quen requests on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
          net::error_text(net::last_error());
    return false;
  }
  // Said before the port is published (the port file follows the start): whoever learns the
  // port finds the line in the log.
  log_line("Quen requests on %s:%d", options_.listen.c_str(), port_);
  return true;
}

void QuenServer::stop() {
  // Only stores to an atomic and calls write, without locks or allocation, so on_signal can call
  // it.
  stopping_ = true;
  if (wake_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
  }
}

// Moves the finished entries out under mu_, then joins and closes outside the lock. run can
// therefore keep accepting while a thread is still ending. With all set, every socket is shut down
// first, so threads blocked in a read can finish.
void QuenServer::reap(bool all) {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard lk(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      // shutdown rather than close: the descriptor stays valid for the thread still using it, and
      // is closed only after the join.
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

// Runs on the connection's own thread. The session asks the gate for a place at login, and its
// hung_up hook lets long operations notice that the peer left or that the server is stopping.
// Before login, a frame longer than kMaxLoginFrame closes the connection. After login, an
// over-long frame is read through and answered with kBadParameters, so the stream stays in step.
void QuenServer::serve(Conn& conn) {
  {
    QuenSession session(ctx_);
    session.set_peer(conn.peer);
    session.set_admit([this, id = conn.id] { return gate_.log_in(id); });
    session.set_hung_up([this, &conn] {
      if (stopping_) return true;
      // A zero-timeout poll that sees whether the peer has closed its side without consuming any
      // pending data.
      pollfd p{conn.s, POLLRDHUP, 0};
      return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    });
    ConnectionClock clock(options_.limits, conn.connected);
    quen::SocketStream socket(conn.s);
    ClockedStream stream(socket, clock);
    std::string body, out;
    auto silent = [&](size_t got, uint32_t length) {
      // The expected size is 4 bytes until the length prefix is complete, then 4 plus the body
      // length; 10 bytes received of a 100-byte body report 10 of 104.
      const ConnectionClock::Silence s = clock.silence(got, got < 4 ? size_t{4} : size_t{4} + length, "frame");
      log_peer(conn.peer, s.kind, "quen conn %d (%s): %s; closing", conn.id, conn.peer.c_str(), s.why.c_str());
    };
    for (;;) {
      const bool in = session.logged_in();
      // Called on each pass once the session is logged in, so the clock changes from login-grace
      // timing to idle timing.
      if (in) clock.logged_in();
      quen::FrameRead r = quen::read_frame(stream, body, in ? quen::kMaxFrame : quen::kMaxLoginFrame);
      if (r.result == quen::FrameResult::kClosed) break;
      if (r.result == quen::FrameResult::kSilent) {
        silent(r.got, r.length);
        break;
      }
      const bool too_long = r.result == quen::FrameResult::kTooLong;
      std::string reply;
      if (!in) {
        if (too_long) {
          log_peer(conn.peer, "packet too long",
                   "quen conn %d (%s): opening frame of %u bytes (at most %u before login); closing", conn.id,
                   conn.peer.c_str(), r.length, quen::kMaxLoginFrame);
          break;
        }
        reply = session.login(body);
      } else {
        // The over-long body is skipped so the next frame starts at the right byte. If the skip
        // stalls, the connection ends as silent.
        if (too_long && !quen::skip_bytes(stream, r.length)) {
          silent(r.got, r.length);
          break;
        }
        if (options_.log_requests && !too_long)
          log_line("quen conn %d: request %s", conn.id, request_summary(body).c_str());
        reply = too_long ? quen::make_reply(quen::kBadParameters) : session.handle(body);
      }
      clock.packet_done();
      // Also ends after the reply that closes the login phase, whether for a third failed login or
      // for no free session place.
      if (!quen::write_frame(stream, reply, out) || session.login_over()) break;
    }
  }  // the session, its locks and lists end before the client hears the end
  ::shutdown(conn.s, SHUT_RDWR);
  gate_.leave(conn.id);
  // No longer counted against the limit from the moment its end is logged.
  conn.done = true;
  log_line("quen conn %d: closed", conn.id);
}

void QuenServer::run() {
  while (!stopping_) {
    // A one-second timeout, so reap and the peer log flush run at least once a second even when
    // nothing happens.
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    int r = ::poll(fds, 2, 1000);
    reap(false);
    flush_peer_log();
    if (r < 0) {
      // A signal interrupted the poll; the loop condition re-checks stopping_.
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
    // mu_ guards conns_ and next_id_ against a concurrent reap from the destructor.
    std::lock_guard lk(mu_);
    auto c = std::make_unique<Conn>();
    c->s = s;
    c->peer = tcp_peer(s);
    c->id = next_id_++;
    // A refused connection is closed at once. The callback lets the gate shut this socket down
    // later, which ends the read in its thread.
    if (!gate_.enter(c->id, c->peer, [s] { ::shutdown(s, SHUT_RDWR); })) {
      net::close_socket(s);
      continue;
    }
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Conn* raw = c.get();
    log_line("quen conn %d (%s): accepted", c->id, c->peer.c_str());
    // The thread holds a raw pointer while the unique_ptr moves into conns_ under the same lock;
    // reap joins the thread before the Conn is destroyed.
    c->thread = std::thread([this, raw] { serve(*raw); });
    conns_.push_back(std::move(c));
  }
  // Every remaining connection is shut down and joined before run returns.
  reap(true);
}

}  // namespace devserver::quenfront
