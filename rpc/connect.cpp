// Starting the library, and a connection's life: open its transport, greet the server
// program, close it; the connection table's checks and the transport settings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "state.h"
#include "trace.h"
#include "zelrpc/alloc.h"

namespace net = platform::net;

namespace zelrpc {
namespace {

// Host specs of this length or longer are refused by ovrpc_connect with OVRPC_NO_HOST.
constexpr int kHostSpecMax = 256;  // working area, terminator included
constexpr int kGreetingCapacity = 64;
// Three hundred seconds, put in place of a wait whose fields are both zero.
const ovrpc_wait kDefaultWait{300, 0};

// Entry 0 is never handed out. Connection number 0 means "none" from connect and "the default" to
// the transport calls.
bool valid_number(int32_t conn) { return conn >= 0 && conn < kTableSize; }

// Drops the pipe object and forgets the socket number without closing the socket. close_handles
// must run first wherever a socket may be open.
void free_entry(Connection& c) {
  c.pipe.reset();
  c.socket = net::kInvalidSocket;
  c.surplus.clear();
  c.receive_limit_set = false;
  c.open = false;
  c.in_use = false;
}

// First free entry from 1 up, or 0 when the table is full. A new entry takes whatever default
// transport is set at that moment.
int allocate_entry() {
  for (int i = 1; i < kTableSize; ++i) {
    if (!g_state.table[i].in_use) {
      Connection& c = g_state.table[i];
      free_entry(c);
      c.in_use = true;
      c.transport = g_state.default_transport;
      c.version = 1;
      c.negotiate = 1;
      return i;
    }
  }
  return 0;
}

// Sends the service name as the only argument, with no procedure name. With two records, the
// second must be an integer status. With one, an integer that isn't 0 is the remote error and
// anything else counts as success. Example: [x, 0] gives 0, [7] gives 7, and three records give
// OVRPC_BAD_ARG_COUNT.
int greet(int32_t conn, const char* service, ovrpc_wait* wait) {
  ovrpc_arg arg{};
  arg.type = OVRPC_STRING;
  arg.length = static_cast<int32_t>(std::strlen(service));
  arg.value.s = const_cast<char*>(service);
  ovrpc_arg reply[kGreetingCapacity];
  int32_t count = kGreetingCapacity;
  int s = ovrpc_call(conn, nullptr, 1, &arg, &count, reply, wait);
  if (s != 0) {
    OVTRACE(5, "ovrpc_call failed with status=%d\n", s);
    return s;
  }
  if (count == 2) {
    if (reply[1].type != OVRPC_INTEGER) {
      OVTRACE(5, "ovrpc_call failed bad arg1\n");
      return OVRPC_BAD_ARGS;
    }
    if (reply[1].value.i != 0) {
      OVTRACE(5, "remote failed with error=%d\n", reply[1].value.i);
      return reply[1].value.i;
    }
    return 0;
  }
  if (count == 1) {
    if (reply[0].type == OVRPC_INTEGER && reply[0].value.i != 0) {
      OVTRACE(5, "remote failed with error=%d\n", reply[0].value.i);
      return reply[0].value.i;
    }
    return 0;
  }
  OVTRACE(5, "ovrpc_call failed wrong # arguments\n");
  return OVRPC_BAD_ARG_COUNT;
}

// Closes the pipe or socket the entry holds; false when closing it failed.
bool close_handles(Connection& c) {
  bool ok = true;
  if (c.pipe) {
    ok = c.pipe->close() == 0;
    c.pipe.reset();
  }
  if (c.socket != net::kInvalidSocket) {
    // Both handles are cleared whatever happens, and a failure closing either one makes the result
    // false.
    ok = net::close_socket(c.socket) == 0 && ok;
    c.socket = net::kInvalidSocket;
  }
  return ok;
}

int close_transport(Connection& c) {
  bool ok = close_handles(c);
  free_entry(c);
  // A failed close is reported as OVRPC_NO_MEMORY after the entry has been freed all the same.
  return ok ? 0 : OVRPC_NO_MEMORY;
}

// Opens the transport of a freshly allocated entry. 0 or the connect status.
int open_transport(Connection& c, const char* spec) {
  // Examples: "srv:LAN" is a pipe. "srv:TCP" is TCP on the looked-up port. "srv:5000" is TCP port
  // 5000. "srv:abc" is TCP with port 0. "srv" uses the default transport. "srv:70000" and ":5000"
  // give OVRPC_NO_HOST.
  std::string host(spec);
  int transport = g_state.default_transport;
  int port = 0;
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    std::string after = host.substr(colon + 1);
    host.resize(colon);
    if (after == "LAN") {
      transport = OVRPC_PIPE;
    } else if (after == "TCP") {
      transport = OVRPC_TCP;
    } else {
      // Read like atoi: leading digits, anything else 0 (the default port).
      transport = OVRPC_TCP;
      long v = std::strtol(after.c_str(), nullptr, 10);
      if (v < 0 || v > 65535) return OVRPC_NO_HOST;
      port = static_cast<int>(v);
    }
  }
  if (host.empty()) return OVRPC_NO_HOST;
  c.transport = transport;

