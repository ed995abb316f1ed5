/*
 * Turns one packet into text and appends it to "DEBUG_FILE". The six header words are split into
 * their half-words and bytes, and the fourth word is read by the process's current version. The
 * data area is then walked as 8-byte argument descriptors, the procedure name, and the rest as
 * 4-byte words. Bytes inside `hidden` print as '*'. raw_words supplies the words when only an
 * encoded header buffer is at hand.
 */
#include "dump.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "state.h"

namespace zelrpc {
namespace {

// A line longer than 255 bytes is cut to 255, the buffer less its terminator. A negative n adds
// nothing.
void add(std::string& out, const char* fmt, auto... args) {
  char line[256];
  int n = snprintf(line, sizeof line, fmt, args...);
  if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// memcpy reads unaligned bytes in native order, with no byte swapping.
uint32_t raw32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void raw_words(const uint8_t* header, uint32_t words[6]) {
  for (int i = 0; i < 6; ++i) words[i] = raw32(header + 4 * i);
}

void dump_packet(const uint32_t w[6], const uint8_t* data, size_t message_length, int arg_count, int name_length,
                 Hidden hidden) {
  std::string out;
  out += "VERSION NUMBER\tSEQNO\n";
  add(out, "0x%4x\t0x%4x\n", w[0] >> 16, w[0] & 0xFFFF);
  out += "MESSAGE LENGTH\n";
  add(out, "0x%8d\n", static_cast<int>(w[1]));
  out += "MESSAGE Key\n";
  add(out, "0x%8x\n", w[2]);
  // Chosen by the process's current version, not by the packet being dumped.
  if (g_state.packets.current_version == 1) {
    out += "TIMESTAMP\n";
    add(out, "0x%8x\n", w[3]);
  } else {
    out += "HIGH VERSION\tCOMPRESSION\tENCRYPTION\n";
    add(out, "0x%2x\t0x%2x\t0x%2x\n", w[3] >> 24, (w[3] >> 16) & 0xFF, (w[3] >> 8) & 0xFF);
  }
  out += "NW RETURN CODE\n";
  add(out, "0x%8x\n", w[4]);

  // Walk only what the data area holds, whatever the counts claim.
  size_t desc_end = size_t(arg_count) * 8;
  // Example: arg_count 3 gives desc_end 24. With message_length 20, the name starts at 20 and its
  // length is cut to 0.
  size_t name_at = desc_end < message_length ? desc_end : message_length;
  size_t name_len = size_t(name_length);
  if (name_len > message_length - name_at) name_len = message_length - name_at;
  out += "NUM ARGS\tPROC NAME LEN(PROC NAME)\n";
  add(out, "0x%4x\t%x(%.*s)\n", w[5] >> 16, w[5] & 0xFFFF, static_cast<int>(name_len),
      reinterpret_cast<const char*>(data + name_at));

  out += "START OF ARG ARRAY DATA\n";
  // Each descriptor is 8 bytes, a length word then a type word. Only whole descriptors inside
  // message_length are printed.
  for (int i = 0; i < arg_count && size_t(i) * 8 + 8 <= message_length; ++i) {
    add(out, "Element %3d\tLength  \ttype\n", i);
    add(out, "\t\t0x%8x\t0x%8x\n", raw32(data + 8 * size_t(i)), raw32(data + 8 * size_t(i) + 4));
  }
  out += "ARG DATA\n";
  // Starts after the descriptors and the name, rounded up to 4. Example: 24 + 5 = 29 rounds to 32.
  // A tail shorter than 4 bytes is not printed.
  for (size_t pos = (desc_end + size_t(name_length) + 3) & ~size_t{3}; pos + 4 <= message_length; pos += 4) {
    uint8_t b[4];
    std::memcpy(b, data + pos, 4);
    for (size_t i = 0; i < 4; ++i)
      if (pos + i >= hidden.offset && pos + i < hidden.offset + hidden.length) b[i] = '*';
    add(out, "addr=0x%8x 0x%8x %c%c%c%c\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(data + pos)), raw32(b),
        b[0], b[1], b[2], b[3]);
  }
  // Opened per dump in append mode. If the open fails, the dump is dropped without a status.
  if (FILE* f = fopen("DEBUG_FILE", "a")) {
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
  }
}

}  // namespace zelrpc
