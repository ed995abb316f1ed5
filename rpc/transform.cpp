#include "transform.h"

#include <cstdlib>

#include "trace.h"
#include "zelrpc32.h"

namespace zelrpc {

TransformSettings g_transform;
int32_t g_current_version = 1;
int32_t g_negotiate = 1;

bool parse_xor_key(const char* text, uint8_t& key) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  if (*end != '\0' || v < 0 || v > 255) return false;
  key = static_cast<uint8_t>(v);
  return true;
}

uint8_t xor_key() {
  static const uint8_t key = [] {
    uint8_t k = kDefaultXorKey;
    if (const char* env = std::getenv("ZELRPC_XOR_KEY"); env != nullptr && !parse_xor_key(env, k)) {
      OVTRACE(1, "ZELRPC_XOR_KEY is not a number 0..255, using the default key\n");
      k = kDefaultXorKey;
    }
    return k;
  }();
  return key;
}

bool apply_encryption(int type, uint8_t* data, size_t length, uint8_t key) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = 0; i < length; ++i) data[i] ^= key;
      return true;
    default:
      return false;
  }
}

// Compression only marks the packet; the data area passes through unchanged.
static bool compress_step(uint8_t*, size_t) { return true; }
static bool decompress_step(uint8_t*, size_t) { return true; }

int transform_outgoing(uint8_t* data, size_t length, uint8_t& compression, uint8_t& encryption) {
  compression = 0;
  encryption = 0;
  int type = 0;
  if (g_transform.encryption_state == 1 && g_transform.encryption_type != 0) {
    type = g_transform.encryption_type;
  } else if (g_transform.encryption_state == 2 && g_transform.last_encryption_type != 0) {
    type = g_transform.last_encryption_type;
  }
  if (type != 0) {
    if (!apply_encryption(type, data, length, xor_key())) {
      OVTRACE(1, "send packet encryption failed, returning OVRPC_BAD_ENCRYPTION\n");
      return OVRPC_BAD_ENCRYPTION;
    }
    encryption = static_cast<uint8_t>(type);
  }
  if (g_transform.compression_threshold >= 1 && length >= size_t(g_transform.compression_threshold)) {
    if (!compress_step(data, length)) {
      OVTRACE(1, "send packet compression failed, returning OVRPC_BAD_COMPRESSION\n");
      return OVRPC_BAD_COMPRESSION;
    }
    compression = 1;
  }
  return 0;
}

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

using namespace zelrpc;

extern "C" {

int32_t ovrpc_get_compression_threshold(void) {
  OVTRACE(7, "In get compression threshold\n");
  return g_transform.compression_threshold;
}

int32_t ovrpc_set_compression_threshold(int32_t threshold) {
  OVTRACE(7, "In set compression threshold\n");
  if (g_current_version <= 2) {
    // Versions 1 and 2 cannot carry compressed packets.
    g_transform.compression_threshold = 0;
    return -1;
  }
  g_transform.compression_threshold = threshold > 0 ? (threshold + 3) & ~3 : 0;
  OVTRACE(8, "compression threshold set!\n");
  return 0;
}

int32_t ovrpc_get_current_version(void) {
  OVTRACE(7, "In get current RPC version\n");
  return g_current_version;
}

int32_t ovrpc_set_current_version(int32_t version) {
  OVTRACE(7, "In set current version\n");
  if (version != 1 && version != 2) {
    OVTRACE(8, "Error: specified version unsupported!\n");
    return -1;
  }
  g_current_version = version;
  g_negotiate = 0;
  OVTRACE(8, "current version set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_state(void) {
  OVTRACE(7, "In get encryption state\n");
  return g_transform.encryption_state;
}

int32_t ovrpc_set_encryption_state(int32_t state) {
  OVTRACE(7, "In set encryption state\n");
  if (g_current_version < 2) {
    OVTRACE(8, "Error: encryption not supported for this RPC version!\n");
    return -1;
  }
  if (state < 0 || state > 2) {
    OVTRACE(8, "Error: encryption state invalid!\n");
    return -1;
  }
  g_transform.encryption_state = state;
  OVTRACE(8, "encryption state set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_type(void) {
  OVTRACE(7, "In get encryption type\n");
  return g_transform.encryption_type;
}

int32_t ovrpc_set_encryption_type(int32_t type) {
  OVTRACE(7, "In set encryption type\n");
  if (type != 0 && type != 1) {
    OVTRACE(8, "Error: encryption type invalid!\n");
    return -1;
  }
  g_transform.encryption_type = type;
  OVTRACE(8, "encryption type set!\n");
  return 0;
}

int32_t ovrpc_get_encryption_type_last(void) {
  OVTRACE(7, "In get last encryption type\n");
  return g_transform.last_encryption_type;
}

int32_t ovrpc_set_debug(int32_t level) {
  g_trace_level = level;
  return level;
}

}  // extern "C"
