#include "connections/val.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>

namespace penlow {

double Val(std::string_view text) {
  size_t i = 0;
  auto digit = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  size_t mantissa = 0;
  while (digit(i)) number += text[i++], ++mantissa;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (digit(i)) number += text[i++], ++mantissa;
  }
  if (mantissa == 0) return 0.0;
  // An exponent counts only when digits follow it ("1e" is 1).
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp += text[j++];
    if (digit(j)) {
      while (digit(j)) exp += text[j++];
      number += exp;
    }
  }
  // from_chars, not strtod: the program's locale must not change what a number means.
  double v = 0.0;
  const char* first = number.data() + (number[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, number.data() + number.size(), v);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent is 0; too large is infinity of its sign.
    bool tiny = number.find("e-") != std::string::npos;
    if (tiny) return 0.0;
    double inf = std::numeric_limits<double>::infinity();
    return number[0] == '-' ? -inf : inf;
  }
  return v;
}

}  // namespace penlow
