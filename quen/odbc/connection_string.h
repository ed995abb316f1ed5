// The driver's reading of an ODBC connection string: KEY=value pairs separated by ";", a value
// in braces may hold ";". Keys are upper-cased; the first of a repeated key wins.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace quenodbc {

inline std::string trim_blanks(std::string_view s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(' ') - a + 1));
}

inline std::map<std::string, std::string> parse_connection_string(std::string_view s) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) break;
    // Keys are compared in ASCII capitals, whatever the process locale.
    std::string key = platform::text::upper(trim_blanks(s.substr(i, eq - i)));
    std::string value;
    size_t j = eq + 1;
    size_t end = j;
    if (j < s.size() && s[j] == '{') {
      size_t close = s.find('}', j + 1);
      if (close == std::string_view::npos) close = s.size();
      value = std::string(s.substr(j + 1, close - j - 1));
      end = close < s.size() ? close + 1 : s.size();
    } else {
      end = s.find(';', j);
      if (end == std::string_view::npos) end = s.size();
      value = std::string(s.substr(j, end - j));
    }
    size_t semi = s.find(';', end);
    i = semi == std::string_view::npos ? s.size() : semi + 1;
    if (!key.empty() && out.count(key) == 0) out[key] = std::move(value);
  }
  return out;
}

}  // namespace quenodbc
