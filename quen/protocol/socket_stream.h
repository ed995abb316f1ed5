// The Stream of a connected socket for devserver's request front. The ODBC driver has its own
// (quen/odbc/link.cpp), whose every wait is bounded and can be cancelled. This is I/O: it is a
// library of its own (quen_socket) beside the protocol, which stays free of I/O.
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
