// Calls: building a packet in the send buffer, sending it, reading the reply into the receive
// buffer and unpacking its arguments where they lie.
#include <cstring>

#include "dump.h"
#include "state.h"
#include "trace.h"
#include "zelrpc/procedures.h"

namespace zelrpc {
namespace {

// Packs straight into the process-wide send buffer, past the room kept for the header, so the
// header can be written in front later without moving the data. capacity counts data bytes only,
// so kHeaderSize + capacity is the buffer's whole size.
class SendArea final : public PackArea {
 public:
  SendArea() {
    data = g_state.send.p + kHeaderSize;
    capacity = g_state.send.capacity - kHeaderSize;
  }
  // realloc may move the block, so data is re-pointed after every grow. Resetting shrink_counter
  // restarts the run of small packets that shrink_send_buffer counts before it gives memory back.
  bool grow(size_t needed) override {
    size_t size = kHeaderSize + needed;
    if (!resize_send_buffer(size)) return false;
    OVTRACE(7, "increase write malloc size to 0x%x\n", unsigned(size));
    g_state.send.shrink_counter = 0;
    data = g_state.send.p + kHeaderSize;
    capacity = needed;
    return true;
  }
};

// Writes the per-value trace lines during pack and decode. While packing, it also records where
// the secret argument's bytes lie, so the level-9 dumps can mask them.
class TraceObserver final : public CodecObserver {
 public:
  // secret_arg: the value whose bytes the packet dump hides, or -1.
  explicit TraceObserver(int secret_arg = -1) : secret_arg_(secret_arg) {}
  // size_so_far is the data-area length just after the value, so the value spans offset up to
  // size_so_far. Example: offset 40, size_so_far 52 gives hidden {40, 12}.
  void packed_value(int index, size_t offset, size_t size_so_far) override {
    OVTRACE(7, "thissize set to %d\n", int(size_so_far));
    if (index == secret_arg_) hidden = {offset, size_so_far - offset};
  }
  void decoded_arg(int i, const ovrpc_arg& a) override {
    OVTRACE(8, "length of arg %d = %d\n", i, a.length);
    OVTRACE(8, "type of arg %d = %d\n", i, a.type);
    if ((a.type == OVRPC_STRING || a.type == OVRPC_NAME) && OVTRACING(8)) {
      trace_write("char arg(0x%8x)=%s\n", unsigned(reinterpret_cast<uintptr_t>(a.value.s)),
                  a.value.s != nullptr ? a.value.s : "");
    }
  }
  Hidden hidden;

 private:
  int secret_arg_;
};

// The login's password argument, or -1. The login's code is also clear-select's, whose calls
// are too short to reach that argument.
int secret_arg(int32_t argc, const ovrpc_arg* args) {
  // argc must exceed kLoginPasswordArg so that index exists. args[0] carries the procedure code as
  // an integer.
  bool login = args != nullptr && argc > proc::kLoginPasswordArg && args[0].type == OVRPC_INTEGER &&
               args[0].value.i == proc::kLogin;
  return login ? proc::kLoginPasswordArg : -1;
}

void dump_buffer(const uint8_t* header, const uint8_t* data, size_t length, int argc, int name_len, Hidden hidden) {
  uint32_t w[6];
  raw_words(header, w);
  dump_packet(w, data, length, argc, name_len, hidden);
}

// Leaves *packet pointing into g_state.send, not at a fresh allocation. A later build, or any
// resize of the send buffer, moves or overwrites it.
int build(int32_t transport, int32_t key, int32_t argc, const ovrpc_arg* args, const char* name, uint8_t** packet,
          int32_t* size) {
  if (!g_state.initialised) return OVRPC_NOT_INITIALISED;
  OVTRACE(4, "In build packet\n");
  SendArea area;
  TraceObserver obs(secret_arg(argc, args));
  size_t length = 0;
  // The observer is passed only when tracing at level 7. Below that, obs.hidden stays empty and
  // nothing is masked.
  if (int s = pack_data(transport, argc, args, name, area, length, OVTRACING(7) ? &obs : nullptr)) return s;
  // The total, header included, must fit the int32 *size.
  if (length > size_t(INT32_MAX) - kHeaderSize) return OVRPC_BAD_ARGS;
  // Read only after pack_data, because grow may have moved the buffer.
  uint8_t* buffer = g_state.send.p;
  uint8_t* data = buffer + kHeaderSize;
  int name_len = name != nullptr ? int(std::strlen(name)) : 0;
  // This first dump shows the data before compression or encryption.
  if (OVTRACING(9)) dump_buffer(buffer, data, length, argc, name_len, obs.hidden);

  Header h;
  // May rewrite the data in place and change length. It also sets the header's compression and
  // encryption fields, so every other header field is filled only after it.
  if (int s = transform_outgoing(data, length, h.compression, h.encryption)) return s;
  h.version = static_cast<uint8_t>(g_state.packets.current_version);
  h.sequence = g_state.sequence;
  // Cycles through 0..7. ovrpc_read_message advances it too, so a full call moves it by two.
  g_state.sequence = (g_state.sequence + 1) % 8;
  h.message_length = static_cast<uint32_t>(length);
  h.key = static_cast<uint32_t>(key);
  h.arg_count = static_cast<uint16_t>(argc);
  h.name_length = static_cast<uint16_t>(name_len);
  OVTRACE(7, "message_length=%d\n", int(length));
  // The pipe form is always written first, so the level-9 dump shows it. For any other transport,
  // the same bytes are then rewritten in the TCP form and dumped again.
  encode_header(h, OVRPC_PIPE, buffer);  // host order
  if (OVTRACING(9)) dump_buffer(buffer, data, length, argc, name_len, obs.hidden);
  if (transport != OVRPC_PIPE) {
    encode_header(h, OVRPC_TCP, buffer);
    if (OVTRACING(9)) dump_buffer(buffer, data, length, argc, name_len, obs.hidden);
  }
  *packet = buffer;
  *size = static_cast<int32_t>(kHeaderSize + length);
  return 0;
}

}  // namespace
}  // namespace zelrpc

