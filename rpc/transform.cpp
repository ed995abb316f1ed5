// The optional steps between packing and sending, and between receiving and decoding, and the
// exports that set them.
#include <cstdlib>

#include "state.h"
#include "trace.h"
#include "zelrpc/transform.h"
#include "zelrpc32.h"

namespace zelrpc {

// Reads the key once per process, on the first call, through a function-local static. The
// environment is consulted and any bad-value trace line is written only that once; later changes
// to the variable have no effect.
uint8_t xor_key() {
  static const uint8_t key = [] {
    bool valid = true;
    uint8_t k = key_from_environment(kPacketKeyVariable, kDefaultPacketKey, &valid);
    if (!valid) OVTRACE(1, "ZELRPC_XOR_KEY is not a number 0..255, using the default key\n");
    return k;
  }();
  return key;
}

// Compression only marks the packet; the data area passes through unchanged.
static bool compress_step(uint8_t*, size_t) { return true; }
static bool decompress_step(uint8_t*, size_t) { return true; }

// Picks the encryption type from the settings. State 1 uses the configured type, state 2 reuses
// the type of the last packet received, and any other state or a zero type sends plain. Both
// header bytes are zeroed first, so after an error they describe no transform. Encryption runs
// before the compression step, the reverse of transform_incoming.
int transform_outgoing(uint8_t* data, size_t length, uint8_t& compression, uint8_t& encryption) {
  const PacketSettings& ps = g_state.packets;
  compression = 0;
  encryption = 0;
  int type = 0;
  if (ps.encryption_state == 1 && ps.encryption_type != 0) {
    type = ps.encryption_type;
  } else if (ps.encryption_state == 2 && ps.last_encryption_type != 0) {
    type = ps.last_encryption_type;
  }
  if (type != 0) {
    if (!apply_encryption(type, data, length, xor_key())) {
      OVTRACE(1, "send packet encryption failed, returning OVRPC_BAD_ENCRYPTION\n");
      return OVRPC_BAD_ENCRYPTION;
    }
    encryption = static_cast<uint8_t>(type);
  }
  // A threshold of 0 or less turns the mark off; with threshold 1024, a 1024-byte data area is
  // marked and a 1020-byte one is not.
  if (ps.compression_threshold >= 1 && length >= size_t(ps.compression_threshold)) {
    if (!compress_step(data, length)) {
      OVTRACE(1, "send packet compression failed, returning OVRPC_BAD_COMPRESSION\n");
      return OVRPC_BAD_COMPRESSION;
    }
    compression = 1;
  }
  return 0;
}

// Each step runs only when its header byte is nonzero. The encryption byte is passed on as the
// type, so a value apply_encryption does not know makes this return OVRPC_BAD_ENCRYPTION.
int transform_incoming(uint8_t* data, size_t length, uint8_t compression, uint8_t encryption) {
  if (compression > 0 && !decompress_step(data, length)) {
    OVTRACE(1, "read packet decompression failed, returning OVRPC_BAD_COMPRESSION\n");
    return OVRPC_BAD_COMPRESSION;
  }
  if (encryption > 0 && !apply_encryption(encryption, data, length, xor_key())) {
    OVTRACE(1, "read packet decryption failed, returning OVRPC_BAD_ENCRYPTION\n");
    return OVRPC_BAD_ENCRYPTION;
  }
  return 0;
}

}  // namespace zelrpc

using zelrpc::g_state;

extern "C" {

int32_t ovrpc_get_compression_threshold(void) {
  OVTRACE(7, "In get compression threshold\n");
  return g_state.packets.compression_threshold;
}

int32_t ovrpc_set_compression_threshold(int32_t threshold) {
  OVTRACE(7, "In set compression threshold\n");
  if (g_state.packets.current_version <= 2) {
    // Versions 1 and 2 cannot carry compressed packets.
    g_state.packets.compression_threshold = 0;
    return -1;
  }
  // Positive thresholds round up to a multiple of 4: 5 becomes 8 and 8 stays 8; zero or a negative
  // value turns the mark off.
  g_state.packets.compression_threshold = threshold > 0 ? (threshold + 3) & ~3 : 0;
  OVTRACE(8, "compression threshold set!\n");
  return 0;
}

int32_t ovrpc_get_current_version(void) {
  OVTRACE(7, "In get current RPC version\n");
  return g_state.packets.current_version;
}

int32_t ovrpc_set_current_version(int32_t version) {
  OVTRACE(7, "In set current version\n");
  // Only versions 1 and 2 are accepted; storing one also clears the negotiate flag kept with these
  // settings.
  if (version != 1 && version != 2) {
    OVTRACE(8, "Error: specified version unsupported!\n");
    return -1;
  }
  g_state.packets.current_version = version;
  g_state.packets.negotiate = 0;
  OVTRACE(8, "current version set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_state(void) {
  OVTRACE(7, "In get encryption state\n");
  return g_state.packets.encryption_state;
}

int32_t ovrpc_set_encryption_state(int32_t state) {
  OVTRACE(7, "In set encryption state\n");
  // The version is checked before the state, so a bad state asked for on version 1 reports the
  // version error.
  if (g_state.packets.current_version < 2) {
    OVTRACE(8, "Error: encryption not supported for this RPC version!\n");
    return -1;
  }
  if (state < 0 || state > 2) {
    OVTRACE(8, "Error: encryption state invalid!\n");
    return -1;
  }
  g_state.packets.encryption_state = state;
  OVTRACE(8, "encryption state set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_type(void) {
  OVTRACE(7, "In get encryption type\n");
  return g_state.packets.encryption_type;
}

int32_t ovrpc_set_encryption_type(int32_t type) {
  OVTRACE(7, "In set encryption type\n");
  if (type != 0 && type != 1) {
    OVTRACE(8, "Error: encryption type invalid!\n");
    return -1;
  }
  g_state.packets.encryption_type = type;
  OVTRACE(8, "encryption type set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_type_last(void) {
  OVTRACE(7, "In get last encryption type\n");
  return g_state.packets.last_encryption_type;
}

// Stores the level that every OVTRACE test compares against, with no range check. 0 or a negative
// value silences levels 1 and up, and the value is returned as given.
int32_t ovrpc_set_debug(int32_t level) {
  g_state.trace_level = level;
  return level;
}

}  // extern "C"
