// What the Quen ODBC driver decodes from outside: the connection string a client passes, and
// the reply frames the server sends. The input is a connection string, a NUL, then frames.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/ascii.h"
#include "quen/odbc/connection_string.h"
#include "quen/protocol/quen_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  auto keys = quenodbc::parse_connection_string(in.substr(0, nul));
  for (const auto& [k, v] : keys)
    if (k.empty() || k != platform::text::upper(k)) std::abort();
  if (nul == std::string_view::npos) return 0;
  in.remove_prefix(nul + 1);
  while (in.size() >= 4) {
    uint32_t n = quen::frame_length(reinterpret_cast<const unsigned char*>(in.data()));
    in.remove_prefix(4);
    if (n > quen::kMaxFrame) return 0;  // the driver drops the connection there
    std::string_view body = in.substr(0, std::min<size_t>(n, in.size()));
    in.remove_prefix(body.size());
    int32_t status = 0;
    std::string_view payload;
    if (quen::parse_reply(body, status, payload) && (status < 0 || status > 9999)) std::abort();
    std::string_view request;
    quen::request_of_statement(body, request);
  }
  return 0;
}
