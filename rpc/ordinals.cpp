// Every export by its fixed ordinal; callers bind by number through this table.
#include "zelrpc32.h"

extern "C" {

// Each entry holds the ordinal, the function's name made into a string by the preprocessor's #
// operator, and its address cast to one no-argument function pointer type. This lets functions of
// differing signatures share one array.
#define ORD(n, f) \
  { n, #f, reinterpret_cast<void (*)(void)>(&f) }
const ovrpc_ordinal zelrpc32_ordinals[] = {
    ORD(1, ovrpc_add_connect),
    ORD(2, ovrpc_build_packet),
    ORD(3, ovrpc_call),
    ORD(4, ovrpc_close),
    ORD(5, ovrpc_connect),
    ORD(6, ovrpc_init),
    ORD(7, ovrpc_read_message),
    ORD(8, ovrpc_read_packet),
    ORD(9, ovrpc_send_packet),
    ORD(10, ovrpc_set_debug),
    ORD(11, ovrpc_unpack_args),
    ORD(12, ovrpc_write_message),
    ORD(13, ovrpc_set_transport),
    ORD(14, ovrpc_get_transport),
    ORD(15, ovrpc_get_handle),
    ORD(16, ovrpc_get_compression_threshold),
    ORD(17, ovrpc_get_current_version),
    ORD(18, ovrpc_get_encryption_state),
    ORD(19, ovrpc_get_encryption_type),
    ORD(20, ovrpc_get_encryption_type_last),
    ORD(21, ovrpc_set_compression_threshold),
    ORD(22, ovrpc_set_current_version),
    ORD(23, ovrpc_set_encryption_state),
    ORD(24, ovrpc_set_encryption_type),
};
#undef ORD
// The count is derived from the array's size, so adding an entry needs no other edit.
const int32_t zelrpc32_ordinal_count = sizeof zelrpc32_ordinals / sizeof zelrpc32_ordinals[0];

}  // extern "C"
