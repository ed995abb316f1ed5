// Connections, transports and calls: the process-wide state around the packet codec.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec.h"
#include "dump.h"
#include "platform/net/net.h"
#include "trace.h"
#include "transform.h"
#include "zelrpc32.h"

namespace net = platform::net;
using namespace zelrpc;

namespace {

// Both buffers start at this size, and shrink_rule never takes them below it.
constexpr size_t kInitialBuffer = kHeaderSize + 8192;  // 8216
constexpr int kTableSize = OVRPC_MAX_CONNECTIONS + 1;   // entry 0 is never a connection
// ovrpc_connect rejects a host spec of 256 characters or more, so 255 is the longest accepted.
constexpr int kHostSpecMax = 256;                       // working area, terminator included
// Number of reply records greet can receive from the greeting call.
constexpr int kGreetingCapacity = 64;

// One table entry. in_use means the number is handed out, open that its transport is connected.
// version and negotiate are copied into the process-wide g_current_version and g_negotiate at each
// ovrpc_call, so entries on different protocol versions can share the codec.
struct Connection {
  bool in_use = false;
  bool open = false;
  int transport = OVRPC_TCP;
  int version = 1;
  int negotiate = 1;
  net::Socket socket = net::kInvalidSocket;
  std::unique_ptr<net::Pipe> pipe;
  std::vector<uint8_t> surplus;  // bytes past the last packet; surplus_at marks what is consumed
  size_t surplus_at = 0;

  size_t surplus_left() const { return surplus.size() - surplus_at; }
};

// A realloc-managed block. shrink_counter counts packets since the block last grew, and a grow
// resets it.
struct Buffer {
  uint8_t* p = nullptr;
  size_t capacity = 0;
  int shrink_counter = 0;
};

// The single process-wide state. Its destructor closes any sockets still recorded in the table and
// frees both buffers when the program ends.
struct State {
  Connection table[kTableSize];
  Buffer send, recv;
  // Runs 0..7 and wraps. build stamps the current value and advances it, and ovrpc_read_message
  // advances it again, so a request sent with 0 is followed by one sent with 2.
  uint16_t sequence = 0;
  int default_transport = OVRPC_TCP;
  bool initialised = false;
  bool sockets = false;
  size_t recv_pending_shrink = 0;  // size of the last packet unpacked, for the deferred shrink rule

