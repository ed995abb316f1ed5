/*
 * Reads the syntax file into three line-feed-joined lists and builds a Language from them that
 * colours a line byte by byte. ParseSyntaxDefinition walks the input fields and switches lists at
 * each header. ReadSyntaxDefinition only loads the file and reports open or read failures.
 * Language groups its keywords by first byte and length for lookup. StyleLine scans a line once
 * for comments, strings, numbers, keywords and operators, then styles mark bytes over everything.
 */
#include "editor/core/syntax.h"

#include <cstring>

#include "connections/error_texts.h"
#include "zelrpc/marks.h"

#include <fstream>
#include <sstream>

namespace penlow {

namespace {

enum Section { kNone = -1, kComments = 0, kDelimiters = 1, kKeywords = 2 };

Section HeaderOf(std::string_view field) {
  if (field == "**COMMENTS") return kComments;
  if (field == "**DELIMITERS") return kDelimiters;
  if (field == "**KEYWORDS") return kKeywords;
  return kNone;
}

// '.' and digits are word bytes, so 1.5 and A.B are each one word; bytes at or above 0x80 are not.
bool IsWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '$' || c == '%' || c == '@';
}

bool IsOperatorChar(unsigned char c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case '<':
    case '>':
    case '#':
    case ':':
    case '&':
    case ',':
    case '(':
    case ')':
    case '[':
    case ']':
    case '^':
    case '!': return true;
    default: return false;
  }
}

// Empty lines are dropped, so a trailing line feed or two in a row adds no entry, and an empty
// list gives none.
std::vector<std::string> SplitLines(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t lf = list.find('\n', start);
    std::string entry = list.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!entry.empty()) out.push_back(std::move(entry));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

}  // namespace

SyntaxDefinition ParseSyntaxDefinition(std::string_view content) {
  SyntaxDefinition def;
  std::string* lists[] = {&def.lists.comments, &def.lists.delimiters, &def.lists.keywords};
  // Tells whether a list already has an entry. A header met again sets its count back to 0, so its
  // next entry replaces the list.
  int counts[3] = {0, 0, 0};
  Section current = kNone;
  std::vector<std::string> fields = ReadInputFields(content);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (Section h = HeaderOf(fields[i]); h != kNone) {
      current = h;
      counts[h] = 0;
      // The field after a header is an entry, whatever it says.
      if (++i == fields.size()) {
        def.problem = std::string(kSyntaxFile) + " ends with the header " + fields[i - 1] + " and no entry after it";
        def.lists = {};
        return def;
      }
    }
    // Fields before the first header belong to no list and are ignored.
    if (current == kNone) continue;
    std::string& list = *lists[current];
    if (counts[current]++ == 0) {
      // The two quotes cannot be written in the file as fields, so they are always given.
      list = current == kDelimiters ? std::string("\"\n'\n") : std::string();
    } else {
      list += '\n';
    }
    // For example, the fields **DELIMITERS and | give a double quote, an apostrophe and | as three
    // line-feed-separated entries.
    list += fields[i];
  }
  return def;
}

SyntaxDefinition ReadSyntaxDefinition(const std::filesystem::path& file) {
  std::error_code ec;
  std::ifstream in;
  // A directory or a filesystem error leaves the stream closed and ends in the "could not be
  // opened" problem.
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) {
    SyntaxDefinition def;
    def.problem = file.string() + " could not be opened";
    return def;
  }
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    SyntaxDefinition def;
    def.problem = file.string() + " could not be read";
    return def;
  }
  return ParseSyntaxDefinition(content.str());
}

// kStyleNumber and kStyleDefault both fall to black.
Rgb StyleColour(SyntaxStyle style) {
  switch (style) {
    case kStyleKeyword: return {128, 128, 255};
    case kStyleOperator: return {255, 0, 0};
    case kStyleScopeKeyword: return {0, 0, 255};
    case kStyleComment: return {0, 192, 0};
    case kStyleString: return {255, 0, 0};
    case kStyleMark: return {128, 0, 128};
    default: return {0, 0, 0};
  }
}

Rgb StylePaper(SyntaxStyle) { return {255, 255, 255}; }