using namespace zelrpc;

extern "C" {

// *packet is written only on success. *size may already be set when a later step of build fails.
int32_t ovrpc_build_packet(int32_t transport, int32_t key, int32_t arg_count, ovrpc_arg* args, const char* proc_name,
                           char** packet, int32_t* size) {
  if (packet == nullptr || size == nullptr) return OVRPC_BAD_ARGS;
  uint8_t* p = nullptr;
  int s = build(transport, key, arg_count, args, proc_name, &p, size);
  if (s == 0) *packet = reinterpret_cast<char*>(p);
  return s;
}

// The send buffer is offered for shrinking after every write, successful or not. A packet from
// ovrpc_build_packet must not be reused once this returns, since the realloc can move it.
int32_t ovrpc_write_message(int32_t conn, ovrpc_wait* wait, const void* packet, int32_t size) {
  if (size <= 0 || packet == nullptr) return OVRPC_BAD_ARGS;
  if (int s = check_open(conn, "send packet")) return s;
  default_wait(wait);
  OVTRACE(4, "In write packet\n");
  Connection& c = g_state.table[conn];
  int s = write_all(c, static_cast<const uint8_t*>(packet), size_t(size), wait);
  // Part of the request may be on the wire: nothing that follows could be read in step.
  if (s != 0) break_connection(c, s);
  shrink_send_buffer(size_t(size));
  return s;
}

int32_t ovrpc_send_packet(int32_t conn, int32_t key, int32_t arg_count, ovrpc_arg* args, const char* proc_name,
                          ovrpc_wait* wait) {
  OVTRACE(4, "In send packet\n");
  if (int s = check_open(conn, "send packet")) return s;
  uint8_t* packet = nullptr;
  int32_t size = 0;
  // Builds with the connection's own transport, so the header's byte order matches the link.
  if (int s = build(g_state.table[conn].transport, key, arg_count, args, proc_name, &packet, &size)) return s;
  return ovrpc_write_message(conn, wait, packet, size);
}

// *data points into the process-wide receive buffer. It stays valid until the next read on any
// connection, which clears that buffer and may shrink it.
int32_t ovrpc_read_message(int32_t conn, int32_t* arg_count, char** data, int32_t* message_length, int32_t* name_length,
                           ovrpc_wait* wait) {
  if (!g_state.initialised) return OVRPC_NOT_INITIALISED;
  if (int s = check_open(conn, "read packet")) return s;
  if (arg_count == nullptr || data == nullptr || message_length == nullptr || name_length == nullptr) {
    return OVRPC_BAD_ARGS;
  }
  default_wait(wait);
  OVTRACE(7, "In read message\n");
  PacketView packet;
  if (int s = read_packet_bytes(g_state.table[conn], wait, packet)) return s;
  const Header& h = packet.header;
  // The first reply after a connect fixes the version for the process. Example: high_version 3
  // gives 2, and 1 gives 1.
  if (g_state.packets.negotiate) {
    g_state.packets.current_version = h.high_version >= 2 ? 2 : 1;
    g_state.packets.negotiate = 0;
  }
  g_state.packets.last_encryption_type = h.encryption;
  // Advanced for refused replies too, keeping step with the sender's count.
  g_state.sequence = (g_state.sequence + 1) % 8;
  OVTRACE(4, "Read resp: read of header ok\n");
  // The data area of a refused call has been read all the same, so the next packet starts in step.
  if (h.return_code != 0) {
    OVTRACE(5, "return from read_packet with status from remote =%d\n", h.return_code);
    return h.return_code;
  }
  uint8_t* area = packet.data();
  OVTRACE(6, "message_length=%d\n", int(h.message_length));
  if (OVTRACING(9)) {
    uint32_t w[6];
    for (int i = 0; i < 6; ++i) w[i] = h.word(i);
    dump_packet(w, area, h.message_length, h.arg_count, h.name_length);
  }
  // Decompresses or decrypts in place before the area is handed out.
  if (int s = transform_incoming(area, h.message_length, h.compression, h.encryption)) return s;
  *arg_count = h.arg_count;
  *data = reinterpret_cast<char*>(area);
  *message_length = static_cast<int32_t>(h.message_length);
  *name_length = h.name_length;
  return 0;
}

// The records written to results point into data. recv_pending_shrink therefore only marks the
// receive buffer for shrinking, and the shrink waits until the next read.
int32_t ovrpc_unpack_args(int32_t transport, char* data, int32_t message_length, int32_t* arg_count,
                          int32_t decode_count, int32_t name_length, ovrpc_arg* results, int32_t capacity) {
  OVTRACE(7, "In unpack packet\n");
  if (arg_count == nullptr) return OVRPC_BAD_ARGS;
  TraceObserver obs;
  int32_t out = 0;
  int s = unpack_data(transport, reinterpret_cast<uint8_t*>(data), message_length, decode_count, name_length, results,
                      capacity, out, OVTRACING(8) ? &obs : nullptr);
  if (s != 0) return s;
  *arg_count = out;
  g_state.recv_pending_shrink = kHeaderSize + size_t(message_length);
  return 0;
}

// *reply_count holds the capacity on entry. It is zeroed at once, so any failure leaves 0 there.
int32_t ovrpc_read_packet(int32_t conn, int32_t* reply_count, ovrpc_arg* results, ovrpc_wait* wait) {
  OVTRACE(7, "In read packet\n");
  if (reply_count == nullptr) return OVRPC_BAD_ARGS;
  int32_t capacity = *reply_count;
  *reply_count = 0;
  int32_t argc = 0, length = 0, name_len = 0;
  char* data = nullptr;
  if (int s = ovrpc_read_message(conn, &argc, &data, &length, &name_len, wait)) return s;
  int32_t count = argc;
  // decode_count is the header's arg count, and capacity is the caller's array size.
  if (int s =
          ovrpc_unpack_args(g_state.table[conn].transport, data, length, &count, argc, name_len, results, capacity)) {
    return s;
  }
  *reply_count = count;
  return 0;
}

// Sends with key 0, then reads the reply on the same connection. A null proc_name is allowed; the
// greeting in connect.cpp relies on it.
int32_t ovrpc_call(int32_t conn, const char* proc_name, int32_t arg_count, ovrpc_arg* args, int32_t* reply_count,
                   ovrpc_arg* results, ovrpc_wait* wait) {
  OVTRACE(4, "In ovrpc_call\n");
  if (arg_count < 0 || arg_count > OVRPC_MAX_ARGS || (arg_count > 0 && args == nullptr)) return OVRPC_BAD_ARG_COUNT;
  if (int s = check_open(conn, "ovrpc_call")) return s;
  default_wait(wait);
  // Sets the process-wide packet version from this connection before building.
  use_version_of(g_state.table[conn]);
  if (proc_name != nullptr) OVTRACE(4, "Send Req: proc_name is %s\n", proc_name);
  if (int s = ovrpc_send_packet(conn, 0, arg_count, args, proc_name, wait)) {
    OVTRACE(5, "ovrpc_call: send_packet returned %d\n", s);
    return s;
  }
  return ovrpc_read_packet(conn, reply_count, results, wait);
}

}  // extern "C"