  ~State() {
    for (auto& c : table) {
      if (c.socket != net::kInvalidSocket) net::close_socket(c.socket);
    }
    std::free(send.p);
    std::free(recv.p);
  }
};

State g;

// A wait of zero in both fields means 300 seconds.
const ovrpc_wait kDefaultWait{300, 0};

// Rewrites the caller's structure in place when both fields are zero; a null pointer stays null
// and later waits without limit.
void default_wait(ovrpc_wait* w) {
  if (w != nullptr && w->seconds == 0 && w->microseconds == 0) *w = kDefaultWait;
}

// Null waits without limit.
const timeval* to_timeval(const ovrpc_wait* w, timeval& tv) {
  if (w == nullptr) return nullptr;
  // Negative fields clamp to 0, so a negative wait polls once instead of blocking.
  tv.tv_sec = w->seconds < 0 ? 0 : w->seconds;
  tv.tv_usec = w->microseconds < 0 ? 0 : w->microseconds;
  return &tv;
}

// Accepts 0, which ovrpc_get_transport and ovrpc_set_transport use for the default transport;
// every check on a real connection rejects 0 separately.
bool valid_number(int32_t conn) { return conn >= 0 && conn < kTableSize; }

// 0 when conn names an entry in use; else the trace line "<who> bad connection ..." and 81001.
int check_in_use(int32_t conn, const char* who) {
  if (!valid_number(conn) || conn == 0 || !g.table[conn].in_use) {
    OVTRACE(1, "%s bad connection returning BAD_CONNECTION\n", who);
    return OVRPC_BAD_CONNECTION;
  }
  return 0;
}

int check_open(int32_t conn, const char* who) {
  if (int s = check_in_use(conn, who)) return s;
  if (!g.table[conn].open) {
    OVTRACE(1, "%s unopen connection returning NO_CONNECTION\n", who);
    return OVRPC_NO_CONNECTION;
  }
  return 0;
}

// On failure realloc leaves the old block in place, so b keeps its pointer and capacity.
bool resize(Buffer& b, size_t size) {
  void* p = std::realloc(b.p, size);
  if (p == nullptr) return false;
  b.p = static_cast<uint8_t*>(p);
  b.capacity = size;
  return true;
}

// After a long run of packets that would fit the initial size, give the memory back.
void shrink_rule(Buffer& b, size_t packet_size, const char* what) {
  // The counter counts every packet, whatever its size. Counting from a reset, the 102nd call sees
  // 101 and shrinks to the larger of that packet and the initial size. For example, a 64 KiB
  // buffer and a 10000-byte packet give 10000 bytes. The counter restarts even when realloc fails.
  if (b.capacity <= kInitialBuffer) return;
  if (b.shrink_counter > 100) {
    size_t target = packet_size > kInitialBuffer ? packet_size : kInitialBuffer;
    if (b.capacity != target && resize(b, target)) OVTRACE(7, "decrease %s malloc size to 0x%x\n", what, unsigned(target));
    b.shrink_counter = 0;
  } else {
    ++b.shrink_counter;
  }
}

// The receive buffer's shrink is applied just before the next read, never right after
// unpacking: the records just handed out point into it and must stay valid until then.
void apply_pending_recv_shrink() {
  if (g.recv_pending_shrink != 0) {
    shrink_rule(g.recv, g.recv_pending_shrink, "read");
    g.recv_pending_shrink = 0;
  }
}

// Presents the send buffer past the header to the packer. grow reallocates the whole buffer and
// re-points data, so the packer must re-read data after a grow.
class SendArea final : public PackArea {
 public:
  SendArea() {
    data = g.send.p + kHeaderSize;
    capacity = g.send.capacity - kHeaderSize;
  }
  // Capacity becomes exactly what was asked for, with no headroom, and the shrink count restarts
  // since the buffer is freshly sized.
  bool grow(size_t needed) override {
    size_t size = kHeaderSize + needed;
    if (!resize(g.send, size)) return false;
    OVTRACE(7, "increase write malloc size to 0x%x\n", unsigned(size));
    g.send.shrink_counter = 0;
    data = g.send.p + kHeaderSize;
    capacity = needed;
    return true;
  }
};

// Passed to the codec only when the trace level asks for its lines, so no observer calls are made
// otherwise.
class TraceObserver final : public CodecObserver {
 public:
  void packed_value(size_t size_so_far) override { OVTRACE(7, "thissize set to %d\n", int(size_so_far)); }
  void decoded_arg(int i, const ovrpc_arg& a) override {
    OVTRACE(8, "length of arg %d = %d\n", i, a.length);
    OVTRACE(8, "type of arg %d = %d\n", i, a.type);
    if ((a.type == OVRPC_STRING || a.type == OVRPC_NAME) && OVTRACING(8)) {
      trace_write("char arg(0x%8x)=%s\n", unsigned(reinterpret_cast<uintptr_t>(a.value.s)),
                  a.value.s != nullptr ? a.value.s : "");
    }
  }
};

void dump_buffer(const uint8_t* header, const uint8_t* data, size_t length, int argc, int name_len) {
  uint32_t w[6];
  raw_words(header, w);
  dump_packet(w, data, length, argc, name_len);
}

// Packs into the shared send buffer, applies the outgoing transform in place, then writes the
// header in front of the data. The packet returned points into that buffer and is only valid until
// the next build or buffer resize. The header is first encoded in the pipe form; for any other
// transport it is encoded again over it in the TCP form, with a level-9 dump after each.
int build(int32_t transport, int32_t key, int32_t argc, const ovrpc_arg* args, const char* name, uint8_t** packet,
          int32_t* size) {
  if (!g.initialised) return OVRPC_NOT_INITIALISED;
  OVTRACE(4, "In build packet\n");
  SendArea area;
  TraceObserver obs;
  size_t length = 0;
  if (int s = pack_data(transport, argc, args, name, area, length, OVTRACING(7) ? &obs : nullptr)) return s;
  // Keeps kHeaderSize + length within int32 so *size cannot overflow.
  if (length > size_t(INT32_MAX) - kHeaderSize) return OVRPC_BAD_ARGS;
  uint8_t* data = g.send.p + kHeaderSize;
  int name_len = name != nullptr ? int(std::strlen(name)) : 0;
  if (OVTRACING(9)) dump_buffer(g.send.p, data, length, argc, name_len);

  Header h;
  if (int s = transform_outgoing(data, length, h.compression, h.encryption)) return s;
  // Set from the connection by ovrpc_call, or by negotiation in ovrpc_read_message.
  h.version = static_cast<uint8_t>(g_current_version);
  h.sequence = g.sequence;
  g.sequence = (g.sequence + 1) % 8;
  h.message_length = static_cast<uint32_t>(length);
  h.key = static_cast<uint32_t>(key);
  h.arg_count = static_cast<uint16_t>(argc);
  h.name_length = static_cast<uint16_t>(name_len);
  OVTRACE(7, "message_length=%d\n", int(length));
  encode_header(h, OVRPC_PIPE, g.send.p);  // host order
  if (OVTRACING(9)) dump_buffer(g.send.p, data, length, argc, name_len);
  if (transport != OVRPC_PIPE) {
    encode_header(h, OVRPC_TCP, g.send.p);
    if (OVTRACING(9)) dump_buffer(g.send.p, data, length, argc, name_len);
  }
  *packet = g.send.p;
  *size = static_cast<int32_t>(kHeaderSize + length);
  return 0;
}

// A pipe gets one write of the whole packet. TCP first tries a send without waiting, then loops on
// wait and send until every byte is out. Each wait is given the full timeout again, so a slow peer
// can take longer than the wait in total.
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

// Reads at least `least` and at most `most` bytes into dst, surplus bytes first.
int low_read(Connection& c, uint8_t* dst, size_t least, size_t most, const ovrpc_wait* wait, size_t& got) {
  got = 0;
  timeval tv;
  while (got < least) {
    if (c.surplus_left() > 0) {
      size_t take = std::min(c.surplus_left(), most - got);
      std::memcpy(dst + got, c.surplus.data() + c.surplus_at, take);
      c.surplus_at += take;
      got += take;
      // Once the stored surplus is used up, the vector is emptied and the offset reset so
      // surplus_left stays correct.
      if (c.surplus_left() == 0) {
        c.surplus.clear();
        c.surplus_at = 0;
      }
      continue;
    }
    if (c.transport == OVRPC_PIPE) {
      size_t n = 0;
      int err = c.pipe->read(dst + got, most - got, n);
      // kErrorMoreData counts as success, with n bytes delivered.
      if (err != 0 && err != net::kErrorMoreData) return OVRPC_PIPE_READ_FAILED;
      got += n;
      continue;
    }
    OVTRACE(9, "before the select\n");
    int r = net::wait(c.socket, false, to_timeval(wait, tv));
    OVTRACE(9, "after the select rcnt = %d\n", r);
    if (r < 0) {
      if (net::last_error() == net::kWsaInterrupted) {
        OVTRACE(9, "the select was interupted\n");
        continue;
      }
      OVTRACE(1, "low level read select error errno=%d\n", net::last_error());
      return OVRPC_NO_CONNECTION;
    }
    if (r == 0) {
      OVTRACE(1, "low level timeout error\n");
      return OVRPC_TIMEOUT;
    }
    // An interrupted recv is retried at once, without waiting again, since the wait already
    // reported data.
    for (;;) {
      OVTRACE(9, "before the recv\n");
      long n = net::recv(c.socket, dst + got, most - got);
      OVTRACE(9, "after the recv nread = %d\n", int(n));
      if (n < 0 && net::last_error() == net::kWsaInterrupted) {
        OVTRACE(9, "the read was interupted\n");
        continue;
      }
      if (n < 0) {
        OVTRACE(1, "low level read errno=%d\n", net::last_error());
        return OVRPC_NO_CONNECTION;
      }
      // Zero bytes from recv means the peer closed the stream.
      if (n == 0) {
        OVTRACE(1, "read returns 0 errno=%d\n", net::last_error());
        return OVRPC_NO_CONNECTION;
      }
      got += size_t(n);
      break;
    }
  }
  return 0;
}

// Keeps bytes that arrived past the end of a packet for the next read on this connection.
void keep_surplus(Connection& c, const uint8_t* p, size_t n) {
  if (n == 0) return;
  std::vector<uint8_t> next(p, p + n);
  next.insert(next.end(), c.surplus.begin() + static_cast<long>(c.surplus_at), c.surplus.end());
  c.surplus = std::move(next);
  c.surplus_at = 0;
}

// Clears the entry without closing a socket; close_transport closes first and then calls this.
void free_entry(Connection& c) {
  c.pipe.reset();
  c.socket = net::kInvalidSocket;
  c.surplus.clear();
  c.surplus_at = 0;
  c.open = false;
  c.in_use = false;
}

// Returns the first free number from 1 up, or 0 when the table is full. The entry starts on the
// default transport with version 1 and negotiation on, so its first reply sets the version.
int allocate_entry() {
  for (int i = 1; i < kTableSize; ++i) {
    if (!g.table[i].in_use) {
      Connection& c = g.table[i];
      free_entry(c);
      c.in_use = true;
      c.transport = g.default_transport;
      c.version = 1;
      c.negotiate = 1;
      return i;
    }
  }
  return 0;
}

// Sends the service name as one string argument with no procedure name, using the connection's
// version-1, negotiating settings. A two-record reply carries its status in record 1, which must
// be an integer. A one-record reply is a failure only when it is a nonzero integer. Any other
// count fails. A nonzero remote status becomes the connect status.
int greet(int32_t conn, const char* service, ovrpc_wait* wait) {
  ovrpc_arg arg{};
  arg.type = OVRPC_STRING;
  arg.length = static_cast<int32_t>(std::strlen(service));
  arg.value.s = const_cast<char*>(service);
  ovrpc_arg reply[kGreetingCapacity];
  int32_t count = kGreetingCapacity;
  int s = ovrpc_call(conn, nullptr, 1, &arg, &count, reply, wait);
  if (s != 0) {
    OVTRACE(5, "ovrpc_call failed with status=%d\n", s);
    return s;
  }
  if (count == 2) {
    if (reply[1].type != OVRPC_INTEGER) {
      OVTRACE(5, "ovrpc_call failed bad arg1\n");
      return OVRPC_BAD_ARGS;
    }
    if (reply[1].value.i != 0) {
      OVTRACE(5, "remote failed with error=%d\n", reply[1].value.i);
      return reply[1].value.i;
    }
    return 0;
  }
  if (count == 1) {
    if (reply[0].type == OVRPC_INTEGER && reply[0].value.i != 0) {
      OVTRACE(5, "remote failed with error=%d\n", reply[0].value.i);
      return reply[0].value.i;
    }
    return 0;
  }
  OVTRACE(5, "ovrpc_call failed wrong # arguments\n");
  return OVRPC_BAD_ARG_COUNT;
}

// The entry is freed even when closing fails; the failure is reported as OVRPC_NO_MEMORY.
int close_transport(Connection& c) {
  int failed = 0;
  if (c.transport == OVRPC_PIPE) {
    if (c.pipe && c.pipe->close() != 0) failed = 1;
  } else if (c.socket != net::kInvalidSocket) {
    if (net::close_socket(c.socket) != 0) failed = 1;
  }
  free_entry(c);
  return failed ? OVRPC_NO_MEMORY : 0;
}

// Opens the transport of a freshly allocated entry. 0 or the connect status.
int open_transport(Connection& c, const char* spec) {
  // Reads "host", "host:LAN", "host:TCP" or "host:port". Without a colon the default transport
  // applies. "srv:5000" gives TCP port 5000, "srv:abc" gives port 0 and so the service lookup, and
  // "srv:70000" or "srv:-1" gives OVRPC_NO_HOST.
  std::string host(spec);
  int transport = g.default_transport;
  int port = 0;
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    std::string after = host.substr(colon + 1);
    host.resize(colon);
    if (after == "LAN") {
      transport = OVRPC_PIPE;
    } else if (after == "TCP") {
      transport = OVRPC_TCP;
    } else {
      // Read like atoi: leading digits, anything else 0 (the default port).
      transport = OVRPC_TCP;
      long v = std::strtol(after.c_str(), nullptr, 10);
      if (v < 0 || v > 65535) return OVRPC_NO_HOST;
      port = static_cast<int>(v);
    }
  }
  if (host.empty()) return OVRPC_NO_HOST;
  c.transport = transport;

