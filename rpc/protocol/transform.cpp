/*
 * Reads one-byte keys from text or the environment and applies the data-area encryption step.
 */
#include "zelrpc/transform.h"

#include <cstdlib>

namespace zelrpc {

bool parse_key(const char* text, uint8_t& key) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hex and leading-zero octal, so "017" gives 15.
  long v = std::strtol(text, &end, 0);
  if (*end != '\0' || v < 0 || v > 255) return false;
  key = static_cast<uint8_t>(v);
  return true;
}

uint8_t key_from_environment(const char* variable, uint8_t fallback, bool* valid) {
  if (valid != nullptr) *valid = true;
  const char* text = std::getenv(variable);
  // An unset or empty variable is no error: valid stays true.
  if (text == nullptr || *text == '\0') return fallback;
  uint8_t key = fallback;
  if (!parse_key(text, key)) {
    if (valid != nullptr) *valid = false;
    return fallback;
  }
  return key;
}

bool apply_encryption(int type, uint8_t* data, size_t length, uint8_t key) {
  switch (type) {
    case 0: return true;
    case 1:
      // XOR with the same key undoes itself.
      for (size_t i = 0; i < length; ++i) data[i] ^= key;
      return true;
    default: return false;
  }
}

}  // namespace zelrpc
