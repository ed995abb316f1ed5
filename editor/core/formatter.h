// The local re-indenter for BASIC source: a line-by-line indenter driven by a few block
// keywords, a left margin and a step. It never fails: whatever it cannot classify is indented
// at the current level, the text of every line is kept, and a comment line is never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penlow {

struct FormatOptions {
  int Margin = 7;  // columns before statements
  int Indent = 3;  // columns per block level
};

// The options from the "Margin" and "Indent" settings; an empty or non-numeric text keeps the
// default. Values are bounded to 0..kMaxFormatColumns so that a mistyped setting cannot make
// every line megabytes long.
inline constexpr int kMaxFormatColumns = 1000;
FormatOptions FormatOptionsFromSettings(std::string_view margin, std::string_view indent);

// Formats the lines (without their line ends). Every output line ends with lineEnd.
std::string FormatSource(const std::vector<std::string_view>& lines, const FormatOptions& options,
                         std::string_view lineEnd = "\r\n");

// The same over a whole text: lines end at LF, CR LF or CR, and each keeps the end it has; a
// last line without one gets the text's first line end (lineEnd when it has none). A line end
// closing the text does not start another line, so formatting twice gives the same text.
std::string FormatText(std::string_view text, const FormatOptions& options, std::string_view lineEnd = "\r\n");

// The text's first line end (CR LF, LF or CR), or fallback when it has none.
std::string_view LineEndOf(std::string_view text, std::string_view fallback);
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace penlow
