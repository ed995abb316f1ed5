// The base protocol's framing: messages are "Content-Length: N" headers, a blank line, and N
// bytes of JSON. Decoding takes the bytes as they arrive, in pieces of any size, and never
// trusts a header: a bad one is reported once, and the reader passes over whatever follows up to
// the next "Content-Length:" header, so that one miscounted message costs only itself.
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
  // The last frame's body was no message (its length was wrong, say): what follows it up to the
  // next Content-Length header is passed over without another error.
  void Resync() { resync_ = true; }

 private:
  void Compact();
  void Drop();
  bool SkipToHeader();
  bool SkipToBlockEnd();
  std::optional<Frame> Refuse(std::string why);

  std::string buffer_;
  size_t start_ = 0;
  size_t skip_ = 0;      // body bytes of a refused message still to be dropped
  bool resync_ = false;  // after a bad frame: passing over bytes up to the next header
  bool block_ = false;   // inside a refused header block: passing over it up to its empty line
};

// A message framed for sending.
std::string FrameMessage(std::string_view body);

}  // namespace penlow::lsp
