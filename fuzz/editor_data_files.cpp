// The editor's data files: the error-text list "Ovoaif.txt", the rich text of "ReadMe.rtf" and
// the syntax definition "Zelref.txt" (whose language then colours every line of the input).
// The first input byte chooses the reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "connections/error_texts.h"
#include "editor/core/rtf.h"
#include "editor/core/syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    penlow::RtfResult r = penlow::RtfToHtml(content);
    if (r.ok) (void)penlow::RtfHtmlBody(r.html);
  } else if (data[0] & 2) {
    penlow::SyntaxDefinition d = penlow::ParseSyntaxDefinition(content);
    penlow::Language language(d.lists);
    std::vector<penlow::SyntaxStyle> styles;
    size_t start = 0;
    while (start <= content.size()) {
      size_t lf = content.find('\n', start);
      size_t end = lf == std::string_view::npos ? content.size() : lf;
      language.StyleLine(content.substr(start, end - start), &styles);
      if (styles.size() != end - start) __builtin_trap();
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  } else {
    for (const std::string& field : penlow::ReadInputFields(content)) {
      int32_t number = 0;
      std::string text;
      if (penlow::ParseErrorEntry(field, &number, &text)) (void)penlow::ErrorTitle(number);
    }
  }
  return 0;
}
