/*
 * Reads and writes length-prefixed frames over a caller's Stream. append_frame and write_frame put
 * a four-byte big-endian length before the body, and write_frame sends both in one call.
 * read_frame takes the header, checks its length against `limit`, then fills the body. read_exact
 * serves both read_frame and skip_bytes: it turns receive's -1 and 0 into kSilent and kClosed and
 * adds each byte read to FrameRead::got.
 */
#include "quen/protocol/frames.h"

#include <algorithm>

namespace quen {

namespace {

enum class Got { kAll, kClosed, kSilent };

// Reads n bytes, counting them in `got`; each wait for more may last `seconds`.
Got read_exact(Stream& in, char* p, size_t n, int seconds, size_t& got) {
  // receive may return fewer bytes than asked, so this loops, and each pass gets its own wait of
  // `seconds`. For example, a header that arrives as 1 byte and then 3 bytes takes two passes.
  while (n > 0) {
    long r = in.receive(p, n, seconds);
    if (r < 0) return Got::kSilent;
    if (r == 0) return Got::kClosed;
    p += r;
    n -= static_cast<size_t>(r);
    got += static_cast<size_t>(r);
  }
  return Got::kAll;
}

}  // namespace

void append_frame(std::string& out, std::string_view body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  // Most significant byte first: a body of 300 bytes gets the header 00 00 01 2C.
  char h[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
  out.append(h, 4);
  out.append(body);
}

uint32_t frame_length(const unsigned char h[4]) {
  return (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | uint32_t{h[3]};
}

FrameRead read_frame(Stream& in, std::string& body, uint32_t limit, int between, int inside) {
  FrameRead f;
  auto fail = [&](Got g) {
    f.result = g == Got::kSilent ? FrameResult::kSilent : FrameResult::kClosed;
    return f;
  };
  // The first bytes may be waited for `between`; one receive usually brings the whole header,
  // and whatever it lacks is inside the frame.
  unsigned char h[4];
  long first = in.receive(reinterpret_cast<char*>(h), 4, between);
  if (first <= 0) return fail(first < 0 ? Got::kSilent : Got::kClosed);
  f.got = static_cast<size_t>(first);
  if (Got g = read_exact(in, reinterpret_cast<char*>(h) + first, 4 - f.got, inside, f.got); g != Got::kAll)
    return fail(g);
  f.length = frame_length(h);
  // The limit is checked before body is touched. So on kTooLong, body keeps what it held and got
  // is 4, which leaves exactly `length` bytes on the stream for skip_bytes.
  if (f.length > limit) {
    f.result = FrameResult::kTooLong;
    return f;
  }
  body.clear();
  while (body.size() < f.length) {
    const size_t have = body.size();
    // For example, a claimed length of 150 KiB is filled in steps of 64, 64 and 22 KiB. Each step
    // is allocated only after the one before it has arrived.
    const size_t step = std::min<size_t>(f.length - have, kFrameStep);
    body.resize(have + step);
    if (Got g = read_exact(in, body.data() + have, step, inside, f.got); g != Got::kAll) return fail(g);
  }
  return f;
}

bool skip_bytes(Stream& in, uint32_t n, int seconds) {
  char sink[65536];
  size_t got = 0;
  while (n > 0) {
    size_t k = std::min<size_t>(n, sizeof sink);
    if (read_exact(in, sink, k, seconds, got) != Got::kAll) return false;
    n -= static_cast<uint32_t>(k);
  }
  return true;
}

bool write_frame(Stream& out, std::string_view body, std::string& scratch) {
  scratch.clear();
  append_frame(scratch, body);
  return out.send(scratch);
}

}  // namespace quen
