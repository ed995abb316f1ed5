/*
 * Runs a server that accepts clients over TCP, a named pipe, or both, and gives each client its
 * own thread. start must succeed before run. It takes an exclusive lock on the root, clears
 * leftover temporary files, creates a wake pipe and opens the listeners. run polls the wake pipe
 * and the listeners, then hands each accepted transport to launch, which checks it against gate_
 * and starts serve. serve wraps the transport in a Connection, and converse reads packets, decodes
 * them, handles them and writes the replies. stop and the destructor end the loop, and reap joins
 * the finished threads under mu_.
 */
#include "devserver/rpcfront/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "devserver/engine/config.h"
#include "devserver/engine/log.h"
#include "devserver/engine/store.h"

namespace fs = std::filesystem;
namespace net = platform::net;

namespace devserver::front {

namespace {

// Owns the socket and closes it in the destructor.
class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(net::Socket s) : s_(s) {}
  ~TcpTransport() override { net::close_socket(s_); }
  int kind() const override { return OVRPC_TCP; }
  // A limit of -1 means reads wait without end.
  long read_some(uint8_t* buf, size_t n) override { return read_within(buf, n, -1); }
  // The limit lives on the socket and is set again only when it changes (at login, and
  // between a packet's first and last bytes), so a request costs one recv, no poll.
  long read_within(uint8_t* buf, size_t n, int seconds) override {
    // For example, the first read_within(…, 30) sets 30 seconds, later calls with 30 skip the
    // system call, and a call with -1 passes no time value.
    if (seconds != limit_) {
      timeval tv{seconds, 0};
      if (net::set_receive_limit(s_, seconds >= 0 ? &tv : nullptr) != 0) return -1;
      limit_ = seconds;
    }
    for (;;) {
      long r = net::recv(s_, buf, n);
      if (r >= 0) return r;
      const int err = net::last_error();
      // An interrupted receive is retried without counting as a failure.
      if (err == net::kWsaInterrupted) continue;
      // A would-block error counts as kTimedOut only while a limit is set. Without a limit it is a
      // plain failure, -1.
      return err == net::kWsaWouldBlock && limit_ >= 0 ? kTimedOut : -1;
    }
  }
  bool write_all(const uint8_t* p, size_t n) override { return net::send_all(s_, p, n); }
  int fd() const override { return s_; }
  void shutdown() override { ::shutdown(s_, SHUT_RDWR); }

 private:
  net::Socket s_;
  int limit_ = -1;  // what the socket has now; a new socket waits without end
};

// Owns its pipe through the unique pointer. The pipe is shut down by descriptor, as the socket is.
class PipeTransport final : public Transport {
 public:
  explicit PipeTransport(std::unique_ptr<net::Pipe> p) : p_(std::move(p)) {}
  int kind() const override { return OVRPC_PIPE; }
  long read_some(uint8_t* buf, size_t n) override {
    for (;;) {
      size_t got = 0;
      int rc = p_->read(buf, n, got);
      // Both a complete read and kErrorMoreData hand back whatever bytes arrived.
      if (rc == 0 || rc == net::kErrorMoreData) {
        if (got > 0) return static_cast<long>(got);
        continue;  // an empty message carries nothing
      }
      // A broken pipe is reported as 0 bytes, the end of the stream. Any other error gives -1.
      return rc == net::kErrorBrokenPipe ? 0 : -1;
    }
  }
  // The client reads a packet as a byte stream, so one message per packet is enough.
  bool write_all(const uint8_t* p, size_t n) override { return p_->write(p, n) == 0; }
  int fd() const override { return p_->fd(); }
  void shutdown() override { ::shutdown(p_->fd(), SHUT_RDWR); }

 private:
  std::unique_ptr<net::Pipe> p_;
};

}  // namespace

// One per accepted client. connected starts the connection clock. done is set by the serving
// thread and read by reap, which is why it is atomic.
struct Server::Conn {
  std::unique_ptr<Transport> transport;
  std::string peer;
  int id = 0;
  Clock::time_point connected = Clock::now();
  std::thread thread;
  std::atomic<bool> done{false};
};

// engine_, ctx_ and gate_ read options_ rather than the moved-from parameter. This is correct only
// while options_ is declared before them.
Server::Server(ServerOptions options)
    : options_(std::move(options)),
      engine_(engine::EngineOptions{options_.sync}),
      ctx_{engine_, options_.root, options_.nls},
      gate_(options_.limits, "conn") {}

// Threads are stopped and joined before the wake pipe and the listeners close. The root lock
// closes last, which releases the flock.
Server::~Server() {
  stop();
  reap(true);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (listener_ != net::kInvalidSocket) net::close_socket(listener_);
  pipe_server_.reset();
  if (root_lock_ >= 0) ::close(root_lock_);
}

