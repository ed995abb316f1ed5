/*
 * Encodes and decodes packets. A packet is a 24-byte header of six 32-bit words, then a data area:
 * one 8-byte descriptor (length, type) per argument, then the procedure name, then each value on a
 * 4-byte boundary. Words follow the transport's byte order, while doubles are always most
 * significant byte first. pack_data and unpack_data each pick a template instantiation per
 * transport and work inside caller-owned buffers. Decoded records point into the given bytes, so
 * those bytes must outlive the records; an optional observer hears of each value.
 */
#include "zelrpc/codec.h"

#include <arpa/inet.h>
#include <bit>
#include <cstring>

namespace zelrpc {
namespace {

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8, 0 stays 0.
inline size_t align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Bytes a value occupies on the wire, or -1 for an unknown type.
long long value_size(const ovrpc_arg& a) {
  switch (a.type) {
    case OVRPC_INTEGER: return 4;
    case OVRPC_DOUBLE: return 8;
    case OVRPC_STRING:
    // Strings and names carry a terminator byte, so "abc" with length 3 takes 4 bytes.
    case OVRPC_NAME: return static_cast<long long>(a.length) + 1;
    // A binary with null data packs no bytes, whatever its count says.
    case OVRPC_BINARY: return a.value.b.data != nullptr ? a.value.b.count : 0;
    // The length is widened before multiplying, so a large int32 count cannot overflow the
    // product.
    case OVRPC_INT_ARRAY: return static_cast<long long>(a.length) * 4;
    case OVRPC_DOUBLE_ARRAY: return static_cast<long long>(a.length) * 8;
    default: return -1;
  }
}

}  // namespace

uint32_t get32(const uint8_t* p, int transport) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  // Only the pipe keeps host order; any other transport value is treated as TCP and uses network
  // order.
  return transport == OVRPC_PIPE ? v : ntohl(v);
}

void put32(uint8_t* p, uint32_t v, int transport) {
  if (transport != OVRPC_PIPE) v = htonl(v);
  std::memcpy(p, &v, 4);
}

double get_double(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  // On little-endian hosts the swap puts the most significant byte first; big-endian hosts already
  // store doubles that way.
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return std::bit_cast<double>(v);
}

