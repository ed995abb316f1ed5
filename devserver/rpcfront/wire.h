// Packets as the server sees them: reading whole packets from a connection, decoding a request
// (header checks, decryption, arguments) and encoding a reply. Built on the packet codec of
// zelrpc32, so both ends agree byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/connection_limits.h"
#include "zelrpc/codec.h"
#include "zelrpc/framer.h"

namespace devserver::front {

// The largest data area the server accepts; a 1 MiB program travels with room to spare.
inline constexpr uint32_t kMaxMessage = 64u << 20;
// Before login only the greeting and the login come: a service name, a user, a password and an
// account name or path need no more.
inline constexpr uint32_t kMaxLoginMessage = 8192;
// The byte the client library combines with each byte of the login password.
uint8_t password_xor_key();
// Encryption type 1 key, read as the library reads it.
uint8_t packet_xor_key();

// A decoded request. Its arguments point into the packet it was decoded from, which must stay
// put until the request has been handled.
struct Request {
  int transport = OVRPC_TCP;
  uint8_t version = 1;
  std::vector<ovrpc_arg> args;  // without a trailing procedure-name record
  std::string proc_name;

  size_t size() const { return args.size(); }
  bool integer(size_t i, int32_t& v) const;
  // A string, binary or name argument.
  bool bytes(size_t i, std::string_view& v) const;
};

// Decodes one whole packet (24-byte header and data area) where it lies: the data area is
// decrypted in place and the arguments point into it. False with the reason.
bool decode_packet(int transport, uint8_t* packet, size_t size, Request& out, std::string& why);

class Reply {
 public:
  struct Item {
    int type;
    int32_t i = 0;
    std::string bytes;
  };
  Reply& integer(int32_t v) {
    items_.push_back({OVRPC_INTEGER, v, {}});
    return *this;
  }
  Reply& binary(std::string_view v) {
    items_.push_back({OVRPC_BINARY, 0, std::string(v)});
    return *this;
  }
  Reply& string(std::string_view v) {
    items_.push_back({OVRPC_STRING, 0, std::string(v)});
    return *this;
  }
  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }
  const std::vector<Item>& items() const { return items_; }
  // The status: the first argument when it is an integer.
  int32_t status() const { return !items_.empty() && items_[0].type == OVRPC_INTEGER ? items_[0].i : 0; }

  // The whole packet, unencrypted, in the transport's byte order.
  std::vector<uint8_t> encode(int transport, uint8_t version) const;

 private:
  std::vector<Item> items_;
};

// A connection's bytes, whichever transport carries them.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual int kind() const = 0;  // OVRPC_TCP or OVRPC_PIPE
  // >0 bytes read, 0 when the peer closed, <0 on an error.
  virtual long read_some(uint8_t* buf, size_t n) = 0;
  // read_some, waiting at most `seconds` for the first byte (-1: as long as it takes);
  // kTimedOut when nothing came in time. By default a wait call before the read; a transport
  // that can put the limit on the read itself saves that call on every request.
  static constexpr long kTimedOut = -2;
  virtual long read_within(uint8_t* buf, size_t n, int seconds);
  virtual bool write_all(const uint8_t* p, size_t n) = 0;
  virtual int fd() const = 0;
  // Ends a blocked read from another thread.
  virtual void shutdown() = 0;
  // True when the peer has hung up (checked without waiting).
  bool hung_up() const;
  // Waits up to `seconds` for something to read; false when nothing came in time.
  bool readable(int seconds) const;
};

// Reads whole packets from a connection. Each byte is read once, into the framer's buffer,
// where the packet is handed out and decoded. A packet's buffer grows as its bytes arrive, so a
// header alone never makes the server hold the size it claims.
class PacketReader {
 public:
  enum Result { kPacket, kClosed, kMalformed, kFailed, kSilent, kTooLong };
  explicit PacketReader(int transport) : framer_(transport, 0, kMaxMessage) {}
  // Reads one whole packet of at most `limit` data bytes; it stays valid until the next call.
  // Bytes beyond it stay for the next call. Every wait is bounded by the clock, which learns
  // where packets begin and end; kSilent when one ran out, kTooLong for a header claiming more
  // than `limit`, `why` saying which (the clock says why a wait ran out).
  Result next(Transport& t, zelrpc::PacketView& packet, std::string& why, ConnectionClock& clock,
              uint32_t limit = kMaxMessage);
  // The packet begun and not yet whole: bytes in, and its size (of its header until that is in).
  size_t held() const { return framer_.buffered(); }
  size_t whole() const { return framer_.buffered() + framer_.missing(); }

 private:
  zelrpc::Framer framer_;
};

}  // namespace devserver::front
