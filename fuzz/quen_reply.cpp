// What the Quen class library decodes from the server: a reply (status and payload), then the
// length-prefixed parts of a TCL command's payload and of a rule module's arguments. The input
// is taken as single-byte text, as the channel converts replies.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codepage/codepage.h"
#include "quen/channel/channel.h"
#include "quen/errors/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text = platform::codepage::to_text(std::string_view(reinterpret_cast<const char*>(data), size));
  quenclodbc::Reply r;
  try {
    r = quenclodbc::decode_reply(text);
  } catch (const quenclodbc::QuenError& e) {
    if (e.number != quenclodbc::kInternalError || e.description.empty()) std::abort();
    return 0;
  }
  if (r.code < 0 || r.code > 9999 || r.status.size() != 4) std::abort();
  for (size_t count : {size_t{2}, size_t{3}}) {
    try {
      auto parts = quenclodbc::take_counted(r.payload, count);
      if (parts.size() != count) std::abort();
      size_t total = 0;
      for (const auto& p : parts) total += p.size();
      if (total > r.payload.size()) std::abort();
    } catch (const quenclodbc::QuenError& e) {
      if (e.number != quenclodbc::kInvalidArgument) std::abort();
    }
  }
  return 0;
}
