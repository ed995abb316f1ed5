// A small reader of rich-text (RTF) files, enough for "ReadMe.rtf": groups, paragraphs and line
// breaks, bold, italic, underline, font size, tabs, \'hh and \u characters, the common
// typographic symbols; font, colour and style tables, document information, pictures and
// other destinations are skipped. The result is HTML (UTF-8) for the toolkit's rich text.
#pragma once

#include <string>
#include <string_view>

namespace penlow {

struct RtfResult {
  bool ok = false;
  std::string error;  // why the text is not RTF
  std::string html;   // "<html><head><style>...</style></head><body>" paragraphs "</body></html>"
};

RtfResult RtfToHtml(std::string_view rtf);

// The paragraphs of RtfToHtml's result, without the document frame around them.
std::string_view RtfHtmlBody(std::string_view html);

}  // namespace penlow
