/*
 * Builds the command strings for compiling, setting the dialect and formatting, and finds lines in
 * compiler output that name a program line. CompilerLineRefs walks the message line by line,
 * keeping listing lines and error lines and recording each one's offset, length and line number.
 */
#include "connections/compile_text.h"

#include <cctype>

namespace penlow {

std::string CompileCommand(DatabaseKind kind, std::string_view file, std::string_view program,
                           const CompileOptions& options) {
  std::string c = "BASIC ";
  c += file;
  c += ' ';
  c += program;
  // For Orvane with flavor "X", file "BP" and program "P", the command is "BASIC BP P +$X".
  if (kind == DatabaseKind::kOrvane && !options.OrvaneFlavor.empty()) c += " +$" + options.OrvaneFlavor;
  if (kind == DatabaseKind::kQuen && options.TornvelCompile == "1") c += " (o";
  return c;
}

std::string BasicTypeCommand(const CompileOptions& options) {
  // "U" and empty both mean no dialect command is sent.
  if (options.EclType.empty() || options.EclType == "U") return {};
  return "BASICTYPE \"" + options.EclType + "\"";
}

std::string FormatCommand(std::string_view file, std::string_view program) {
  std::string c = "FORMAT ";
  c += file;
  c += ' ';
  c += program;
  return c;
}

std::vector<CompilerLineRef> CompilerLineRefs(std::string_view message) {
  std::vector<CompilerLineRef> refs;
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(start, end - start);
    // Four or more digits, then a blank: the listing form of a source line.
    size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits >= 4 && digits <= 9 && digits < line.size() && line[digits] == ' ') {
      int n = std::stoi(std::string(line.substr(0, digits)));
      if (n > 0) refs.push_back({start, line.size(), n});
    } else if (line.starts_with(kCompilerErrorPrefix)) {
      // The compiler's own verdict on a line: "*** Error line N: why".
      std::string_view rest = line.substr(kCompilerErrorPrefix.size());
      size_t n_digits = 0;
      while (n_digits < rest.size() && n_digits < 9 && std::isdigit(static_cast<unsigned char>(rest[n_digits])))
        ++n_digits;
      if (n_digits > 0) {
        int n = std::stoi(std::string(rest.substr(0, n_digits)));
        if (n > 0) refs.push_back({start, line.size(), n});
      }
    }
    // A whole run of \r and \n is skipped, so "\r\n" endings and blank lines add no entries.
    start = end;
    while (start < message.size() && (message[start] == '\r' || message[start] == '\n')) ++start;
  }
  return refs;
}

}  // namespace penlow
