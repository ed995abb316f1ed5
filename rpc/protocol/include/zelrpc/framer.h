// Cuts a byte stream into packets, doing no I/O itself: the owner reads into space() and
// commits what arrived (or feeds bytes it already has), then asks next() for a whole packet.
// Packets are handed out in place, so a reader that decodes them where they lie copies each
// byte once, from the socket into the framer's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelrpc/codec.h"

namespace zelrpc {

// One whole packet inside the framer's buffer, valid until the framer is next given bytes.
struct PacketView {
  Header header;
  uint8_t* bytes = nullptr;  // header and data area
  size_t size = 0;
  uint8_t* data() const { return bytes + kHeaderSize; }
  size_t data_size() const { return size - kHeaderSize; }
};

class Framer {
 public:
  enum Result { kNeedMore, kPacket, kMalformed };
  // Data areas longer than max_message are malformed; the default is the most an int32
  // length can describe together with its header.
  explicit Framer(int transport, size_t initial_capacity = 0, uint32_t max_message = uint32_t(INT32_MAX) - kHeaderSize);
  ~Framer();
  Framer(const Framer&) = delete;
  Framer& operator=(const Framer&) = delete;

  int transport() const { return transport_; }
  // The header's byte order follows the transport (a framer shared between connections).
  void set_transport(int transport) { transport_ = transport; }

  // Room for at least `min` more bytes after those held; `room` says how many fit. Bytes of
  // packets already handed out are dropped here. Null when the buffer cannot grow.
  uint8_t* space(size_t min, size_t& room);
  void commit(size_t n);
  // Copies bytes in; false when the buffer cannot grow.
  bool feed(const uint8_t* p, size_t n);

  // The next whole packet, its header decoded and checked (magic, version, length limit).
  // kNeedMore: missing() more bytes are needed first. kMalformed: `why` says what is wrong,
  // and the stream cannot be trusted any further.
  Result next(PacketView& out, std::string* why = nullptr);
  // Bytes still needed to complete the header, or the packet once the header is known.
  size_t missing() const;
  // Bytes held past the last packet handed out.
  size_t buffered() const { return end_ - start_; }
  // Moves the held bytes out (appending them to `out`), for an owner that shares one framer
  // between several streams and keeps each stream's surplus itself.
  void take_rest(std::vector<uint8_t>& out);
  void clear() { start_ = end_ = 0; }

  size_t capacity() const { return capacity_; }
  // Sets the buffer's size (never below what it holds); false when memory runs out.
  bool resize(size_t capacity);

 private:
  void compact();

  int transport_;
  uint32_t max_message_;
  uint8_t* buf_ = nullptr;
  size_t capacity_ = 0;
  size_t start_ = 0;  // first byte not yet handed out
  size_t end_ = 0;    // end of the bytes held
};

}  // namespace zelrpc
