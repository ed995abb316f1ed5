#include "editor/core/formatter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace penlow {

namespace {

std::string_view TrimSpaces(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A decimal number as the label test and the settings accept it: sign, digits with at most
// one point, an optional exponent.
bool IsNumeric(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// Position of the first case-blind occurrence of an upper-case keyword, or npos.
size_t FindNoCase(std::string_view line, std::string_view keyword) {
  auto it = std::search(line.begin(), line.end(), keyword.begin(), keyword.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
  return it == line.end() ? std::string_view::npos : static_cast<size_t>(it - line.begin());
}

bool Contains(std::string_view line, std::string_view keyword) {
  return FindNoCase(line, keyword) != std::string_view::npos;
}

// True when the last non-space character before the first occurrence of keyword is ";".
bool SemicolonBefore(std::string_view line, std::string_view keyword) {
  std::string_view before = TrimSpaces(line.substr(0, FindNoCase(line, keyword)));
  return !before.empty() && before.back() == ';';
}

std::vector<std::string_view> SplitWords(std::string_view code) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (;;) {
    size_t sp = code.find(' ', start);
    words.push_back(code.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  return words;
}

int OptionOf(std::string_view text, int fallback) {
  std::string_view t = TrimSpaces(text);
  if (!IsNumeric(t)) return fallback;
  double v = std::nearbyint(std::strtod(std::string(t).c_str(), nullptr));
  return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(kMaxFormatColumns)));
}

}  // namespace

FormatOptions FormatOptionsFromSettings(std::string_view margin, std::string_view indent) {
  FormatOptions o;
  o.Margin = OptionOf(margin, o.Margin);
  o.Indent = OptionOf(indent, o.Indent);
  return o;
}

namespace {

// A label starts the line: digits, or a name of label characters followed by a colon. A lone
// ":" is the start of a continued expression, not a label.
bool IsLabelWord(std::string_view w) {
  if (IsNumeric(w)) return true;
  if (w.size() < 2 || w.back() != ':') return false;
  w.remove_suffix(1);
  if (!std::isalnum(static_cast<unsigned char>(w.front()))) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '$' || c == '%';
  });
}

// One formatting run: the level carries from line to line.
class Indenter {
 public:
  explicit Indenter(const FormatOptions& options) : margin_(options.Margin), step_(options.Indent), level_(margin_) {}

  // The line (without its line end) as it is printed.
  std::string Line(std::string_view raw);

