/*
 * Keeps received bytes in one allocator-owned buffer, with start_ marking the first byte not yet
 * handed out and end_ the end of the bytes held. next() hands out a packet only by advancing
 * start_. The bytes stay where they are until a later space(), feed() or resize() compacts them to
 * the front, which is why a PacketView lasts only until new bytes arrive.
 */
#include "zelrpc/framer.h"

#include <cstdlib>
#include <cstring>

#include "zelrpc/alloc.h"

namespace zelrpc {

Framer::Framer(int transport, size_t initial_capacity, uint32_t max_message)
    : transport_(transport), max_message_(max_message) {
  if (initial_capacity > 0) resize(initial_capacity);
}

Framer::~Framer() { allocator().free(buf_); }

bool Framer::resize(size_t capacity) {
  compact();
  if (capacity < end_) capacity = end_;
  if (capacity == capacity_) return true;
  void* p = allocator().realloc(buf_, capacity == 0 ? 1 : capacity);
  if (p == nullptr) return false;
  buf_ = static_cast<uint8_t*>(p);
  capacity_ = capacity;
  return true;
}

void Framer::compact() {
  if (start_ == 0) return;
  if (end_ > start_) std::memmove(buf_, buf_ + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
}

uint8_t* Framer::space(size_t min, size_t& room) {
  compact();
  // Grows to exactly the held bytes plus min, or plus one byte when min is 0.
  if ((capacity_ - end_ < min || buf_ == nullptr) && !resize(end_ + (min > 0 ? min : 1))) {
    room = 0;
    return nullptr;
  }
  room = capacity_ - end_;
  return buf_ + end_;
}

// Commits are capped at the free room, so a count beyond what space() offered cannot push end_
// past capacity_.
void Framer::commit(size_t n) { end_ += n < capacity_ - end_ ? n : capacity_ - end_; }

bool Framer::feed(const uint8_t* p, size_t n) {
  if (n == 0) return true;
  size_t room = 0;
  uint8_t* dst = space(n, room);
  if (dst == nullptr) return false;
  if (n > 0) std::memcpy(dst, p, n);
  commit(n);
  return true;
}

size_t Framer::missing() const {
  size_t have = buffered();
  if (have < size_t(kHeaderSize)) return size_t(kHeaderSize) - have;
  Header h = decode_header(buf_ + start_, transport_);
  size_t total = size_t(kHeaderSize) + h.message_length;
  return have < total ? total - have : 0;
}

Framer::Result Framer::next(PacketView& out, std::string* why) {
  size_t have = buffered();
  if (have < size_t(kHeaderSize)) return kNeedMore;
  Header h = decode_header(buf_ + start_, transport_);
  if (check_header(h) != 0) {
    if (why != nullptr) *why = "bad magic byte or protocol version";
    return kMalformed;
  }
  // The limit is tested before the data is awaited, so an oversized length is refused without
  // buffering it.
  if (h.message_length > max_message_) {
    if (why != nullptr) *why = "message length " + std::to_string(h.message_length) + " above the limit";
    return kMalformed;
  }
  size_t total = size_t(kHeaderSize) + h.message_length;
  if (have < total) return kNeedMore;
  out.header = h;
  out.bytes = buf_ + start_;
  out.size = total;
  start_ += total;
  return kPacket;
}

void Framer::take_rest(std::vector<uint8_t>& out) {
  if (end_ > start_) out.insert(out.end(), buf_ + start_, buf_ + end_);
  end_ = start_;
}

}  // namespace zelrpc
