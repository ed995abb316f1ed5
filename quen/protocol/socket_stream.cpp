#include "quen/protocol/socket_stream.h"

#include <poll.h>

#include <cerrno>

namespace net = platform::net;

namespace quen {

long SocketStream::receive(char* p, size_t n, int seconds) {
  if (seconds >= 0) {
    pollfd f{s_, POLLIN, 0};
    int r = 0;
    do {
      r = ::poll(&f, 1, seconds * 1000);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return -1;  // else bytes, the end or an error: the read tells which
  }
  for (;;) {
    long r = net::recv(s_, p, n);
    if (r < 0 && net::last_error() == net::kWsaInterrupted) continue;
    return r > 0 ? r : 0;
  }
}

bool SocketStream::send(std::string_view bytes) { return net::send_all(s_, bytes.data(), bytes.size()); }

}  // namespace quen
