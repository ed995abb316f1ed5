// The framing of the Quen request channel between the ODBC driver and devserver's request front,
// and its one reader and writer. Each frame: four bytes of length (big-endian), then that many
// bytes; one request or one reply per frame. The bytes come from and go to a Stream that each
// end gives (a socket, in practice): the protocol itself does no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quen {

// The request front's TCP port unless it is told another.
inline constexpr int kDefaultPort = 31439;

inline constexpr uint32_t kMaxFrame = 64u << 20;
// Before login only the opening frame comes: user, password and account need no more.
inline constexpr uint32_t kMaxLoginFrame = 4096;
// The body of a frame is taken in steps of this size as its bytes arrive: its length is only a
// claim until they do, so a length alone never makes a reader allocate it.
inline constexpr size_t kFrameStep = 64 * 1024;

void append_frame(std::string& out, std::string_view body);
uint32_t frame_length(const unsigned char header[4]);

// One end of a connection, as the frame reader and writer need it.
class Stream {
 public:
  // Reads up to n bytes (n > 0) into p. The wait for them may last `seconds` (-1: as long as it
  // takes). Returns how many came (> 0), 0 when the stream ended or failed, -1 when nothing came
  // in time.
  virtual long receive(char* p, size_t n, int seconds) = 0;
  // Writes all of bytes; false when the stream failed.
  virtual bool send(std::string_view bytes) = 0;

 protected:
  ~Stream() = default;
};

enum class FrameResult { kOk, kTooLong, kClosed, kSilent };

struct FrameRead {
  FrameResult result = FrameResult::kOk;
  uint32_t length = 0;  // of the body, once the header is in
  size_t got = 0;       // bytes of the frame read, header included
};

// Reads one frame into body. The wait for its first byte may last `between` seconds, every later
// one `inside` (-1: no limit). A frame longer than `limit` is left unread (kTooLong, with its
// length) for the caller to skip or refuse.
FrameRead read_frame(Stream& in, std::string& body, uint32_t limit, int between = -1, int inside = -1);
// Reads and drops n bytes, so that the connection stays in step after a frame too long.
bool skip_bytes(Stream& in, uint32_t n, int seconds = -1);
// Writes one frame: its header and body in one send. `scratch` keeps its buffer between calls.
bool write_frame(Stream& out, std::string_view body, std::string& scratch);

}  // namespace quen
