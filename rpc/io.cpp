// Bytes on a connection: writing a packet, and reading until one whole packet is in the
// process-wide receive buffer, with the waits and the buffers' grow and shrink rules.
#include <algorithm>
#include <cstring>

#include "state.h"
#include "trace.h"
#include "zelrpc/alloc.h"

namespace net = platform::net;

namespace zelrpc {
namespace {

const timeval* to_timeval(const ovrpc_wait* w, timeval& tv) {
  if (w == nullptr) return nullptr;
  tv.tv_sec = w->seconds < 0 ? 0 : w->seconds;
  tv.tv_usec = w->microseconds < 0 ? 0 : w->microseconds;
  return &tv;
}

// One read of at most `room` bytes into dst. 0 with got > 0, or the status.
int read_some(Connection& c, uint8_t* dst, size_t room, const ovrpc_wait* wait, size_t& got) {
  got = 0;
  if (c.transport == OVRPC_PIPE) {
    int err = c.pipe->read(dst, room, got);
    if (err != 0 && err != net::kErrorMoreData) return OVRPC_PIPE_READ_FAILED;
    return 0;  // an empty message carries nothing; the caller reads again
  }
  // The wait rides on the socket itself, so a read is one blocking recv rather than a wait
  // and then a recv; the socket is told only when the call's wait differs from the last one.
  timeval tv;
  const timeval* limit = to_timeval(wait, tv);
  bool same = c.receive_limit_set && (limit == nullptr ? c.receive_unlimited
                                                       : !c.receive_unlimited && c.receive_limit.tv_sec == tv.tv_sec &&
                                                             c.receive_limit.tv_usec == tv.tv_usec);
  if (!same) {
    if (net::set_receive_limit(c.socket, limit) != 0) {
      OVTRACE(1, "low level read cannot set the wait errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
    c.receive_limit_set = true;
    c.receive_unlimited = limit == nullptr;
    if (limit != nullptr) c.receive_limit = tv;
  }
  for (;;) {
    OVTRACE(9, "before the recv\n");
    long n = net::recv(c.socket, dst, room);
    OVTRACE(9, "after the recv nread = %d\n", int(n));
    if (n < 0 && net::last_error() == net::kWsaInterrupted) {
      OVTRACE(9, "the read was interupted\n");
      continue;
    }
    if (n < 0 && net::last_error() == net::kWsaWouldBlock) {
      OVTRACE(1, "low level timeout error\n");
      return OVRPC_TIMEOUT;
    }
    if (n < 0) {
      OVTRACE(1, "low level read errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
    if (n == 0) {
      OVTRACE(1, "read returns 0 errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
    got = size_t(n);
    return 0;
  }
}

}  // namespace

State g_state;

State::~State() {
  for (auto& c : table) {
    if (c.socket != net::kInvalidSocket) net::close_socket(c.socket);
  }
  allocator().free(send.p);
}

bool resize_send_buffer(size_t size) {
  void* p = allocator().realloc(g_state.send.p, size);
  if (p == nullptr) return false;
  g_state.send.p = static_cast<uint8_t*>(p);
  g_state.send.capacity = size;
  return true;
}

// After a long run of packets that would fit the initial size, give the memory back.
void shrink_send_buffer(size_t packet_size) {
  SendBuffer& b = g_state.send;
  if (b.capacity <= kInitialBuffer) return;
  if (b.shrink_counter > 100) {
    size_t target = std::max(packet_size, kInitialBuffer);
    if (b.capacity != target && resize_send_buffer(target))
      OVTRACE(7, "decrease write malloc size to 0x%x\n", unsigned(target));
    b.shrink_counter = 0;
  } else {
    ++b.shrink_counter;
  }
}

// The receive buffer's shrink is applied just before the next read, never right after
// unpacking: the records just handed out point into it and must stay valid until then.
void apply_pending_recv_shrink() {
  size_t packet_size = g_state.recv_pending_shrink;
  if (packet_size == 0) return;
  g_state.recv_pending_shrink = 0;
  Framer& f = g_state.recv;
  if (f.capacity() <= kInitialBuffer) return;
  if (g_state.recv_shrink_counter > 100) {
    size_t target = std::max(packet_size, kInitialBuffer);
    if (f.capacity() != target && f.resize(target)) OVTRACE(7, "decrease read malloc size to 0x%x\n", unsigned(target));
    g_state.recv_shrink_counter = 0;
  } else {
    ++g_state.recv_shrink_counter;
  }
}

int write_all(Connection& c, const uint8_t* p, size_t n, const ovrpc_wait* wait) {
  if (c.transport == OVRPC_PIPE) {
    return c.pipe->write(p, n) == 0 ? 0 : OVRPC_PIPE_WRITE_FAILED;
  }
  size_t done = 0;
  // A request usually fits the socket's buffer at once: try that before waiting to write.
  if (long w = net::send_nowait(c.socket, p, n); w > 0) {
    done = size_t(w);
  } else if (w < 0 && net::last_error() != net::kWsaWouldBlock && net::last_error() != net::kWsaInterrupted) {
    OVTRACE(1, "low level write bombed errno=%d\n", net::last_error());
    return OVRPC_NO_CONNECTION;
  }
  timeval tv;
  while (done < n) {
    int r = net::wait(c.socket, true, to_timeval(wait, tv));
    if (r < 0) {
      if (net::last_error() == net::kWsaInterrupted) continue;
      OVTRACE(1, "low level write select bombed errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
    if (r == 0) return OVRPC_TIMEOUT;
    long w = net::send(c.socket, p + done, n - done);
    if (w > 0) {
      done += size_t(w);
    } else if (w == 0) {
      OVTRACE(1, "low level write 0 bytes written errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    } else if (net::last_error() != net::kWsaInterrupted) {
      OVTRACE(1, "low level write bombed errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
  }
  return 0;
}

int read_packet_bytes(Connection& c, const ovrpc_wait* wait, PacketView& packet) {
  apply_pending_recv_shrink();
  Framer& f = g_state.recv;
  f.clear();  // another connection's bytes were moved to its surplus when its packet was read
  f.set_transport(c.transport);
  if (!c.surplus.empty()) {
    if (!f.feed(c.surplus.data(), c.surplus.size())) return OVRPC_NO_MEMORY;
    c.surplus.clear();
  }
  int status = 0;
  for (;;) {
    Framer::Result r = f.next(packet);
    if (r == Framer::kPacket) break;
    if (r == Framer::kMalformed) {
      status = OVRPC_BAD_HEADER;
      break;
    }
    size_t missing = f.missing();
    size_t needed = f.buffered() + missing;
    if (needed > f.capacity()) {
      if (!f.resize(needed)) {
        status = OVRPC_NO_MEMORY;
        break;
      }
      OVTRACE(7, "increase read malloc size to 0x%x\n", unsigned(needed));
      g_state.recv_shrink_counter = 0;
    }
    if (f.buffered() >= size_t(kHeaderSize)) OVTRACE(6, "going to read %d more chars\n", int(missing));
    size_t room = 0;
    uint8_t* dst = f.space(missing, room);
    // Up to the header, take whatever fits (a reply and the packet after it often come
    // together); past it, exactly the rest of this packet.
    if (f.buffered() >= size_t(kHeaderSize)) room = missing;
    size_t got = 0;
    if ((status = read_some(c, dst, room, wait, got)) != 0) break;
    f.commit(got);
  }
  // Bytes past this packet stay with the connection for its next read. A read that failed
  // leaves the stream at an unknown point (a late reply would be taken by the next call), so
  // the connection is broken rather than kept.
  if (status != 0) {
    f.clear();
    break_connection(c, status);
  } else {
    f.take_rest(c.surplus);
  }
  return status;
}

}  // namespace zelrpc
