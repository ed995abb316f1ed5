/*
 * Maps client positions onto a UTF-8 document and keeps a one-byte-per-character code-page copy
 * for analysis. DocumentText stores the UTF-8 text, that byte copy and each line's starting
 * offset, and Index rebuilds all three after construction and after every Replace. Offset turns a
 * line and a column in UTF-8, UTF-16 or UTF-32 units into a byte offset. ByteColumn and
 * FromByteColumn convert between those units and character columns, which index the byte copy
 * directly.
 */
#include "lsp/text.h"

#include <cstring>

#include "platform/codepage/codepage.h"

namespace penlow::lsp {

namespace {

// The length of the UTF-8 sequence a lead byte opens (1 for a stray continuation byte, so that
// a walk always advances).
size_t SequenceLength(unsigned char c) {
  // Bytes below 0xC0, meaning ASCII and stray continuation bytes, count as one; 0xC3, the lead
  // byte of é, opens two, and 0xF0 opens four.
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// Units of one character of that UTF-8 length in the encoding.
int Units(size_t utf8_length, Encoding e) {
  switch (e) {
    case Encoding::kUtf8: return static_cast<int>(utf8_length);
    // A four-byte sequence is a character above U+FFFF, a surrogate pair in UTF-16: 😀 is 4 units
    // in UTF-8, 2 in UTF-16 and 1 in UTF-32.
    case Encoding::kUtf16: return utf8_length == 4 ? 2 : 1;
    case Encoding::kUtf32: return 1;
  }
  return 1;
}

}  // namespace

std::optional<Encoding> ParseEncoding(std::string_view name) {
  if (name == "utf-16") return Encoding::kUtf16;
  if (name == "utf-8") return Encoding::kUtf8;
  if (name == "utf-32") return Encoding::kUtf32;
  return std::nullopt;
}

std::string_view EncodingName(Encoding e) {
  switch (e) {
    case Encoding::kUtf16: return "utf-16";
    case Encoding::kUtf8: return "utf-8";
    case Encoding::kUtf32: return "utf-32";
  }
  return "utf-16";
}

std::string Utf8FromBytes(std::string_view bytes) { return platform::codepage::to_utf8(bytes); }

// Emits one byte per character, so a character column in the UTF-8 text indexes the same character
// here.
std::string BytesFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    // Runs of ASCII, most of a program, are copied whole.
    size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    out.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = SequenceLength(c);
    // A stray continuation byte, or a sequence cut off by the end of the text, becomes one ? per
    // byte.
    if (n == 1 || i + n > utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits: for n = 2 it is 0x1F, so C3 A9 gives 0x03 << 6
    // | 0x29 = 0xE9.
    char32_t cp = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // One character, one byte: the code page's byte for it, "?" where it has none.
    out += cp < 0x10000 ? platform::codepage::to_byte(static_cast<char16_t>(cp)) : '?';
    i += n;
  }
  return out;
}

DocumentText::DocumentText(std::string utf8) : utf8_(std::move(utf8)) { Index(); }

void DocumentText::Index() {
  bytes_ = BytesFromUtf8(utf8_);
  // There is always at least one line, even for empty text; a final newline adds an empty last
  // line.
  line_starts_.assign(1, 0);
  const char* const begin = utf8_.data();
  const char* const end = begin + utf8_.size();
  for (const char* p = begin; p < end;) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    // A CR alone ends a line too; most texts have none, so look for it only in this stretch.
    for (const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p))); cr;
         cr = static_cast<const char*>(std::memchr(cr + 1, '\r', static_cast<size_t>(stop - cr - 1)))) {
      // The CR of a CR LF pair ends nothing by itself; the LF does. For "A\r\nB\rC" the line
      // starts are 0, 3 and 5.
      if (cr + 1 == nl) break;
      line_starts_.push_back(static_cast<size_t>(cr + 1 - begin));
    }
    if (!nl) break;
    line_starts_.push_back(static_cast<size_t>(nl + 1 - begin));
    p = nl + 1;
  }
}

std::string_view DocumentText::Line(int line) const {
  // A line out of range gives an empty view, and the line's end characters are never part of it.
  if (line < 0 || line >= line_count()) return {};
  size_t start = line_starts_[static_cast<size_t>(line)];
  size_t end = line + 1 < line_count() ? line_starts_[static_cast<size_t>(line) + 1] : utf8_.size();
  while (end > start && (utf8_[end - 1] == '\n' || utf8_[end - 1] == '\r')) --end;
  return std::string_view(utf8_).substr(start, end - start);
}

std::optional<size_t> DocumentText::Offset(Position p, Encoding e) const {
  if (p.line < 0 || p.line >= line_count() || p.character < 0) return std::nullopt;
  std::string_view line = Line(p.line);
  size_t start = line_starts_[static_cast<size_t>(p.line)];
  size_t i = 0;
  int units = 0;
  while (i < line.size()) {
    size_t n = std::min(SequenceLength(static_cast<unsigned char>(line[i])), line.size() - i);
    int u = Units(n, e);
    // A column inside a character snaps back to its start: with the emoji at UTF-16 units 14 and
    // 15, character 15 maps to the emoji's first byte. A column past the end maps to the end of
    // the line, before its break.
    if (units + u > p.character) break;
    units += u;
    i += n;
  }
  return start + i;
}

// column counts characters, one per UTF-8 sequence as in the byte copy, and stops at the line end.
Position DocumentText::FromByteColumn(int line, int column, Encoding e) const {
  std::string_view text = Line(line);
  size_t i = 0;
  int units = 0;
  for (int c = 0; c < column && i < text.size(); ++c) {
    size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    units += Units(n, e);
    i += n;
  }
  return {line, units};
}

int DocumentText::ByteColumn(Position p, Encoding e) const {
  std::optional<size_t> at = Offset(p, e);
  // An invalid position gives column 0.
  if (!at) return 0;
  size_t start = line_starts_[static_cast<size_t>(p.line)];
  int column = 0;
  for (size_t i = start; i < *at;) {
    i += SequenceLength(static_cast<unsigned char>(utf8_[i]));
    ++column;
  }
  return column;
}

Position DocumentText::End(Encoding e) const {
  int last = line_count() - 1;
  return FromByteColumn(last, static_cast<int>(Line(last).size()), e);
}

bool DocumentText::Replace(const Range& range, std::string_view text, Encoding e) {
  std::optional<size_t> from = Offset(range.start, e), to = Offset(range.end, e);
  // Both ends are checked before anything changes, so a refused edit leaves the text as it was; an
  // accepted one reindexes the whole text.
  if (!from || !to || *to < *from) return false;
  utf8_.replace(*from, *to - *from, text);
  Index();
  return true;
}

}  // namespace penlow::lsp