  if (transport == OVRPC_PIPE) {
    int err = 0;
    // The pipe path is two backslashes, the host, then OVRPC_PIPE_PATH.
    c.pipe = net::Pipe::open("\\\\" + host + OVRPC_PIPE_PATH, err);
    return c.pipe ? 0 : OVRPC_NO_HOST;
  }
  if (!g_state.sockets) return OVRPC_BAD_TRANSPORT;
  uint32_t addr = 0;
  if (!net::resolve_ipv4(host, addr)) return OVRPC_NO_HOST;
  net::Socket s = net::tcp_socket();
  if (s == net::kInvalidSocket) return net::last_error();
  // Port 0 (none given, or unreadable) is looked up as the "ovrpc"/"tcp" service, with
  // OVRPC_DEFAULT_PORT passed to the lookup.
  if (port == 0) port = net::service_port("ovrpc", "tcp", OVRPC_DEFAULT_PORT);
  int err = net::tcp_connect(s, addr, port);
  // The socket is closed on failure. Timeout and refusal map to library statuses, and any other
  // error number is returned as it stands.
  if (err != 0) {
    net::close_socket(s);
    if (err == net::kWsaTimedOut) return OVRPC_TIMEOUT;
    if (err == net::kWsaRefused) return OVRPC_REFUSED;
    return err;
  }
  c.socket = s;
  return 0;
}

}  // namespace

// Keeps in_use set, so the number stays taken. check_open then answers NO_CONNECTION until
// ovrpc_close frees the entry.
void break_connection(Connection& c, int status) {
  OVTRACE(1, "connection broken by status %d: closing it, later calls return NO_CONNECTION\n", status);
  close_handles(c);
  c.surplus.clear();
  c.open = false;
}

// A null wait stays null, which io.cpp reads as no limit. The caller's struct itself is
// overwritten.
void default_wait(ovrpc_wait* w) {
  if (w != nullptr && w->seconds == 0 && w->microseconds == 0) *w = kDefaultWait;
}

// 0 when conn names an entry in use; else the trace line "<who> bad connection ..." and 81001.
int check_in_use(int32_t conn, const char* who) {
  if (!valid_number(conn) || conn == 0 || !g_state.table[conn].in_use) {
    OVTRACE(1, "%s bad connection returning BAD_CONNECTION\n", who);
    return OVRPC_BAD_CONNECTION;
  }
  return 0;
}

int check_open(int32_t conn, const char* who) {
  if (int s = check_in_use(conn, who)) return s;
  if (!g_state.table[conn].open) {
    OVTRACE(1, "%s unopen connection returning NO_CONNECTION\n", who);
    return OVRPC_NO_CONNECTION;
  }
  return 0;
}

}  // namespace zelrpc

using namespace zelrpc;

