// Header checking and data-area decoding of received packets.
// Input: one byte choosing the transport (odd: named pipe), a 24-byte header, the data area.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zelrpc/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + zelrpc::kHeaderSize) return 0;
  int transport = (data[0] & 1) ? OVRPC_PIPE : OVRPC_TCP;
  zelrpc::Header h = zelrpc::decode_header(data + 1, transport);
  if (zelrpc::check_header(h) != 0) return 0;
  size_t length = size - 1 - zelrpc::kHeaderSize;
  // An exact-size copy, so that any read past the data area is caught.
  std::unique_ptr<uint8_t[]> area(new uint8_t[length ? length : 1]);
  if (length) std::memcpy(area.get(), data + 1 + zelrpc::kHeaderSize, length);
  int32_t capacity = h.arg_count + 1;
  std::vector<ovrpc_arg> results(static_cast<size_t>(capacity));
  int32_t count = 0;
  int s = zelrpc::unpack_data(transport, length ? area.get() : nullptr, int32_t(length), h.arg_count, h.name_length,
                              results.data(), capacity, count);
  if (s == 0) {
    // Touch every value the records point at, as a caller would.
    volatile uint8_t sink = 0;
    for (int32_t i = 0; i < count; ++i) {
      const ovrpc_arg& a = results[size_t(i)];
      const uint8_t* p = nullptr;
      size_t n = 0;
      // A name among the arguments is laid out as a string; the record appended for the
      // procedure name is laid out as a binary value.
      int type = a.type == OVRPC_NAME && i >= h.arg_count ? OVRPC_BINARY : a.type;
      switch (type) {
        case OVRPC_STRING:
        case OVRPC_NAME:
          p = reinterpret_cast<const uint8_t*>(a.value.s);
          n = p ? size_t(a.length) + 1 : 0;
          break;
        case OVRPC_BINARY:
          p = reinterpret_cast<const uint8_t*>(a.value.b.data);
          n = size_t(a.value.b.count);
          break;
        case OVRPC_INT_ARRAY:
          p = reinterpret_cast<const uint8_t*>(a.value.ia);
          n = p ? size_t(a.length) * 4 : 0;
          break;
        case OVRPC_DOUBLE_ARRAY:
          p = reinterpret_cast<const uint8_t*>(a.value.da);
          n = p ? size_t(a.length) * 8 : 0;
          break;
        default: break;
      }
      for (size_t k = 0; k < n; ++k) sink = sink ^ p[k];
    }
    (void)sink;
  }
  return 0;
}
