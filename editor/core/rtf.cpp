#include "editor/core/rtf.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace penlow {

namespace {

// RtfHtmlBody recognises the frame only by comparing against these exact strings, so Run's output
// and that function depend on the same two constants.
constexpr std::string_view kHead = "<html><head><style>p { margin-top: 0px; margin-bottom: 0px; }</style></head><body>";
constexpr std::string_view kTail = "</body></html>";

// Character formatting that a group carries.
struct Format {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;  // \fs: the RTF default of 12 points
  // Char compares formats to decide whether a new span is needed; a Format equal to the default
  // one gets no span at all.
  bool operator==(const Format&) const = default;
};

// Copied from the enclosing group on '{', so formatting, skip and uc are inherited inward and
// restored when '}' pops the copy.
struct Group {
  Format format;
  bool skip = false;  // a destination whose text is not shown
  int uc = 1;         // characters that stand in for each \u character
};

// Windows-1252's characters of 0x80..0x9F (the RTF files of the platform use that code page);
// 0 where the code page has none.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes 0x80..0x9F go through the table, and an entry of 0 gives U+FFFD. Every other byte is taken
// as the code point of the same value, so 0xE9 becomes U+00E9.
char32_t FromByte(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) {
    char16_t c = kCp1252High[b - 0x80];
    return c ? c : 0xFFFD;
  }
  return b;
}

