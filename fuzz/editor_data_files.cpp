// The editor's data files: the error-text list "Ovoaif.txt" and the rich text of "ReadMe.rtf".
// The first input byte chooses the reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/core/error_texts.h"
#include "editor/core/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    penlow::RtfResult r = penlow::RtfToHtml(content);
    if (r.ok) (void)penlow::RtfHtmlBody(r.html);
  } else {
    for (const std::string& field : penlow::ReadInputFields(content)) {
      int32_t number = 0;
      std::string text;
      if (penlow::ParseErrorEntry(field, &number, &text)) (void)penlow::ErrorTitle(number);
    }
  }
  return 0;
}
