// A bare client of the Quen request front for tests: frames over TCP, no driver in between.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <string_view>

#include "quen/protocol/quen_protocol.h"

namespace devserver::testing {

class QuenClient {
 public:
  explicit QuenClient(int port) {
    s_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(s_);
      s_ = -1;
    }
    int one = 1;
    if (s_ >= 0) ::setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~QuenClient() {
    if (s_ >= 0) ::close(s_);
  }
  QuenClient(const QuenClient&) = delete;
  QuenClient& operator=(const QuenClient&) = delete;

  bool connected() const { return s_ >= 0; }
  int fd() const { return s_; }
  // This end's port, which the server sees as its peer's.
  int local_port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    return ::getsockname(s_, reinterpret_cast<sockaddr*>(&sa), &len) == 0 ? ntohs(sa.sin_port) : -1;
  }
  // Bounds every later wait for a reply, so that a server that never answers fails a test
  // rather than hanging it.
  void set_receive_timeout(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // True when the server ends the connection (anything it sends first is read and dropped);
  // false when the wait for it runs out.
  bool closed_by_server() {
    char buf[4096];
    for (;;) {
      ssize_t r = ::recv(s_, buf, sizeof buf, 0);
      if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
      if (r < 0) return false;
    }
  }
  std::string login(std::string_view user, std::string_view password, std::string_view account) {
    return call(quen::login_frame(user, password, account));
  }
  // One frame out, one frame in; "" when the connection failed.
  std::string call(std::string_view body) {
    std::string out;
    quen::append_frame(out, body);
    return send_raw(out) ? receive() : std::string();
  }
  bool send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t w = ::send(s_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (w <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(w));
    }
    return true;
  }
  std::string receive() {
    unsigned char h[4];
    if (!read_exact(reinterpret_cast<char*>(h), 4)) return {};
    std::string body(quen::frame_length(h), '\0');
    if (!body.empty() && !read_exact(body.data(), body.size())) return {};
    return body;
  }

 private:
  bool read_exact(char* p, size_t n) {
    while (n > 0) {
      ssize_t r = ::recv(s_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  int s_ = -1;
};

}  // namespace devserver::testing