extern "C" {

// A second call returns 0 without touching the buffers or the table.
int32_t ovrpc_init(void) {
  if (g_state.initialised) return 0;
  OVTRACE(4, "In rpc_init()\n");
  // Sockets are part of the C library here, so the socket layer is always present.
  g_state.sockets = true;
  SendBuffer& send = g_state.send;
  send.p = static_cast<uint8_t*>(allocator().calloc(1, kInitialBuffer));
  if (send.p == nullptr || !g_state.recv.resize(kInitialBuffer)) {
    allocator().free(send.p);
    send.p = nullptr;
    return OVRPC_NO_MEMORY;
  }
  send.capacity = kInitialBuffer;
  send.shrink_counter = g_state.recv_shrink_counter = 0;
  for (int i = 1; i < kTableSize; ++i) free_entry(g_state.table[i]);
  g_state.initialised = true;
  return 0;
}

// Returns the connection number, or 0 with the reason in *status; a null status is written to a
// local.
int32_t ovrpc_connect(const char* host, const char* service, ovrpc_wait* wait, int32_t* status) {
  int32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  if (host == nullptr || *host == '\0' || std::strlen(host) >= kHostSpecMax) {
    *status = OVRPC_NO_HOST;
    return 0;
  }
  if (!g_state.initialised) {
    *status = OVRPC_NOT_INITIALISED;
    return 0;
  }
  default_wait(wait);
  int conn = allocate_entry();
  if (conn == 0) {
    *status = OVRPC_NO_MORE_CONNECTIONS;
    OVTRACE(1, "connect returning NO_MORE_CONNECTIONS\n");
    return 0;
  }
  Connection& c = g_state.table[conn];
  if (int s = open_transport(c, host)) {
    *status = s;
    free_entry(c);
    return 0;
  }
  // Marked open before the greeting, since ovrpc_call demands check_open. version and negotiate
  // return to 1 so the greeting's reply settles the version afresh.
  c.open = true;
  c.version = 1;
  c.negotiate = 1;
  if (int s = greet(conn, service != nullptr ? service : "", wait)) {
    *status = s;
    // A failed greeting closes the transport and frees the entry, so the number is not kept.
    close_transport(c);
    return 0;
  }
  keep_version_in(c);
  return conn;
}

// The handle must fit an int. No greeting is sent, and the entry keeps allocate_entry's version 1
// with negotiation on. Whether it becomes a pipe or a socket depends on the current default
// transport.
int32_t ovrpc_add_connect(intptr_t handle) {
  if (handle < 0 || handle > INT32_MAX) return 0;
  int conn = allocate_entry();
  if (conn == 0) {
    OVTRACE(1, "add connect returning NO_MORE_CONNECTIONS\n");
    return 0;
  }
  Connection& c = g_state.table[conn];
  // The peer speaks first; take the version from its first packet as after a connect.
  if (c.transport == OVRPC_PIPE) {
    c.pipe = std::make_unique<net::Pipe>(static_cast<int>(handle));
  } else {
    c.socket = static_cast<net::Socket>(handle);
  }
  c.open = true;
  return conn;
}

int32_t ovrpc_close(int32_t conn) {
  if (!g_state.initialised) return OVRPC_NOT_INITIALISED;
  // Uses check_in_use, not check_open, so a broken connection can still be closed and its entry
  // freed.
  if (int s = check_in_use(conn, "ovrpc_close")) return s;
  return close_transport(g_state.table[conn]);
}

int32_t ovrpc_get_transport(int32_t conn) {
  // 0 asks for the process default that new entries take.
  if (conn == 0) return g_state.default_transport;
  if (int s = check_in_use(conn, "get transport")) return s;
  return g_state.table[conn].transport;
}

int32_t ovrpc_set_transport(int32_t conn, int32_t transport) {
  if (conn != 0 && check_in_use(conn, "set transport") != 0) return OVRPC_BAD_CONNECTION;
  if (transport != OVRPC_TCP && transport != OVRPC_PIPE) {
    OVTRACE(1, "set transport bad transport returning BAD_TRANSPORT\n");
    return OVRPC_BAD_TRANSPORT;
  }
  // Changing the default leaves existing entries with their own transport.
  if (conn == 0) {
    g_state.default_transport = transport;
  } else {
    g_state.table[conn].transport = transport;
  }
  return 0;
}

intptr_t ovrpc_get_handle(int32_t conn) {
  if (!valid_number(conn) || conn == 0 || !g_state.table[conn].in_use) return -1;
  const Connection& c = g_state.table[conn];
  // After a break, neither handle is held and the socket field is kInvalidSocket.
  if (c.pipe) return c.pipe->fd();
  return c.socket;
}

}  // extern "C"
