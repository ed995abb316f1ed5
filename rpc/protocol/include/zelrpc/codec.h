// The packet codec: packing a request, checking a header, decoding a data area. Plain
// functions over caller-given buffers, shared by the library and by servers; the process-wide
// buffers, the sequence counter and the connection table belong to the library around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelrpc/wire.h"

namespace zelrpc {

inline constexpr int kHeaderSize = 24;
inline constexpr uint8_t kMagic = 0x6C;
inline constexpr int kHighVersion = 2;

struct Header {
  uint8_t magic = kMagic;
  uint8_t version = 1;
  uint16_t sequence = 0;
  uint32_t message_length = 0;
  uint32_t key = 0;
  uint8_t high_version = kHighVersion;  // word 3 bits 31-24 (the "timestamp" of version 1)
  uint8_t compression = 0;
  uint8_t encryption = 0;
  uint8_t word3_low = 0;
  int32_t return_code = 0;
  uint16_t arg_count = 0;
  uint16_t name_length = 0;

  uint32_t word(int i) const;  // the six header words in host order
};

// Writes the header in the transport's byte order (network order on TCP, host order on the pipe).
void encode_header(const Header& h, int transport, uint8_t* out);
// Reads the six words from the transport's byte order. Does no checking.
Header decode_header(const uint8_t* in, int transport);
// 0, or OVRPC_BAD_HEADER for a wrong magic byte or a version other than 1 or 2.
int check_header(const Header& h);

// 32-bit words in the transport's order; doubles most significant byte first on every transport.
uint32_t get32(const uint8_t* p, int transport);
void put32(uint8_t* p, uint32_t v, int transport);
double get_double(const uint8_t* p);
void put_double(uint8_t* p, double d);

// Observer of the codec's steps, for tracing; every member is optional.
class CodecObserver {
 public:
  virtual ~CodecObserver() = default;
  // Value `index` was packed at [offset, size_so_far) of the data area.
  virtual void packed_value(int /*index*/, size_t /*offset*/, size_t /*size_so_far*/) {}
  virtual void decoded_arg(int /*index*/, const ovrpc_arg& /*arg*/) {}
};

// Room for the data area of a packet being packed. grow() must make the area hold at least
// `needed` bytes, keeping its contents (data may move); it returns false when it cannot.
class PackArea {
 public:
  virtual ~PackArea() = default;
  uint8_t* data = nullptr;
  size_t capacity = 0;
  virtual bool grow(size_t needed) = 0;
};

// Packs descriptors, procedure name and values into area.data. On success message_length is
// the bytes used. Statuses: OVRPC_BAD_ARGS, OVRPC_BAD_ARG_TYPE, OVRPC_NO_MEMORY.
int pack_data(int transport, int arg_count, const ovrpc_arg* args, const char* proc_name, PackArea& area,
              size_t& message_length, CodecObserver* obs = nullptr);

// Decodes a data area in place: arrays are converted where they lie and the records point
// into `data`. Every descriptor and value is checked against message_length; a data area that
// does not hold what its descriptors claim is refused with OVRPC_BAD_ARGS. The decoded count
// (plus one record for a procedure name) must fit `capacity`, else OVRPC_BAD_ARGS.
// On success arg_count is decode_count, plus one when a name is present.
int unpack_data(int transport, uint8_t* data, int32_t message_length, int32_t decode_count, int32_t name_length,
                ovrpc_arg* results, int32_t capacity, int32_t& arg_count, CodecObserver* obs = nullptr);

// The name of a status ("OVRPC_TIMEOUT"), or nullptr for one the library does not make.
const char* status_name(int status);

}  // namespace zelrpc