  if (transport == OVRPC_PIPE) {
    int err = 0;
    c.pipe = net::Pipe::open("\\\\" + host + "\\PIPE\\TRELAN\\Orvane\\ovrpc", err);
    return c.pipe ? 0 : OVRPC_NO_HOST;
  }
  if (!g.sockets) return OVRPC_BAD_TRANSPORT;
  uint32_t addr = 0;
  if (!net::resolve_ipv4(host, addr)) return OVRPC_NO_HOST;
  net::Socket s = net::tcp_socket();
  // The raw socket error number is returned as the connect status.
  if (s == net::kInvalidSocket) return net::last_error();
  // Port 0 means the port comes from the "ovrpc" service entry, with OVRPC_DEFAULT_PORT as
  // fallback.
  if (port == 0) port = net::service_port("ovrpc", "tcp", OVRPC_DEFAULT_PORT);
  int err = net::tcp_connect(s, addr, port);
  if (err != 0) {
    net::close_socket(s);
    if (err == net::kWsaTimedOut) return OVRPC_TIMEOUT;
    if (err == net::kWsaRefused) return OVRPC_REFUSED;
    // Timeout and refusal map to library codes; other connect errors pass through as numbers.
    return err;
  }
  c.socket = s;
  return 0;
}

}  // namespace

