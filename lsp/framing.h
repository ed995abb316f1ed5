// The base protocol's framing: messages are "Content-Length: N" headers, a blank line, and N
// bytes of JSON. Decoding takes the bytes as they arrive, in pieces of any size, and never
// trusts a header: a bad one is reported and the reader finds the next message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace penlow::lsp {

struct Frame {
  std::string body;   // the content, when the frame was sound
  std::string error;  // why the bytes were no frame; empty when body holds a message
};

class FrameReader {
 public:
  // A header block or body beyond these is refused rather than buffered.
  static constexpr size_t kMaxHeaderBytes = 8192;
  static constexpr size_t kMaxBodyBytes = 64u << 20;

  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next frame whose bytes have all arrived, or nothing until more are fed.
  std::optional<Frame> Next();
  // Bytes fed but not yet part of a frame.
  size_t pending() const { return buffer_.size() - start_; }

 private:
  void Compact();
  void Drop();

  std::string buffer_;
  size_t start_ = 0;
  size_t skip_ = 0;  // body bytes of a refused message still to be dropped
};

// A message framed for sending.
std::string FrameMessage(std::string_view body);

}  // namespace penlow::lsp
