/* What travels in a packet, shared by both ends of the protocol and by the library's callers:
 * argument type codes, transports, the statuses the transport reports, the limits, and the
 * argument and wait records. Plain C, so that the library's public header can include it. */
#ifndef ZELRPC_WIRE_H
#define ZELRPC_WIRE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument type codes. */
enum {
  OVRPC_INTEGER = 0,
  OVRPC_DOUBLE = 1,
  OVRPC_STRING = 2,
  OVRPC_BINARY = 3,
  OVRPC_INT_ARRAY = 4,
  OVRPC_DOUBLE_ARRAY = 5,
  OVRPC_NAME = 6
};

/* Transports. */
enum { OVRPC_TCP = 1, OVRPC_PIPE = 2 };

/* Statuses. Servers' own statuses and socket errors (10000 and above) also pass through. */
enum {
  OVRPC_BAD_CONNECTION = 81001,
  OVRPC_NO_CONNECTION = 81002,
  OVRPC_NOT_INITIALISED = 81003,
  OVRPC_BAD_ARG_TYPE = 81004,
  OVRPC_BAD_HEADER = 81005,
  OVRPC_NO_MORE_CONNECTIONS = 81007,
  OVRPC_BAD_ARGS = 81008,
  OVRPC_NO_MEMORY = 81009,
  OVRPC_BAD_ARG_COUNT = 81010,
  OVRPC_NO_HOST = 81011,
  OVRPC_TIMEOUT = 81015,
  OVRPC_REFUSED = 81016,
  OVRPC_BAD_TRANSPORT = 81019,
  OVRPC_PIPE_WRITE_FAILED = 81021,
  OVRPC_PIPE_READ_FAILED = 81022,
  OVRPC_BAD_ENCRYPTION = 81027,
  OVRPC_BAD_COMPRESSION = 81028
};

#define OVRPC_MAX_ARGS 2048
#define OVRPC_MAX_CONNECTIONS 63
#define OVRPC_DEFAULT_PORT 31438
/* The server's pipe on a host: "\\\\" HOST OVRPC_PIPE_PATH. */
#define OVRPC_PIPE_PATH "\\PIPE\\TRELAN\\Orvane\\ovrpc"

/* Binary value: byte count and the bytes. */
typedef struct ovrpc_binary {
  int32_t count;
  char* data;
} ovrpc_binary;

/* The value of an argument record. On 64-bit platforms a pointer is 8 bytes, so the binary
 * form {count, pointer} makes the value 16 bytes wide rather than 8. */
typedef union ovrpc_value {
  int32_t i;      /* OVRPC_INTEGER */
  double d;       /* OVRPC_DOUBLE */
  char* s;        /* OVRPC_STRING, OVRPC_NAME sent: the characters */
  ovrpc_binary b; /* OVRPC_BINARY; OVRPC_NAME received as procedure name */
  int32_t* ia;    /* OVRPC_INT_ARRAY */
  double* da;     /* OVRPC_DOUBLE_ARRAY */
} ovrpc_value;

/* Argument record: type, length (characters without the terminator, bytes, or elements;
 * 1 by convention for scalars) and value. Received strings, binaries and arrays point into
 * the library's receive buffer and stay valid until the next packet is received. */
typedef struct ovrpc_arg {
  int32_t type;
  int32_t length;
  ovrpc_value value;
} ovrpc_arg;

/* Wait limit of a network operation. A null address waits without limit; {0, 0} is replaced
 * in place by the default of 300 seconds. */
typedef struct ovrpc_wait {
  int32_t seconds;
  int32_t microseconds;
} ovrpc_wait;

#ifdef __cplusplus
}
#endif

#endif /* ZELRPC_WIRE_H */
