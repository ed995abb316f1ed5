// The library's process-wide state, in one place: the connection table, the send buffer, the
// receive framer (the process-wide receive buffer), the sequence counter, the packet settings
// and the trace level. Not locked: calls come from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/net/net.h"
#include "zelrpc/codec.h"
#include "zelrpc/framer.h"
#include "zelrpc32.h"

namespace zelrpc {

inline constexpr size_t kInitialBuffer = kHeaderSize + 8192;  // 8216
inline constexpr int kTableSize = OVRPC_MAX_CONNECTIONS + 1;  // entry 0 is never a connection

struct Connection {
  bool in_use = false;
  bool open = false;
  int transport = OVRPC_TCP;
  int version = 1;
  int negotiate = 1;
  platform::net::Socket socket = platform::net::kInvalidSocket;
  std::unique_ptr<platform::net::Pipe> pipe;
  std::vector<uint8_t> surplus;  // bytes that arrived past this connection's last packet
  // The receive limit the socket holds, so that it is set only when a call's wait changes.
  bool receive_limit_set = false;
  bool receive_unlimited = false;
  timeval receive_limit{};
};

struct SendBuffer {
  uint8_t* p = nullptr;
  size_t capacity = 0;
  int shrink_counter = 0;
};

struct PacketSettings {
  int32_t compression_threshold = 0;
  int32_t encryption_state = 0;  // 0 off, 1 use encryption_type, 2 follow the last received packet
  int32_t encryption_type = 0;   // 0 none, 1 XOR
  int32_t last_encryption_type = 0;
  int32_t current_version = 1;  // the version the next packet is built with
  int32_t negotiate = 1;        // take the version from the next reply's header
};

struct State {
  int32_t trace_level = 0;  // first, so the trace test stays one load
  Connection table[kTableSize];
  SendBuffer send;
  Framer recv{OVRPC_TCP};
  int recv_shrink_counter = 0;
  size_t recv_pending_shrink = 0;  // size of the last packet unpacked, for the deferred shrink rule
  uint16_t sequence = 0;
  int default_transport = OVRPC_TCP;
  bool initialised = false;
  bool sockets = false;
  PacketSettings packets;

  ~State();
};

extern State g_state;

// A call on a connection works with its version and negotiation flag; what the reply settled
// goes back to the connection after a greeting.
inline void use_version_of(const Connection& c) {
  g_state.packets.current_version = c.version;
  g_state.packets.negotiate = c.negotiate;
}
inline void keep_version_in(Connection& c) {
  c.version = g_state.packets.current_version;
  c.negotiate = g_state.packets.negotiate;
}

// ---- Parts of the library, one file each ----
// transform.cpp: encryption and the compression mark on the data area, as the settings say.
uint8_t xor_key();
int transform_outgoing(uint8_t* data, size_t length, uint8_t& compression, uint8_t& encryption);
int transform_incoming(uint8_t* data, size_t length, uint8_t compression, uint8_t encryption);

// io.cpp: bytes on a connection, with waits. Null waits without limit.
int write_all(Connection& c, const uint8_t* p, size_t n, const ovrpc_wait* wait);
// Reads until the receive framer holds one whole packet of connection c, taking the
// connection's surplus first and keeping what arrives past the packet as its new surplus.
int read_packet_bytes(Connection& c, const ovrpc_wait* wait, PacketView& packet);
void apply_pending_recv_shrink();
void shrink_send_buffer(size_t packet_size);
bool resize_send_buffer(size_t size);

// connect.cpp
// After a failed read or write the stream's position is unknown: a reply may still be on its
// way, and the next call would take it for its own. The transport is closed and the entry
// stays in use but not open, so every later call fails with OVRPC_NO_CONNECTION until the
// owner closes it.
void break_connection(Connection& c, int status);
int check_in_use(int32_t conn, const char* who);
int check_open(int32_t conn, const char* who);
void default_wait(ovrpc_wait* w);

}  // namespace zelrpc
