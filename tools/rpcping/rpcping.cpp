// rpcping: does a server answer? Connects to a host specification, greets the named server
// program and reports the connection, or the status and its name.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/net/net.h"
#include "zelrpc/codec.h"
#include "ovclnt32.h"
#include "zelrpc32.h"

namespace {

// Prints to stderr for both the help request (exit 0) and malformed arguments (exit 2).
void usage() {
  std::fprintf(stderr,
               "usage: rpcping [-d LEVEL] [-w SECONDS] [-e] HOST[:TCP|:LAN|:PORT] [SERVICE]\n"
               "  HOST:LAN     the local named pipe on HOST; HOST:PORT or HOST:TCP a TCP port\n"
               "  SERVICE      server program to greet (default \"defcs\")\n"
               "  -d LEVEL     trace level 0-9 (9 also dumps packets into DEBUG_FILE)\n"
               "  -w SECONDS   how long to wait for the server (default 10)\n"
               "  -e           encrypt the packets (protocol version 2)\n");
}

// Accepts only a whole decimal string from 0 to 1000000: "12x" fails because strtol stops before
// the terminator, and "-5" fails the range check. On failure out keeps its old value.
bool parse_int(const char* s, int& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 0, seconds = 10;
  bool encrypt = false;
  const char* host = nullptr;
  const char* service = "defcs";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The option takes a value only when another argument follows. A trailing "-d" falls through
    // to the dash branch, so it prints usage and exits 2.
    if ((a == "-d" || a == "-w") && i + 1 < argc) {
      // The reference lets one parse call fill either the level or the seconds.
      int& target = a == "-d" ? level : seconds;
      if (!parse_int(argv[++i], target)) {
        std::fprintf(stderr, "rpcping: %s needs a number\n", a.c_str());
        return 2;
      }
    } else if (a == "-e") {
      encrypt = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      usage();
      return 2;
    } else if (host == nullptr) {
      host = argv[i];
    } else {
      service = argv[i];
    }
  }
  if (host == nullptr) {
    usage();
    return 2;
  }

  // The trace level is set before ovrpc_init, so tracing already covers initialisation.
  ovrpc_set_debug(level);
  if (int s = ovrpc_init()) {
    std::fprintf(stderr, "rpcping: init failed: %d %s\n", s, zelrpc::status_name(s));
    return 1;
  }
  if (encrypt) {
    // Encryption needs version 2 to build with; the greeting then settles the version.
    ovrpc_set_current_version(2);
    ovrpc_set_encryption_type(1);
    ovrpc_set_encryption_state(1);
  }
  // The wait is built from the -w seconds, 10 by default.
  ovrpc_wait wait{seconds, 0};
  int32_t status = 0;
  auto start = std::chrono::steady_clock::now();
  int32_t conn = ovrpc_connect(host, service, &wait, &status);
  auto end = std::chrono::steady_clock::now();
  // A zero connection handle means no answer, and status then holds the reason.
  if (conn == 0) {
    // The RPC library's own name where it has one, else the editor's table's.
    const char* name = zelrpc::status_name(status);
    if (name == nullptr) name = VTStatusName(status);
    const char* text = VTStatusText(status);
    // Used only as a fallback label when neither table names the status.
    const bool socket_error = status >= platform::net::kWsaFirst && status <= platform::net::kWsaLast;
    std::printf("%s: no answer from \"%s\": status %d %s: %s\n", host, service, status,
                name != nullptr ? name : (socket_error ? "(socket error)" : "(server status)"),
                text != nullptr ? text : "no text for this status");
    return 1;
  }
  // The timing brackets only ovrpc_connect, so it excludes option parsing and init.
  double ms = std::chrono::duration<double, std::milli>(end - start).count();
  int transport = ovrpc_get_transport(conn);
  std::printf("%s: \"%s\" answered\n", host, service);
  std::printf("  connection  %d\n", conn);
  std::printf("  transport   %s\n", transport == OVRPC_PIPE ? "named pipe" : "TCP");
  std::printf("  protocol    version %d\n", ovrpc_get_current_version());
  std::printf("  encryption  sent %s, answered %s\n", encrypt ? "XOR (type 1, protocol version 2)" : "none",
              ovrpc_get_encryption_type_last() ? "XOR" : "none");
  std::printf("  round trip  %.3f ms (connect and greeting)\n", ms);
  // The connection is closed before the success exit.
  ovrpc_close(conn);
  return 0;
}
