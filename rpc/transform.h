// The optional steps between packing and sending, and between receiving and decoding:
// byte-wise XOR encryption and the compression mark.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelrpc {

struct TransformSettings {
  int32_t compression_threshold = 0;
  int32_t encryption_state = 0;  // 0 off, 1 use encryption_type, 2 follow the last received packet
  int32_t encryption_type = 0;   // 0 none, 1 XOR
  int32_t last_encryption_type = 0;
};

extern TransformSettings g_transform;

// Default XOR key; ZELRPC_XOR_KEY (decimal or 0x-hex, 0..255) overrides it for the process.
inline constexpr uint8_t kDefaultXorKey = 0x5A;
uint8_t xor_key();
// Parses a key setting; false when the text is not a number in 0..255.
bool parse_xor_key(const char* text, uint8_t& key);

// Encrypts then marks compressed, as the settings say. Sets the header bytes of word 3.
// 0, OVRPC_BAD_ENCRYPTION or OVRPC_BAD_COMPRESSION.
int transform_outgoing(uint8_t* data, size_t length, uint8_t& compression, uint8_t& encryption);
// Undoes compression, then encryption, as the header bytes say.
int transform_incoming(uint8_t* data, size_t length, uint8_t compression, uint8_t encryption);
// Applies one encryption type in place (XOR is its own inverse). False for an unknown type.
bool apply_encryption(int type, uint8_t* data, size_t length, uint8_t key);

// Protocol version and negotiation flag the next packet is built with.
extern int32_t g_current_version;
extern int32_t g_negotiate;

}  // namespace zelrpc