void put_double(uint8_t* p, double d) {
  uint64_t v = std::bit_cast<uint64_t>(d);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

uint32_t Header::word(int i) const {
  switch (i) {
    // Word 0 puts magic in the top byte, version below it and sequence in the low half, so version
    // 1 with sequence 5 sets the low 24 bits to 0x010005.
    case 0: return uint32_t{magic} << 24 | uint32_t{version} << 16 | sequence;
    case 1: return message_length;
    case 2: return key;
    case 3: return uint32_t{high_version} << 24 | uint32_t{compression} << 16 | uint32_t{encryption} << 8 | word3_low;
    case 4: return static_cast<uint32_t>(return_code);
    // Any index other than 0 to 4 yields word 5, the argument count over the name length.
    default: return uint32_t{arg_count} << 16 | name_length;
  }
}

void encode_header(const Header& h, int transport, uint8_t* out) {
  for (int i = 0; i < 6; ++i) put32(out + 4 * i, h.word(i), transport);
}

// The shifts here mirror word(), so a field moved in one must move in the other.
Header decode_header(const uint8_t* in, int transport) {
  uint32_t w[6];
  for (int i = 0; i < 6; ++i) w[i] = get32(in + 4 * i, transport);
  Header h;
  h.magic = static_cast<uint8_t>(w[0] >> 24);
  h.version = static_cast<uint8_t>(w[0] >> 16);
  h.sequence = static_cast<uint16_t>(w[0]);
  h.message_length = w[1];
  h.key = w[2];
  h.high_version = static_cast<uint8_t>(w[3] >> 24);
  h.compression = static_cast<uint8_t>(w[3] >> 16);
  h.encryption = static_cast<uint8_t>(w[3] >> 8);
  h.word3_low = static_cast<uint8_t>(w[3]);
  h.return_code = static_cast<int32_t>(w[4]);
  h.arg_count = static_cast<uint16_t>(w[5] >> 16);
  h.name_length = static_cast<uint16_t>(w[5]);
  return h;
}

int check_header(const Header& h) {
  // Only the magic byte and version are checked; the length limit is left to the caller, as
  // Framer::next does.
  if (h.magic != kMagic || (h.version != 1 && h.version != 2)) return OVRPC_BAD_HEADER;
  return 0;
}

namespace {

// The byte order is fixed per instantiation, so the per-value work carries no transport test.
template <int transport>
int pack_impl(int arg_count, const ovrpc_arg* args, const char* proc_name, PackArea& area, size_t& message_length,
              CodecObserver* obs) {
  // Refuses a negative count, more than OVRPC_MAX_ARGS arguments, or a null array when there are
  // arguments to pack.
  if (arg_count < 0 || arg_count > OVRPC_MAX_ARGS || (arg_count > 0 && args == nullptr)) return OVRPC_BAD_ARGS;
  size_t name_len = proc_name != nullptr ? std::strlen(proc_name) : 0;
  // With 2 arguments and the name "foo", the descriptors take 16 bytes and the name ends at 19, so
  // the first value starts at align4(19) = 20. The name gets no terminator; its length travels in
  // the header.
  size_t pos = size_t(arg_count) * 8 + name_len;
  // grow() may move area.data, so pointers into the area are taken only after the last grow of
  // each step.
  if (pos > area.capacity && !area.grow(pos)) return OVRPC_NO_MEMORY;
  if (name_len > 0) std::memcpy(area.data + size_t(arg_count) * 8, proc_name, name_len);

  for (int i = 0; i < arg_count; ++i) {
    const ovrpc_arg& a = args[i];
    long long need = value_size(a);
    if (need < 0) return OVRPC_BAD_ARG_TYPE;
    // For strings, names and arrays the length sets the byte count, so a negative one is refused;
    // scalars and binaries ignore it for sizing.
    if (a.length < 0 && a.type != OVRPC_INTEGER && a.type != OVRPC_DOUBLE && a.type != OVRPC_BINARY) {
      return OVRPC_BAD_ARG_TYPE;
    }
    if (a.type == OVRPC_BINARY && a.value.b.data != nullptr && a.value.b.count < 0) return OVRPC_BAD_ARG_TYPE;
    pos = align4(pos);
    size_t end = pos + static_cast<size_t>(need);
    if (end > area.capacity && !area.grow(end)) return OVRPC_NO_MEMORY;
    uint8_t* p = area.data + pos;
    // The descriptor records the caller's length, so scalars send whatever length was set. A
    // binary with data records its byte count instead.
    int32_t count = a.length;
    switch (a.type) {
      case OVRPC_INTEGER: put32(p, static_cast<uint32_t>(a.value.i), transport); break;
      case OVRPC_DOUBLE: put_double(p, a.value.d); break;
      case OVRPC_STRING:
      case OVRPC_NAME:
        if (a.length > 0) {
          if (a.value.s == nullptr) return OVRPC_BAD_ARG_TYPE;
          std::memcpy(p, a.value.s, size_t(a.length));
        }
        // The terminator is written even for an empty string, which is why value_size counts
        // length + 1.
        p[a.length] = 0;
        break;
      case OVRPC_BINARY:
        if (a.value.b.data != nullptr) {
          count = a.value.b.count;
          std::memcpy(p, a.value.b.data, size_t(count));
        }
        break;
      case OVRPC_INT_ARRAY:
        if (a.length > 0 && a.value.ia == nullptr) return OVRPC_BAD_ARG_TYPE;
        for (int32_t k = 0; k < a.length; ++k)
          put32(p + 4 * size_t(k), static_cast<uint32_t>(a.value.ia[k]), transport);
        break;
      case OVRPC_DOUBLE_ARRAY:
        if (a.length > 0 && a.value.da == nullptr) return OVRPC_BAD_ARG_TYPE;
        for (int32_t k = 0; k < a.length; ++k) put_double(p + 8 * size_t(k), a.value.da[k]);
        break;
    }
    // Descriptor i holds the count and then the type, both in the transport's word order.
    put32(area.data + 8 * size_t(i), static_cast<uint32_t>(count), transport);
    put32(area.data + 8 * size_t(i) + 4, static_cast<uint32_t>(a.type), transport);
    if (obs) obs->packed_value(i, pos, end);
    pos = end;
  }
  // The length ends at the last value, unpadded; the padding is only added before a following
  // value.
  message_length = pos;
  return 0;
}

template <int transport>
int unpack_impl(uint8_t* data, int32_t message_length, int32_t decode_count, int32_t name_length, ovrpc_arg* results,
                int32_t capacity, int32_t& arg_count, CodecObserver* obs) {
  // A data area must hold at least one byte.
  if (message_length < 1 || data == nullptr) return OVRPC_BAD_ARGS;
  if (decode_count < 0 || name_length < 0) return OVRPC_BAD_ARGS;
  // A procedure name, when present, takes one extra result record after the arguments.
  const int32_t total = decode_count + (name_length > 0 ? 1 : 0);
  if (total > capacity || (total > 0 && results == nullptr)) return OVRPC_BAD_ARGS;
  const size_t len = size_t(message_length);
  const size_t name_at = size_t(decode_count) * 8;
  size_t pos = name_at + size_t(name_length);
  // The descriptors come before the name, so this one check also keeps every descriptor read
  // inside the message.
  if (pos > len) return OVRPC_BAD_ARGS;

  for (int32_t i = 0; i < decode_count; ++i) {
    const uint8_t* d = data + 8 * size_t(i);
    int32_t length = static_cast<int32_t>(get32(d, transport));
    int32_t type = static_cast<int32_t>(get32(d + 4, transport));
    pos = align4(pos);
    ovrpc_arg& r = results[i];
    // Each record is reset first, so union members its type does not set read as zero.
    r = ovrpc_arg{};
    size_t need;
    switch (type) {
      case OVRPC_INTEGER: need = 4; break;
      case OVRPC_DOUBLE: need = 8; break;
      case OVRPC_STRING:
      // A negative length maps to SIZE_MAX, so the bounds check below refuses it.
      case OVRPC_NAME: need = length < 0 ? SIZE_MAX : size_t(length) + 1; break;
      case OVRPC_BINARY: need = length < 0 ? SIZE_MAX : size_t(length); break;
      case OVRPC_INT_ARRAY: need = length < 0 ? SIZE_MAX : size_t(length) * 4; break;
      case OVRPC_DOUBLE_ARRAY: need = length < 0 ? SIZE_MAX : size_t(length) * 8; break;
      default: return OVRPC_BAD_ARG_TYPE;
    }
    // Checking pos first keeps len - pos from wrapping when alignment moves pos past the end. For
    // example, with len 21, pos 21 aligns to 24.
    if (pos > len || need > len - pos) return OVRPC_BAD_ARGS;
    uint8_t* p = data + pos;
    switch (type) {
      case OVRPC_INTEGER: r.value.i = static_cast<int32_t>(get32(p, transport)); break;
      case OVRPC_DOUBLE: r.value.d = get_double(p); break;
      case OVRPC_STRING:
      case OVRPC_NAME:
        // The terminator is part of the value; enforce it so no reader runs past the value.
        p[length] = 0;
        // An empty string decodes to a null pointer, not to its terminator.
        r.value.s = length == 0 ? nullptr : reinterpret_cast<char*>(p);
        break;
      case OVRPC_BINARY:
        r.value.b.count = length;
        r.value.b.data = reinterpret_cast<char*>(p);
        break;
      case OVRPC_INT_ARRAY:
        if (length > 0) {
          // On the pipe the words are already in host order and are left as they lie. On TCP each
          // word is converted back into its own slot.
          if (transport != OVRPC_PIPE) {
            for (int32_t k = 0; k < length; ++k) {
              uint32_t v = get32(p + 4 * size_t(k), transport);
              std::memcpy(p + 4 * size_t(k), &v, 4);
            }
          }
          r.value.ia = reinterpret_cast<int32_t*>(p);
        }
        break;
      case OVRPC_DOUBLE_ARRAY:
        if (length > 0) {
          // Doubles are converted on every transport, since their wire order does not follow the
          // transport.
          for (int32_t k = 0; k < length; ++k) {
            double v = get_double(p + 8 * size_t(k));
            std::memcpy(p + 8 * size_t(k), &v, 8);
          }
          r.value.da = reinterpret_cast<double*>(p);
        }
        break;
    }
    r.type = type;
    r.length = length;
    // pos advances by the unpadded size; the next iteration's align4 adds the padding.
    pos += need;
    if (obs) obs->decoded_arg(i, r);
  }
  arg_count = decode_count;
  // The name is returned in binary form: data points at its bytes in place, unterminated, and
  // count and length both equal name_length.
  if (name_length > 0) {
    ovrpc_arg& r = results[decode_count];
    r = ovrpc_arg{};
    r.type = OVRPC_NAME;
    r.length = name_length;
    r.value.b.count = name_length;
    r.value.b.data = reinterpret_cast<char*>(data + name_at);
    ++arg_count;
  }
  return 0;
}

}  // namespace

int pack_data(int transport, int arg_count, const ovrpc_arg* args, const char* proc_name, PackArea& area,
              size_t& message_length, CodecObserver* obs) {
  // Any transport other than the pipe is packed as TCP, in network order.
  return transport == OVRPC_PIPE ? pack_impl<OVRPC_PIPE>(arg_count, args, proc_name, area, message_length, obs)
                                 : pack_impl<OVRPC_TCP>(arg_count, args, proc_name, area, message_length, obs);
}

int unpack_data(int transport, uint8_t* data, int32_t message_length, int32_t decode_count, int32_t name_length,
                ovrpc_arg* results, int32_t capacity, int32_t& arg_count, CodecObserver* obs) {
  return transport == OVRPC_PIPE ? unpack_impl<OVRPC_PIPE>(data, message_length, decode_count, name_length, results,
                                                           capacity, arg_count, obs)
                                 : unpack_impl<OVRPC_TCP>(data, message_length, decode_count, name_length, results,
                                                          capacity, arg_count, obs);
}

const char* status_name(int status) {
  switch (status) {
    case 0: return "OK";
    case OVRPC_BAD_CONNECTION: return "OVRPC_BAD_CONNECTION";
    case OVRPC_NO_CONNECTION: return "OVRPC_NO_CONNECTION";
    case OVRPC_NOT_INITIALISED: return "OVRPC_NOT_INITIALISED";
    case OVRPC_BAD_ARG_TYPE: return "OVRPC_BAD_ARG_TYPE";
    case OVRPC_BAD_HEADER: return "OVRPC_BAD_HEADER";
    case OVRPC_NO_MORE_CONNECTIONS: return "OVRPC_NO_MORE_CONNECTIONS";
    case OVRPC_BAD_ARGS: return "OVRPC_BAD_ARGS";
    case OVRPC_NO_MEMORY: return "OVRPC_NO_MEMORY";
    case OVRPC_BAD_ARG_COUNT: return "OVRPC_BAD_ARG_COUNT";
    case OVRPC_NO_HOST: return "OVRPC_NO_HOST";
    case OVRPC_TIMEOUT: return "OVRPC_TIMEOUT";
    case OVRPC_REFUSED: return "OVRPC_REFUSED";
    case OVRPC_BAD_TRANSPORT: return "OVRPC_BAD_TRANSPORT";
    case OVRPC_PIPE_WRITE_FAILED: return "OVRPC_PIPE_WRITE_FAILED";
    case OVRPC_PIPE_READ_FAILED: return "OVRPC_PIPE_READ_FAILED";
    case OVRPC_BAD_ENCRYPTION: return "OVRPC_BAD_ENCRYPTION";
    case OVRPC_BAD_COMPRESSION: return "OVRPC_BAD_COMPRESSION";
    default: return nullptr;
  }
}

}  // namespace zelrpc
