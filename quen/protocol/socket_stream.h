// The Stream of a connected socket, for both ends of the request channel (the ODBC driver and
// devserver's request front): the one place where frames meet the system's sockets.
#pragma once

#include <string_view>

#include "platform/net/net.h"
#include "quen/protocol/frames.h"

namespace quen {

class SocketStream final : public Stream {
 public:
  explicit SocketStream(platform::net::Socket s) : s_(s) {}

  // A wait of `seconds` (-1: none) for the first byte; reads and writes go on after interruptions.
  long receive(char* p, size_t n, int seconds) override;
  bool send(std::string_view bytes) override;

 private:
  platform::net::Socket s_;
};

}  // namespace quen