extern "C" {

// A second call does nothing and returns 0. Both buffers must be allocated, or neither is kept.
// Every table entry is reset, so this must run before connect, build or read.
int32_t ovrpc_init(void) {
  if (g.initialised) return 0;
  OVTRACE(4, "In rpc_init()\n");
  // Sockets are part of the C library here, so the socket layer is always present.
  g.sockets = true;
  g.send.p = static_cast<uint8_t*>(std::calloc(1, kInitialBuffer));
  g.recv.p = static_cast<uint8_t*>(std::calloc(1, kInitialBuffer));
  if (g.send.p == nullptr || g.recv.p == nullptr) {
    std::free(g.send.p);
    std::free(g.recv.p);
    g.send.p = g.recv.p = nullptr;
    return OVRPC_NO_MEMORY;
  }
  g.send.capacity = g.recv.capacity = kInitialBuffer;
  g.send.shrink_counter = g.recv.shrink_counter = 0;
  for (int i = 1; i < kTableSize; ++i) free_entry(g.table[i]);
  g.initialised = true;
  return 0;
}

// Returns the new connection number, or 0 with the reason in *status; status may be null. The
// greeting runs with version 1 and negotiation on. Its reply lets ovrpc_read_message pick version
// 2 when the peer's high version allows it, and the result is then stored in the entry.
int32_t ovrpc_connect(const char* host, const char* service, ovrpc_wait* wait, int32_t* status) {
  int32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  // Checked before initialisation, so a bad host reports OVRPC_NO_HOST even before ovrpc_init.
  if (host == nullptr || *host == '\0' || std::strlen(host) >= kHostSpecMax) {
    *status = OVRPC_NO_HOST;
    return 0;
  }
  if (!g.initialised) {
    *status = OVRPC_NOT_INITIALISED;
    return 0;
  }
  default_wait(wait);
  int conn = allocate_entry();
  if (conn == 0) {
    *status = OVRPC_NO_MORE_CONNECTIONS;
    OVTRACE(1, "connect returning NO_MORE_CONNECTIONS\n");
    return 0;
  }
  Connection& c = g.table[conn];
  if (int s = open_transport(c, host)) {
    *status = s;
    free_entry(c);
    return 0;
  }
  c.open = true;
  c.version = 1;
  c.negotiate = 1;
  if (int s = greet(conn, service != nullptr ? service : "", wait)) {
    *status = s;
    close_transport(c);
    return 0;
  }
  c.version = g_current_version;
  c.negotiate = g_negotiate;
  return conn;
}

// Adopts an already connected handle on the default transport. No greeting is sent, and the entry
// keeps version 1 with negotiation on. Returns 0 for a handle outside 0..INT32_MAX or a full
// table.
int32_t ovrpc_add_connect(intptr_t handle) {
  if (handle < 0 || handle > INT32_MAX) return 0;
  int conn = allocate_entry();
  if (conn == 0) {
    OVTRACE(1, "add connect returning NO_MORE_CONNECTIONS\n");
    return 0;
  }
  Connection& c = g.table[conn];
  // The peer speaks first; take the version from its first packet as after a connect.
  if (c.transport == OVRPC_PIPE) {
    c.pipe = std::make_unique<net::Pipe>(static_cast<int>(handle));
  } else {
    c.socket = static_cast<net::Socket>(handle);
  }
  c.open = true;
  return conn;
}

// On success *packet points into the library's send buffer, header included, and *size counts
// header plus data.
int32_t ovrpc_build_packet(int32_t transport, int32_t key, int32_t arg_count, ovrpc_arg* args,
                           const char* proc_name, char** packet, int32_t* size) {
  if (packet == nullptr || size == nullptr) return OVRPC_BAD_ARGS;
  uint8_t* p = nullptr;
  int s = build(transport, key, arg_count, args, proc_name, &p, size);
  if (s == 0) *packet = reinterpret_cast<char*>(p);
  return s;
}

int32_t ovrpc_write_message(int32_t conn, ovrpc_wait* wait, const void* packet, int32_t size) {
  if (size <= 0 || packet == nullptr) return OVRPC_BAD_ARGS;
  if (int s = check_open(conn, "send packet")) return s;
  default_wait(wait);
  OVTRACE(4, "In write packet\n");
  int s = write_all(g.table[conn], static_cast<const uint8_t*>(packet), size_t(size), wait);
  // Runs after the write, since it may reallocate the send buffer; a packet pointer from
  // ovrpc_build_packet is not valid past this call.
  shrink_rule(g.send, size_t(size), "write");
  return s;
}

int32_t ovrpc_send_packet(int32_t conn, int32_t key, int32_t arg_count, ovrpc_arg* args, const char* proc_name,
                          ovrpc_wait* wait) {
  OVTRACE(4, "In send packet\n");
  if (int s = check_open(conn, "send packet")) return s;
  uint8_t* packet = nullptr;
  int32_t size = 0;
  // Packs with the connection's own transport, so the header takes that transport's form.
  if (int s = build(g.table[conn].transport, key, arg_count, args, proc_name, &packet, &size)) return s;
  return ovrpc_write_message(conn, wait, packet, size);
}

// The data returned points into the receive buffer and stays valid until the next read shrinks or
// grows it. Order: pending shrink, header read, header check, negotiation, last encryption type,
// sequence, grow, body read or surplus, remote status, then the incoming transform in place.
int32_t ovrpc_read_message(int32_t conn, int32_t* arg_count, char** data, int32_t* message_length,
                           int32_t* name_length, ovrpc_wait* wait) {
  if (!g.initialised) return OVRPC_NOT_INITIALISED;
  if (int s = check_open(conn, "read packet")) return s;
  if (arg_count == nullptr || data == nullptr || message_length == nullptr || name_length == nullptr) {
    return OVRPC_BAD_ARGS;
  }
  default_wait(wait);
  OVTRACE(7, "In read message\n");
  apply_pending_recv_shrink();
  Connection& c = g.table[conn];
  size_t got = 0;
  // Asks for at least the header and takes up to the whole buffer, so part or all of the body, or
  // the next packet, may arrive now.
  if (int s = low_read(c, g.recv.p, kHeaderSize, g.recv.capacity, wait, got)) return s;

  Header h = decode_header(g.recv.p, c.transport);
  if (int s = check_header(h)) return s;
  // Negotiation sets the version for later packets from the peer's highest version: 2 or more
  // gives 2, else 1.
  if (g_negotiate) {
    g_current_version = h.high_version >= 2 ? 2 : 1;
    g_negotiate = 0;
  }
  g_transform.last_encryption_type = h.encryption;
  g.sequence = (g.sequence + 1) % 8;
  OVTRACE(4, "Read resp: read of header ok\n");

  // A length the int out-value cannot carry is no packet this protocol can send.
  if (h.message_length > uint32_t(INT32_MAX) - kHeaderSize) return OVRPC_BAD_HEADER;
  size_t total = kHeaderSize + size_t(h.message_length);
  // realloc keeps the bytes already read, so the header and the partial body survive the grow.
  if (total > g.recv.capacity) {
    if (!resize(g.recv, total)) return OVRPC_NO_MEMORY;
    OVTRACE(7, "increase read malloc size to 0x%x\n", unsigned(total));
    g.recv.shrink_counter = 0;
  }
  if (got < total) {
    size_t missing = total - got;
    OVTRACE(6, "going to read %d more chars\n", int(missing));
    size_t more = 0;
    // least equals most here, so this read never runs past the packet.
    if (int s = low_read(c, g.recv.p + got, missing, missing, wait, more)) return s;
  } else if (got > total) {
    keep_surplus(c, g.recv.p + total, got - total);
  }
  // The data area of a refused call is read all the same, so the next packet starts in step.
  if (h.return_code != 0) {
    OVTRACE(5, "return from read_packet with status from remote =%d\n", h.return_code);
    return h.return_code;
  }
  uint8_t* area = g.recv.p + kHeaderSize;
  OVTRACE(6, "message_length=%d\n", int(h.message_length));
  if (OVTRACING(9)) {
    uint32_t w[6];
    for (int i = 0; i < 6; ++i) w[i] = h.word(i);
    dump_packet(w, area, h.message_length, h.arg_count, h.name_length);
  }
  // Decompression and decryption run in place; on failure the output values are left unset.
  if (int s = transform_incoming(area, h.message_length, h.compression, h.encryption)) return s;
  *arg_count = h.arg_count;
  *data = reinterpret_cast<char*>(area);
  *message_length = static_cast<int32_t>(h.message_length);
  *name_length = h.name_length;
  return 0;
}

// Decodes the data area that ovrpc_read_message handed out into the results, limited to capacity
// records. It then records the packet size so the receive-buffer shrink runs at the next read, not
// while the results still point into the buffer.
int32_t ovrpc_unpack_args(int32_t transport, char* data, int32_t message_length, int32_t* arg_count,
                          int32_t decode_count, int32_t name_length, ovrpc_arg* results, int32_t capacity) {
  OVTRACE(7, "In unpack packet\n");
  if (arg_count == nullptr) return OVRPC_BAD_ARGS;
  TraceObserver obs;
  int32_t out = 0;
  int s = unpack_data(transport, reinterpret_cast<uint8_t*>(data), message_length, decode_count, name_length,
                      results, capacity, out, OVTRACING(8) ? &obs : nullptr);
  if (s != 0) return s;
  *arg_count = out;
  g.recv_pending_shrink = kHeaderSize + size_t(message_length);
  return 0;
}

// *reply_count is the capacity on entry and the record count on success; it is 0 after any
// failure.
int32_t ovrpc_read_packet(int32_t conn, int32_t* reply_count, ovrpc_arg* results, ovrpc_wait* wait) {
  OVTRACE(7, "In read packet\n");
  if (reply_count == nullptr) return OVRPC_BAD_ARGS;
  int32_t capacity = *reply_count;
  *reply_count = 0;
  int32_t argc = 0, length = 0, name_len = 0;
  char* data = nullptr;
  if (int s = ovrpc_read_message(conn, &argc, &data, &length, &name_len, wait)) return s;
  int32_t count = argc;
  if (int s = ovrpc_unpack_args(g.table[conn].transport, data, length, &count, argc, name_len, results, capacity)) {
    return s;
  }
  *reply_count = count;
  return 0;
}

// Copies the connection's version and negotiate flag into the globals, sends with key 0, then
// reads the reply. Only ovrpc_connect writes a negotiated version back into the entry, so an entry
// that still has negotiation on negotiates again on every call.
int32_t ovrpc_call(int32_t conn, const char* proc_name, int32_t arg_count, ovrpc_arg* args, int32_t* reply_count,
                   ovrpc_arg* results, ovrpc_wait* wait) {
  OVTRACE(4, "In ovrpc_call\n");
  if (arg_count < 0 || arg_count > OVRPC_MAX_ARGS || (arg_count > 0 && args == nullptr)) return OVRPC_BAD_ARG_COUNT;
  if (int s = check_open(conn, "ovrpc_call")) return s;
  default_wait(wait);
  g_current_version = g.table[conn].version;
  g_negotiate = g.table[conn].negotiate;
  if (proc_name != nullptr) OVTRACE(4, "Send Req: proc_name is %s\n", proc_name);
  if (int s = ovrpc_send_packet(conn, 0, arg_count, args, proc_name, wait)) {
    OVTRACE(5, "ovrpc_call: send_packet returned %d\n", s);
    return s;
  }
  return ovrpc_read_packet(conn, reply_count, results, wait);
}

// Needs only an entry in use, so a number that is not open can still be freed.
int32_t ovrpc_close(int32_t conn) {
  if (!g.initialised) return OVRPC_NOT_INITIALISED;
  if (int s = check_in_use(conn, "ovrpc_close")) return s;
  return close_transport(g.table[conn]);
}

int32_t ovrpc_get_transport(int32_t conn) {
  if (conn == 0) return g.default_transport;
  if (int s = check_in_use(conn, "get transport")) return s;
  return g.table[conn].transport;
}

// Number 0 sets the default for later connections. Any other number changes the entry in place,
// without reopening, and that changes how headers are encoded and read and which handle write_all
// uses.
int32_t ovrpc_set_transport(int32_t conn, int32_t transport) {
  if (conn != 0 && check_in_use(conn, "set transport") != 0) return OVRPC_BAD_CONNECTION;
  if (transport != OVRPC_TCP && transport != OVRPC_PIPE) {
    OVTRACE(1, "set transport bad transport returning BAD_TRANSPORT\n");
    return OVRPC_BAD_TRANSPORT;
  }
  if (conn == 0) {
    g.default_transport = transport;
  } else {
    g.table[conn].transport = transport;
  }
  return 0;
}

// Returns -1 for a bad number; otherwise the pipe's descriptor when a pipe is present, else the
// socket value.
intptr_t ovrpc_get_handle(int32_t conn) {
  if (!valid_number(conn) || conn == 0 || !g.table[conn].in_use) return -1;
  const Connection& c = g.table[conn];
  if (c.pipe) return c.pipe->fd();
  return c.socket;
}

// Builds one record: ordinal, the function's name as text, and its address cast to a plain
// function pointer.
#define ORD(n, f) {n, #f, reinterpret_cast<void (*)(void)>(&f)}
const ovrpc_ordinal zelrpc32_ordinals[] = {
    ORD(1, ovrpc_add_connect),
    ORD(2, ovrpc_build_packet),
    ORD(3, ovrpc_call),
    ORD(4, ovrpc_close),
    ORD(5, ovrpc_connect),
    ORD(6, ovrpc_init),
    ORD(7, ovrpc_read_message),
    ORD(8, ovrpc_read_packet),
    ORD(9, ovrpc_send_packet),
    ORD(10, ovrpc_set_debug),
    ORD(11, ovrpc_unpack_args),
    ORD(12, ovrpc_write_message),
    ORD(13, ovrpc_set_transport),
    ORD(14, ovrpc_get_transport),
    ORD(15, ovrpc_get_handle),
    ORD(16, ovrpc_get_compression_threshold),
    ORD(17, ovrpc_get_current_version),
    ORD(18, ovrpc_get_encryption_state),
    ORD(19, ovrpc_get_encryption_type),
    ORD(20, ovrpc_get_encryption_type_last),
    ORD(21, ovrpc_set_compression_threshold),
    ORD(22, ovrpc_set_current_version),
    ORD(23, ovrpc_set_encryption_state),
    ORD(24, ovrpc_set_encryption_type),
};
#undef ORD
// Counted from the array itself, so adding a record keeps the count right.
const int32_t zelrpc32_ordinal_count = sizeof zelrpc32_ordinals / sizeof zelrpc32_ordinals[0];

}  // extern "C"
