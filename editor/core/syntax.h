// The "Orvane" language of the editor control, read from "Zelref.txt" in the data folder, and
// the colouring of one line by it. Nothing here draws: the control's lexer asks for the
// styles of each line it shows, so colouring follows edits line by line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penlow {

inline constexpr std::string_view kSyntaxFile = "Zelref.txt";
inline constexpr std::string_view kLanguageName = "Orvane";

// The three lists as the control is given them: entries joined by line feeds.
struct SyntaxLists {
  std::string comments;
  std::string delimiters;  // double quote and apostrophe first, when the file has delimiters
  std::string keywords;
};

struct SyntaxDefinition {
  SyntaxLists lists;
  // Why the file gives no language (missing, unreadable, ends in a header); empty when it does.
  std::string problem;
  bool usable() const { return problem.empty(); }
};

// The lists of a file's content, read as a comma-separated input list. A header met again
// restarts its list; the field right after a header is an entry even when it is a header
// itself. A header as the last field leaves the definition unusable (problem set).
SyntaxDefinition ParseSyntaxDefinition(std::string_view content);
SyntaxDefinition ReadSyntaxDefinition(const std::filesystem::path& file);

enum SyntaxStyle : uint8_t {
  kStyleDefault = 0,
  kStyleKeyword = 1,
  kStyleOperator = 2,
  kStyleComment = 3,
  kStyleString = 4,
  kStyleScopeKeyword = 5,
  kStyleNumber = 6,
  // Text, subvalue, value, field and item marks (0xFB to 0xFF): never mistaken for letters.
  kStyleMark = 7,
};
inline constexpr int kSyntaxStyleCount = 8;

struct Rgb {
  uint8_t r, g, b;
};
// The colours the control is given, by style; line numbers and their background. A mark is
// drawn by its name (FM, VM, ...) in a box filled with its style's colour, the name in the
// paper's colour: purple on white paper shows white on purple.
Rgb StyleColour(SyntaxStyle style);
Rgb StylePaper(SyntaxStyle style);
inline constexpr Rgb kLineNumberColour{255, 255, 255};
inline constexpr Rgb kLineNumberBackground{128, 128, 128};

// A language ready for colouring: keywords matched case-sensitively as whole words (a word is
// a run of letters, digits and . _ $ % @); a comment starter opens a comment to the end of the
// line where a statement starts (the line's first non-blank, or after a ";"), since "*" is also
// multiplication; a delimiter character opens a string that its own character closes (or the
// line's end).
class Language {
 public:
  Language() = default;
  explicit Language(const SyntaxLists& lists);

  // One style per byte of line (a line without its line end).
  void StyleLine(std::string_view line, std::vector<SyntaxStyle>* styles) const;
  // The same into styles[0..line.size()), one SyntaxStyle value per byte.
  void StyleLine(std::string_view line, char* styles) const;

  bool IsKeyword(std::string_view word) const;

 private:
  // The keywords sorted by first byte and length; a word is compared only with the keywords
  // of its first byte and length (lengths from kLongWord up share one group).
  static constexpr size_t kLongWord = 31;
  static size_t Group(std::string_view w) {
    return static_cast<unsigned char>(w[0]) * (kLongWord + 1) + std::min(w.size(), kLongWord);
  }
  std::vector<std::string> keywords_;
  std::vector<uint32_t> groups_;  // where each group starts in keywords_; one more at the end
  std::vector<std::string> comments_;
  std::string delimiters_;
};

}  // namespace penlow
