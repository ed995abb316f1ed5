/*
 * Parses the error text file into the number-to-text table and words errors for display.
 * ReadInputFields splits the content into fields, ParseErrorEntry keeps the fields that name an
 * error, and ErrorTexts::Parse files them with the first text per number. ErrorTitle and
 * ErrorMessage build the box's title and body from a number, a text, a file and a record.
 */
#include "connections/error_texts.h"

#include "connections/val.h"
#include "platform/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace penlow {

std::vector<std::string> ReadInputFields(std::string_view s) {
  std::vector<std::string> fields;
  size_t i = 0;
  const size_t n = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto line_end = [](char c) { return c == '\r' || c == '\n'; };
  while (i < n) {
    while (i < n && blank(s[i])) ++i;
    std::string field;
    // A quoted field runs to the next quote, or to the end of the input when the quote is never
    // closed; blanks inside it are kept.
    if (i < n && s[i] == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) close = n;
      field.assign(s.substr(i + 1, close - i - 1));
      i = close < n ? close + 1 : n;
      // Whatever stands between the closing quote and the field's end is not part of it.
      while (i < n && s[i] != ',' && !line_end(s[i])) ++i;
    } else {
      size_t start = i;
      while (i < n && s[i] != ',' && !line_end(s[i])) ++i;
      // Only trailing blanks are trimmed here; leading ones were skipped above.
      field.assign(s.substr(start, i - start));
      while (!field.empty() && blank(field.back())) field.pop_back();
    }
    // The separator: a comma, or a line end (CR LF counts once).
    bool more = false;
    if (i < n && s[i] == ',') {
      ++i;
      more = true;  // "a," has an empty last field
    } else if (i < n && s[i] == '\r') {
      ++i;
      if (i < n && s[i] == '\n') ++i;
    } else if (i < n && s[i] == '\n') {
      ++i;
    }
    fields.push_back(std::move(field));
    // The loop ends at n, so without this a trailing comma would lose its empty field; "a," gives
    // "a" and "".
    if (more && i == n) fields.emplace_back();
  }
  return fields;
}

bool ParseErrorEntry(std::string_view field, int32_t* number, std::string* text) {
  const std::string upper = platform::text::upper(field);
  // An entry is recognised by the marker anywhere in the field, in any case.
  if (upper.find("OVE_") == std::string::npos) return false;

  size_t eq = field.find('=');
  // The number comes from at most seven characters after the first '='. A field with no '=' gets 0
  // and is rejected below.
  double value = eq == std::string_view::npos ? 0.0 : Val(field.substr(eq + 1, 7));
  // The value is rounded and range-checked before the cast, because casting an out-of-range double
  // is undefined. The negated comparison also rejects NaN.
  value = std::nearbyint(value);
  if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())) return false;
  *number = static_cast<int32_t>(value);
  if (*number == 0) return false;

  size_t apostrophe = field.find('\'');
  *text = apostrophe == std::string_view::npos ? std::string(field) : std::string(field.substr(apostrophe + 1));
  return true;
}

void ErrorTexts::Parse(std::string_view content) {
  for (const std::string& field : ReadInputFields(content)) {
    int32_t number = 0;
    std::string text;
    if (!ParseErrorEntry(field, &number, &text)) continue;
    // emplace leaves an existing entry alone, so the first text wins and each later repeat is
    // recorded.
    if (!texts_.emplace(number, std::move(text)).second) duplicates_.push_back(number);
  }
}

const std::string* ErrorTexts::Find(int32_t n) const {
  auto it = texts_.find(n);
  return it == texts_.end() ? nullptr : &it->second;
}

// Ranges are tested from the highest down, so each test needs only a lower bound. 31100 is matched
// exactly before the 31000 range: 31100 gives "CLEARFILE Error" and 31150 gives "File OPEN Error".
std::string ErrorTitle(int32_t n) {
  if (n >= 80000) return "ZELRPC Error";
  if (n >= 40000) return "OLE Automation Error";
  if (n >= 39100) return "Client/Server Interface Error";
  if (n >= 39000) return "vantor Server Error";
  if (n >= 31200) return "Error in client library, VTI";
  if (n == 31100) return "CLEARFILE Error";
  if (n >= 31000) return "File OPEN Error";
  if (n >= 30000) return "Generic and Visible File System Error";
  if (n >= 14560) return "Error in virtual socket libraries";
  if (n >= 14000) return "Error in C library on PC";
  if (n >= 11000) return "Error in library routine call";
  if (n >= 10000) return "INFORMATION Error";
  return "";
}

std::string ErrorMessage(std::string_view text, std::string_view file, std::string_view record) {
  std::string m(text);
  // The record is named only together with a file: text T with no file and record R gives just T.
  if (!file.empty()) {
    m += " -->File: ";
    m += file;
    if (!record.empty()) {
      m += " -->Record: ";
      m += record;
    }
  }
  return m;
}

}  // namespace penlow
