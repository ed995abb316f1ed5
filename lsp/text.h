// A document's text as the client holds it (UTF-8 in the protocol) and as the engine reads it
// (the ANSI code page, one byte per character), with positions translated between the two.
//
// Program bytes are single-byte text: to the client each byte is the character of the same code
// (the marks 0xFB-0xFE too), and each character the client sends becomes one byte (the code
// page's byte, else "?"). So the engine's byte column is the client's character index on the
// line, and only the counting unit of the negotiated position encoding differs: UTF-16 code
// units (the protocol's default), UTF-8 bytes or code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penlow::lsp {

enum class Encoding { kUtf16, kUtf8, kUtf32 };
std::optional<Encoding> ParseEncoding(std::string_view name);  // "utf-16", "utf-8", "utf-32"
std::string_view EncodingName(Encoding e);

// A protocol position: a line, and a column in the encoding's units.
struct Position {
  int line = 0;
  int character = 0;
  bool operator==(const Position&) const = default;
};
struct Range {
  Position start, end;
  bool operator==(const Range&) const = default;
};

// Program bytes as UTF-8 (each byte the character of its code), and back through the code page.
std::string Utf8FromBytes(std::string_view bytes);
std::string BytesFromUtf8(std::string_view utf8);

class DocumentText {
 public:
  DocumentText() : DocumentText(std::string()) {}
  explicit DocumentText(std::string utf8);
  static DocumentText FromBytes(std::string_view bytes) { return DocumentText(Utf8FromBytes(bytes)); }

  const std::string& utf8() const { return utf8_; }
  const std::string& bytes() const { return bytes_; }
  // Lines as the protocol counts them: a text ending in a line end has an empty last line.
  int line_count() const { return static_cast<int>(line_starts_.size()); }

  // The UTF-8 offset of a position; nothing for a line outside the text. A column beyond the
  // line's end means its end, and one inside a character its start, as the protocol asks.
  std::optional<size_t> Offset(Position p, Encoding e) const;
  // The position of an engine's line and byte column (clamped to the line).
  Position FromByteColumn(int line, int column, Encoding e) const;
  // The engine's byte column of a position on an existing line (clamped to the line).
  int ByteColumn(Position p, Encoding e) const;
  // The line's text without its line end, as UTF-8.
  std::string_view Line(int line) const;
  // The end of the text.
  Position End(Encoding e) const;

  // Replaces a range with text (an incremental change); false when the range is outside the text.
  bool Replace(const Range& range, std::string_view text, Encoding e);

 private:
  void Index();

  std::string utf8_;
  std::string bytes_;
  std::vector<size_t> line_starts_;  // UTF-8 offsets
};

}  // namespace penlow::lsp