 private:
  const int margin_;
  const int step_;
  int level_;
};

std::string Indenter::Line(std::string_view raw) {
  const int margin = margin_;
  const int step = step_;
  int& level = level_;
  // A line end inside the line would be a second line; the control's lines carry their own.
  std::string stripped;
  for (char c : raw)
    if (c != '\r' && c != '\n') stripped += c;
  const std::string_view line = TrimSpaces(stripped);

  // A comment's text is never touched: no label rule, no indent.
  if (StartsWith(line, "*") || StartsWith(line, "!")) return std::string(line);

  std::string_view code = line;
  size_t semi = line.rfind(';');
  if (semi != std::string_view::npos && line.find_first_of("*!", semi + 1) != std::string_view::npos)
    code = TrimSpaces(line.substr(0, semi));

  // A line holding only a trailing comment (";* note") is kept as it stands, unindented.
  if (code.empty()) return std::string(line);

  std::vector<std::string_view> words = SplitWords(code);
  std::string_view first = words.front();
  const std::string_view last = words.back();
  bool label = false;
  if (IsLabelWord(first)) {
    label = true;
    auto next = std::find_if(words.begin() + 1, words.end(), [](std::string_view w) { return !w.empty(); });
    first = next != words.end() ? *next : last;
  }

  auto is = [](std::string_view w, std::initializer_list<std::string_view> any) {
    return std::find(any.begin(), any.end(), w) != any.end();
  };
  bool indent = true;
  int after = 0;
  if (first == "LOOP") {
    if (last != "REPEAT") after = step;
  } else if (first == "UNTIL" || first == "WHILE") {
    level -= step;
    if (last == "REPEAT") after -= step;
    after += step;
  } else if (first == "REPEAT") {
    level -= step;
  } else if (first == "FOR") {
    if (!Contains(line, "NEXT")) after = step;
  } else if (first == "NEXT") {
    level -= step;
  } else if (first == "IF") {
    if (is(last, {"THEN", "ELSE"})) after = step;
  } else if (first == "END") {
    level -= step;
    if (last == "CASE") level -= step;
    if (is(last, {"ELSE", "THEN"})) after = step;
  } else if (first == "BEGIN") {
    after = 2 * step;
  } else if (first == "CASE") {
    level -= step;
    after = step;
  } else if (first == "OPEN" || first == "LOCATE") {
    if (is(last, {"ELSE", "THEN", "LOCKED"})) after = step;
  } else if (StartsWith(line, "SUBROUTINE") || StartsWith(line, "PROGRAM") || StartsWith(line, "$")) {
    indent = false;
  } else if (StartsWith(first, "READ") || StartsWith(first, "MATREAD") || StartsWith(first, "PROCREAD") ||
             StartsWith(first, "LOCATE")) {
    if (is(last, {"ELSE", "THEN", "LOCKED"})) after = step;
  } else if (Contains(line, "NEXT") && !Contains(line, "FOR")) {
    if (SemicolonBefore(line, "NEXT")) after = -step;
  } else if (Contains(line, "FOR") && !Contains(line, "NEXT")) {
    if (SemicolonBefore(line, "FOR")) after = step;
  } else if (Contains(line, "IF")) {
    if (is(last, {"THEN", "ELSE"})) after = step;
  }

  // A level pushed below zero by closing keywords places the line at column 1.
  std::string out = indent ? std::string(static_cast<size_t>(std::max(level, 0)), ' ') : std::string();
  out += line;
  level += after;

  if (label) {
    size_t lead = std::min(out.find_first_not_of(' '), static_cast<size_t>(std::max(margin, 0)));
    out.erase(0, std::min(lead, out.size()));
    // Push the statement right until the margin's column is blank, keeping the label at the edge.
    size_t p = out.find(' ');
    const size_t column = static_cast<size_t>(margin);  // 1-based column margin = index margin - 1
    // Past the end of a short line counts as not blank, as the column test reads there.
    while (p != std::string::npos && p + 1 < column && (column - 1 >= out.size() || out[column - 1] != ' ')) {
      out.insert(p, 1, ' ');
    }
  }
  if (level < margin) level = margin;
  return out;
}

// Where the line that starts at start ends, and where the next one starts.
struct LineSpan {
  size_t end;
  size_t next;
};

LineSpan NextLine(std::string_view text, size_t start) {
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) return {text.size(), text.size()};
  return {end, end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1)};
}

}  // namespace

std::string FormatSource(const std::vector<std::string_view>& lines, const FormatOptions& options,
                         std::string_view lineEnd) {
  Indenter indenter(options);
  std::string output;
  for (std::string_view raw : lines) {
    output += indenter.Line(raw);
    output += lineEnd;
  }
  return output;
}

std::string_view LineEndOf(std::string_view text, std::string_view fallback) {
  size_t start = 0;
  LineSpan span = NextLine(text, start);
  return span.end < text.size() ? text.substr(span.end, span.next - span.end) : fallback;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    LineSpan span = NextLine(text, start);
    lines.push_back(text.substr(start, span.end - start));
    start = span.next;
  }
  return lines;
}

std::string FormatText(std::string_view text, const FormatOptions& options, std::string_view lineEnd) {
  // Each line keeps the end it has, so a program's CR, LF or CR LF (or a mix) comes back as it was.
  const std::string_view own = LineEndOf(text, lineEnd);
  Indenter indenter(options);
  std::string output;
  output.reserve(text.size() + text.size() / 4);
  for (size_t start = 0; start < text.size();) {
    LineSpan span = NextLine(text, start);
    output += indenter.Line(text.substr(start, span.end - start));
    output += span.next > span.end ? text.substr(span.end, span.next - span.end) : own;
    start = span.next;
  }
  return output;
}

}  // namespace penlow
