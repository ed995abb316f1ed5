#include "lsp/framing.h"

#include <charconv>

#include "platform/text/ascii.h"

namespace penlow::lsp {

namespace {

constexpr std::string_view kLengthHeader = "content-length";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void FrameReader::Compact() {
  if (start_ > 0 && (start_ == buffer_.size() || start_ > 65536)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

void FrameReader::Drop() {
  size_t n = std::min(skip_, buffer_.size() - start_);
  start_ += n;
  skip_ -= n;
  Compact();
}

// Finds the next "Content-Length" name followed by a colon, wherever it starts (a message one
// byte short leaves its last "}" right before the next header).
bool FrameReader::SkipToHeader() {
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  for (size_t at = 0; at + kLengthHeader.size() <= rest.size(); ++at) {
    if (!platform::text::equal_no_case(rest.substr(at, kLengthHeader.size()), kLengthHeader)) continue;
    size_t colon = at + kLengthHeader.size();
    while (colon < rest.size() && (rest[colon] == ' ' || rest[colon] == '\t')) ++colon;
    if (colon == rest.size()) break;  // the colon may still come
    if (rest[colon] != ':') continue;
    start_ += at;
    resync_ = false;
    return true;
  }
  // What cannot hold the start of a header is dropped; a header cut between two reads is kept.
  constexpr size_t kKeep = 64;
  if (rest.size() > kKeep) start_ += rest.size() - kKeep;
  Compact();
  return false;
}

// A header block too long to keep is passed over whole, so that a Content-Length in its unread
// part is not taken for the start of the next message.
bool FrameReader::SkipToBlockEnd() {
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  for (size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n', nl + 1)) {
    size_t next = nl + 1;
    if (next < rest.size() && rest[next] == '\r') ++next;
    if (next == rest.size()) break;
    if (rest[next] != '\n') continue;
    start_ += next + 1;
    block_ = false;
    resync_ = true;
    return true;
  }
  if (rest.size() > 2) start_ += rest.size() - 2;
  Compact();
  return false;
}

std::optional<Frame> FrameReader::Refuse(std::string why) {
  // The block's first byte is passed, and the search for a header starts right after it.
  ++start_;
  resync_ = true;
  SkipToHeader();
  return Frame{{}, std::move(why)};
}

std::optional<Frame> FrameReader::Next() {
  Drop();
  if (skip_ > 0) return std::nullopt;
  if (block_ && !SkipToBlockEnd()) return std::nullopt;
  if (resync_ && !SkipToHeader()) return std::nullopt;
  // Stray line ends between messages are passed over.
  while (start_ < buffer_.size() && (buffer_[start_] == '\r' || buffer_[start_] == '\n')) ++start_;
  // Headers end at an empty line; lines end in CR LF, and a bare LF is taken too.
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  size_t at = 0;
  std::optional<size_t> length;
  std::string error;
  for (;;) {
    size_t nl = rest.find('\n', at);
    if (nl == std::string_view::npos) {
      if (rest.size() > kMaxHeaderBytes) {
        block_ = true;
        SkipToBlockEnd();
        return Frame{{}, "a header block longer than " + std::to_string(kMaxHeaderBytes) + " bytes"};
      }
      Compact();
      return std::nullopt;
    }
    std::string_view line = Trim(rest.substr(at, nl - at));
    at = nl + 1;
    if (line.empty()) break;
    if (at > kMaxHeaderBytes) {
      error = "a header block longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (error.empty()) error = "a header line without a colon";
      continue;
    }
    if (!platform::text::equal_no_case(Trim(line.substr(0, colon)), kLengthHeader))
      continue;  // Content-Type and others
    std::string_view value = Trim(line.substr(colon + 1));
    size_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
      if (error.empty()) error = "a Content-Length that is no number";
      continue;
    }
    length = n;
  }
  if (error.empty() && !length) error = "a message without a Content-Length header";
  if (error.empty() && *length > kMaxBodyBytes)
    error =
        "a message of " + std::to_string(*length) + " bytes, more than the " + std::to_string(kMaxBodyBytes) + " taken";
  if (!error.empty()) {
    // Without a length nothing says where the next message starts: the next header does,
    // searched for past a block too long to read, else from just inside the block.
    if (!length && at > kMaxHeaderBytes) {
      start_ += at;
      resync_ = true;
      SkipToHeader();
      return Frame{{}, error};
    }
    if (!length) return Refuse(std::move(error));
    start_ += at;
    skip_ = *length;
    Drop();
    return Frame{{}, error};
  }
  if (rest.size() - at < *length) return std::nullopt;  // the headers are read again once the body is here
  Frame f{std::string(rest.substr(at, *length)), {}};
  start_ += at + *length;
  Compact();
  return f;
}

std::string FrameMessage(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace penlow::lsp