bool Server::start(std::string& why) {
  std::string lock_path = options_.root + "/.devserver.lock";
  // O_CREAT lets the first start on a new root make the lock file.
  root_lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (root_lock_ < 0) {
    why = lock_path + ": " + std::strerror(errno);
    return false;
  }
  // Locks live in this process: two servers on one root would not see each other's.
  if (::flock(root_lock_, LOCK_EX | LOCK_NB) != 0) {
    why = "another devserver is running on " + options_.root;
    return false;
  }
  // Only now is no other server writing here: clear what a killed one left half-written. Every
  // leftover inside the root is stale, whatever its process number stands for now; an account
  // whose folder lies outside the root may be shared with another server's root.
  {
    engine::Config cfg;
    std::string ignored;
    size_t removed = 0;
    std::error_code root_ec;
    const fs::path root = fs::weakly_canonical(options_.root, root_ec);
    // If the configuration does not load, no temporaries are removed.
    if (cfg.load(options_.root, ignored)) {
      for (const auto& account : cfg.accounts) {
        std::error_code ec;
        // An account counts as inside the root only when both paths resolve and the relative path
        // does not begin with "..". For example, with root /r, the account /r/acc gives "acc" and
        // counts, while /x gives "../x" and does not.
        const fs::path inside = fs::weakly_canonical(account.path, ec).lexically_relative(root);
        const bool ours = !root_ec && !ec && !inside.empty() && *inside.begin() != "..";
        removed += engine::remove_stale_temporaries(account.path, ours);
      }
    }
    if (removed > 0) log_line("removed %zu temporary file(s) left by a server that stopped mid-write", removed);
  }
  // Non-blocking, so the write in stop can never block the caller.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (options_.tcp) {
    // port_ is filled in by tcp_listen, and run logs it rather than options_.port.
    listener_ = net::tcp_listen(options_.listen, options_.port, port_);
    if (listener_ == net::kInvalidSocket) {
      why = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
            net::error_text(net::last_error());
      return false;
    }
  }
  if (options_.pipe) {
    int err = 0;
    pipe_server_ = net::PipeServer::listen(options_.pipe_name, err);
    if (!pipe_server_) {
      why = "cannot listen on the pipe " + options_.pipe_name + ": " + net::error_text(err);
      if (err == net::kErrorPipeBusy) why += " (another devserver serves it; --no-pipe or --pipe NAME avoids it)";
      return false;
    }
  }
  return true;
}

void Server::stop() {
  // The flag is set before the wake byte, so the loop sees it as soon as poll returns.
  stopping_ = true;
  if (wake_[1] >= 0) {
    char b = 1;
    // The result is ignored. If the pipe is full, bytes are already waiting to wake poll.
    [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
  }
}

// Entries are moved out under mu_, and the threads are joined after the lock is released, so
// launch is not blocked during a join. With all set, every transport is shut down first so that
// blocked reads return.
void Server::reap(bool all) {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard lk(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all) (*it)->transport->shutdown();
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished)
    if (c->thread.joinable()) c->thread.join();
}

void Server::serve(Conn* conn) {
  Transport& t = *conn->transport;
  {
    Connection front(ctx_, conn->id, conn->peer);
    // The connection counts as hung up once the server is stopping, not only when the transport
    // has closed.
    front.set_hung_up([&t, this] { return stopping_.load() || t.hung_up(); });
    front.set_admit([this, id = conn->id] { return gate_.log_in(id); });
    converse(front, *conn);
  }              // the session, its locks and lists end before the client hears the end
  t.shutdown();  // the descriptor itself goes when the thread is reaped
  gate_.leave(conn->id);
  // No longer counted against the limit from the moment its end is logged.
  conn->done = true;
  log_line("conn %d (%s): closed", conn->id, conn->peer.c_str());
}

