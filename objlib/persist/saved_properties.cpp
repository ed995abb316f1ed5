/*
 * Converts a list of named, typed entries into one byte set and back again, with every integer
 * stored little-endian. encode_saved_properties writes each entry into a body as a one-byte name
 * length, the name, a type byte and a value whose form depends on the type. wrap_saved_body then
 * puts a four-byte signature, a 16-bit version and a 32-bit body length in front, and appends a
 * CRC-32 of all those bytes. decode_saved_properties checks the layers in reverse order:
 * signature, header, version, exact total length and checksum. Only then does it walk the body
 * with the bounds-checked Reader. On any failure the entries stay empty and the error holds one
 * sentence.
 */
#include "objlib/persist/saved_properties.h"

#include <zlib.h>

#include <set>

namespace tavrin {

namespace {

constexpr uint8_t kSignature[4] = {'T', 'V', 'P', 'S'};
// With this 10-byte header the body starts at offset 10, so a set with no entries is 10 + 0 + 4 =
// 14 bytes long.
constexpr size_t kHeaderSize = 4 + 2 + 4;  // signature, version, body length
constexpr size_t kTrailerSize = 4;         // CRC-32

// The low byte is written first, so 0x1234 becomes the bytes 0x34, 0x12.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Starts from zlib's initial CRC value and feeds the bytes in chunks, because crc32 takes its
// length as a uInt.
uint32_t crc_of(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; a saved set is far smaller, but stay correct anyway.
  while (!bytes.empty()) {
    // Each chunk is at most 1 << 30 = 1073741824 bytes, which always fits in a uInt.
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<uint32_t>(crc);
}

// Cursor over a byte span. Each read first checks how many bytes remain; when too few are left it
// returns false without moving pos_, so callers can chain reads with && and stop at the first
// short one.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool done() const { return pos_ == b_.size(); }
  size_t pos() const { return pos_; }
  bool u8(uint8_t* v) {
    // Compares the remainder instead of adding to pos_. Since pos_ never passes the span size,
    // size - pos_ cannot wrap, and a huge n read from the data cannot overflow the check.
    if (b_.size() - pos_ < 1) return false;
    *v = b_[pos_++];
    return true;
  }
  bool u16(uint16_t* v) {
    if (b_.size() - pos_ < 2) return false;
    *v = static_cast<uint16_t>(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t* v) {
    if (b_.size() - pos_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= uint32_t{b_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool bytes(size_t n, std::string* out) {
    if (b_.size() - pos_ < n) return false;
    out->assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// Stores the message and returns false, so each failure path in the decoder is a single return
// statement.
bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

}  // namespace

// The final return is reached by any value that matches none of the three enumerators.
const char* saved_type_name(SavedType t) {
  switch (t) {
    case SavedType::kInt32: return "32-bit";
    case SavedType::kBoolean: return "boolean";
    case SavedType::kText: return "text";
  }
  return "unknown";
}

std::vector<uint8_t> encode_saved_properties(const std::vector<SavedProperty>& entries) {
  std::vector<uint8_t> body;
  for (const SavedProperty& p : entries) {
    // One length byte comes before the name bytes. The decoder rejects a zero length, so a name
    // round-trips only if it has 1 to 255 characters.
    body.push_back(static_cast<uint8_t>(p.name.size()));
    body.insert(body.end(), p.name.begin(), p.name.end());
    body.push_back(static_cast<uint8_t>(p.type));
    switch (p.type) {
      case SavedType::kInt32: put_u32(body, static_cast<uint32_t>(p.number)); break;
      // A boolean takes two bytes: 0xFFFF for any nonzero number, 0 otherwise. The decoder accepts
      // only these two values and turns 0xFFFF back into -1.
      case SavedType::kBoolean: put_u16(body, p.number != 0 ? 0xFFFF : 0); break;
      case SavedType::kText:
        // Text is a 32-bit byte count followed by the raw bytes, with no terminator.
        put_u32(body, static_cast<uint32_t>(p.text.size()));
        body.insert(body.end(), p.text.begin(), p.text.end());
        break;
    }
  }
  return wrap_saved_body(body);
}

std::vector<uint8_t> wrap_saved_body(std::span<const uint8_t> body) {
  std::vector<uint8_t> out(std::begin(kSignature), std::end(kSignature));
  put_u16(out, kSavedFormatVersion);
  put_u32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // The checksum covers everything written so far (signature, version, length and body) and is
  // appended after it.
  put_u32(out, crc_of(out));
  return out;
}

bool decode_saved_properties(std::span<const uint8_t> bytes, std::vector<SavedProperty>* entries, std::string* error) {
  entries->clear();
  // The signature is checked before any header field is read, so an unrelated file gets this
  // message rather than a truncation message.
  if (bytes.size() < 4 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return fail(error, "not a Tavrin saved property set (its first four bytes are not \"TVPS\")");
  }
  // Reads the version and body length that follow the four signature bytes.
  Reader head(bytes.subspan(4));
  uint16_t version = 0;
  uint32_t body_size = 0;
  if (!head.u16(&version) || !head.u32(&body_size)) {
    return fail(error, "the saved property set is truncated: its header is incomplete");
  }
  // Rejects version 0 and any version newer than kSavedFormatVersion; while that constant is 1,
  // only version 1 passes.
  if (version == 0 || version > kSavedFormatVersion) {
    return fail(error, "the saved property set has format version " + std::to_string(version) +
                           "; this library reads version 1 to " + std::to_string(kSavedFormatVersion));
  }
  // Example: a body_size of 20 gives whole = 10 + 20 + 4 = 34 bytes.
  const size_t whole = kHeaderSize + size_t{body_size} + kTrailerSize;
  if (bytes.size() < whole) {
    return fail(error, "the saved property set is truncated: " + std::to_string(bytes.size()) + " of " +
                           std::to_string(whole) + " bytes are present");
  }
  // Extra trailing bytes are an error rather than being ignored, so the input must be exactly
  // whole bytes long.
  if (bytes.size() > whole) {
    return fail(error, "the saved property set has " + std::to_string(bytes.size() - whole) +
                           " unexpected bytes after its end");
  }
  // The size equals whole at this point, so all four trailer bytes exist and the read cannot fail;
  // that is why its result is not checked.
  Reader crc_reader(bytes.subspan(whole - kTrailerSize));
  uint32_t crc = 0;
  crc_reader.u32(&crc);
  // Recomputes the CRC over the same range wrap_saved_body summed: everything except the last four
  // bytes.
  if (crc != crc_of(bytes.first(whole - kTrailerSize))) {
    return fail(error, "the saved property set is corrupted: its checksum does not match");
  }
  // A checksum can match by chance or be recomputed by a writer with a bug: every field is
  // still checked.
  Reader r(bytes.subspan(kHeaderSize, body_size));
  // Names seen so far in this set. A name appearing a second time rejects the whole set.
  std::set<std::string> seen;
  std::vector<SavedProperty> out;
  while (!r.done()) {
    // Gives the 1-based entry number and the entry's offset within the whole set; for example, the
    // first entry is "entry 1 (byte 10)".
    const std::string where =
        "entry " + std::to_string(out.size() + 1) + " (byte " + std::to_string(kHeaderSize + r.pos()) + ")";
    SavedProperty p;
    uint8_t name_size = 0, type = 0;
    // A zero name length is refused before any name bytes are read.
    if (!r.u8(&name_size) || name_size == 0 || !r.bytes(name_size, &p.name)) {
      return fail(error, "the saved property set is corrupted: " + where + " has no valid name");
    }
    // Only 0x20 to 0x7E pass, whether char is signed or unsigned: high bytes are either negative
    // (below 0x20) or above 0x7E.
    for (char c : p.name) {
      if (c < 0x20 || c > 0x7E)
        return fail(error, "the saved property set is corrupted: " + where + " has a name that is not printable");
    }
    if (!seen.insert(p.name).second) {
      return fail(error, "the saved property set is corrupted: \"" + p.name + "\" is saved twice");
    }
    if (!r.u8(&type)) return fail(error, "the saved property set is corrupted: " + where + " has no type");
    // Any byte is cast here; values that match no enumerator reach the default case with the raw
    // number in the message.
    p.type = static_cast<SavedType>(type);
    bool ok = false;
    switch (p.type) {
      case SavedType::kInt32: {
        uint32_t v = 0;
        ok = r.u32(&v);
        // The bits are reinterpreted, so the stored value 0xFFFFFFFF becomes -1.
        p.number = static_cast<int32_t>(v);
        break;
      }
      case SavedType::kBoolean: {
        uint16_t v = 0;
        ok = r.u16(&v) && (v == 0 || v == 0xFFFF);
        // This runs even when ok is false, but in that case p is discarded by the failure return
        // below.
        p.number = v == 0 ? 0 : -1;
        break;
      }
      case SavedType::kText: {
        uint32_t n = 0;
        // n comes from the data and can be close to 4 GiB. r.bytes checks it against the rest of
        // the body before copying anything.
        ok = r.u32(&n) && r.bytes(n, &p.text);
        break;
      }
      default:
        return fail(error, "the saved property set is corrupted: \"" + p.name + "\" has the unknown type " +
                               std::to_string(type));
    }
    if (!ok)
      return fail(error,
                  "the saved property set is corrupted: the value of \"" + p.name + "\" is incomplete or invalid");
    // Entries are kept in the order they were saved.
    out.push_back(std::move(p));
  }
  *entries = std::move(out);
  return true;
}

}  // namespace tavrin
