// Text helpers of the development server. Case changes are the system's ASCII ones, so that
// marks and other high bytes of a record pass through unchanged whatever the process locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace devserver::text {

using platform::text::lower;
using platform::text::upper;

// The parts joined with a mark (or any byte) between them.
inline std::string join(const std::vector<std::string>& parts, char mark) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += mark;
    out += parts[i];
  }
  return out;
}

// One word of a command line, and whether it was quoted.
struct Word {
  std::string text;
  bool quoted = false;
};

// Words separated by blanks; "..." and '...' keep their blanks and lose their quotes.
inline std::vector<Word> words_of(std::string_view line) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '"' || line[i] == '\'') {
      size_t e = line.find(line[i], i + 1);
      if (e == std::string_view::npos) e = line.size();
      out.push_back({std::string(line.substr(i + 1, e - i - 1)), true});
      i = e + 1;
      continue;
    }
    size_t e = i;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
    out.push_back({std::string(line.substr(i, e - i)), false});
    i = e;
  }
  return out;
}

}  // namespace devserver::text
