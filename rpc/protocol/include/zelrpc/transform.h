// The byte-wise steps both ends apply to a data area, and the one-byte keys they share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelrpc {

// Encryption type 1 XORs the data area with one byte. Both ends read the same setting.
inline constexpr const char* kPacketKeyVariable = "ZELRPC_XOR_KEY";
inline constexpr uint8_t kDefaultPacketKey = 0x5A;
// The login password travels XOR-ed with one byte, the same setting on both ends. It keeps the
// password off a casual look at the wire and is no encryption.
inline constexpr const char* kPasswordKeyVariable = "OVCLNT_PASSWORD_KEY";
inline constexpr uint8_t kDefaultPasswordKey = 0x4B;

// A key setting: decimal, 0x-hex or 0-octal, 0..255. False for anything else.
bool parse_key(const char* text, uint8_t& key);
// The key an environment variable sets; the fallback when it is unset; `valid` (when given)
// says whether a set value could be read (a bad value also gives the fallback).
uint8_t key_from_environment(const char* variable, uint8_t fallback, bool* valid = nullptr);

// Applies one encryption type in place (XOR is its own inverse). False for an unknown type.
bool apply_encryption(int type, uint8_t* data, size_t length, uint8_t key);

}  // namespace zelrpc
