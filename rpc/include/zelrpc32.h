/* zelrpc32: remote procedure calls between a client and an Orvane or Vondrel server, over TCP
 * or a local named pipe. Every function returns an int32 status (0 = success) unless noted.
 * Not thread-safe: the library keeps one send buffer, one receive buffer and one sequence
 * counter for the process; calls must come from one thread at a time. */
#ifndef ZELRPC32_H
#define ZELRPC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELRPC32_BUILD)
#define OVRPC_API __attribute__((visibility("default")))
#else
#define OVRPC_API
#endif

/* The argument records, statuses and limits that travel in packets: the protocol's own. */
#include "zelrpc/wire.h"

/* Result arrays: ovrpc_call and ovrpc_read_packet take the capacity of the result array in
 * *reply_count on entry and leave the reply's count there; a reply with more records than
 * the capacity is refused with OVRPC_BAD_ARGS. ovrpc_unpack_args takes it as `capacity`.
 *
 * A read or write that fails on a connection (OVRPC_TIMEOUT, OVRPC_NO_CONNECTION, a pipe
 * failure, no memory for the reply, a bad header) returns that status and breaks the
 * connection: the reply to a timed-out call may still arrive, and no later call may take it
 * for its own. The library closes the transport at once (the server sees the client go and
 * frees its locks); every later call on that number returns OVRPC_NO_CONNECTION until
 * ovrpc_close. A reply that was read whole but refused (a return code, bad arguments, a
 * decryption failure) leaves the connection in step and usable. */

OVRPC_API int32_t ovrpc_init(void);
OVRPC_API int32_t ovrpc_connect(const char* host, const char* service, ovrpc_wait* wait, int32_t* status);
/* Registers an already connected socket; returns its connection number, 0 when none is free. */
OVRPC_API int32_t ovrpc_add_connect(intptr_t handle);
OVRPC_API int32_t ovrpc_call(int32_t conn, const char* proc_name, int32_t arg_count, ovrpc_arg* args,
                             int32_t* reply_count, ovrpc_arg* results, ovrpc_wait* wait);
OVRPC_API int32_t ovrpc_send_packet(int32_t conn, int32_t key, int32_t arg_count, ovrpc_arg* args,
                                    const char* proc_name, ovrpc_wait* wait);
OVRPC_API int32_t ovrpc_read_packet(int32_t conn, int32_t* reply_count, ovrpc_arg* results, ovrpc_wait* wait);
OVRPC_API int32_t ovrpc_write_message(int32_t conn, ovrpc_wait* wait, const void* packet, int32_t size);
OVRPC_API int32_t ovrpc_read_message(int32_t conn, int32_t* arg_count, char** data, int32_t* message_length,
                                     int32_t* name_length, ovrpc_wait* wait);
OVRPC_API int32_t ovrpc_close(int32_t conn);
OVRPC_API int32_t ovrpc_get_transport(int32_t conn);
OVRPC_API int32_t ovrpc_set_transport(int32_t conn, int32_t transport);
/* The socket or pipe descriptor; -1 for a bad connection number. */
OVRPC_API intptr_t ovrpc_get_handle(int32_t conn);

OVRPC_API int32_t ovrpc_build_packet(int32_t transport, int32_t key, int32_t arg_count, ovrpc_arg* args,
                                     const char* proc_name, char** packet, int32_t* size);
OVRPC_API int32_t ovrpc_unpack_args(int32_t transport, char* data, int32_t message_length, int32_t* arg_count,
                                    int32_t decode_count, int32_t name_length, ovrpc_arg* results, int32_t capacity);

/* Trace level: lines at or below it go to standard error; 9 and above also dumps every packet
 * into "DEBUG_FILE" in the current directory. Returns the level set. */
OVRPC_API int32_t ovrpc_set_debug(int32_t level);

/* Process-wide packet settings. Setters return 0, or -1 when refused. The XOR key of
 * encryption type 1 is 0x5A unless the environment variable ZELRPC_XOR_KEY (0..255) says
 * otherwise; both ends must use the same key. */
OVRPC_API int32_t ovrpc_get_compression_threshold(void);
OVRPC_API int32_t ovrpc_set_compression_threshold(int32_t threshold);
OVRPC_API int32_t ovrpc_get_current_version(void);
OVRPC_API int32_t ovrpc_set_current_version(int32_t version);
OVRPC_API int32_t ovrpc_get_encryption_state(void);
OVRPC_API int32_t ovrpc_set_encryption_state(int32_t state);
OVRPC_API int32_t ovrpc_get_encryption_type(void);
OVRPC_API int32_t ovrpc_set_encryption_type(int32_t type);
OVRPC_API int32_t ovrpc_get_encryption_type_last(void);

/* Ordinal table: every export by its fixed ordinal. Entries whose function is not present
 * have a null name and function. */
typedef struct ovrpc_ordinal {
  int32_t ordinal;
  const char* name;
  void (*function)(void);
} ovrpc_ordinal;

OVRPC_API extern const ovrpc_ordinal zelrpc32_ordinals[];
OVRPC_API extern const int32_t zelrpc32_ordinal_count;

#ifdef __cplusplus
}
#endif

#endif /* ZELRPC32_H */
