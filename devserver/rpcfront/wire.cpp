/*
 * Turns connection bytes into requests and replies into bytes. PacketReader::next pulls bytes from
 * a Transport into the framer's buffer until a whole packet is framed, telling the ConnectionClock
 * where packets begin and end. decode_packet then checks that packet's header, decrypts its data
 * area in place and unpacks arguments that point into it, so the packet must outlive the Request.
 * Reply::encode goes the other way: it packs items into a vector that VecArea grows behind a
 * reserved header slot, then writes the header at the front.
 */
#include "devserver/rpcfront/wire.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zelrpc/transform.h"

namespace devserver::front {

namespace {

// Lets the codec pack straight into a vector: the first kHeaderSize bytes stay reserved for the
// header, and data and capacity always describe the region after them. Because resize may move the
// storage, data is reset on every grow.
class VecArea final : public zelrpc::PackArea {
 public:
  explicit VecArea(std::vector<uint8_t>& v) : v_(v) {}
  bool grow(size_t needed) override {
    v_.resize(zelrpc::kHeaderSize + needed);
    data = v_.data() + zelrpc::kHeaderSize;
    capacity = needed;
    return true;
  }

 private:
  std::vector<uint8_t>& v_;
};

}  // namespace

uint8_t packet_xor_key() {
  // Read on the first call only, from the environment, with the codec's default as fallback; the
  // function-local static makes every later call return that same byte.
  static const uint8_t key = zelrpc::key_from_environment(zelrpc::kPacketKeyVariable, zelrpc::kDefaultPacketKey);
  return key;
}

uint8_t password_xor_key() {
  static const uint8_t key = zelrpc::key_from_environment(zelrpc::kPasswordKeyVariable, zelrpc::kDefaultPasswordKey);
  return key;
}

bool Request::integer(size_t i, int32_t& v) const {
  // False when the index is past the end or the argument is not an integer; v is left untouched
  // then.
  if (i >= args.size() || args[i].type != OVRPC_INTEGER) return false;
  v = args[i].value.i;
  return true;
}

bool Request::bytes(size_t i, std::string_view& v) const {
  if (i >= args.size()) return false;
  const ovrpc_arg& a = args[i];
  // Binary arguments keep their size in value.b.count, strings and names in length, so each kind
  // is read its own way. A zero count or a null string pointer gives an empty view.
  if (a.type == OVRPC_BINARY) {
    v = a.value.b.count > 0 ? std::string_view(a.value.b.data, static_cast<size_t>(a.value.b.count))
                            : std::string_view();
    return true;
  }
  if (a.type == OVRPC_STRING || a.type == OVRPC_NAME) {
    v = a.length > 0 && a.value.s != nullptr ? std::string_view(a.value.s, static_cast<size_t>(a.length))
                                             : std::string_view();
    return true;
  }
  return false;
}

bool decode_packet(int transport, uint8_t* packet, size_t size, Request& out, std::string& why) {
  // Checks run cheapest first, each with its own reason. The length check needs the header's claim
  // to match the received bytes exactly: a packet of 24+100 bytes must claim 100.
  if (size < static_cast<size_t>(zelrpc::kHeaderSize)) {
    why = "packet shorter than its header";
    return false;
  }
  zelrpc::Header h = zelrpc::decode_header(packet, transport);
  if (zelrpc::check_header(h) != 0) {
    why = "bad magic byte or protocol version";
    return false;
  }
  if (h.message_length > kMaxMessage || h.message_length != size - zelrpc::kHeaderSize) {
    why = "message length does not match the packet";
    return false;
  }
  if (h.return_code != 0) {
    why = "a request with a return code";
    return false;
  }
  if (h.arg_count > OVRPC_MAX_ARGS) {
    why = "too many arguments";
    return false;
  }
  if (h.arg_count == 0 || h.message_length == 0) {
    why = "a request without arguments";
    return false;
  }
  out.transport = transport;
  out.version = h.version;
  uint8_t* data = packet + zelrpc::kHeaderSize;
  if (!zelrpc::apply_encryption(h.encryption, data, h.message_length, packet_xor_key())) {
    why = "unknown encryption type " + std::to_string(h.encryption);
    return false;
  }
  // Compression is a mark only: the data area travels as it is.
  out.args.assign(static_cast<size_t>(h.arg_count) + 1, ovrpc_arg{});
  int32_t count = 0;
  int rc = zelrpc::unpack_data(transport, data, static_cast<int32_t>(h.message_length), h.arg_count, h.name_length,
                               out.args.data(), static_cast<int32_t>(out.args.size()), count);
  if (rc != 0) {
    why = std::string("undecodable arguments (") + (zelrpc::status_name(rc) ? zelrpc::status_name(rc) : "?") + ")";
    return false;
  }
  // Shrinks to the records actually unpacked, so back() is the last one produced.
  out.args.resize(static_cast<size_t>(count));
  out.proc_name.clear();
  if (h.name_length > 0) {
    const ovrpc_arg& n = out.args.back();
    out.proc_name.assign(n.value.b.data, static_cast<size_t>(n.value.b.count));
    out.args.pop_back();
  }
  return true;
}

std::vector<uint8_t> Reply::encode(int transport, uint8_t version) const {
  // Each Item is mirrored into an ovrpc_arg whose pointers alias items_' strings, so this Reply
  // must stay unchanged until pack_data returns. An empty result means packing failed.
  std::vector<ovrpc_arg> args(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& it = items_[i];
    ovrpc_arg& a = args[i];
    a.type = it.type;
    if (it.type == OVRPC_INTEGER) {
      a.length = 1;
      a.value.i = it.i;
    } else if (it.type == OVRPC_STRING) {
      a.length = static_cast<int32_t>(it.bytes.size());
      a.value.s = const_cast<char*>(it.bytes.c_str());
    } else {
      a.length = static_cast<int32_t>(it.bytes.size());
      a.value.b.count = a.length;
      // A null pointer would mean "no bytes, count from the length"; give a real one.
      a.value.b.data = const_cast<char*>(it.bytes.data());
    }
  }
  std::vector<uint8_t> out;
  VecArea area(out);
  area.grow(256);
  size_t len = 0;
  int rc = zelrpc::pack_data(transport, static_cast<int>(args.size()), args.data(), nullptr, area, len);
  if (rc != 0) return {};
  // Cuts the vector to header plus packed length, dropping spare room left by grow.
  out.resize(zelrpc::kHeaderSize + len);
  zelrpc::Header h;
  // Any version other than 2 is answered as version 1.
  h.version = version == 2 ? 2 : 1;
  h.message_length = static_cast<uint32_t>(len);
  h.arg_count = static_cast<uint16_t>(args.size());
  zelrpc::encode_header(h, transport, out.data());
  return out;
}

bool Transport::hung_up() const {
  // A zero-timeout poll; only hangup and error flags count, so data waiting to be read alone gives
  // false.
  pollfd p{fd(), POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

bool Transport::readable(int seconds) const {
  pollfd p{fd(), POLLIN, 0};
  int r = 0;
  do {
    // Retries on EINTR so a signal is not taken for a timeout. A seconds of -1 gives a negative
    // timeout, which poll treats as no limit.
    r = ::poll(&p, 1, seconds * 1000);
  } while (r < 0 && errno == EINTR);
  return r != 0;  // bytes, the end or an error: the read tells which
}

long Transport::read_within(uint8_t* buf, size_t n, int seconds) {
  // A negative seconds skips the wait and blocks in read_some.
  if (seconds >= 0 && !readable(seconds)) return kTimedOut;
  return read_some(buf, n);
}

PacketReader::Result PacketReader::next(Transport& t, zelrpc::PacketView& packet, std::string& why,
                                        ConnectionClock& clock, uint32_t limit) {
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    // The framer is asked first, because bytes left over from the previous read may already hold a
    // whole packet.
    zelrpc::Framer::Result r = framer_.next(packet, &why);
    if (r == zelrpc::Framer::kPacket) {
      // What came after it has begun the next one.
      if (framer_.buffered() > 0) {
        // Leftover bytes mean the next packet began with this read, so its clock starts now rather
        // than at the next read.
        clock.packet_done();
        clock.packet_begun();
      } else {
        clock.packet_done();
      }
      return kPacket;
    }
    if (r == zelrpc::Framer::kMalformed) return kMalformed;
    const size_t held = framer_.buffered();
    const size_t missing = framer_.missing();
    // Example: 24 header bytes held and 1000 missing give whole 1024; the 1000 data bytes are
    // compared to limit, and kTooLong comes before any buffer of that size is asked for.
    const size_t whole = held + missing;  // of the header, until it is in
    if (held >= static_cast<size_t>(zelrpc::kHeaderSize)) {
      if (whole - zelrpc::kHeaderSize > limit) {
        why = "a packet of " + std::to_string(whole - zelrpc::kHeaderSize) + " data bytes, more than the " +
              std::to_string(limit) + " allowed here";
        return kTooLong;
      }
    }
    const int wait = clock.wait_seconds();
    // A zero wait means the clock's budget is spent; the clock, not why, holds the reason.
    if (wait == 0) return kSilent;
    // Between packets a chunk at a time; inside one, room for its rest, but never more than
    // twice what has come, so that memory follows the bytes that arrive rather than the claim.
    const size_t want = held == 0 ? kChunk : std::min(missing, std::max(kChunk, held));
    size_t room = 0;
    uint8_t* dst = framer_.space(want, room);
    if (dst == nullptr) {
      why = "no memory for a packet of " + std::to_string(held + missing) + " bytes";
      return kFailed;
    }
    long got = t.read_within(dst, room, wait);
    if (got == Transport::kTimedOut) return kSilent;
    if (got == 0) {
      // A close between packets is orderly; a close with part of a packet held counts as
      // malformed.
      if (held == 0) return kClosed;
      why = "connection closed inside a packet (" + std::to_string(held) + " of " + std::to_string(held + missing) +
            " bytes)";
      return kMalformed;
    }
    if (got < 0) {
      why = "read failed";
      return kFailed;
    }
    // Every read that brings bytes reports a packet as begun, including reads that continue one
    // already begun.
    clock.packet_begun();
    framer_.commit(static_cast<size_t>(got));
  }
}

}  // namespace devserver::front
