// The byte form of a saved property set (layout in saved_properties.md): named, typed entries
// behind a signature, a format version and a length, closed by a CRC-32. Knows nothing of the
// session: it reads and writes entries only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

enum class SavedType : uint8_t { kInt32 = 1, kBoolean = 2, kText = 3 };

struct SavedProperty {
  std::string name;  // printable ASCII, 1 to 255 characters
  SavedType type = SavedType::kInt32;
  int32_t number = 0;  // kInt32; kBoolean: -1 true, 0 false
  std::string text;    // kText: bytes in the ANSI code page
};

inline constexpr uint16_t kSavedFormatVersion = 1;

std::vector<uint8_t> encode_saved_properties(const std::vector<SavedProperty>& entries);
// A whole set around entries already in their byte form: header, body, checksum.
std::vector<uint8_t> wrap_saved_body(std::span<const uint8_t> body);

// The entries of a saved set, in their saved order; false with `error` set (a sentence saying
// what is wrong and where) when the bytes are not a whole, intact set this version reads.
bool decode_saved_properties(std::span<const uint8_t> bytes, std::vector<SavedProperty>* entries, std::string* error);

const char* saved_type_name(SavedType t);

}  // namespace tavrin