void Server::converse(Connection& front, Conn& conn) {
  Transport& t = *conn.transport;
  PacketReader reader(t.kind());
  zelrpc::PacketView packet;
  // Kept across packets so its argument list is allocated once.
  Request req;  // kept across packets so that its argument list is allocated once
  std::string why;
  ConnectionClock clock(options_.limits, conn.connected);
  for (;;) {
    const bool in = front.logged_in();
    // After login the clock switches to the logged-in limits and the larger kMaxMessage applies.
    if (in) clock.logged_in();
    PacketReader::Result res = reader.next(t, packet, why, clock, in ? kMaxMessage : kMaxLoginMessage);
    if (res == PacketReader::kClosed) return;
    if (res == PacketReader::kSilent) {
      const ConnectionClock::Silence s = clock.silence(reader.held(), reader.whole(), "packet");
      log_peer(conn.peer, s.kind, "conn %d (%s): %s; closing", conn.id, conn.peer.c_str(), s.why.c_str());
      return;
    }
    if (res == PacketReader::kTooLong) {
      log_peer(conn.peer, "packet too long", "conn %d (%s): %s%s; closing", conn.id, conn.peer.c_str(), why.c_str(),
               in ? "" : " before login");
      return;
    }
    // While stopping, failed reads are expected from the shutdown and are not logged.
    if (res != PacketReader::kPacket) {
      if (!stopping_)
        log_peer(conn.peer, "malformed packet", "conn %d (%s): %s: %s; closing", conn.id, conn.peer.c_str(),
                 res == PacketReader::kMalformed ? "malformed packet" : "connection failed", why.c_str());
      return;
    }
    if (!decode_packet(t.kind(), packet.bytes, packet.size, req, why)) {
      log_peer(conn.peer, "malformed packet", "conn %d (%s): malformed packet: %s; closing", conn.id, conn.peer.c_str(),
               why.c_str());
      return;
    }
    // One request can produce several replies. Each is encoded for the request's version, and an
    // empty encoding is treated as a failed send.
    std::vector<Reply> replies;
    bool keep = front.handle(req, replies);
    for (const auto& r : replies) {
      std::vector<uint8_t> bytes = r.encode(t.kind(), req.version);
      if (bytes.empty() || !t.write_all(bytes.data(), bytes.size())) {
        log_line("conn %d (%s): the client went away before its reply was sent", conn.id, conn.peer.c_str());
        return;
      }
    }
    // A false result ends the connection, but only after every reply has been written.
    if (!keep) return;
  }
}

void Server::run() {
  log_line("listening on %s%s%s (root %s)", options_.tcp ? (options_.listen + ":" + std::to_string(port_)).c_str() : "",
           options_.tcp && options_.pipe ? " and " : "", options_.pipe ? pipe_server_->path().c_str() : "",
           options_.root.c_str());
  while (!stopping_) {
    // At most three descriptors: the wake pipe, the TCP listener and the pipe server.
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wake_[0], POLLIN, 0};
    int tcp_at = -1, pipe_at = -1;
    if (listener_ != net::kInvalidSocket) {
      tcp_at = static_cast<int>(n);
      fds[n++] = {listener_, POLLIN, 0};
    }
    if (pipe_server_) {
      pipe_at = static_cast<int>(n);
      fds[n++] = {pipe_server_->fd(), POLLIN, 0};
    }
    // The one-second timeout makes reap and flush_peer_log run at least once a second, even with
    // no traffic.
    int r = ::poll(fds, n, 1000);
    reap(false);
    flush_peer_log();
    if (r < 0) {
      if (errno == EINTR) continue;
      log_line("poll failed: %s", std::strerror(errno));
      break;
    }
    if (stopping_) break;
    auto launch = [&](std::unique_ptr<Transport> t, std::string peer) {
      std::lock_guard lk(mu_);
      auto c = std::make_unique<Conn>();
      c->transport = std::move(t);
      c->peer = std::move(peer);
      Conn* raw = c.get();
      c->id = next_id_++;
      // The transport closes with it when refused.
      if (!gate_.enter(c->id, c->peer, [raw] { raw->transport->shutdown(); })) return;
      log_line("conn %d (%s): accepted", c->id, c->peer.c_str());
      // raw stays valid because conns_ owns the Conn until reap has joined its thread. The thread
      // starts while mu_ is held, so reap cannot see the entry early.
      c->thread = std::thread([this, raw] { serve(raw); });
      conns_.push_back(std::move(c));
    };
    if (tcp_at >= 0 && (fds[tcp_at].revents & POLLIN) != 0) {
      net::Socket s = net::tcp_accept(listener_);
      if (s != net::kInvalidSocket) {
        launch(std::make_unique<TcpTransport>(s), tcp_peer(s));
      } else {
        log_line("accept failed (error %d)", net::last_error());
      }
    }
    if (pipe_at >= 0 && (fds[pipe_at].revents & POLLIN) != 0) {
      int err = 0;
      auto p = pipe_server_->accept(err);
      if (p) {
        launch(std::make_unique<PipeTransport>(std::move(p)), "pipe");
      } else {
        log_line("pipe accept failed (error %d)", err);
      }
    }
  }
  // Called before reap(true) joins every serving thread. A thread still inside the engine must
  // return before its join can finish.
  engine_.locks().shutdown();
  reap(true);
  log_line("stopped");
}

}  // namespace devserver::front