// Encodes in one to four bytes chosen by range. For example, U+2014 is below 0x10000, so it gives
// the three bytes E2 80 94.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Destinations whose content is never shown.
bool SkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {"fonttbl",      "colortbl",  "info",      "stylesheet",
                                                  "pict",         "header",    "footer",    "headerl",
                                                  "headerr",      "headerf",   "footerl",   "footerr",
                                                  "footerf",      "generator", "listtable", "listoverridetable",
                                                  "rsidtbl",      "xmlnstbl",  "themedata", "colorschememapping",
                                                  "latentstyles", "datastore", "object",    "filetbl",
                                                  "revtbl",       "footnote",  "field",     "fldinst",
                                                  "bkmkstart",    "bkmkend"};
  // Only a whole control word matches, so a word that merely begins with a listed name is not
  // skipped.
  for (std::string_view s : kSkipped)
    if (word == s) return true;
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  RtfResult Run() {
    RtfResult r;
    // Leading whitespace is allowed before {\rtf. The five characters are compared at once, so
    // shorter input fails.
    size_t start = in_.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || in_.substr(start, 5) != "{\\rtf") {
      r.error = "the text does not begin with {\\rtf";
      return r;
    }
    // pos_ starts at the opening brace, so the first Step pushes the outermost group. The stack is
    // never popped below that group, so top() always has a group to return.
    pos_ = start;
    while (pos_ < in_.size()) Step();
    // Flushes text after the last \par. With explicitBreak false, an empty tail adds no <p>.
    EndParagraph(false);
    r.ok = true;
    r.html.assign(kHead);
    r.html += body_;
    r.html += kTail;
    return r;
  }

 private:
  Group& top() { return stack_.back(); }

  void Step() {
    char c = in_[pos_];
    if (c == '{') {
      ++pos_;
      stack_.push_back(stack_.empty() ? Group{} : top());
      return;
    }
    if (c == '}') {
      ++pos_;
      // The document ends with its outermost group; whatever follows is not part of it.
      if (stack_.size() == 1) {
        pos_ = in_.size();
        return;
      }
      // Only inner groups are popped; the outermost one stays until the end, as handled above.
      stack_.pop_back();
      return;
    }
    if (c == '\\') {
      ++pos_;
      Control();
      return;
    }
    ++pos_;
    if (c == '\r' || c == '\n') return;  // line ends in RTF source are not text
    Text(static_cast<uint8_t>(c));
  }

  // Reached just after a backslash. An alphabetic run is a control word with an optional signed
  // numeric parameter; any other character is a one-character control symbol.
  void Control() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t start = pos_;
      while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_]))) ++pos_;
      std::string_view word = in_.substr(start, pos_ - start);
      std::optional<long> param;
      size_t numStart = pos_;
      if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
      size_t digits = pos_;
      while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_])) && pos_ - digits < 10) ++pos_;
      if (pos_ > digits) {
        param = std::stol(std::string(in_.substr(numStart, pos_ - numStart)));
      } else {
        // A '-' with no digits after it is not a parameter. pos_ goes back so that the '-' is read
        // as text.
        pos_ = numStart;
      }
      if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
      Word(word, param);
      return;
    }
    ++pos_;
    switch (c) {
      case '\\':
      case '{':
      case '}': Text(static_cast<uint8_t>(c)); break;
      case '\'': {
        if (pos_ + 2 <= in_.size() && std::isxdigit(static_cast<unsigned char>(in_[pos_])) &&
            std::isxdigit(static_cast<unsigned char>(in_[pos_ + 1]))) {
          unsigned v = std::stoul(std::string(in_.substr(pos_, 2)), nullptr, 16);
          pos_ += 2;
          Text(static_cast<uint8_t>(v));
        }
        break;
      }
      case '~': Char(0x00A0); break;
      case '_': Char(0x2011); break;
      case '*':
        top().skip = true;  // an optional destination this reader does not know
        break;
      case '\r':
      // A backslash before a line end in the source is read as a \par.
      case '\n': EndParagraph(true); break;
      default: break;  // \- (optional hyphen), \| and others show nothing
    }
  }

  void Word(std::string_view w, std::optional<long> param) {
    // The skip flag lives in the current Group, so it lasts until that group's '}' pops it.
    if (SkippedDestination(w)) {
      top().skip = true;
      return;
    }
    // A toggle word without a parameter, or with a nonzero one, turns its format on: \b and \b1
    // set bold, \b0 clears it.
    bool on = !param || *param != 0;
    Format& f = top().format;
    if (w == "par") {
      EndParagraph(true);
    } else if (w == "line") {
      // The break stays inside the paragraph, and afterBlank_ makes a blank at the start of the
      // new line show as &nbsp;.
      if (!top().skip) {
        paragraph_ += "<br />";
        afterBlank_ = true;
      }
    } else if (w == "tab") {
      Char('\t');
    } else if (w == "b") {
      f.bold = on;
    } else if (w == "i") {
      f.italic = on;
    } else if (w == "ul") {
      f.underline = on;
    } else if (w == "ulnone") {
      f.underline = false;
    } else if (w == "fs") {
      // Counts half-points; a missing or non-positive value falls back to 24.
      f.halfPoints = param && *param > 0 ? static_cast<int>(*param) : 24;
    } else if (w == "plain") {
      // Resets only the character format; skip and uc of the group are kept.
      f = Format{};
    } else if (w == "uc") {
      top().uc = param && *param >= 0 ? static_cast<int>(*param) : 1;
    } else if (w == "u" && param) {
      long v = *param < 0 ? *param + 65536 : *param;
      Char(static_cast<char32_t>(v));
      // The next uc bytes that reach Text (1 by default) stand in for this character and are
      // dropped. This must come after Char, because Char sets pendingSkip_ to 0.
      pendingSkip_ = top().uc;
    } else if (w == "emdash") {
      Char(0x2014);
    } else if (w == "endash") {
      Char(0x2013);
    } else if (w == "lquote") {
      Char(0x2018);
    } else if (w == "rquote") {
      Char(0x2019);
    } else if (w == "ldblquote") {
      Char(0x201C);
    } else if (w == "rdblquote") {
      Char(0x201D);
    } else if (w == "bullet") {
      Char(0x2022);
    }
    // Every other word (paragraph and page layout, fonts, colours) changes nothing shown here.
  }

  // A byte of text in the document's code page; it may be one that stands in for a \u.
  void Text(uint8_t b) {
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    Char(FromByte(b));
  }

  void Char(char32_t c) {
    if (top().skip) return;
    pendingSkip_ = 0;
    const Format& f = top().format;
    // A span is opened only when the format changes, so a run of equally formatted characters
    // shares one span.
    if (!spanOpen_ || !(f == spanFormat_)) {
      CloseSpan();
      if (!(f == Format{})) {
        std::string style;
        if (f.bold) style += "font-weight:bold;";
        if (f.italic) style += "font-style:italic;";
        if (f.underline) style += "text-decoration:underline;";
        if (f.halfPoints != 24) {
          char size[32];
          // Half-points become points, with .5 for odd values: \fs25 gives font-size:12.5pt, and
          // \fs24 writes no size at all.
          std::snprintf(size, sizeof size, "font-size:%d%spt;", f.halfPoints / 2, f.halfPoints % 2 ? ".5" : "");
          style += size;
        }
        paragraph_ += "<span style=\"" + style + "\">";
        spanOpen_ = true;
        spanFormat_ = f;
      }
    }
    switch (c) {
      case '<': paragraph_ += "&lt;"; break;
      case '>': paragraph_ += "&gt;"; break;
      case '&': paragraph_ += "&amp;"; break;
      case '"': paragraph_ += "&quot;"; break;
      // A tab is shown as four non-breaking spaces.
      case '\t': paragraph_ += "&nbsp;&nbsp;&nbsp;&nbsp;"; break;
      case ' ':
        // Runs of blanks, and blanks that begin a line, keep their width as in a rich-text box.
        paragraph_ += afterBlank_ ? "&nbsp;" : " ";
        afterBlank_ = true;
        return;
      default: AppendUtf8(paragraph_, c);
    }
    // Any other character resets afterBlank_, so a following single blank is written as a plain
    // space.
    afterBlank_ = false;
  }

  void CloseSpan() {
    if (spanOpen_) paragraph_ += "</span>";
    spanOpen_ = false;
  }

  // explicit: a \par, which makes a paragraph even when empty; at the end only a paragraph
  // with content is kept.
  void EndParagraph(bool explicitBreak) {
    // Inside a skipped group a \par is ignored, and the paragraph stays open.
    if (!stack_.empty() && top().skip) return;
    CloseSpan();
    if (!explicitBreak && paragraph_.empty()) return;
    body_ += "<p>";
    // An empty paragraph made by \par is written as <p>&nbsp;</p> rather than as an empty element.
    body_ += paragraph_.empty() ? std::string("&nbsp;") : paragraph_;
    body_ += "</p>";
    paragraph_.clear();
    // The next paragraph starts at a line start, where a first blank shows as &nbsp;.
    afterBlank_ = true;
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<Group> stack_;
  std::string body_;
  std::string paragraph_;
  bool spanOpen_ = false;
  Format spanFormat_;
  int pendingSkip_ = 0;
  bool afterBlank_ = true;  // the last thing shown was a blank or a line start
};

}  // namespace

RtfResult RtfToHtml(std::string_view rtf) { return Reader(rtf).Run(); }

std::string_view RtfHtmlBody(std::string_view html) {
  // Each end is stripped only when it matches exactly, so text that does not carry the frame comes
  // back unchanged on that side.
  if (html.substr(0, kHead.size()) == kHead) html.remove_prefix(kHead.size());
  if (html.size() >= kTail.size() && html.substr(html.size() - kTail.size()) == kTail) html.remove_suffix(kTail.size());
  return html;
}

}  // namespace penlow
