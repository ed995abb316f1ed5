/*
 * Converts between editor text and stored records. EditorLines splits text into lines,
 * RecordFromLines joins lines with the field mark, and TextFromRecord turns a record back into
 * lines that each end in CR LF.
 */
#include "connections/database.h"

namespace penlow {

std::vector<std::string> EditorLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      // The piece after the last LF is always added, so "a\n" gives "a" and "".
      lines.emplace_back(text.substr(start));
      return lines;
    }
    // Only a CR directly before the LF is removed: "a\r\nb" gives "a" and "b", while a lone CR
    // stays in its line.
    size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
    lines.emplace_back(text.substr(start, end - start));
    start = lf + 1;
  }
}

std::string RecordFromLines(const std::vector<std::string>& lines, char fieldMark) {
  std::vector<std::string> fields;
  fields.reserve(lines.size());
  for (const std::string& line : lines) {
    std::string f;
    f.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
      // A CR LF pair inside a line is dropped whole, because this extra step and the loop's own
      // step skip both characters.
      if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
        ++i;
      } else if (line[i] == '\t') {
        f += "     ";
      } else {
        f += line[i];
      }
    }
    fields.push_back(std::move(f));
  }
  while (fields.size() > 1 && fields.back().find_first_not_of(' ') == std::string::npos) fields.pop_back();
  std::string record;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) record += fieldMark;
    record += fields[i];
  }
  return record;
}

std::string TextFromRecord(std::string_view record, char fieldMark) {
  std::string text;
  // An empty record gives empty text rather than a lone CR LF.
  if (record.empty()) return text;
  text.reserve(record.size() + record.size() / 16);
  size_t start = 0;
  for (;;) {
    size_t end = record.find(fieldMark, start);
    // The last field also gets CR LF, so fields A and B give "A\r\nB\r\n".
    text += record.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    text += "\r\n";
    if (end == std::string_view::npos) return text;
    start = end + 1;
  }
}

}  // namespace penlow
