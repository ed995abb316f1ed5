// The packet dump of trace level 9: every packet, field by field, appended to "DEBUG_FILE".
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelrpc {

// Bytes of a data area that the dump shows as '*': a password, whose XOR-ing hides nothing.
struct Hidden {
  size_t offset = 0;
  size_t length = 0;
};

// words: the six header words to print. data: the data area as it stands. arg_count and
// name_length say how to walk the data area (they come from the packet being built or read,
// never from bytes that may be in network order).
void dump_packet(const uint32_t words[6], const uint8_t* data, size_t message_length, int arg_count, int name_length,
                 Hidden hidden = {});
// The header words as they stand in a buffer (no byte-order conversion).
void raw_words(const uint8_t* header, uint32_t words[6]);

}  // namespace zelrpc
