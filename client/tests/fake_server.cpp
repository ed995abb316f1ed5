/*
 * A loopback TCP server for tests: the constructor listens, installs default handlers and starts a
 * thread whose accept_loop gives each connection its own thread running serve. serve reads a
 * 24-byte header and then the body, answers a connection's first message as a greeting, and passes
 * each later one to the login handler (the first code 4) or to the handler registered for its
 * code. Handlers, the request log and the open sockets are shared under mu_. The destructor stops
 * accepting, shuts down open sockets so blocked reads end, then joins every thread.
 */
#include "fake_server.h"

#include <poll.h>
#include <sys/socket.h>

namespace net = platform::net;

namespace clienttest {

// One packet, sent without delay.
Answer reply(std::vector<Value> values) { return Answer{{rpctest::reply(OVRPC_TCP, std::move(values))}, {}}; }

FakeServer::FakeServer() {
  listener_ = net::tcp_listen("127.0.0.1", 0, port_);
  // Login and codes 69 to 72 all answer status 0, so a client can open a session without any setup
  // by the test.
  login_ = [](const Request&) { return reply({Value::Int(0)}); };
  handlers_[69] = [](const Request&) { return reply({Value::Int(0), Value::Bin("devinfo"), Value::Int(7)}); };
  handlers_[71] = [](const Request&) { return reply({Value::Int(0), Value::Bin("DEFAULT")}); };
  handlers_[70] = [](const Request&) {
    return reply({Value::Int(0), Value::Int(0), Value::Bin("\x80"), Value::Bin("\xFB"), Value::Bin("\xFC"),
                  Value::Bin("\xFD"), Value::Bin("\xFE"), Value::Bin("\xFF")});
  };
  handlers_[72] = [](const Request&) { return reply({Value::Int(0), Value::Int(0)}); };
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeServer::~FakeServer() {
  // stop_ is set before the shutdown so the poll loop ends, and the acceptor is joined before
  // open_ is walked, so no serving thread is added after its socket could be shut down.
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (auto s : open_) ::shutdown(s, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  net::close_socket(listener_);
}

void FakeServer::on(int code, Handler h) {
  std::lock_guard lock(mu_);
  handlers_[code] = std::move(h);
}

void FakeServer::on_login(Handler h) {
  std::lock_guard lock(mu_);
  login_ = std::move(h);
}

std::vector<Request> FakeServer::requests() {
  std::lock_guard lock(mu_);
  return log_;
}

int FakeServer::requests_with_code(int code) {
  int n = 0;
  // Logins are left out, so counting code 4 finds only calls made after login.
  for (const auto& r : requests()) n += r.code == code && !r.login ? 1 : 0;
  return n;
}

void FakeServer::accept_loop() {
  int number = 0;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 100 ms timeout lets the loop notice stop_ within that time even when nothing connects.
    if (poll(&p, 1, 100) <= 0) continue;
    net::Socket s = net::tcp_accept(listener_);
    if (s == net::kInvalidSocket) continue;
    std::lock_guard lock(mu_);
    open_.push_back(s);
    // Connections are numbered from 1 in accept order; each Request records its number.
    threads_.emplace_back([this, s, n = ++number] { serve(s, n); });
  }
}

namespace {

// Loops because recv can return fewer bytes than asked; 0 or an error gives false, which ends
// serve.
bool read_exact(net::Socket s, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = net::recv(s, p + got, n - got);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

Value to_value(const ovrpc_arg& a) {
  switch (a.type) {
    case OVRPC_INTEGER: return Value::Int(a.value.i);
    case OVRPC_DOUBLE: return Value::Dbl(a.value.d);
    // A null string pointer becomes an empty string rather than being read.
    case OVRPC_STRING: return Value::Str(a.value.s ? std::string(a.value.s, size_t(a.length)) : std::string());
    case OVRPC_BINARY: return Value::Bin(std::string(a.value.b.data, size_t(a.value.b.count)));
    default: return Value::Int(0);
  }
}

}  // namespace

void FakeServer::serve(net::Socket s, int number) {
  bool greeted = false, logged_in = false;
  std::vector<uint8_t> buf;
  for (;;) {
    buf.assign(24, 0);
    if (!read_exact(s, buf.data(), 24)) break;
    zelrpc::Header h = zelrpc::decode_header(buf.data(), OVRPC_TCP);
    buf.resize(24 + h.message_length);
    if (!read_exact(s, buf.data() + 24, h.message_length)) break;
    std::vector<ovrpc_arg> args(size_t(h.arg_count) + 1);
    int32_t n = 0;
    if (zelrpc::unpack_data(OVRPC_TCP, buf.data() + 24, int32_t(h.message_length), h.arg_count, h.name_length,
                            args.data(), int32_t(args.size()), n) != 0) {
      break;
    }
    Request req;
    req.connection = number;
    Answer answer;
    if (!greeted) {
      greeted = true;
      // The greeting is logged with code 0 and its service name, and answered "ok" without any
      // handler.
      req.service = n > 0 && args[0].value.s ? args[0].value.s : "";
      answer = reply({Value::Str("ok")});
      std::lock_guard lock(mu_);
      log_.push_back(req);
    } else {
      req.code = n > 0 && args[0].type == OVRPC_INTEGER ? args[0].value.i : -1;
      for (int32_t i = 1; i < n; ++i) req.args.push_back(to_value(args[size_t(i)]));
      // Only the first code 4 after the greeting is a login; a later 4 goes to whatever handler
      // on(4) set.
      req.login = req.code == 4 && !logged_in;
      if (req.login) logged_in = true;
      // The handler is copied under mu_ and called after the lock is released, so a slow or
      // delayed handler never blocks on() or requests().
      Handler handler;
      {
        std::lock_guard lock(mu_);
        log_.push_back(req);
        if (req.login) {
          handler = login_;
        } else if (auto it = handlers_.find(req.code); it != handlers_.end()) {
          handler = it->second;
        }
      }
      // A code with no handler is answered with status 99999.
      answer = handler ? handler(req) : reply({Value::Int(99999)});
    }
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    bool ok = true;
    // A short or failed send on any packet ends this connection.
    for (const auto& p : answer.packets) ok = ok && net::send(s, p.data(), p.size()) == long(p.size());
    if (!ok) break;
  }
  {
    std::lock_guard lock(mu_);
    // Removed from open_ under mu_ before being closed, so the destructor only shuts down sockets
    // still open.
    std::erase(open_, s);
  }
  net::close_socket(s);
}

}  // namespace clienttest