Language::Language(const SyntaxLists& lists) {
  for (std::string& k : SplitLines(lists.keywords))
    if (!k.empty()) keywords_.push_back(std::move(k));
  // Sorting by group and then by text puts each group's keywords next to each other, so unique can
  // drop duplicates and groups_ can hold ranges.
  std::sort(keywords_.begin(), keywords_.end(), [](const std::string& a, const std::string& b) {
    return Group(a) != Group(b) ? Group(a) < Group(b) : a < b;
  });
  keywords_.erase(std::unique(keywords_.begin(), keywords_.end()), keywords_.end());
  // Each group is counted at g + 1, and the running sum turns the counts into start offsets, so
  // group g spans groups_[g] to groups_[g+1]. For example, IF and IN share group 73 * 32 + 2 =
  // 2338.
  groups_.assign(256 * (kLongWord + 1) + 1, 0);
  for (const std::string& k : keywords_) ++groups_[Group(k) + 1];
  for (size_t g = 1; g < groups_.size(); ++g) groups_[g] += groups_[g - 1];
  comments_ = SplitLines(lists.comments);
  // Only the first byte of each delimiter entry is used; SplitLines leaves no empty entry.
  for (const std::string& d : SplitLines(lists.delimiters)) delimiters_ += d[0];
}

bool Language::IsKeyword(std::string_view word) const {
  // A default-constructed Language has no groups_ and so matches no word.
  if (word.empty() || groups_.empty()) return false;
  const size_t g = Group(word);
  for (uint32_t i = groups_[g]; i < groups_[g + 1]; ++i)
    if (keywords_[i] == word) return true;
  return false;
}

void Language::StyleLine(std::string_view line, std::vector<SyntaxStyle>* styles) const {
  std::string bytes(line.size(), '\0');
  StyleLine(line, bytes.data());
  styles->assign(bytes.size(), kStyleDefault);
  for (size_t i = 0; i < bytes.size(); ++i) (*styles)[i] = static_cast<SyntaxStyle>(bytes[i]);
}

void Language::StyleLine(std::string_view line, char* out) const {
  const size_t n = line.size();
  std::memset(out, kStyleDefault, n);
  auto fill = [&](size_t from, size_t to, SyntaxStyle s) { std::memset(out + from, s, to - from); };
  // A comment starter counts only at the line's first non-blank or right after a ';'.
  bool statementStart = true;
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (statementStart) {
      for (const std::string& s : comments_) {
        // Starters are tried in list order, and the first one that matches wins.
        if (line.substr(i, s.size()) != s) continue;
        // "REM" starts a comment, "REMOVE" does not.
        size_t after = i + s.size();
        if (IsWordChar(static_cast<unsigned char>(s.back())) && after < n &&
            IsWordChar(static_cast<unsigned char>(line[after])))
          continue;
        fill(i, n, kStyleComment);
        i = n;
        break;
      }
      if (i >= n) break;
    }
    statementStart = false;
    if (delimiters_.find(static_cast<char>(c)) != std::string::npos) {
      // Only the same character closes the string, so 'a"b' is one string; with no closing
      // character the string runs to the line's end.
      size_t close = line.find(static_cast<char>(c), i + 1);
      size_t end = close == std::string_view::npos ? n : close + 1;
      fill(i, end, kStyleString);
      i = end;
      continue;
    }
    if (IsWordChar(c)) {
      size_t j = i;
      while (j < n && IsWordChar(static_cast<unsigned char>(line[j]))) ++j;
      std::string_view word = line.substr(i, j - i);
      // A word of only digits and dots, such as 1.5 or a lone '.', is a number and is never looked
      // up as a keyword.
      if (word.find_first_not_of("0123456789.") == std::string_view::npos) {
        fill(i, j, kStyleNumber);
      } else if (IsKeyword(word)) {
        fill(i, j, kStyleKeyword);
      }
      i = j;
      continue;
    }
    if (c == ';') {
      out[i++] = static_cast<char>(kStyleOperator);
      // A ';' starts a new statement, so a comment starter may follow it.
      statementStart = true;
      continue;
    }
    // Bytes that are neither operators nor in any earlier case keep the default style.
    if (IsOperatorChar(c)) out[i] = static_cast<char>(kStyleOperator);
    ++i;
  }
  // The marks stand out wherever they are, strings and comments included.
  for (size_t k = 0; k < n; ++k)
    if (static_cast<unsigned char>(line[k]) >= static_cast<unsigned char>(zelrpc::kTextMark))
      out[k] = static_cast<char>(kStyleMark);
}

}  // namespace penlow
